"""Shared pieces of the vornalt tests: test matrices, tolerances and the C++
helper that gives the library's own outputs."""

import os
import struct
import subprocess

import numpy as np
import pytest

MAXDIM = 5
FLT_EPS = float(np.finfo(np.float32).eps)

# The routine's error bound: single-precision scalars throughout (about 2n
# Householder steps and a few QR sweeps, each rounding at FLT_EPSILON relative
# to |A|) give absolute errors of a few n * FLT_EPSILON * |A|; 4 * MaxDim *
# FLT_EPSILON * |A| is the bound the C++ tests hold the routine to, and
# what lstsq's default rcond is built on.
TOL = 4 * MAXDIM * FLT_EPS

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

    def svd(self, blocks, m, n, p, nu, nv):
        blocks = np.ascontiguousarray(blocks, np.complex128)
        head = struct.pack("<6i", len(blocks), m, n, p, nu, nv)
        raw = self._run("svd", head + blocks.tobytes())
        rec = np.dtype([("status", "<i4", 2), ("s", "<f4", MAXDIM),
                        ("a", "<c16", (MAXDIM, MAXDIM)), ("u", "<c16", (MAXDIM, MAXDIM)),
                        ("v", "<c16", (MAXDIM, MAXDIM))])
        out = np.frombuffer(raw, rec)
        assert len(out) == len(blocks)
        return out

    def lstsq(self, a_blocks, b_blocks, m, n, nrhs):
        pairs = np.stack([a_blocks, b_blocks], axis=1).astype(np.complex128)
        head = struct.pack("<4i", len(pairs), m, n, nrhs)
        raw = self._run("lstsq", head + np.ascontiguousarray(pairs).tobytes())
        rec = np.dtype([("rank", "<i4"), ("s", "<f4", MAXDIM), ("x", "<c16", (MAXDIM, MAXDIM))])
        out = np.frombuffer(raw, rec)
        assert len(out) == len(pairs)
        return out


@pytest.fixture(scope="session")
def helper():
    path = os.environ.get("VORNALT_CSVD_HELPER")
    if not path:
        pytest.skip("VORNALT_CSVD_HELPER (the C++ helper, set by ctest) is not set")
    return Helper(path)
