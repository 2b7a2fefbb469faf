"""The module's results are the C++ library's, bit for bit: CSVDX called on
each matrix alone (through csvd_helper) for svd and the gufuncs (rounded to
nearest where an output is single precision), the least-squares example's
leastSquares for lstsq; over the layouts numpy arrays come in."""

import numpy as np
import pytest

import vornalt
from conftest import MAXDIM, SHAPES, random_matrices


def bit_set(rng, m, n):
    """Matrices of one shape across the routine's paths: Gaussian, integer,
    rank-deficient, and scaled outside CSVDX's working window (1e-12 and 1e25
    parts)."""
    parts = [random_matrices(rng, (6, m, n), kind) for kind in ("complex", "integer", "deficient")]
    parts.append(1e-12 * random_matrices(rng, (3, m, n)))
    parts.append(1e25 * random_matrices(rng, (3, m, n)))
    parts.append(np.zeros((1, m, n)))
    return np.concatenate(parts)


def same_bits(got, want):
    got, want = np.asarray(got), np.asarray(want)
    assert got.dtype == want.dtype and got.shape == want.shape
    assert got.tobytes() == want.tobytes()


@pytest.mark.parametrize("m,n", SHAPES, ids=[f"{m}x{n}" for m, n in SHAPES])
def test_svd_bits(helper, rng, m, n):
    a = bit_set(rng, m, n)
    flip = m < n
    # The routine's own matrix: A, or A^H when M < N.
    own = np.conj(np.swapaxes(a, -1, -2)) if flip else a
    rm, rn = own.shape[-2:]
    blocks = helper.blocks(own, rm, rn)
    for full in (True, False):
        nu = rm if full else rn
        ref = helper.svd(blocks, rm, rn, 0, nu, rn)
        assert np.all(ref["status"][:, 0] == 0)
        u, s, vh = vornalt.svd(a, full_matrices=full, threads=3)
        same_bits(s, ref["s"][:, :rn].astype(np.float64))
        U = ref["u"][:, :rm, :nu]
        V = ref["v"][:, :rn, :rn]
        if not flip:
            same_bits(u, U)
            same_bits(vh, np.conj(np.swapaxes(V, -1, -2)))
        else:
            same_bits(u, V)
            same_bits(vh, np.conj(np.swapaxes(U, -1, -2)))
    ref = helper.svd(blocks, rm, rn, 0, 0, 0)
    same_bits(vornalt.svd(a, compute_uv=False), ref["s"][:, :rn].astype(np.float64))


LSTSQ_SHAPES = [(m, n) for m, n in SHAPES if n <= m and n < MAXDIM]


@pytest.mark.parametrize("m,n", LSTSQ_SHAPES, ids=[f"{m}x{n}" for m, n in LSTSQ_SHAPES])
def test_lstsq_bits(helper, rng, m, n):
    a = bit_set(rng, m, n)
    count = len(a)
    per_call = MAXDIM - n
    # K columns in one call, and K beyond one call (taken in chunks): each
    # column's solution is the one leastSquares gives for it alone.
    for k in sorted({1, per_call, per_call + 2}):
        b = random_matrices(rng, (count, m, k))
        x, _, rank, s = vornalt.lstsq(a, b)
        for j in range(k):
            ref = helper.lstsq(helper.blocks(a, m, n), helper.blocks(b[:, :, j:j + 1], m, 1), m, n, 1)
            assert np.all(ref["rank"] >= 0)
            same_bits(x[:, :, j], ref["x"][:, :n, 0])
            same_bits(s, ref["s"][:, :n].astype(np.float64))
            np.testing.assert_array_equal(rank, ref["rank"])
        if k <= per_call:
            ref = helper.lstsq(helper.blocks(a, m, n), helper.blocks(b, m, k), m, n, k)
            same_bits(x, ref["x"][:, :n, :k])


# ---- The gufuncs over layouts and dtypes.

def expected(helper, a, kind):
    """What gufunc `kind` must give for the matrices a (..., m, n), m >= n,
    of any of the four dtypes: CSVDX's outputs on their exact complex128
    values, rounded to a's precision, real parts alone for real a."""
    dt = a.dtype
    stack, (m, n) = a.shape[:-2], a.shape[-2:]
    flat = a.reshape((-1, m, n)).astype(np.complex128)
    nu = {"svd_full": m, "svd_reduced": n, "svdvals": 0}[kind]
    nv = 0 if kind == "svdvals" else n
    ref = helper.svd(helper.blocks(flat, m, n), m, n, 0, nu, nv)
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


def strided_out(shape, dtype):
    """An output array of the shape whose elements are neither contiguous
    nor in C order: every other element of a larger array, its last two
    axes exchanged, filled with a value no result has."""
    base = np.full(shape[:-2] + (shape[-1], 2 * shape[-2]) if len(shape) >= 2 else shape + (2,), 7, dtype)
    if len(shape) >= 2:
        return np.swapaxes(base[..., ::2], -1, -2)
    return base[..., 0]


def call_plain(func, a):
    return func(a)


def call_axes(func, a):
    # The matrices stored along the first two axes, the stack after them.
    moved = np.ascontiguousarray(np.moveaxis(a, (-2, -1), (0, 1)))
    axes = [(0, 1), (-2, -1), (-1,), (-2, -1), ()] if func.nout == 4 else [(0, 1), (-1,), ()]
    return func(moved, axes=axes)


def call_out(func, a):
    probe = func(a.reshape((-1,) + a.shape[-2:])[:1])  # the core shapes and dtypes
    outs = tuple(strided_out(a.shape[:-2] + p.shape[1:], p.dtype) for p in probe)
    got = func(a, out=outs)
    assert all(g is o for g, o in zip(got, outs))
    return got


LAYOUTS = {
    "C order": (lambda a: a, call_plain),
    "F order": (np.asfortranarray, call_plain),
    "negative strides": (lambda a: a[::-1, ::-1, ::-1, ::-1].copy()[::-1, ::-1, ::-1, ::-1], call_plain),
    "every other column": (lambda a: np.repeat(a, 2, axis=-1)[..., ::2], call_plain),
    "axes=": (lambda a: a, call_axes),
    "out= strided": (lambda a: a, call_out),
    "empty stack": (lambda a: a[:0], call_plain),
}
GUFUNC_DTYPES = [np.complex128, np.complex64, np.float64, np.float32]


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_gufunc_bits(helper, rng, layout):
    arrange, call = layout
    for m, n in [(5, 5), (5, 3), (4, 1), (1, 1)]:
        for dtype in GUFUNC_DTYPES:
            kind_ = "real" if np.dtype(dtype).kind == "f" else "complex"
            a = random_matrices(rng, (2, 3, m, n), kind_).astype(dtype)
            a[1, 2] *= 1e-25  # scaled outside the routine's window
            x = arrange(a)
            x.setflags(write=False)
            for kind in ("svd_full", "svd_reduced", "svdvals"):
                func = getattr(vornalt.gufunc, kind)
                got = call(func, x)
                want = expected(helper, np.ascontiguousarray(x), kind)
                assert len(got) == len(want)
                for g, w in zip(got, want):
                    assert g.dtype == w.dtype and g.shape == w.shape
                    assert np.ascontiguousarray(g).tobytes() == w.tobytes(), (kind, m, n, dtype)
