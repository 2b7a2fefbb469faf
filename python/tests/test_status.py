"""A status per matrix: the gufuncs and svd_ex give each matrix's status and
NaN-fill the failed ones, leaving the others' bits as they are alone; svd
raises for the first; a good stack raises no floating-point flag and a
failed one the invalid flag, which numpy's error state turns into a warning
or not."""

import warnings

import numpy as np
import pytest
from numpy.linalg import LinAlgError

import vornalt
from conftest import random_matrices

S = vornalt.Status


def mixed_stack(rng, dtype):
    """5x5 matrices: good ones (one scaled far below the routine's window,
    one far above it, both taken without overflow) between a NaN, an
    overflow (parts of 1e38 for the single-precision dtypes, run by CSVDX,
    1e308 for the others, run by ZSVDX: s[0] = 5 sqrt(2) parts, above the
    largest float32 or double) and an infinite imaginary part. Returns the
    stack and the statuses it must give."""
    kind = "complex" if np.dtype(dtype).kind == "c" else "real"
    a = random_matrices(rng, (8, 5, 5), kind).astype(dtype)
    a[1, 2, 3] = np.nan
    a[2] *= 1e-30
    part = 1e38 if np.finfo(dtype).dtype == np.float32 else 1e308
    a[3] = part + 1j * part if a.dtype.kind == "c" else part
    a[5] *= 1e30
    a[6, 0, 4] = complex(1, np.inf) if a.dtype.kind == "c" else np.inf
    status = [S.Success, S.NotFinite, S.Success, S.Overflow, S.Success, S.Success, S.NotFinite, S.Success]
    return a, np.array(status, np.int32)


@pytest.mark.parametrize("dtype", [np.complex128, np.complex64, np.float64, np.float32])
def test_each_matrix_its_status(rng, dtype):
    a, want = mixed_stack(rng, dtype)
    ok = want == 0
    for func in (vornalt.gufunc.svd_full, vornalt.gufunc.svd_reduced, vornalt.gufunc.svdvals):
        with np.errstate(invalid="ignore"):
            *outs, status = func(a)
        assert status.dtype == np.int32 and np.array_equal(status, want)
        for k in range(len(a)):
            if ok[k]:
                # The bits the matrix has alone.
                alone = func(a[k])
                assert all(x[k].tobytes() == y.tobytes() for x, y in zip(outs, alone))
                assert all(np.all(np.isfinite(x[k])) for x in outs)
            else:
                assert all(np.all(np.isnan(x[k])) for x in outs)
    # svd_ex: the same, and no exception, no warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        u, s, vh, status = vornalt.svd_ex(a)
        s2, status2 = vornalt.svd_ex(a, compute_uv=False)
    assert np.array_equal(status, want) and np.array_equal(status2, want)
    assert s.tobytes() == s2.tobytes() and np.all(np.isnan(s[~ok])) and np.all(np.isfinite(s[ok]))
    # svd raises for the first failing matrix.
    with pytest.raises(LinAlgError) as info:
        vornalt.svd(a)
    assert (info.value.index, info.value.status, info.value.detail) == ((1,), "NotFinite", ("a", 2, 3))
    with pytest.raises(LinAlgError) as info:
        vornalt.svd(a[2:])
    assert (info.value.index, info.value.status) == ((1,), "Overflow")


def test_status_of_a_stack_of_stacks(rng):
    a = random_matrices(rng, (3, 4, 2, 3)).swapaxes(-1, -2)  # 3x2 matrices, strided
    a[2, 1, 0, 1] = np.nan
    u, s, vh, status = vornalt.svd_ex(a, full_matrices=False)
    assert status.shape == (3, 4) and status[2, 1] == S.NotFinite and np.count_nonzero(status) == 1
    # m < n through the conjugate transpose: the element named in a's terms.
    b = np.swapaxes(a, -1, -2)
    _, status = vornalt.svd_ex(b, compute_uv=False)
    assert status[2, 1] == S.NotFinite and np.count_nonzero(status) == 1
    with pytest.raises(LinAlgError) as info:
        vornalt.svdvals(b)
    assert info.value.index == (2, 1) and info.value.detail == ("a", 1, 0)


def test_outside_the_domain_is_bad_argument():
    # The gufuncs take n <= m <= 5; beyond, every matrix is BadArgument.
    for shape, func in [((2, 3, 5), vornalt.gufunc.svd_full), ((2, 6, 2), vornalt.gufunc.svd_reduced),
                        ((2, 2, 4), vornalt.gufunc.svdvals)]:
        with np.errstate(invalid="ignore"):
            *outs, status = func(np.ones(shape))
        assert np.all(status == S.BadArgument)
        assert all(np.all(np.isnan(x)) for x in outs)


def test_floating_point_flags(rng):
    good = random_matrices(rng, (64, 5, 4))
    good[::3] *= 1e-30  # scaled into the routine's window and back
    good[1::3] *= 1e30
    bad = good.copy()
    bad[10, 1, 1] = np.nan
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with np.errstate(all="raise"):
            for func in (vornalt.gufunc.svd_full, vornalt.gufunc.svdvals):
                func(good)
            vornalt.svd(good)
        with np.errstate(invalid="ignore"):
            vornalt.gufunc.svd_reduced(bad)
    with pytest.warns(RuntimeWarning, match="invalid value"):
        vornalt.gufunc.svd_reduced(bad)
    with np.errstate(invalid="raise"):
        with pytest.raises(FloatingPointError):
            vornalt.gufunc.svdvals(bad)


ROUNDING = {"upward": 0x800, "downward": 0x400, "toward zero": 0xC00}


@pytest.mark.parametrize("mode", ROUNDING.values(), ids=ROUNDING.keys())
def test_caller_rounding_mode_changes_no_bit(rng, mode):
    # The library computes (and rounds its single-precision outputs) in its
    # own environment, and gives the caller's mode back.
    import ctypes
    import ctypes.util

    libm = ctypes.CDLL(ctypes.util.find_library("m"))
    a = random_matrices(rng, (300, 5, 3))
    b = random_matrices(rng, (300, 5, 2))
    a64 = a.astype(np.complex64)
    a32, b32 = a64.real, b.real.astype(np.float32)  # converted before the mode changes
    want = (vornalt.gufunc.svd_full(a64), vornalt.lstsq(a, b), vornalt.lstsq(a32, b32))
    before = libm.fegetround()
    assert libm.fesetround(mode) == 0
    try:
        got = (vornalt.gufunc.svd_full(a64), vornalt.lstsq(a, b), vornalt.lstsq(a32, b32))
        assert libm.fegetround() == mode
    finally:
        libm.fesetround(before)
    for g, w in zip(got, want):
        for x, y in zip(g, w):
            assert np.asarray(x).tobytes() == np.asarray(y).tobytes()
