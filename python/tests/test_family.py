"""The SVD family: pinv, matrix_rank, cond and norm against numpy's own
tests, their precision-aware default tolerances on rank-deficient
matrices, and the library's polar decomposition and nearest rotation
against scipy.linalg.polar and the Kabsch rotation's defining properties.

numpy's classes TestPinv, TestPinvHermitian, TestCond, TestMatrixRank and
TestNorm{Double,Single,Int64} (numpy/linalg/tests/test_linalg.py, as
Debian's numpy ships it) run with vornalt's functions in numpy.linalg's
place, on numpy's matrices of at most 5 by 5 (as test_numpy_linalg.py
runs the SVD's). Their expected values still come from numpy.linalg.svd,
inv and norm: only the functions under test are exchanged.
"""

import types

import numpy as np
import pytest
import scipy.linalg

import vornalt

_tl = pytest.importorskip("numpy.linalg.tests.test_linalg")

FAMILY = ("pinv", "matrix_rank", "cond", "norm")


def _small(case):
    a = case.a if isinstance(case.a, np.ndarray) else np.asarray(case.a)
    return a.ndim >= 2 and max(a.shape[-2:]) <= vornalt.MaxDim


SMALL_CASES = [case for case in _tl.CASES if _small(case)]


@pytest.fixture(autouse=True)
def vornalt_in_linalg(monkeypatch):
    shim = types.SimpleNamespace(**{name: getattr(np.linalg, name) for name in dir(np.linalg)
                                    if not name.startswith("__")})
    for name in FAMILY:
        setattr(shim, name, getattr(vornalt, name))
        if hasattr(_tl, name):  # the module's own `from numpy.linalg import norm, matrix_rank`
            monkeypatch.setattr(_tl, name, getattr(vornalt, name))
    monkeypatch.setattr(_tl, "linalg", shim)


def test_numpys_classes_call_vornalt():
    assert all(getattr(_tl.linalg, name) is getattr(vornalt, name) for name in FAMILY)
    assert _tl.norm is vornalt.norm and _tl.matrix_rank is vornalt.matrix_rank
    assert _tl.linalg.svd is np.linalg.svd  # the expected values stay numpy's


class TestPinv(_tl.TestPinv):
    TEST_CASES = SMALL_CASES


class TestPinvHermitian(_tl.TestPinvHermitian):
    TEST_CASES = SMALL_CASES


class TestCond(_tl.TestCond):
    TEST_CASES = SMALL_CASES


class TestMatrixRank(_tl.TestMatrixRank):
    pass


class TestNormDouble(_tl.TestNormDouble):
    pass


class TestNormSingle(_tl.TestNormSingle):
    pass


class TestNormInt64(_tl.TestNormInt64):
    pass


# ---- Default tolerances on rank-deficient matrices.

RNG = np.random.default_rng(20261231)


def _products(m, n, r, count, complex_):
    """count exactly rank-r m-by-n matrices: factors of nonzero integers
    (rank r but for rare coincidences, which the table's seed avoids), so
    that the product is exact in float32 and float64 alike."""
    def ints(shape):
        return RNG.integers(1, 10, shape) * RNG.choice([-1, 1], shape)
    x, y = ints((count, m, r)).astype(float), ints((count, r, n)).astype(float)
    if complex_:
        x, y = x + 1j * ints((count, m, r)), y + 1j * ints((count, r, n))
    return x @ y


def _graded(m, n, r, count, complex_):
    """Rank r with columns scaled by powers of two over 2^0..2^12 (exact
    in float32)."""
    return _products(m, n, r, count, complex_) * 2.0 ** RNG.integers(0, 13, (count, 1, n))


def _duplicated(m, n, r, count, complex_):
    """Rank r: columns r.. repeat the first r."""
    x = _products(m, r, r, count, complex_)
    return x[..., np.arange(n) % r]


DEFICIENT = {"products": _products, "graded": _graded, "duplicated columns": _duplicated}
SHAPES = [(m, n, r) for m in range(2, 6) for n in range(2, 6) for r in range(1, min(m, n))]


@pytest.mark.parametrize("dtype", [np.float32, np.complex64, np.float64, np.complex128])
@pytest.mark.parametrize("kind", DEFICIENT)
def test_default_rank_of_rank_deficient_matrices(kind, dtype):
    complex_ = np.dtype(dtype).kind == "c"
    for m, n, r in SHAPES:
        a = DEFICIENT[kind](m, n, r, 400, complex_)
        # The rank of the exact matrices: r, but where small integer
        # factors happen to be dependent (LAPACK's double rank of these
        # exact small integers says which).
        rank = np.linalg.matrix_rank(a)
        assert np.count_nonzero(rank == r) > 300
        # Kept: the matrices whose nonzero singular values the single
        # precision resolves (above 1e-4 * S.max; below its default cut of
        # 2.4e-6 * S.max no float rank can tell them from zero).
        s = np.linalg.svd(a, compute_uv=False)
        keep = np.take_along_axis(s, rank[:, None] - 1, axis=1)[:, 0] > 1e-4 * s[:, 0]
        assert np.count_nonzero(keep) > 300
        a = a.astype(dtype)[keep]
        assert np.array_equal(vornalt.matrix_rank(a), rank[keep]), (m, n, r)
        # pinv cuts the same values: a pinv(a) a = a.
        x = a[:20].astype(np.complex128)
        back = x @ vornalt.pinv(a[:20]).astype(np.complex128) @ x
        scale = np.abs(x).max()
        assert np.abs(back - x).max() <= 1e3 * np.finfo(dtype).eps * scale, (m, n, r)


def test_single_routine_default_is_its_own():
    # float64 input on CSVDX: numpy's rule takes DBL_EPSILON from S's dtype
    # and counts CSVDX's computed zeros (about FLT_EPSILON * S.max) as
    # nonzero; the single routine's default does not.
    a = _products(4, 4, 2, 200, False)
    s = vornalt.svdvals(a, precision="single")
    numpys_rule = s.max(-1, keepdims=True) * 4 * np.finfo(s.dtype).eps
    assert np.count_nonzero(s > numpys_rule, axis=-1).max() > 2
    assert np.array_equal(vornalt.matrix_rank(a, precision="single"), np.full(200, 2))
    assert np.array_equal(vornalt.matrix_rank(a, precision="double"), np.full(200, 2))
    # pinv with the single default drops them too: rank-2 pseudo-inverse.
    assert np.array_equal(vornalt.matrix_rank(vornalt.pinv(a, precision="single")), np.full(200, 2))


def test_given_tolerances_are_numpys():
    a = np.diag([1.0, 1e-3, 1e-6])
    assert vornalt.matrix_rank(a, tol=1e-4) == 2
    assert vornalt.matrix_rank(np.stack([a, a]), tol=[1e-2, 1e-7]).tolist() == [1, 3]
    assert np.allclose(vornalt.pinv(a, rcond=1e-4), np.diag([1.0, 1e3, 0.0]))


# ---- The polar decomposition.

def _random(shape, dtype, rng=RNG):
    a = rng.standard_normal(shape)
    if np.dtype(dtype).kind == "c":
        a = a + 1j * rng.standard_normal(shape)
    return a.astype(dtype)


POLAR_SHAPES = [(1, 1), (2, 2), (3, 3), (5, 5), (4, 2), (5, 3), (2, 4), (1, 5), (5, 1)]


@pytest.mark.parametrize("dtype", [np.float32, np.complex64, np.float64, np.complex128])
@pytest.mark.parametrize("side", ["right", "left"])
def test_polar_against_scipy(side, dtype):
    # Tolerance: both results are backward stable, so they differ by about
    # eps times the factors' condition: U by eps * cond(A) (its sensitivity
    # is 1 / (s[-1] + s[-2]) relative to ||A||), P by eps * ||A||; 64 eps
    # allows the five-term sums and the routine's few-eps errors. The
    # reference is scipy on the same elements in double, so that the single
    # precision's bound is the single routine's own.
    eps = np.finfo(dtype).eps
    for m, n in POLAR_SHAPES:
        a = _random((6, m, n), dtype)
        u, p = vornalt.polar(a, side)
        assert u.dtype == a.dtype and p.dtype == a.dtype
        assert u.shape == (6, m, n) and p.shape == ((6, n, n) if side == "right" else (6, m, m))
        for k in range(6):
            ref_u, ref_p = scipy.linalg.polar(a[k].astype(np.complex128), side)
            s = np.linalg.svd(a[k].astype(np.complex128), compute_uv=False)
            cond = s[0] / s[-1] if m == n else 1.0
            assert np.abs(u[k] - ref_u).max() <= 64 * eps * cond, (m, n, k)
            assert np.abs(p[k] - ref_p).max() <= 64 * eps * s[0], (m, n, k)
            assert np.array_equal(p[k], np.conj(p[k].T))  # Hermitian as written


def test_polar_of_a_single_matrix_and_its_errors():
    a = np.array([[1.0, -1.0], [2.0, 4.0]])
    u, p = vornalt.polar(a)
    assert u.shape == (2, 2) and np.allclose(u @ p, a, atol=1e-14, rtol=0)
    with pytest.raises(ValueError, match="side must be 'right' or 'left'"):
        vornalt.polar(a, side="up")
    with pytest.raises(ValueError, match="square matrices only"):
        vornalt.nearest_rotation(np.ones((3, 2)))


# ---- The nearest rotation.

def _kabsch_glue(h):
    w, _, vt = np.linalg.svd(h)
    d = np.sign(np.linalg.det(w @ vt))
    w[..., :, -1] *= d[..., np.newaxis]
    return w @ vt


def _rotations(count, n, rng=RNG):
    q, r = np.linalg.qr(rng.standard_normal((count, n, n)))
    q = q * np.sign(np.diagonal(r, axis1=-2, axis2=-1))[..., np.newaxis, :]
    q[..., :, 0] *= np.sign(np.linalg.det(q))[..., np.newaxis]
    return q


def _reflected(count, n):
    """h whose orthogonal polar factor is a reflection (det -1)."""
    h = _random((count, n, n), np.float64)
    flip = np.linalg.det(h) > 0
    h[flip, :, 0] *= -1
    return h


def _planar(count, n):
    """The cross-covariance of a planar point set (rank 2) and its rotated
    copy: H = Q^T P with the points' last coordinate 0."""
    p = RNG.standard_normal((count, 12, n))
    p[..., n - 1] = 0.0
    return np.swapaxes(p @ np.swapaxes(_rotations(count, n), -1, -2), -1, -2) @ p


ROTATION_CASES = {"random": lambda n: _random((300, n, n), np.float64), "reflected": lambda n: _reflected(300, n),
                  "planar": lambda n: _planar(300, n)}


@pytest.mark.parametrize("case", ROTATION_CASES)
@pytest.mark.parametrize("n", [2, 3, 4, 5])
def test_rotation_is_proper_orthonormal_and_the_kabsch_one(case, n):
    h = ROTATION_CASES[case](n)
    r = vornalt.nearest_rotation(h)
    eye = np.eye(n)
    assert np.abs(np.swapaxes(r, -1, -2) @ r - eye).max() <= 8 * n * np.finfo(float).eps
    assert np.abs(np.linalg.det(r) - 1).max() <= 8 * n * np.finfo(float).eps
    # The Kabsch rotation: where the two smallest singular values are apart
    # (so the rotation is unique) it is numpy's glue's, and no other
    # rotation is nearer to h.
    s = np.linalg.svd(h, compute_uv=False)
    gap = (s[:, -2] - s[:, -1]) / s[:, 0]
    unique = gap > 1e-3
    assert unique.sum() > 100
    assert np.abs(r[unique] - _kabsch_glue(h[unique])).max() <= 1e-9
    others = _rotations(h.shape[0], n)
    dist = np.linalg.norm(r - h, axis=(-2, -1))
    assert np.all(dist <= np.linalg.norm(others - h, axis=(-2, -1)) * (1 + 1e-12))
    if case == "reflected":
        u, _ = vornalt.polar(h)
        assert np.all(np.linalg.det(u) < 0) and np.all(np.abs(r - u).max(axis=(-2, -1)) > 1e-3)


def test_kabsch_recovers_a_motion_from_point_sets():
    for n in (2, 3, 5):
        r_true = _rotations(50, n)
        t_true = RNG.standard_normal((50, n))
        p = RNG.standard_normal((50, 9, n))
        q = p @ np.swapaxes(r_true, -1, -2) + t_true[:, np.newaxis, :]
        r, t = vornalt.kabsch(p, q)
        assert np.abs(r - r_true).max() < 1e-12 and np.abs(t - t_true).max() < 1e-12


@pytest.mark.parametrize("dtype", [np.complex128, np.complex64])
def test_complex_rotation_is_unitary_with_determinant_one(dtype):
    h = _random((200, 3, 3), dtype)
    r = vornalt.nearest_rotation(h).astype(np.complex128)
    eps = np.finfo(dtype).eps
    assert np.abs(np.conj(np.swapaxes(r, -1, -2)) @ r - np.eye(3)).max() <= 32 * eps
    assert np.abs(np.linalg.det(r) - 1).max() <= 32 * eps


def test_single_precision_rotation():
    h = _random((200, 3, 3), np.float32)
    r = vornalt.nearest_rotation(h)
    assert r.dtype == np.float32
    r64 = r.astype(np.float64)
    assert np.abs(np.swapaxes(r64, -1, -2) @ r64 - np.eye(3)).max() <= 32 * np.finfo(np.float32).eps
    assert np.all(np.linalg.det(r64) > 0)


# ---- Statuses, threads and strides.

@pytest.mark.parametrize("func", ["polar", "nearest_rotation"])
def test_a_failing_matrix_names_itself(func):
    a = _random((3, 4, 3, 3), np.float64)
    a[2, 1, 0, 2] = np.nan
    with pytest.raises(vornalt.LinAlgError) as e:
        getattr(vornalt, func)(a)
    assert e.value.index == (2, 1) and e.value.status == "NotFinite" and e.value.detail == ("a", 0, 2)
    assert str(e.value).startswith(f"vornalt.{func}: matrix (2, 1) of the stack: NotFinite")


def test_a_failing_wide_matrix_names_its_element():
    a = _random((2, 2, 4), np.complex128)
    a[1, 0, 3] = np.inf
    with pytest.raises(vornalt.LinAlgError) as e:
        vornalt.polar(a)
    assert e.value.index == (1,) and e.value.detail == ("a", 0, 3)


def test_failing_matrix_statuses_leave_the_others():
    a = _random((130, 3, 3), np.float64)
    a[70, 1, 1] = np.nan
    u, p, r, s, status, index = vornalt._vornalt._polar(a, "right", True, True, True, True, 1, "double")
    assert status.tolist() == [0] * 70 + [2] + [0] * 59 and index[70] == 1 * vornalt.MaxDim + 1
    assert np.isnan(u[70]).all() and np.isnan(p[70]).all() and np.isnan(r[70]).all() and np.isnan(s[70]).all()
    ok = np.arange(130) != 70
    u1, p1, r1, s1, _, _ = vornalt._vornalt._polar(a[ok], "right", True, True, True, True, 1, "double")
    assert all(np.array_equal(x[ok], y) for x, y in ((u, u1), (p, p1), (r, r1), (s, s1)))


@pytest.mark.parametrize("precision", ["single", "double"])
def test_bits_for_threads_and_strided_views(precision):
    base = _random((700, 5, 5, 2), np.complex128)
    views = {"transposed": np.swapaxes(base[..., 0], -1, -2), "every other": base[::-2, :, :4, 1]}
    for name, a in views.items():
        dense = np.ascontiguousarray(a)
        want_u, want_p = vornalt.polar(dense, threads=1, precision=precision)
        for threads in (1, 4):
            u, p = vornalt.polar(a, threads=threads, precision=precision)
            assert np.array_equal(u, want_u) and np.array_equal(p, want_p), (name, threads)
    a = base[:, :3, :3, 0].real
    want = vornalt.nearest_rotation(np.ascontiguousarray(a), threads=1, precision=precision)
    assert np.array_equal(vornalt.nearest_rotation(a, threads=4, precision=precision), want)
