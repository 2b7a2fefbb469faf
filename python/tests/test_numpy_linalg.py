"""numpy's own tests of svd and lstsq (numpy/linalg/tests/test_linalg.py, as
Debian's numpy ships it), run with vornalt.svd and vornalt.lstsq in place of
numpy.linalg's, at numpy's tolerances.

The classes TestSVD, TestSVDHermitian and TestLstsq are taken from that file
as they are; their test module's name `linalg` is replaced, for each test, by
numpy.linalg with svd and lstsq exchanged for vornalt's. Their table of
matrices is cut to the ones of at most 5 by 5 (numpy's 8x8 and 8x11 cases
and their stacked and strided variants are beyond the routine).

One family of cases does not reach numpy's tolerance in single precision:
TestLstsq's "single" (float32 [[1, 2], [3, 4]], b = [2, 1], and its strided
copies). CSVDX's float singular values (0.366 of 5.46, each within a few
FLT_EPSILON * s[0]) give b - a @ x = 1.9e-6, beyond the 1.5e-6 of numpy's
decimal=6 check (LAPACK's sgelsd is exact there). float32 input runs CSVDX
by its dtype, so TestLstsq here runs without that family; the family is
run below with the default (expected to fail, strictly: a more accurate
single routine must update this file) and with precision="double" (which
passes). Skipped:
  TestLstsq.test_future_rcond      its matrix is 6 by 4, and it checks the
                                   FutureWarning numpy.linalg.lstsq issues
                                   for a missing rcond;
  TestLstsq.test_incompatible_dims numpy's LinAlgError("Incompatible
                                   dimensions") for a b that does not fit a;
                                   vornalt raises ValueError there, naming
                                   the shapes (test_errors.py).
"""

import functools
import types

import numpy as np
import pytest

import vornalt

# numpy's test module, as numpy ships it (its tests are a package).
_tl = pytest.importorskip("numpy.linalg.tests.test_linalg")


def _small(case):
    a = case.a if isinstance(case.a, np.ndarray) else np.asarray(case.a)
    return a.ndim >= 2 and max(a.shape[-2:]) <= vornalt.MaxDim


def _float32_square(case):
    return case.name == "single" or case.name.startswith("single_stride")


SMALL_CASES = [case for case in _tl.CASES if _small(case)]
FLOAT32_SQUARE = [case for case in SMALL_CASES if _float32_square(case)]


def _replace_linalg(monkeypatch, lstsq):
    shim = types.SimpleNamespace(**{name: getattr(np.linalg, name) for name in dir(np.linalg)
                                    if not name.startswith("__")})
    shim.svd = vornalt.svd
    shim.lstsq = lstsq
    monkeypatch.setattr(_tl, "linalg", shim)


@pytest.fixture(autouse=True)
def vornalt_in_linalg(monkeypatch):
    _replace_linalg(monkeypatch, vornalt.lstsq)


def test_the_cases_are_numpys():
    # The table keeps numpy's cases of every dtype and tag, and the shim is
    # what the classes call.
    names = {case.name for case in SMALL_CASES}
    assert {"single", "double", "csingle", "cdouble", "cdouble_nsq_2_2", "hcdouble", "1x5",
            "5x1", "0x4", "cdouble_tile213"} <= names
    assert not names & {"8x8", "8x11"}
    assert len(SMALL_CASES) > 500 and len(FLOAT32_SQUARE) == 28
    assert all(case.a.dtype == np.float32 and case.a.shape == (2, 2) for case in FLOAT32_SQUARE)
    assert _tl.linalg.svd is vornalt.svd and _tl.linalg.lstsq is vornalt.lstsq


class TestSVD(_tl.TestSVD):
    TEST_CASES = SMALL_CASES


class TestSVDHermitian(_tl.TestSVDHermitian):
    TEST_CASES = SMALL_CASES


class TestLstsq(_tl.TestLstsq):
    TEST_CASES = [case for case in SMALL_CASES if not _float32_square(case)]

    @pytest.mark.skip(reason="a 6x4 matrix, and numpy's FutureWarning for a missing rcond")
    def test_future_rcond(self):
        super().test_future_rcond()

    @pytest.mark.skip(reason="numpy's LinAlgError('Incompatible dimensions'); vornalt raises ValueError")
    def test_incompatible_dims(self):
        super().test_incompatible_dims()


class _Float32Square(_tl.TestLstsq):
    TEST_CASES = FLOAT32_SQUARE


@pytest.mark.xfail(strict=True, raises=AssertionError,
                   reason="CSVDX's residual 1.9e-6 on numpy's 2x2 float32 case; numpy's check allows 1.5e-6")
def test_lstsq_float32_square_in_single_precision():
    _Float32Square().test_sq_cases()


def test_lstsq_float32_square_in_double_precision(monkeypatch):
    _replace_linalg(monkeypatch, functools.partial(vornalt.lstsq, precision="double"))
    _Float32Square().test_sq_cases()
