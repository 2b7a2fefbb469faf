"""Errors: LinAlgError naming the first failing matrix and its status,
ValueError for shapes, and inputs unchanged by a failing call."""

import numpy as np
import pytest
from numpy.linalg import LinAlgError

import vornalt
from conftest import random_matrices


def fails(call, *args, **kwargs):
    """The LinAlgError of a call; its inputs are left as they were."""
    before = [np.array(x, copy=True) for x in args]
    with pytest.raises(LinAlgError) as info:
        call(*args, **kwargs)
    for x, b in zip(args, before):
        np.testing.assert_array_equal(x, b)
    return info.value


# (name, stack shape, matrix shape, where the bad element goes, its value,
#  the expected detail): the element is given as (stack index, row, column).
NOT_FINITE = {
    "nan single": ((), (3, 2), ((), 2, 1), np.nan, ("a", 2, 1)),
    "inf imaginary": ((4,), (5, 5), ((2,), 0, 4), complex(0, np.inf), ("a", 0, 4)),
    "wide matrix": ((2, 3), (2, 4), ((1, 0), 1, 3), np.nan, ("a", 1, 3)),
    "two failing, first named": ((6,), (4, 4), ((1,), 3, 0), -np.inf, ("a", 3, 0)),
}


@pytest.mark.parametrize("case", NOT_FINITE.values(), ids=NOT_FINITE.keys())
def test_svd_not_finite(rng, case):
    stack, shape, (at, row, col), value, detail = case
    a = random_matrices(rng, stack + shape)
    a[at + (row, col)] = value
    if stack == (6,):
        a[4, 0, 0] = np.nan
    a.setflags(write=False)
    err = fails(vornalt.svd, a)
    assert err.status == "NotFinite" and err.index == at and err.detail == detail
    assert "NotFinite" in str(err) and (str(at) in str(err) or at == ())
    fails(vornalt.svd, a, compute_uv=False)


# precision=, the dtype, and the parts of a 5x5 matrix whose s[0] = 5 sqrt(2)
# parts is above the precision's largest value, 3.4e38 or 1.8e308; a quarter
# of them is fine.
OVERFLOW = {
    "single": ("single", np.complex128, 1e38, "3.4e38"),
    "complex64 by its dtype": (None, np.complex64, 1e38, "3.4e38"),
    "double": ("double", np.complex128, 1e308, "1.8e308"),
    "complex128 by its dtype": (None, np.complex128, 1e308, "1.8e308"),
    "float64 by its dtype": (None, np.float64, 1e308, "1.8e308"),
}


@pytest.mark.parametrize("case", OVERFLOW.values(), ids=OVERFLOW.keys())
def test_overflow(case):
    precision, dtype, part, largest = case
    a = np.zeros((3, 5, 5), dtype)
    a[1] = part + 1j * part if a.dtype.kind == "c" else part
    err = fails(vornalt.svd, a, precision=precision)
    assert err.status == "Overflow" and err.index == (1,) and f"above {largest}" in str(err)
    vornalt.svd(a / 4, precision=precision)


def test_shapes_and_arguments():
    for shape in [(6, 5), (5, 6), (2, 6, 1)]:
        with pytest.raises(ValueError) as info:
            vornalt.svd(np.ones(shape))
        assert not isinstance(info.value, LinAlgError)
    with pytest.raises(LinAlgError, match="two-dimensional"):
        vornalt.svd(np.ones(3))


def test_lstsq_not_finite_in_b(rng):
    # Extra columns (4x2: 3 per call, the bad column in the second call), U
    # formed (5x5) and the conjugate transpose (2x4): b's element named in
    # b's own columns.
    for m, n, k in [(4, 2, 5), (5, 5, 3), (2, 4, 2), (5, 4, 4)]:
        a = random_matrices(rng, (3, m, n))
        b = random_matrices(rng, (3, m, k))
        b[2, m - 1, k - 1] = np.nan
        b[1, 0, 0] = np.inf
        err = fails(vornalt.lstsq, a, b)
        assert (err.status, err.index, err.detail) == ("NotFinite", (1,), ("b", 0, 0))
        b[1, 0, 0] = 1
        err = fails(vornalt.lstsq, a, b)
        assert (err.index, err.detail) == ((2,), ("b", m - 1, k - 1))
        err = fails(vornalt.lstsq, a, b[..., k - 1])
        assert (err.index, err.detail) == ((2,), ("b", m - 1, None))
        a[0, 0, n - 1] = np.nan
        err = fails(vornalt.lstsq, a, b)
        assert (err.index, err.detail) == ((0,), ("a", 0, n - 1))


def test_lstsq_overflow():
    # s = 1e-38 (a float) and b = 1e300: the solution is beyond the double range.
    a = np.full((2, 1, 1), 1.0)
    a[1] = 1e-38
    err = fails(vornalt.lstsq, a, np.full((2, 1), 1e300))
    assert err.status == "Overflow" and err.index == (1,)


def test_lstsq_shapes(rng):
    a = random_matrices(rng, (2, 4, 3))
    for b in [np.ones((2, 5)), np.ones((3, 4)), np.ones((2, 5, 1)), np.ones((3, 4, 2)),
              np.ones((4,)), np.ones((1, 2, 4, 1))]:
        with pytest.raises(ValueError) as info:
            vornalt.lstsq(a, b)
        assert not isinstance(info.value, LinAlgError)
    with pytest.raises(ValueError):
        vornalt.lstsq(np.ones((6, 2)), np.ones(6))
    with pytest.raises(ValueError):
        vornalt.lstsq(a, np.ones((2, 4)), rcond=np.nan)
