"""precision=: which routine each dtype runs by default and when asked,
what the outputs' dtypes are, and which values are refused. The routine is
told from its bits: every output is compared with CSVDX's or ZSVDX's, or
with the least-squares method's on either, through csvd_helper."""

import numpy as np
import pytest

import vornalt
from conftest import DBL_EPS, expected, random_matrices

# Input dtype -> (the dtype numpy.linalg computes it in, the routine that
# precision=None runs). "single" and "double" run CSVDX and ZSVDX for all.
DTYPES = {
    "bool": (np.float64, "double"),
    "int8": (np.float64, "double"),
    "uint16": (np.float64, "double"),
    "int64": (np.float64, "double"),
    "float16": (np.float32, "single"),
    "float32": (np.float32, "single"),
    "float64": (np.float64, "double"),
    "longdouble": (np.float64, "double"),
    "complex64": (np.complex64, "single"),
    "complex128": (np.complex128, "double"),
}
PRECISIONS = [None, "single", "double"]


def matrices(rng, dtype, shape):
    kind = np.dtype(dtype).kind
    x = random_matrices(rng, shape, "integer" if kind in "biu" else "complex")
    if kind == "b":
        return x > 0
    if kind == "u":
        return np.abs(x).astype(dtype)
    return (x if kind == "c" else x.real).astype(dtype)


@pytest.mark.parametrize("precision", PRECISIONS, ids=["None", "single", "double"])
@pytest.mark.parametrize("dtype", DTYPES.keys())
def test_routine_and_dtypes(helper, rng, dtype, precision):
    computing, default = DTYPES[dtype]
    routine = default if precision is None else precision
    real = np.finfo(computing).dtype
    a = matrices(rng, dtype, (2, 3, 5, 3))
    exact = a.astype(computing)
    # svd, svdvals, svd_ex: numpy's dtypes; the routine's bits, rounded to them.
    u, s, vh, status = expected(helper, exact, "svd_full", routine)
    got = vornalt.svd(a, precision=precision)
    assert [x.dtype for x in got] == [np.dtype(computing), real, np.dtype(computing)]
    for g, w in zip(got, (u, s, vh)):
        assert g.tobytes() == w.tobytes()
    assert vornalt.svdvals(a, precision=precision).tobytes() == s.tobytes()
    got = vornalt.svd_ex(a, full_matrices=False, precision=precision)
    for g, w in zip(got, expected(helper, exact, "svd_reduced", routine)):
        assert g.dtype == w.dtype and g.tobytes() == w.tobytes()
    # lstsq: the least-squares method on the routine, its default cut.
    b = matrices(rng, dtype, (6, 5, 2))
    x, resid, rank, sv = vornalt.lstsq(a.reshape(6, 5, 3), b, precision=precision)
    assert (x.dtype, resid.dtype, sv.dtype, rank.dtype) == (np.dtype(computing), real, real, np.int64)
    blocks = [helper.blocks(y.reshape(6, 5, -1).astype(np.complex128), 5, y.shape[-1]) for y in (a, b)]
    ref = helper.lstsq(*blocks, 5, 3, 2, routine, DBL_EPS * 5)
    want = ref["x"][:, :3, :2]
    if np.dtype(computing).kind == "f":
        assert not np.any(want.imag)
        want = want.real
    assert x.tobytes() == want.astype(computing).tobytes()
    assert sv.tobytes() == ref["s"][:, :3].astype(real).tobytes()
    np.testing.assert_array_equal(rank, ref["rank"])


def test_the_routines_differ(rng):
    # The table above tells the routines apart only if their bits differ on
    # its matrices: they do, by CSVDX's float rounding.
    a = random_matrices(rng, (6, 5, 3))
    single, double = (vornalt.svdvals(a, precision=p) for p in ("single", "double"))
    assert np.all(single != double)
    assert np.all(single.astype(np.float32) == single) and not np.all(double.astype(np.float32) == double)


# The plain gufuncs choose by the loop's dtype; gufunc.single and
# gufunc.double fix the routine: the same loops as the precision= calls.
GUFUNC_VARIANTS = {"single": vornalt.gufunc.single, "double": vornalt.gufunc.double}


@pytest.mark.parametrize("precision", GUFUNC_VARIANTS.keys())
@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.complex64, np.complex128])
def test_gufunc_namespaces_are_the_precisions(rng, dtype, precision):
    space = GUFUNC_VARIANTS[precision]
    assert space.precision == precision and precision in repr(space)
    a = matrices(rng, dtype, (7, 4, 4))
    for name in ("svd_full", "svd_reduced", "svdvals"):
        func = getattr(space, name)
        assert isinstance(func, np.ufunc) and func.__name__ == f"{name}_{precision}"
        got = func(a)
        want = vornalt.svd_ex(a, full_matrices=name == "svd_full", compute_uv=name != "svdvals",
                              precision=precision)
        assert len(got) == len(want)
        for g, w in zip(got, want):
            assert g.dtype == w.dtype and g.tobytes() == w.tobytes()
    plain = vornalt.gufunc.svdvals(a)
    by_dtype = "single" if np.finfo(dtype).dtype == np.float32 else "double"
    assert all(g.tobytes() == w.tobytes() for g, w in zip(plain, getattr(vornalt.gufunc, by_dtype).svdvals(a)))


BAD = ["half", "Single", "float64", "", 1, 2.0, True, b"single", np.float64]


@pytest.mark.parametrize("bad", BAD, ids=[repr(b) for b in BAD])
def test_other_values_are_refused(bad):
    a = np.eye(3)
    calls = [lambda: vornalt.svd(a, precision=bad), lambda: vornalt.svdvals(a, precision=bad),
             lambda: vornalt.svd_ex(a, precision=bad), lambda: vornalt.lstsq(a, np.ones(3), precision=bad),
             lambda: vornalt.svd(np.zeros((0, 3)), precision=bad),
             lambda: vornalt.lstsq(np.zeros((0, 3)), np.ones(0), precision=bad)]
    for call in calls:
        with pytest.raises(ValueError, match="precision must be None, 'single' or 'double'"):
            call()
