"""Shared pieces of the vornalt tests: test matrices, tolerances and the C++
helper that gives the library's own outputs."""

import os
import struct
import subprocess

import numpy as np
import pytest

MAXDIM = 5
FLT_EPS = float(np.finfo(np.float32).eps)
DBL_EPS = float(np.finfo(np.float64).eps)

# The routine's error bound: single-precision scalars throughout (about 2n
# Householder steps and a few QR sweeps, each rounding at FLT_EPSILON relative
# to |A|) give absolute errors of a few n * FLT_EPSILON * |A|; 4 * MaxDim *
# FLT_EPSILON * |A| is the bound the C++ tests hold the routine to, and
# what lstsq's default rcond is built on.
TOL = 4 * MAXDIM * FLT_EPS
# The same bound for the double routine ZSVDX (every value double).
TOL_DOUBLE = 4 * MAXDIM * DBL_EPS

SHAPES = [(m, n) for m in range(1, MAXDIM + 1) for n in range(1, MAXDIM + 1)]


def random_matrices(rng, shape, kind="complex"):
    """Matrices of the given shape: Gaussian complex or real, integer-valued,
    graded (columns scaled by powers of ten) or of rank one less than full."""
    if kind == "complex":
        return rng.standard_normal(shape) + 1j * rng.standard_normal(shape)
    if kind == "real":
        return rng.standard_normal(shape)
    if kind == "integer":
        return rng.integers(-9, 10, shape).astype(np.float64)
    if kind == "graded":
        a = rng.standard_normal(shape) + 1j * rng.standard_normal(shape)
        return a * 10.0 ** -np.arange(shape[-1])
    if kind == "deficient":
        m, n = shape[-2:]
        r = max(min(m, n) - 1, 0)
        left = rng.standard_normal(shape[:-1] + (r,)) + 1j * rng.standard_normal(shape[:-1] + (r,))
        right = rng.standard_normal(shape[:-2] + (r, n)) + 1j * rng.standard_normal(shape[:-2] + (r, n))
        return left @ right
    raise ValueError(kind)


@pytest.fixture
def rng():
    return np.random.default_rng(20261222)


class Helper:
    """The C++ library's outputs for the same matrices (csvd_helper)."""

    def __init__(self, path):
        self.path = path

    @staticmethod
    def blocks(mats, rows, cols):
        """(count, rows, cols) matrices as the routine's 5-by-5 blocks."""
        out = np.zeros((len(mats), MAXDIM, MAXDIM), np.complex128)
        out[:, :rows, :cols] = mats
        return out

    def _run(self, mode, data):
        done = subprocess.run([self.path, mode], input=data, capture_output=True, timeout=60, check=True)
        return done.stdout

    def svd(self, blocks, m, n, p, nu, nv, precision="single"):
        """CSVDX (precision "single": s float32) or ZSVDX ("double": s
        float64) on each block alone."""
        blocks = np.ascontiguousarray(blocks, np.complex128)
        head = struct.pack("<6i", len(blocks), m, n, p, nu, nv)
        mode, real = {"single": ("svd", "<f4"), "double": ("zsvd", "<f8")}[precision]
        raw = self._run(mode, head + blocks.tobytes())
        rec = np.dtype([("status", "<i4", 2), ("s", real, MAXDIM),
                        ("a", "<c16", (MAXDIM, MAXDIM)), ("u", "<c16", (MAXDIM, MAXDIM)),
                        ("v", "<c16", (MAXDIM, MAXDIM))])
        out = np.frombuffer(raw, rec)
        assert len(out) == len(blocks)
        return out

    def lstsq(self, a_blocks, b_blocks, m, n, nrhs, precision="single", rcond=None):
        """The least-squares example's solution ("single": leastSquares on
        CSVDX, its cut) or the same on ZSVDX ("double", the cut rcond)."""
        pairs = np.stack([a_blocks, b_blocks], axis=1).astype(np.complex128)
        head = struct.pack("<4i", len(pairs), m, n, nrhs)
        if precision == "single":
            mode, real = "lstsq", "<f4"
        else:
            mode, real = "zlstsq", "<f8"
            head += struct.pack("<d", rcond)
        raw = self._run(mode, head + np.ascontiguousarray(pairs).tobytes())
        rec = np.dtype([("rank", "<i4"), ("s", real, MAXDIM), ("x", "<c16", (MAXDIM, MAXDIM))])
        out = np.frombuffer(raw, rec)
        assert len(out) == len(pairs)
        return out


def expected(helper, a, kind, routine):
    """What gufunc `kind` must give for the matrices a (..., m, n), m >= n,
    of any of the four dtypes when it runs `routine`: CSVDX's ("single") or
    ZSVDX's ("double") outputs on their exact complex128 values, rounded to
    a's precision, real parts alone for real a."""
    dt = a.dtype
    stack, (m, n) = a.shape[:-2], a.shape[-2:]
    flat = a.reshape((-1, m, n)).astype(np.complex128)
    nu = {"svd_full": m, "svd_reduced": n, "svdvals": 0}[kind]
    nv = 0 if kind == "svdvals" else n
    ref = helper.svd(helper.blocks(flat, m, n), m, n, 0, nu, nv, routine)
    assert np.all(ref["status"][:, 0] == 0)
    real = np.finfo(dt).dtype
    s = ref["s"][:, :n].astype(real).reshape(stack + (n,))
    if kind == "svdvals":
        return s, np.zeros(stack, np.int32)
    u = ref["u"][:, :m, :nu]
    vh = np.conj(np.swapaxes(ref["v"][:, :n, :n], -1, -2))
    if dt.kind == "f":
        assert not np.any(u.imag) and not np.any(vh.imag)
        u, vh = u.real, vh.real
    return (u.astype(dt).reshape(stack + u.shape[1:]), s, vh.astype(dt).reshape(stack + vh.shape[1:]),
            np.zeros(stack, np.int32))


@pytest.fixture(scope="session")
def helper():
    path = os.environ.get("VORNALT_CSVD_HELPER")
    if not path:
        pytest.skip("VORNALT_CSVD_HELPER (the C++ helper, set by ctest) is not set")
    return Helper(path)


def pytest_configure(config):
    # The mark numpy's own tests use (test_numpy_linalg.py runs them).
    config.addinivalue_line("markers", "slow: numpy's mark for its longer tests")
