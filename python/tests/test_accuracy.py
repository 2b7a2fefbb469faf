"""The accuracy and range a user gets from each routine, measured: the
numbers of the package's and the README's dtype table. Each test asserts a
bound and prints what it observed (pytest -s, or -rP, shows it).

Accuracy, on random complex128 matrices (1000 each of 3x3 and 5x5):
orthonormality max |U^H U - I| and |V^H V - I| (2-norm), the error of S
against numpy.linalg.svd (LAPACK, double) relative to s[0], and the
residual |A - U S Vh| (2-norm) relative to s[0]. Range: the largest and
smallest singular values that come back, and what overflows."""

import math

import numpy as np
import pytest

import vornalt
from conftest import DBL_EPS, FLT_EPS, MAXDIM, TOL, TOL_DOUBLE, random_matrices

# The bounds: the routines' error bound 4 * MaxDim * eps (TOL, TOL_DOUBLE)
# for S and the residual; unitarity to the same bound.
BOUND = {"single": TOL, "double": TOL_DOUBLE}
DBL_MAX = float(np.finfo(np.float64).max)
FLT_MAX = float(np.finfo(np.float32).max)


def norm2(x):
    return np.linalg.norm(x, 2, axis=(-2, -1))


@pytest.mark.parametrize("n", [3, 5])
@pytest.mark.parametrize("precision", ["double", "single"])
def test_accuracy_on_random_matrices(rng, precision, n):
    a = random_matrices(rng, (1000, n, n))
    u, s, vh = vornalt.svd(a, precision=precision)
    s_ref = np.linalg.svd(a, compute_uv=False)
    eye = np.eye(n)
    orth = np.maximum(norm2(np.conj(np.swapaxes(u, -1, -2)) @ u - eye),
                      norm2(vh @ np.conj(np.swapaxes(vh, -1, -2)) - eye))
    s_err = np.max(np.abs(s - s_ref), axis=-1) / s_ref[:, 0]
    resid = norm2(a - (u * s[:, None, :]) @ vh) / s_ref[:, 0]
    eps = DBL_EPS if precision == "double" else FLT_EPS
    print(f"\n{precision} {n}x{n}: max |U^H U - I| {orth.max():.2e} ({orth.max() / eps:.1f} eps), "
          f"S error / s[0] {s_err.max():.2e} ({s_err.max() / eps:.1f} eps), "
          f"|A - U S Vh| / s[0] {resid.max():.2e} ({resid.max() / eps:.1f} eps)")
    bound = BOUND[precision]
    assert orth.max() <= bound and s_err.max() <= bound and resid.max() <= bound
    if precision == "double":
        # Double precision indeed: far below anything single could give.
        assert max(orth.max(), s_err.max(), resid.max()) < FLT_EPS / 1e6


# (precision, diagonal, what comes back): the singular values of diagonal
# matrices at the ends of each routine's range. The accuracy is normwise: to
# a few eps of s[0] (or the spacing of the subnormals, coarser), so a value
# below about eps * s[0] may come back as 0, as 1 beside 1e300 does.
RANGE = {
    "double 1e300 and 1": ("double", [1e300, 1.0], [1e300, 0.0]),
    "double largest": ("double", [DBL_MAX, 1e300], [DBL_MAX, 1e300]),
    "double 1e39, beyond float": ("double", [1e39, 3e38], [1e39, 3e38]),
    "double 1e-300 and 1e-310": ("double", [1e-300, 1e-310], [1e-300, 1e-310]),
    "double smallest subnormal": ("double", [5e-324, 2e-324], [5e-324, 0.0]),
    "single largest": ("single", [FLT_MAX, 1e30], [FLT_MAX, np.float32(1e30)]),
    "single 1e-38 and 1e-44": ("single", [1e-38, 1e-44], [np.float32(1e-38), np.float32(1e-44)]),
    "single smallest subnormal": ("single", [1.5e-45, 1e-46], [np.float32(1.4e-45), 0.0]),
}


@pytest.mark.parametrize("case", RANGE.values(), ids=RANGE.keys())
def test_range(case):
    precision, diag, want = case
    held = np.float32 if precision == "single" else np.float64
    eps = np.finfo(held).eps
    want = np.array(want, np.float64)
    bound = max(4 * eps * want[0], float(np.finfo(held).smallest_subnormal))
    for dtype in (np.complex128, np.float64):
        s = vornalt.svdvals(np.diag(np.array(diag)).astype(dtype), precision=precision)
        print(f"\n{precision} diag{tuple(diag)}, {np.dtype(dtype).name}: s = {tuple(float(x) for x in s)}")
        assert np.all(np.abs(s - want) <= bound), (s, want)


# Overflow: a singular value above the precision's largest value.
OVERFLOW = {
    "single 5x5 of 1e38": ("single", 1e38, True),
    "single 5x5 of 4e37": ("single", 4e37, False),
    "double 5x5 of 1e38": ("double", 1e38, False),
    "double 5x5 of 1e307": ("double", 1e307, False),
    "double 5x5 of 1e308": ("double", 1e308, True),
}


@pytest.mark.parametrize("case", OVERFLOW.values(), ids=OVERFLOW.keys())
def test_overflow_bound(case):
    precision, part, overflows = case
    a = np.full((MAXDIM, MAXDIM), part + 1j * part)
    s, status = vornalt.svd_ex(a, compute_uv=False, precision=precision)
    largest = MAXDIM * math.sqrt(2) * part  # the one nonzero singular value (inf beyond the doubles)
    print(f"\n{precision} 5x5 of {part:g}(1+i): s[0] = {largest:.3g}, status {vornalt.Status(int(status)).name}")
    assert int(status) == (vornalt.Status.Overflow if overflows else vornalt.Status.Success)
    if not overflows:
        assert abs(s[0] - largest) <= BOUND[precision] * largest
