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

# The Hermitian eigensolver's gufuncs (eigh.cpp): by the dtype, CEIGHX for
# every dtype, ZEIGHX for every dtype.
eigh_lo: np.ufunc
eigh_up: np.ufunc
eigvalsh_lo: np.ufunc
eigvalsh_up: np.ufunc
eigh_lo_single: np.ufunc
eigh_up_single: np.ufunc
eigvalsh_lo_single: np.ufunc
eigvalsh_up_single: np.ufunc
eigh_lo_double: np.ufunc
eigh_up_double: np.ufunc
eigvalsh_lo_double: np.ufunc
eigvalsh_up_double: np.ufunc
def _eigh_failure(a: np.ndarray, uplo: str, precision: _Precision) -> Tuple[int, int]: ...
def _eigh_batch(a: np.ndarray, n: int, uplo: str, precision: _Precision, vectors: bool
                ) -> Tuple[np.ndarray, np.ndarray, np.ndarray]: ...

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
# The polar decomposition and the nearest rotation (family.cpp): u, p, r, s
# (None where not asked for), status, index.
def _polar(a: np.ndarray, side: str, u: bool, p: bool, r: bool, s: bool, threads: int, precision: _Precision
           ) -> Tuple[np.ndarray | None, np.ndarray | None, np.ndarray | None, np.ndarray | None,
                      np.ndarray, np.ndarray]: ...
