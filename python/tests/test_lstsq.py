"""vornalt.lstsq against numpy.linalg.lstsq: full rank and rank-deficient,
over- and underdetermined, 1-D and 2-D b, K within one call and beyond."""

import numpy as np
import pytest

import vornalt
from conftest import DBL_EPS, FLT_EPS, TOL, TOL_DOUBLE, random_matrices

# (m, n, K or None for a 1-D b, kind). K beyond 5 - N takes several calls
# of the extra columns; N = 5 forms U; M < N is underdetermined.
CASES = {
    "5x3 vector": (5, 3, None, "complex"),
    "5x3 K=2 one call": (5, 3, 2, "complex"),
    "5x3 K=7 four calls": (5, 3, 7, "complex"),
    "4x4 K=3 one column per call": (4, 4, 3, "complex"),
    "5x1 K=6": (5, 1, 6, "real"),
    "3x2 K=0": (3, 2, 0, "complex"),
    "5x5 K=4 U formed": (5, 5, 4, "complex"),
    "5x5 vector U formed": (5, 5, None, "complex"),
    "2x4 underdetermined": (2, 4, 3, "complex"),
    "1x5 underdetermined vector": (1, 5, None, "complex"),
    "5x3 deficient K=4": (5, 3, 4, "deficient"),
    "5x5 deficient vector": (5, 5, None, "deficient"),
    "3x5 deficient": (3, 5, 2, "deficient"),
    "4x2 integer deficient": (4, 2, 2, "integer rank 1"),
}


def case_arrays(rng, m, n, k, kind, stack=()):
    if kind == "integer rank 1":
        a = np.broadcast_to(np.array([[1.0, 2.0]] * m) * np.arange(1, m + 1)[:, None], stack + (m, n))
    else:
        a = random_matrices(rng, stack + (m, n), kind)
    b = random_matrices(rng, stack + ((m,) if k is None else (m, k)))
    return a, b


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_against_numpy(rng, case):
    m, n, k, kind = case
    for _ in range(4):
        a, b = case_arrays(rng, m, n, k, kind)
        x, resid, rank, s = vornalt.lstsq(a, b)
        xr, rr, rankr, sr = np.linalg.lstsq(a, b, rcond=vornalt.DEFAULT_RCOND)
        assert isinstance(rank, int) and rank == rankr
        assert x.shape == xr.shape and x.dtype == xr.dtype
        assert resid.shape == rr.shape and resid.dtype == rr.dtype
        assert s.dtype == sr.dtype and np.all(np.abs(s - sr) <= TOL * sr[0])
        # Least-squares perturbation bound for a backward error TOL in A and
        # b: |dx| <= TOL (2 kappa |x| + kappa^2 |r| / s0 + |b| / s_r), with
        # kappa = s0 / s_r over the kept singular values.
        kappa = sr[0] / sr[rank - 1]
        r_norm = np.sqrt(np.sum(rr)) if rr.size else np.linalg.norm(b - a @ xr)
        bound = TOL * (2 * kappa * np.linalg.norm(xr) + kappa ** 2 * r_norm / sr[0]
                       + np.linalg.norm(b) / sr[rank - 1])
        assert np.linalg.norm(x - xr) <= 2 * bound
        if rr.size:
            # |r| moves by at most |A dx| + TOL |A| |x|.
            assert np.all(np.abs(np.sqrt(resid) - np.sqrt(rr)) <= 2 * sr[0] * bound + TOL)


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_stacked_is_each_matrix(rng, case):
    m, n, k, kind = case
    a, b = case_arrays(rng, m, n, k, kind, stack=(2, 3))
    x, resid, rank, s = vornalt.lstsq(a, b)
    assert rank.shape == (2, 3) and resid.shape == (2, 3, 1 if k is None else k)
    for i in np.ndindex(2, 3):
        xi, ri, ranki, si = vornalt.lstsq(a[i], b[i])
        assert x[i].tobytes() == xi.tobytes() and s[i].tobytes() == si.tobytes()
        assert rank[i] == ranki
        if ri.size:
            assert resid[i].tobytes() == ri.tobytes()
        else:
            assert np.all(np.isnan(resid[i]))


# numpy.linalg.lstsq's dtypes: x of the common dtype, s and the residuals of
# its real dtype; the results are those of the inputs converted exactly to
# it, and in single precision the double results (of the same routine,
# CSVDX) rounded to nearest.
LSTSQ_DTYPES = {"float32": "float32", "float64": "float64", "int64": "float64", "complex64": "complex64",
                "complex128": "complex128", "float32 with complex64": "complex64",
                "float32 with float64": "float64", "complex64 with float64": "complex128"}


@pytest.mark.parametrize("case", LSTSQ_DTYPES.keys())
def test_dtypes(rng, case):
    names = case.split(" with ")
    da_, db_ = names[0], names[-1]
    want = np.dtype(LSTSQ_DTYPES[case])
    real = np.finfo(want).dtype
    a = random_matrices(rng, (3, 5, 3), "integer").astype(da_)
    b = random_matrices(rng, (3, 5, 2), "integer").astype(db_)
    x, resid, rank, s = vornalt.lstsq(a, b)
    assert (x.dtype, resid.dtype, s.dtype) == (want, real, real)
    assert [t.dtype for t in np.linalg.lstsq(a[0], b[0], rcond=None)[::3]] == [want, real]
    wide = np.complex128 if want.kind == "c" else np.float64
    routine = "single" if real == np.float32 else "double"
    xw, rw, rankw, sw = vornalt.lstsq(a.astype(wide), b.astype(wide), precision=routine)
    assert x.tobytes() == xw.astype(want).tobytes() and s.tobytes() == sw.astype(real).tobytes()
    assert np.array_equal(rank, rankw)


@pytest.mark.parametrize("precision", [None, "single", "double"])
def test_rcond_cut_at_or_below(precision):
    # s = (1, 2^-10) exactly; rcond = 2^-10 puts s[1] at the cut: zero.
    a = np.diag([1.0, 2.0 ** -10])
    b = np.array([1.0, 1.0])
    assert vornalt.lstsq(a, b, rcond=2.0 ** -10, precision=precision)[2] == 1
    assert vornalt.lstsq(a, b, rcond=2.0 ** -10 * (1 - 2 ** -20), precision=precision)[2] == 2
    x, _, rank, _ = vornalt.lstsq(a, b, precision=precision)
    assert rank == 2 and np.allclose(x, [1, 1024])


# (precision=, the dtype, the default cut, the machine precision that a
# negative rcond means).
DEFAULT_CUTS = {
    "float32 by its dtype": (None, np.float32, 20 * FLT_EPS, FLT_EPS),
    "float64 single": ("single", np.float64, 20 * FLT_EPS, FLT_EPS),
    "float64 by its dtype": (None, np.float64, None, DBL_EPS),
    "complex64 double": ("double", np.complex64, None, DBL_EPS),
}


@pytest.mark.parametrize("case", DEFAULT_CUTS.values(), ids=DEFAULT_CUTS.keys())
def test_default_and_negative_rcond(case):
    precision, dtype, default, eps = case
    b = np.ones(3, dtype)
    for m, n in [(3, 2), (3, 3)]:
        # None: DEFAULT_RCOND for CSVDX, numpy's DBL_EPSILON * max(M, N)
        # for ZSVDX; a value of twice the cut is kept, one at it is zero.
        cut = default if default is not None else DBL_EPS * max(m, n)
        for tiny, rank in [(cut * 2, n), (cut, n - 1)]:
            a = np.eye(3, n, dtype=dtype)
            a[1, 1] = tiny  # exact in every dtype here (a power of two times 1, 3 or 5)
            assert a[1, 1] == tiny
            assert vornalt.lstsq(a, b[:m], precision=precision)[2] == rank, (m, n, tiny)
    # Negative: the routine's machine precision.
    a = np.diag(np.array([1.0, eps], dtype))
    assert vornalt.lstsq(a, b[:2], rcond=-1, precision=precision)[2] == 1
    a = np.diag(np.array([1.0, 2 * eps], dtype))
    assert vornalt.lstsq(a, b[:2], rcond=-1, precision=precision)[2] == 2
    assert vornalt.DEFAULT_RCOND == 20 * FLT_EPS


# A (5, 3) full-rank system scaled by `scale`, in `dtype`: x keeps its digits
# and the rank is right where the singular values of the scaled A lie below
# the range of the routine's precision (CSVDX: 1e-46 * s, below float's
# smallest 1.4e-45, which float32 data cannot even hold, so the data is
# double with precision="single"; ZSVDX: 1e-300 * s, down to about 1e-301,
# near the bottom of the double range), since the solver solves from A
# scaled into the routine's window and scales x back exactly.
SCALED = {
    "float64 data 1e-46, single": (np.float64, "single", 1e-46, TOL),
    "complex128 data 1e-46, single": (np.complex128, "single", 1e-46, TOL),
    "float64 data 1e-300": (np.float64, None, 1e-300, TOL_DOUBLE),
    "complex128 data 1e-300": (np.complex128, None, 1e-300, TOL_DOUBLE),
}


@pytest.mark.parametrize("case", SCALED.values(), ids=SCALED.keys())
def test_scaled_far_below_the_range(rng, case):
    dtype, precision, scale, tol = case
    kind = "complex" if np.dtype(dtype).kind == "c" else "real"
    a = random_matrices(rng, (8, 5, 3), kind)
    x_true = random_matrices(rng, (8, 3, 2), kind)
    b = a @ x_true  # consistent: the solution of (scale a) x = b is x_true / scale
    x, resid, rank, s = vornalt.lstsq((a * scale).astype(dtype), b.astype(dtype), precision=precision)
    assert np.all(rank == 3)
    # The perturbation bound of a consistent system: |dx| <= 2 kappa tol |x|.
    kappa = np.linalg.cond(a)
    err = np.linalg.norm(x * scale - x_true, axis=(-2, -1)) / np.linalg.norm(x_true, axis=(-2, -1))
    assert np.all(err <= 2 * kappa * tol), (err / kappa).max()
    # And s itself: what the routine's precision holds of scale * s (0 below
    # float's range).
    held = np.float32 if precision == "single" else np.float64
    want = (scale * np.linalg.svd(a, compute_uv=False)).astype(held).astype(s.dtype)
    assert np.all(np.abs(s - want) <= 2 * tol * np.abs(want[:, :1]))
    if precision == "single":
        assert not np.any(s)
