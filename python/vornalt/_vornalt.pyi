# Type hints for the extension vornalt._vornalt (module.cpp).
from typing import Callable, List, Literal, Tuple, TypeVar

import numpy as np

_Precision = Literal["single", "double"]
_T = TypeVar("_T")

__version__: str
MaxDim: int
default_rcond: float

# By the loop's dtype: float32 and complex64 CSVDX, float64 and complex128 ZSVDX.
svd_full: np.ufunc
svd_reduced: np.ufunc
svdvals: np.ufunc
_svd_full_wide: np.ufunc
_svd_reduced_wide: np.ufunc
_svdvals_wide: np.ufunc
# CSVDX for every dtype.
svd_full_single: np.ufunc
svd_reduced_single: np.ufunc
svdvals_single: np.ufunc
_svd_full_wide_single: np.ufunc
_svd_reduced_wide_single: np.ufunc
_svdvals_wide_single: np.ufunc
# ZSVDX for every dtype.
svd_full_double: np.ufunc
svd_reduced_double: np.ufunc
svdvals_double: np.ufunc
_svd_full_wide_double: np.ufunc
_svd_reduced_wide_double: np.ufunc
_svdvals_wide_double: np.ufunc

def get_num_threads() -> int: ...
def set_num_threads(k: int) -> None: ...
def _set_call_threads(k: int) -> int: ...
def simd_target() -> str: ...
def lane_width(m: int, n: int, nu: int, nv: int) -> int: ...
def _failure(a: np.ndarray, wide: bool, precision: _Precision) -> Tuple[int, int]: ...
def lstsq(a: np.ndarray, b: np.ndarray, rcond: float, threads: int, precision: _Precision
          ) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray]: ...
def _time_batch(a: np.ndarray, m: int, n: int, nu: int, nv: int, repeats: int,
                precision: _Precision) -> List[float]: ...
def _with_output_memory(f: Callable[..., _T], *args: object) -> _T: ...
