"""The module's results are the C++ library's, bit for bit: CSVDX or ZSVDX
called on each matrix alone (through csvd_helper) for svd and the gufuncs
(rounded to nearest where an output is single precision), the least-squares
example's leastSquares (and its method on ZSVDX) for lstsq; over the layouts
numpy arrays come in."""

import numpy as np
import pytest

import vornalt
from conftest import DBL_EPS, MAXDIM, SHAPES, expected, random_matrices


def bit_set(rng, m, n, routine):
    """Matrices of one shape across the routine's paths: Gaussian, integer,
    rank-deficient, and scaled outside its working window (1e-12 and 1e25
    parts for CSVDX; for ZSVDX also 1e-300 and 1e300, outside its window
    and beyond float's range)."""
    parts = [random_matrices(rng, (6, m, n), kind) for kind in ("complex", "integer", "deficient")]
    scales = (1e-12, 1e25) + ((1e-300, 1e300) if routine == "double" else ())
    parts += [scale * random_matrices(rng, (3, m, n)) for scale in scales]
    parts.append(np.zeros((1, m, n)))
    return np.concatenate(parts)


def same_bits(got, want):
    got, want = np.asarray(got), np.asarray(want)
    assert got.dtype == want.dtype and got.shape == want.shape
    assert got.tobytes() == want.tobytes()


# precision= -> the routine it runs on complex128 input.
PRECISIONS = {"None is double": (None, "double"), "single": ("single", "single"), "double": ("double", "double")}


@pytest.mark.parametrize("precision,routine", PRECISIONS.values(), ids=PRECISIONS.keys())
@pytest.mark.parametrize("m,n", SHAPES, ids=[f"{m}x{n}" for m, n in SHAPES])
def test_svd_bits(helper, rng, m, n, precision, routine):
    a = bit_set(rng, m, n, routine)
    flip = m < n
    # The routine's own matrix: A, or A^H when M < N.
    own = np.conj(np.swapaxes(a, -1, -2)) if flip else a
    rm, rn = own.shape[-2:]
    blocks = helper.blocks(own, rm, rn)
    for full in (True, False):
        nu = rm if full else rn
        ref = helper.svd(blocks, rm, rn, 0, nu, rn, routine)
        assert np.all(ref["status"][:, 0] == 0)
        u, s, vh = vornalt.svd(a, full_matrices=full, threads=3, precision=precision)
        same_bits(s, ref["s"][:, :rn].astype(np.float64))
        U = ref["u"][:, :rm, :nu]
        V = ref["v"][:, :rn, :rn]
        if not flip:
            same_bits(u, U)
            same_bits(vh, np.conj(np.swapaxes(V, -1, -2)))
        else:
            same_bits(u, V)
            same_bits(vh, np.conj(np.swapaxes(U, -1, -2)))
    ref = helper.svd(blocks, rm, rn, 0, 0, 0, routine)
    same_bits(vornalt.svd(a, compute_uv=False, precision=precision), ref["s"][:, :rn].astype(np.float64))


LSTSQ_SHAPES = [(m, n) for m, n in SHAPES if n <= m and n < MAXDIM]


@pytest.mark.parametrize("precision,routine", PRECISIONS.values(), ids=PRECISIONS.keys())
@pytest.mark.parametrize("m,n", LSTSQ_SHAPES, ids=[f"{m}x{n}" for m, n in LSTSQ_SHAPES])
def test_lstsq_bits(helper, rng, m, n, precision, routine):
    a = bit_set(rng, m, n, routine)
    count = len(a)
    per_call = MAXDIM - n
    # The default cut: CSVDX's bound, or numpy's DBL_EPSILON * max(M, N).
    rcond = None if routine == "single" else DBL_EPS * max(m, n)

    def reference(b, k):
        return helper.lstsq(helper.blocks(a, m, n), helper.blocks(b, m, k), m, n, k, routine, rcond)

    # K columns in one call, and K beyond one call (taken in chunks): each
    # column's solution is the one leastSquares gives for it alone.
    for k in sorted({1, per_call, per_call + 2}):
        b = random_matrices(rng, (count, m, k))
        x, _, rank, s = vornalt.lstsq(a, b, precision=precision)
        for j in range(k):
            ref = reference(b[:, :, j:j + 1], 1)
            assert np.all(ref["rank"] >= 0)
            same_bits(x[:, :, j], ref["x"][:, :n, 0])
            same_bits(s, ref["s"][:, :n].astype(np.float64))
            np.testing.assert_array_equal(rank, ref["rank"])
        if k <= per_call:
            same_bits(x, reference(b, k)["x"][:, :n, :k])


# ---- The gufuncs over layouts and dtypes.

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

# The three sets of gufuncs and the routine each runs for a loop dtype.
VARIANTS = {
    "by dtype": (vornalt.gufunc, {np.complex128: "double", np.complex64: "single", np.float64: "double",
                                  np.float32: "single"}),
    "single": (vornalt.gufunc.single, dict.fromkeys(GUFUNC_DTYPES, "single")),
    "double": (vornalt.gufunc.double, dict.fromkeys(GUFUNC_DTYPES, "double")),
}


@pytest.mark.parametrize("variant", VARIANTS.values(), ids=VARIANTS.keys())
@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_gufunc_bits(helper, rng, layout, variant):
    arrange, call = layout
    space, routines = variant
    for m, n in [(5, 5), (5, 3), (4, 1), (1, 1)]:
        for dtype in GUFUNC_DTYPES:
            kind_ = "real" if np.dtype(dtype).kind == "f" else "complex"
            a = random_matrices(rng, (2, 3, m, n), kind_).astype(dtype)
            a[1, 2] *= 1e-25  # scaled outside CSVDX's window
            # Outside ZSVDX's window too, where the dtype holds it (CSVDX:
            # values below float's range, returned as 0 or subnormals).
            a[0, 1] *= 1e-150 if np.finfo(dtype).dtype == np.float64 else 1e-30
            x = arrange(a)
            x.setflags(write=False)
            for kind in ("svd_full", "svd_reduced", "svdvals"):
                func = getattr(space, kind)
                got = call(func, x)
                want = expected(helper, np.ascontiguousarray(x), kind, routines[dtype])
                assert len(got) == len(want)
                for g, w in zip(got, want):
                    assert g.dtype == w.dtype and g.shape == w.shape
                    assert np.ascontiguousarray(g).tobytes() == w.tobytes(), (kind, m, n, dtype)
