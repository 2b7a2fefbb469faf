"""vornalt.eigh, eigvalsh, eigh_ex and the gufuncs eigh_lo/_up,
eigvalsh_lo/_up: numpy's own cases, the dtypes, the triangle read, a
failing matrix in a stack, layouts, threads and Dask."""

import pickle
import types

import numpy as np
import pytest

import vornalt
from vornalt import gufunc

from conftest import DBL_EPS, FLT_EPS, MAXDIM

_tl = pytest.importorskip("numpy.linalg.tests.test_linalg")


def hermitian(rng, shape, kind="complex"):
    """Hermitian (real symmetric for "real") matrices of shape (..., n, n)."""
    if kind == "real":
        x = rng.standard_normal(shape)
        return x + np.swapaxes(x, -1, -2)
    x = rng.standard_normal(shape) + 1j * rng.standard_normal(shape)
    return x + np.conj(np.swapaxes(x, -1, -2))


def bits(*arrays):
    return [np.ascontiguousarray(x).tobytes() for x in arrays]


# ---- numpy's own tests (numpy/linalg/tests/test_linalg.py), with vornalt's
# eigh and eigvalsh in numpy.linalg's place: the Cases classes call them
# through the test module's `linalg`, the others through np.linalg. Every
# Hermitian case of numpy's table is at most 2 by 2, so none is left out.

_NUMPY_CLASSES = ("TestEighCases", "TestEigvalshCases", "TestEigh", "TestEigvalsh")


@pytest.fixture(autouse=True)
def _vornalt_in_linalg(request, monkeypatch):
    if request.cls is None or request.cls.__name__ not in _NUMPY_CLASSES:
        return
    shim = types.SimpleNamespace(**{name: getattr(np.linalg, name) for name in dir(np.linalg)
                                    if not name.startswith("__")})
    shim.eigh, shim.eigvalsh = vornalt.eigh, vornalt.eigvalsh
    monkeypatch.setattr(_tl, "linalg", shim)
    monkeypatch.setattr(np.linalg, "eigh", vornalt.eigh)
    monkeypatch.setattr(np.linalg, "eigvalsh", vornalt.eigvalsh)


class TestEighCases(_tl.TestEighCases):
    def test_the_calls_are_vornalts(self):
        assert _tl.linalg.eigh is vornalt.eigh and _tl.linalg.eigvalsh is vornalt.eigvalsh
        assert np.linalg.eigh is vornalt.eigh and np.linalg.eigvalsh is vornalt.eigvalsh
        # numpy's table holds every Hermitian family, none beyond the routine.
        cases = [case for case in self.TEST_CASES if "hermitian" in case.tags]
        assert {"hsingle", "hdouble", "hcsingle", "hcdouble", "hempty"} <= {c.name.split("_")[0] for c in cases}
        assert all(np.shape(case.a)[-1] <= MAXDIM for case in cases)


class TestEigvalshCases(_tl.TestEigvalshCases):
    pass


class TestEigh(_tl.TestEigh):
    pass


class TestEigvalsh(_tl.TestEigvalsh):
    pass


# ---- Dtypes: numpy's, and the routine each one runs.

# input dtype -> (eigenvalues, eigenvectors, the dtype it is computed as).
DTYPES = {
    "complex128": (np.complex128, np.float64, np.complex128, np.complex128),
    "complex64": (np.complex64, np.float32, np.complex64, np.complex64),
    "float64": (np.float64, np.float64, np.float64, np.float64),
    "float32": (np.float32, np.float32, np.float32, np.float32),
    "float16": (np.float16, np.float32, np.float32, np.float32),
    "int32": (np.int32, np.float64, np.float64, np.float64),
    "bool": (np.bool_, np.float64, np.float64, np.float64),
}


@pytest.mark.parametrize("case", DTYPES.values(), ids=DTYPES.keys())
def test_dtypes(case):
    dt, values, vectors, computed = case
    a = np.array([[2, 1, 0], [1, 2, 1], [0, 1, 1]]).astype(dt)
    w, v = vornalt.eigh(a)
    assert (w.dtype, v.dtype) == (np.dtype(values), np.dtype(vectors))
    # The same bits as the input converted to the dtype it is computed in.
    assert bits(w, v) == bits(*vornalt.eigh(a.astype(computed)))
    assert vornalt.eigvalsh(a).tobytes() == w.tobytes()


@pytest.mark.parametrize("n", range(1, MAXDIM + 1))
def test_precision_chooses_the_routine(rng, n):
    # Parts exact in float32: complex64 input and complex128 input with
    # precision="single" run CEIGHX on the same matrix; its float
    # eigenvalues come back widened exactly, its double elements rounded
    # to complex64 where the dtype is complex64.
    a = hermitian(rng, (50, n, n)).astype(np.complex64)
    w32, v32 = vornalt.eigh(a)
    w, v = vornalt.eigh(a.astype(np.complex128), precision="single")
    assert (w.dtype, v.dtype) == (np.float64, np.complex128)
    assert bits(w.astype(np.float32), v.astype(np.complex64)) == bits(w32, v32)
    assert w.astype(np.float32).astype(np.float64).tobytes() == w.tobytes()
    # ZEIGHX on complex64 input: its doubles rounded to the dtype.
    wd, vd = vornalt.eigh(a, precision="double")
    w128, v128 = vornalt.eigh(a.astype(np.complex128))
    assert bits(wd, vd) == bits(w128.astype(np.float32), v128.astype(np.complex64))
    assert n == 1 or bits(wd, vd) != bits(w32, v32)  # 1 by 1: both are a[0, 0] and 1
    with pytest.raises(ValueError, match="precision"):
        vornalt.eigh(a, precision="half")


# Real symmetric matrices whose eigenvectors must come out real: random of
# every order, integer, repeated eigenvalues, graded, tiny and huge
# (outside the precision's working window, so scaled), already tridiagonal
# with a zero off-diagonal.
def _real_cases(rng, precision):
    far = 1e30 if precision == "single" else 1e200
    return {
        **{f"random {n}": hermitian(rng, (2000, n, n), "real") for n in range(1, MAXDIM + 1)},
        "integer": hermitian(rng, (200, 4, 4), "real").round(),
        "repeated": np.broadcast_to(np.eye(5) + np.ones((5, 5)), (2, 5, 5)),
        "graded": hermitian(rng, (100, 5, 5), "real") * np.logspace(0, -12, 5) * np.logspace(0, -12, 5)[:, None],
        "tiny": hermitian(rng, (50, 4, 4), "real") / far,
        "huge": hermitian(rng, (50, 4, 4), "real") * far,
        "split": np.diag([1.0, 0.0, 0.0]) + np.diag([2.0, 0.0], 1) + np.diag([2.0, 0.0], -1),
    }


@pytest.mark.parametrize("precision", ["single", "double"])
def test_real_input_gives_the_real_parts_of_exactly_real_vectors(rng, precision):
    for name, a in _real_cases(rng, precision).items():
        wc, vc = vornalt.eigh(a.astype(np.complex128), precision=precision)
        assert not np.any(vc.imag), name
        w, v = vornalt.eigh(a.astype(np.float64), precision=precision)
        assert v.dtype == np.float64
        assert bits(w, v) == bits(wc, vc.real), name


# ---- The library's own bits: every gufunc loop gives what CEIGHXBatch
# ("single") or ZEIGHXBatch ("double") gives the same matrices (exact
# complex128 values, the other triangle NaN), rounded to the output dtype,
# real parts alone for real input.

@pytest.mark.parametrize("precision", ["single", "double"])
@pytest.mark.parametrize("dtype", [np.complex128, np.complex64, np.float64, np.float32])
@pytest.mark.parametrize("UPLO", ["L", "U"])
def test_the_bits_of_the_batch_entries(rng, precision, dtype, UPLO):
    real = np.finfo(dtype).dtype
    kind = "real" if np.dtype(dtype).kind == "f" else "complex"
    keep = np.tril(np.ones((MAXDIM, MAXDIM), bool)) if UPLO == "L" else np.triu(np.ones((MAXDIM, MAXDIM), bool))
    for n in range(1, MAXDIM + 1):
        a = hermitian(rng, (64, n, n), kind).astype(dtype)
        a[7] = np.diag(np.arange(n))  # a diagonal and a repeated-eigenvalue matrix among them
        a[9] = np.ones((n, n))
        blocks = np.zeros((64, MAXDIM, MAXDIM), np.complex128)
        blocks[:, :n, :n] = a
        blocks[:, ~keep] = np.nan
        w_ref, v_ref, st = vornalt._vornalt._eigh_batch(blocks, n, UPLO, precision, True)
        w_vals, _, st_vals = vornalt._vornalt._eigh_batch(blocks, n, UPLO, precision, False)
        assert not st.any() and not st_vals.any()
        assert w_vals.tobytes() == w_ref.tobytes()
        w_ref = w_ref[:, :n].astype(real)
        v_ref = v_ref[:, :n, :n]
        if kind == "real":
            assert not np.any(v_ref.imag)
            v_ref = v_ref.real
        routines = getattr(gufunc, precision)
        w, v, status = getattr(routines, f"eigh_{'lo' if UPLO == 'L' else 'up'}")(a)
        assert not status.any()
        assert bits(w, v) == bits(w_ref, v_ref.astype(dtype)), n
        assert bits(*vornalt.eigh(a, UPLO, precision=precision)) == bits(w, v)
        assert bits(vornalt.eigvalsh(a, UPLO, precision=precision)) == bits(w)


# ---- Accuracy, the bound of the library's tests: residual and
# orthogonality within 4 * MaxDim * eps of the precision times |A| (a few n
# rounding errors per Householder step and QL sweep, as for the SVD).

@pytest.mark.parametrize("precision, eps", [("single", FLT_EPS), ("double", DBL_EPS)])
@pytest.mark.parametrize("n", range(1, MAXDIM + 1))
def test_accuracy(rng, precision, eps, n):
    a = hermitian(rng, (300, n, n))
    w, v = vornalt.eigh(a, precision=precision)
    norm = np.linalg.norm(a, 2, axis=(-2, -1))[:, None, None]
    tol = 4 * MAXDIM * eps
    assert np.all(np.diff(w, axis=-1) >= 0)
    assert np.max(np.abs(a @ v - v * w[:, None, :]) / norm) < tol
    assert np.max(np.abs(np.conj(np.swapaxes(v, -1, -2)) @ v - np.eye(n))) < tol
    assert np.max(np.abs(w - np.linalg.eigvalsh(a)) / norm[..., 0]) < tol


# ---- The triangle read.

@pytest.mark.parametrize("UPLO", ["L", "U", "l", "u"])
@pytest.mark.parametrize("dtype", [np.complex64, np.complex128, np.float32, np.float64])
def test_only_the_triangle_named_is_read(rng, UPLO, dtype):
    kind = "real" if np.dtype(dtype).kind == "f" else "complex"
    a = hermitian(rng, (40, 4, 4), kind).astype(dtype)
    if kind == "complex":
        a[:, range(4), range(4)] += 0.5j  # the diagonal's imaginary parts are not read either
    lower = UPLO in "Ll"
    keep = np.tril(np.ones((4, 4), bool)) if lower else np.triu(np.ones((4, 4), bool))
    clean = np.where(keep, a, np.conj(np.swapaxes(a, -1, -2)))
    clean[:, range(4), range(4)] = clean[:, range(4), range(4)].real
    poisoned = np.where(keep, a, np.nan)
    expected = bits(*vornalt.eigh(clean, UPLO))
    assert bits(*vornalt.eigh(poisoned, UPLO)) == expected
    assert vornalt.eigvalsh(poisoned, UPLO).tobytes() == vornalt.eigh(clean, UPLO)[0].tobytes()
    # A Hermitian matrix gives the same bits from either triangle; one whose
    # other triangle differs gives other ones.
    assert bits(*vornalt.eigh(clean, "U" if lower else "L")) == expected
    other = np.where(keep, a, 2 * a)
    assert bits(*vornalt.eigh(other, "U" if lower else "L")) != expected


@pytest.mark.parametrize("UPLO", ["lower", "X", "", None, 0])
def test_uplo_other_than_l_or_u(UPLO):
    for func in (vornalt.eigh, vornalt.eigvalsh, vornalt.eigh_ex):
        with pytest.raises(ValueError, match="UPLO argument must be 'L' or 'U'"):
            func(np.eye(2), UPLO)


# ---- A failing matrix in a stack.

# The failure, how it is made, and what the error names.
FAILURES = {
    "NaN in the lower triangle": ("L", lambda a: a.__setitem__((1, 2, 3, 1), np.nan), np.complex64, None,
                                  "NotFinite", ("a", 3, 1)),
    "inf on the diagonal, upper": ("U", lambda a: a.__setitem__((1, 2, 2, 2), np.inf), np.complex128, None,
                                   "NotFinite", ("a", 2, 2)),
    "CEIGHX overflow": ("L", lambda a: a.__setitem__((1, 2), np.full((4, 4), 3e38)), np.complex128, "single",
                        "Overflow", ()),
}


@pytest.mark.parametrize("case", FAILURES.values(), ids=FAILURES.keys())
def test_a_failing_matrix_in_a_stack(rng, case):
    UPLO, spoil, dtype, precision, status, detail = case
    a = hermitian(rng, (2, 3, 4, 4)).astype(dtype)
    spoil(a)
    w, v, st = vornalt.eigh_ex(a, UPLO, precision=precision)
    expected_status = np.zeros((2, 3), np.int32)
    expected_status[1, 2] = vornalt.Status[status]
    np.testing.assert_array_equal(st, expected_status)
    assert np.isnan(w[1, 2]).all() and np.isnan(v[1, 2]).all()
    # Every other matrix has the bits it has alone.
    for index in np.ndindex(2, 3):
        if index != (1, 2):
            assert bits(w[index], v[index]) == bits(*vornalt.eigh(a[index], UPLO, precision=precision))
    for func, name in ((vornalt.eigh, "eigh"), (vornalt.eigvalsh, "eigvalsh")):
        with pytest.raises(vornalt.LinAlgError, match=rf"^vornalt\.{name}: matrix \(1, 2\) of the stack: "
                                                      rf"{status}: ") as info:
            func(a, UPLO, precision=precision)
        assert (info.value.index, info.value.status, info.value.detail) == ((1, 2), status, detail)
    with pytest.raises(vornalt.LinAlgError, match=rf"^vornalt\.eigh: the matrix: {status}"):
        vornalt.eigh(a[1, 2], UPLO, precision=precision)


def test_shapes_and_errors_as_numpy():
    for func, name in ((vornalt.eigh, "eigh"), (vornalt.eigvalsh, "eigvalsh"), (vornalt.eigh_ex, "eigh_ex")):
        with pytest.raises(np.linalg.LinAlgError, match="must be square"):
            func(np.ones((2, 3, 4)))
        with pytest.raises(np.linalg.LinAlgError, match="at least two-dimensional"):
            func(np.ones(3))
        with pytest.raises(ValueError, match=rf"^vornalt\.{name}: matrices of at most 5 by 5, not 6 by 6$"):
            func(np.eye(6))
        with pytest.raises(TypeError):
            func(np.array([["a"]]))
    # Empty stacks and 0 by 0 matrices: numpy's shapes and dtypes.
    for shape, dt in (((0, 3, 3), np.complex64), ((2, 0, 0), np.float64), ((0, 0), np.int64)):
        a = np.zeros(shape, dt)
        w, v = vornalt.eigh(a)
        wn, vn = np.linalg.eigh(a)
        assert (w.shape, w.dtype, v.shape, v.dtype) == (wn.shape, wn.dtype, vn.shape, vn.dtype)
        assert vornalt.eigh_ex(a).status.shape == shape[:-2]


def test_results_are_named():
    a = np.diag([3.0, 1.0, 2.0])
    r = vornalt.eigh(a)
    assert type(r) is vornalt.EighResult and r._fields == ("eigenvalues", "eigenvectors")
    np.testing.assert_array_equal(r.eigenvalues, [1, 2, 3])
    x = vornalt.eigh_ex(a)
    assert type(x) is vornalt.EighExResult and x._fields == ("eigenvalues", "eigenvectors", "status")
    assert bits(x.eigenvalues, x.eigenvectors) == bits(*r) and x.status.shape == () and x.status == 0


# ---- The gufuncs: layouts, out=, the precision sets, the invalid flag.

def test_gufunc_names_and_signatures():
    for name in ("eigh_lo", "eigh_up"):
        assert getattr(gufunc, name).signature == "(n,n)->(n),(n,n),()"
    for name in ("eigvalsh_lo", "eigvalsh_up"):
        assert getattr(gufunc, name).signature == "(n,n)->(n),()"
    assert gufunc.eigh is gufunc.eigh_lo and gufunc.eigvalsh is gufunc.eigvalsh_lo
    assert gufunc.single.eigh_up.__name__ == "eigh_up_single"
    assert gufunc.double.eigvalsh.__name__ == "eigvalsh_lo_double"
    assert gufunc.eigh_lo.types == ["f->ffi", "d->ddi", "F->fFi", "D->dDi"]
    # numpy pickles a ufunc by its name: so they reach Dask's workers.
    for func in (gufunc.eigh, gufunc.eigvalsh_up, gufunc.single.eigh_up, gufunc.double.eigvalsh):
        assert pickle.loads(pickle.dumps(func)) is func


def test_gufunc_over_views_equals_the_contiguous_bits(rng):
    stack = hermitian(rng, (60, 5, 5))
    w, v, st = gufunc.eigh(stack)
    assert not st.any()
    # Views holding the same matrices (Hermitian exactly, so the conjugate
    # transpose is the same values).
    views = {
        "F order": np.asfortranarray(stack),
        "every other": np.repeat(stack, 2, axis=0)[::2],
        "negative strides": stack[::-1, ::-1, ::-1].copy()[::-1, ::-1, ::-1],
        "conjugate transpose": np.swapaxes(np.conj(stack), -1, -2),
    }
    for name, view in views.items():
        assert not view.flags.c_contiguous or name == "F order"
        assert bits(*gufunc.eigh(view)[:2]) == bits(w, v), name
    assert bits(*gufunc.eigh(stack[::-3])[:2]) == bits(w[::-3], v[::-3])
    # The matrices along axes 0 and 1 of a (5, 5, 60) array, the outputs
    # into existing non-contiguous arrays.
    moved = np.moveaxis(stack, 0, -1).copy()
    wo = np.empty((5, 60))[:, ::1].T
    vo = np.empty((60, 5, 5), np.complex128).transpose(0, 2, 1)
    so = np.empty(120, np.int32)[::2]
    gufunc.eigh(moved, axes=[(0, 1), (1,), (1, 2), ()], out=(wo, vo, so))
    assert bits(wo, vo) == bits(w, v) and not so.any()
    assert bits(gufunc.eigvalsh_up(stack)[0]) == bits(gufunc.eigh_up(stack)[0])


def test_gufunc_failed_matrix_raises_the_invalid_flag():
    a = np.stack([np.eye(3), np.full((3, 3), np.nan)]).astype(np.complex64)
    with np.errstate(invalid="raise"):
        gufunc.eigh(a[:1])
        with pytest.raises(FloatingPointError):
            gufunc.eigh(a)
        with pytest.raises(FloatingPointError):
            gufunc.eigvalsh(np.eye(6))  # beyond the routine: BadArgument
    with np.errstate(invalid="ignore"):
        w, st = gufunc.eigvalsh(np.eye(6))
    assert st == vornalt.Status.BadArgument and np.isnan(w).all() and w.shape == (6,)
    # The Python functions give no warning for a failed matrix.
    with np.errstate(invalid="raise"):
        assert vornalt.eigh_ex(a).status.tolist() == [0, vornalt.Status.NotFinite]


# ---- Threads and Dask: the same bits.

def test_threads_do_not_change_the_bits(rng):
    a = hermitian(rng, (20000, 3, 3)).astype(np.complex64)
    one = bits(*vornalt.eigh(a, threads=1))
    assert bits(*vornalt.eigh(a, threads=4)) == one
    assert bits(*vornalt.eigh(a, threads=None)) == one
    with pytest.raises(ValueError, match="threads must be in"):
        vornalt.eigh(a, threads=-1)


# Dask derives the real outputs' metadata from the complex input; the
# failed matrix's invalid flag warns in the thread that ran its block.
@pytest.mark.filterwarnings("ignore:Casting complex values to real", "ignore:invalid value encountered")
def test_dask_gives_the_in_process_bits(rng):
    da = pytest.importorskip("dask.array")
    a = hermitian(rng, (7, 30, 4, 4))
    a[5, 17, 2, 0] = np.nan
    x = da.from_array(a, chunks=(3, 11, 4, 4))
    ex = vornalt.eigh_ex(x)
    w, v, st = da.compute(*ex)
    assert bits(w, v, st) == bits(*vornalt.eigh_ex(a))
    good = np.delete(a, 5, axis=0)
    xg = da.from_array(good, chunks=(2, 7, 4, 4))
    assert bits(*da.compute(*vornalt.eigh(xg, "U"))) == bits(*vornalt.eigh(good, "U"))
    assert bits(vornalt.eigvalsh(xg).compute()) == bits(vornalt.eigvalsh(good))
    with pytest.raises(vornalt.LinAlgError, match=r"^vornalt\.eigh: matrix \(5, 17\) of the stack: NotFinite") \
            as info:
        da.compute(*vornalt.eigh(x))
    assert info.value.detail == ("a", 2, 0)
    # The gufunc through xarray.apply_ufunc, as the SVD's.
    xr = pytest.importorskip("xarray")
    arr = xr.DataArray(x, dims=("y", "x", "i", "j"))
    lam, status = xr.apply_ufunc(gufunc.eigvalsh, arr, input_core_dims=[["i", "j"]],
                                 output_core_dims=[["k"], []], dask="parallelized",
                                 output_dtypes=[np.float64, np.int32],
                                 dask_gufunc_kwargs={"output_sizes": {"k": 4}})
    with np.errstate(invalid="ignore"):
        assert bits(lam.values, status.values) == bits(*gufunc.eigvalsh(a))
