"""Vornalt's complex singular value decomposition for stacks of small matrices.

``svd``, ``svdvals`` and ``lstsq`` follow ``numpy.linalg`` for arrays of
shape (..., M, N) with M, N <= 5; ``svd_ex`` is ``svd`` with a status per
matrix instead of an exception. They are built on the generalized ufuncs of
``vornalt.gufunc`` (``svd_full``, ``svd_reduced``, ``svdvals``), whose loops
are the C++ library's strided batch core: every matrix goes through one of
the library's two instances of ACM Algorithm 358 (Householder reduction to a
real bidiagonal form, shifted QR, ordering, back transformation), CSVDX
(single precision: float singular values and real scalars, double complex
elements) or ZSVDX (double precision: every value double), straight from
the input's memory into the outputs', with the GIL released. The results
are the bits the C++ routine gives for the same matrices, whatever the stack
around them and the thread count.

Dtypes, as numpy.linalg gives them, and the routine each one runs:

    input                                  U, Vh (x)    S         routine
    complex128 (clongdouble*)              complex128   float64   ZSVDX
    float64, bool, integers (longdouble*)  float64      float64   ZSVDX
    complex64                              complex64    float32   CSVDX
    float32, float16                       float32      float32   CSVDX

What a user gets, as python/tests/test_accuracy.py measures it (random
complex 3x3 and 5x5 matrices, 1000 each, the largest value seen; 2-norms;
S against numpy.linalg.svd):

    routine  |U^H U - I|  |S - S_numpy| / s[0]  |A - U S Vh| / s[0]  singular values
    ZSVDX    2.7e-15      1.4e-15               2.3e-15              4.9e-324 .. 1.8e308
    CSVDX    8.9e-07      4.9e-07               7.8e-07              1.4e-45 .. 3.4e38

ZSVDX takes the whole double range: diag(1.8e308, 1e300), diag(1e39,
3e38) and diag(1e-300, 1e-310) come back as they are (a value below the
normal range as the subnormal it rounds to); a singular value above 1.8e308
is Overflow (as for parts of 1e308 in a 5x5 matrix). CSVDX's values are
floats: above 3.4e38 is Overflow (parts of 1e38 in a 5x5 matrix), below
1.4e-45 is 0. Both are accurate normwise: a value below about eps * s[0]
carries an absolute error of that order and may come back as 0 (1 beside
1e300 does).

``precision=`` (svd, svdvals, svd_ex, lstsq) chooses the routine for any
dtype: None (the default) by the dtype as above; "single" CSVDX, "double"
ZSVDX; the output dtypes are numpy's in every case. A single-precision
output (complex64, float32) holds its routine's double elements, and
ZSVDX's double values, rounded to nearest: the one rounding the face adds.
A float64 S of CSVDX holds its floats, widened exactly; float64 and
complex128 factors are the routine's elements as they are. Real input gives
real factors (the method's imaginary parts are exact zeros for a real
matrix). (*) int64 and uint64 values beyond 2**53, longdouble and
clongdouble are accepted only where their values are exactly representable
in double; otherwise ValueError. Other dtypes raise TypeError.

Errors. vornalt.LinAlgError (a numpy.linalg.LinAlgError, which ``except
numpy.linalg.LinAlgError`` catches) when a matrix has a NaN or infinite
element (status NotFinite), when a result is not finite (Overflow: a
singular value above the largest value of the routine's precision, 3.4e38
for CSVDX, 1.8e308 for ZSVDX), or when the QR steps of a singular value
reach their bound (NoConvergence). The error names the first failing matrix
by its index in the stack (a tuple, () for a single matrix) and the status;
its attributes ``index``, ``status`` and ``detail`` hold them. ValueError
for matrices beyond 5 by 5, for a ``b`` that does not fit ``a`` and for a
precision other than None, "single" or "double". ``svd_ex`` returns each
matrix's ``Status`` instead, the failed matrices NaN-filled. A thread
count beyond 0..2**31-1 is a ValueError.

Threads. threads=None (or 0) is the library's default:
``set_num_threads(k)`` (or the context manager ``num_threads(k)``), else
VORNALT_NUM_THREADS, else OMP_NUM_THREADS, else the CPUs of the process's
affinity mask (Dask's workers set OMP_NUM_THREADS=1). A gufunc call always
uses the default.

``eigh``, ``eigvalsh`` and ``eigh_ex`` are numpy.linalg.eigh and eigvalsh
for stacks of Hermitian matrices (..., n, n), n <= 5, on the library's
eigensolver (CEIGHX for single-precision input, ZEIGHX for the rest), with
the gufuncs ``eigh_lo``, ``eigh_up``, ``eigvalsh_lo`` and ``eigvalsh_up``
beneath them; see their docstrings.

Dask arrays chunked along the stacked axes are accepted too, and the gufuncs
apply to Dask arrays and through xarray.apply_ufunc as they are; see
``vornalt.dask``.
"""

# The modules and names used here are imported under private names, so that
# the package's namespace (dir(vornalt), completion) holds its own names
# alone.
import contextlib as _contextlib
import enum as _enum
import operator as _operator
from typing import Any as _Any
from typing import Callable as _Callable
from typing import Iterator as _Iterator
from typing import Literal as _Literal
from typing import NamedTuple as _NamedTuple
from typing import Optional as _Optional
from typing import Tuple as _Tuple
from typing import Union as _Union
from typing import overload as _overload

import numpy as _np

from . import _vornalt
from . import gufunc

__all__ = ["svd", "svd_ex", "svdvals", "lstsq", "SVDResult", "SVDExResult", "SVDValuesExResult", "Status", "LinAlgError", "MaxDim",
           "DEFAULT_RCOND", "Precision", "get_num_threads", "set_num_threads", "num_threads", "show_runtime",
           "gufunc", "__version__"]

__version__: str = _vornalt.__version__

#: The largest number of rows and columns handled.
MaxDim: int = _vornalt.MaxDim

#: lstsq's default rcond in single precision (CSVDX): 4 * MaxDim *
#: FLT_EPSILON, about 2.4e-6. CSVDX's singular values carry absolute errors
#: of a few n * FLT_EPSILON * s[0]; a value at or below this bound cannot be
#: told from zero. In double precision (ZSVDX) the default is numpy's,
#: DBL_EPSILON * max(M, N).
DEFAULT_RCOND: float = _vornalt.default_rcond

#: The values of precision=: None (by the dtype), "single" (CSVDX) or
#: "double" (ZSVDX).
Precision = _Optional[_Literal["single", "double"]]
# The routine a call runs: "single" (CSVDX) or "double" (ZSVDX).
_Routine = _Literal["single", "double"]

_EPSILON = {"single": float(_np.finfo(_np.float32).eps), "double": float(_np.finfo(_np.float64).eps)}
_LARGEST = {"single": "3.4e38, the largest float32", "double": "1.8e308, the largest double"}
_SINGLE_DTYPES = (_np.dtype(_np.float32), _np.dtype(_np.complex64))


class Status(_enum.IntEnum):
    """A matrix's status, as the gufuncs and svd_ex give it (the C face's
    numbers)."""

    Success = 0
    BadArgument = 1
    NotFinite = 2
    Overflow = 3
    NoConvergence = 4


class SVDResult(_NamedTuple):
    """svd's result: a = U @ diag(S) @ Vh."""

    U: _np.ndarray
    S: _np.ndarray
    Vh: _np.ndarray


class SVDExResult(_NamedTuple):
    """svd_ex's result: SVDResult's fields and each matrix's status (an
    int32 array of the stack's shape with the numbers of Status)."""

    U: _np.ndarray
    S: _np.ndarray
    Vh: _np.ndarray
    status: _np.ndarray


class SVDValuesExResult(_NamedTuple):
    """svd_ex's result for compute_uv=False: the singular values and each
    matrix's status."""

    S: _np.ndarray
    status: _np.ndarray


class LinAlgError(_np.linalg.LinAlgError):
    """numpy.linalg.LinAlgError for a failing matrix, with what the message
    says as attributes: ``index``, the matrix's index in the stack (a tuple,
    () for a single matrix); ``status``, the name of its Status
    ("NotFinite", "Overflow", "NoConvergence", "BadArgument"); ``detail``,
    what the status names: ("a" or "b", row, column) for NotFinite (column
    None for a 1-D b), ("index", i) for NoConvergence, ("argument", i) for
    BadArgument, () for Overflow. ``except numpy.linalg.LinAlgError``
    catches it."""

    index: _Tuple[int, ...]
    status: str
    detail: _Tuple[_Any, ...]

    def __init__(self, message: str, index: _Tuple[int, ...], status: str, detail: _Tuple[_Any, ...]) -> None:
        super().__init__(message)
        self.index = index
        self.status = status
        self.detail = detail

    def __reduce__(self) -> _Tuple[_Any, ...]:
        # Pickled with its attributes (Dask's workers send it back).
        return (type(self), (str(self), self.index, self.status, self.detail))


_STATUS_TEXT = {
    "NotFinite": "element {0}[{1}] is NaN or infinite",
    "Overflow": "a result is not finite (a singular value above {largest}, or a solution "
                "beyond the double range)",
    "NoConvergence": "singular value {1} reached the QR step bound (CSVDMaxQRSteps)",
    "BadArgument": "the routine refused argument {1}",
}


# ---- Threads.

_explicit_threads: _Optional[int] = None


def get_num_threads() -> int:
    """The library's default thread count: what threads=None means now."""
    return _vornalt.get_num_threads()


def set_num_threads(k: _Optional[int]) -> None:
    """Sets the library's default thread count for this process; None or 0
    goes back to VORNALT_NUM_THREADS, OMP_NUM_THREADS or the affinity mask's
    CPUs. The setting is process-wide: every thread's calls use it."""
    global _explicit_threads
    k = 0 if k is None else _operator.index(k)
    if not 0 <= k <= _MAX_THREADS:
        raise ValueError(f"the thread count must be in 0..{_MAX_THREADS} (0: the environment's default), not {k}")
    _vornalt.set_num_threads(k)
    _explicit_threads = k or None


@_contextlib.contextmanager
def num_threads(k: _Optional[int]) -> _Iterator[None]:
    """The default thread count k within the block, then the previous
    setting again.

    As threadpoolctl's limits, this changes a process-wide setting
    (set_num_threads): while the block runs, calls made from other threads
    use k too. For one call's threads alone, pass threads= to it."""
    previous = _explicit_threads
    set_num_threads(k)
    try:
        yield
    finally:
        set_num_threads(previous)


#: The largest thread count taken (the library's int).
_MAX_THREADS = 2**31 - 1


def _threads(threads: _Optional[int]) -> int:
    if threads is None:
        return 0
    threads = _operator.index(threads)
    if not 0 <= threads <= _MAX_THREADS:
        raise ValueError(f"threads must be in 0..{_MAX_THREADS} (0 or None: the library's default), "
                         f"not {threads}")
    return threads


@_contextlib.contextmanager
def _call_threads(threads: _Optional[int]) -> _Iterator[None]:
    """threads for the gufunc calls this thread makes within the block."""
    previous = _vornalt._set_call_threads(_threads(threads))
    try:
        yield
    finally:
        _vornalt._set_call_threads(previous)


def show_runtime() -> None:
    """Prints the package's version, the instruction set of the lanes, their
    width and the default thread count (as numpy.show_runtime does for
    numpy)."""
    print(f"vornalt {__version__}")
    print(f"  SIMD target: {_vornalt.simd_target()}")
    print(f"  lane width: {_vornalt.lane_width(5, 5, 0, 0)} matrices for singular values alone, "
          f"{_vornalt.lane_width(5, 5, 5, 5)} with U and V")
    print(f"  threads: {get_num_threads()}")


def _register_threadpoolctl() -> None:
    """A threadpoolctl controller for the library's threads, where the
    installed threadpoolctl takes third-party controllers (3.2 and later),
    so that threadpool_limits() covers vornalt too."""
    try:
        import threadpoolctl  # type: ignore[import]  # untyped
    except ImportError:
        return
    if not hasattr(threadpoolctl, "register") or not hasattr(threadpoolctl, "LibController"):
        return

    class VornaltController(threadpoolctl.LibController):
        user_api = "vornalt"
        internal_api = "vornalt"
        filename_prefixes = ("_vornalt",)

        def get_num_threads(self):
            return get_num_threads()

        def set_num_threads(self, num_threads):
            set_num_threads(num_threads)

        def get_version(self):
            return __version__

    threadpoolctl.register(VornaltController)


_register_threadpoolctl()


# ---- Input conversion and shapes.

def _is_dask(x: _Any) -> bool:
    return type(x).__module__.split(".")[0] == "dask" and hasattr(x, "__dask_graph__")


def _loop_dtype(dt: _np.dtype, name: str) -> _np.dtype:
    """The dtype numpy.linalg computes an input of dtype dt in."""
    if dt.kind == "c":
        return _np.dtype(_np.complex64 if dt.itemsize == 8 else _np.complex128)
    if dt.kind == "f":
        return _np.dtype(_np.float32 if dt.itemsize <= 4 else _np.float64)
    if dt.kind in "biu":
        return _np.dtype(_np.float64)
    raise TypeError(f"{name}: dtype {dt} is not a real or complex number type")


def _as_input(x: _Any, name: str, dtype: _Optional[_np.dtype] = None) -> _np.ndarray:
    """x as an array of the dtype it is computed in, exactly, or an error; x
    itself is not written (an array of that dtype is taken as it lies)."""
    arr = _np.asarray(x)
    dt = arr.dtype
    want = _loop_dtype(dt, name) if dtype is None else dtype
    if dt == want:
        return arr
    out = arr.astype(want)
    inexact = False
    with _np.errstate(invalid="ignore", over="ignore"):
        if dt.kind in "iu" and dt.itemsize >= 8:
            inexact = not _np.array_equal(out.real.astype(dt), arr)
        elif dt.kind == "f" and dt.itemsize > 8:
            inexact = not _np.array_equal(out.real.astype(dt), arr, equal_nan=True)
        elif dt.kind == "c" and dt.itemsize > 16:
            inexact = not (_np.array_equal(out.real.astype(arr.real.dtype), arr.real, equal_nan=True)
                           and _np.array_equal(out.imag.astype(arr.real.dtype), arr.imag, equal_nan=True))
    if inexact:
        raise ValueError(f"{name}: some {dt} values are not exactly representable in {want} "
                         f"(double parts); convert them first, e.g. with .astype(numpy.{want})")
    return out


def _matrix_shape(a: _Any, func: str) -> _Tuple[tuple, int, int]:
    if a.ndim < 2:
        raise _np.linalg.LinAlgError(f"{a.ndim}-dimensional array given. Array must be at least two-dimensional")
    m, n = a.shape[-2:]
    if m > MaxDim or n > MaxDim:
        raise ValueError(f"vornalt.{func}: matrices of at most {MaxDim} by {MaxDim}, not {m} by {n}")
    return a.shape[:-2], m, n


def _check_precision(precision: _Any) -> None:
    if precision is not None and not (isinstance(precision, str) and precision in _EPSILON):
        raise ValueError(f"precision must be None, 'single' or 'double', not {precision!r}")


def _precision(precision: Precision, dtype: _np.dtype) -> _Routine:
    """The routine a call runs, "single" (CSVDX) or "double" (ZSVDX): the
    one asked for, or by the computing dtype (float32 and complex64 single,
    float64 and complex128 double)."""
    _check_precision(precision)
    if precision is None:
        return "single" if dtype in _SINGLE_DTYPES else "double"
    return precision


def _gufunc_for(m: int, n: int, full_matrices: bool, compute_uv: bool, precision: _Routine) -> _np.ufunc:
    """The gufunc for M-by-N matrices in the precision ("single" or
    "double"): the routine's own for M >= N, the one through the conjugate
    transpose for M < N."""
    name = "svdvals" if not compute_uv else "svd_full" if full_matrices else "svd_reduced"
    return getattr(_vornalt, f"_{name}_wide_{precision}" if m < n else f"{name}_{precision}")


# ---- Errors.

def _error(func: str, index: tuple, status: str, detail: tuple, precision: _Routine,
           where: str = "the stack") -> LinAlgError:
    """The LinAlgError for matrix `index` (a tuple) failing with `status` in
    the routine of `precision`."""
    if status == "NotFinite":
        arr, row, col = detail
        what = _STATUS_TEXT[status].format(arr, f"{row}, {col}" if col is not None else f"{row}")
    elif status == "Overflow":
        what = _STATUS_TEXT[status].format(largest=_LARGEST[precision])
    elif detail:
        what = _STATUS_TEXT[status].format(*detail)
    else:
        what = _STATUS_TEXT.get(status, status)
    at = f"matrix {index} of {where}" if index else "the matrix"
    return LinAlgError(f"vornalt.{func}: {at}: {status}: {what}", index, status, detail)


def _first_failure(status: _np.ndarray) -> _Optional[int]:
    """The flat position of the first matrix whose status is not Success."""
    flat = status.reshape(-1)
    k = int(_np.argmax(flat != 0)) if flat.size else 0
    return k if flat.size and flat[k] != 0 else None


def _raise_first_failure(func: str, status: _np.ndarray, index: _np.ndarray, stack: tuple, precision: _Routine,
                         not_finite: _Optional[_Callable[[int], _Tuple[_Any, ...]]] = None) -> None:
    """Raises the LinAlgError of the first matrix of a stack (of shape `stack`)
    whose status is not Success, if any, from the statuses and indices the
    library gave: for NotFinite the element of a that index names (row *
    MaxDim + column), or not_finite(index) where the call names more than a;
    for NoConvergence the index, for BadArgument the argument number."""
    kf = _first_failure(status)
    if kf is None:
        return
    at = tuple(int(i) for i in _np.unravel_index(kf, stack)) if stack else ()
    name = Status(int(status[kf])).name
    code = int(index[kf])
    raise _error(func, at, name, _failure_detail(name, code, not_finite or _element_of_a), precision)


def _element_of_a(code: int) -> _Tuple[_Any, ...]:
    """The element of a that a NotFinite index row * MaxDim + column names."""
    return ("a",) + divmod(code, MaxDim)


def _failure_detail(status: str, code: int, not_finite: _Callable[[int], _Tuple[_Any, ...]]) -> _Tuple[_Any, ...]:
    """What the index `code` of a failure with `status` names: the element
    not_finite(code) for NotFinite, the index for NoConvergence, the argument
    number for BadArgument, nothing else."""
    if status == "NotFinite":
        return not_finite(code)
    if status == "NoConvergence":
        return ("index", code)
    if status == "BadArgument":
        return ("argument", code)
    return ()


def _svd_error(func: str, matrix: _np.ndarray, index: tuple, precision: _Routine) -> LinAlgError:
    """The error of one failing matrix (M, N), at `index` of the stack: its
    status and what it names, from the routine of `precision` on that matrix
    alone."""
    m, n = matrix.shape
    wide = m < n
    code, at = _vornalt._failure(_np.asarray(matrix, _np.complex128), wide, precision)
    status = Status(code).name

    def not_finite(code: int) -> _Tuple[_Any, ...]:
        # The routine's element (row, column) of A, or of A^H when wide.
        row, col = divmod(code, MaxDim)
        return ("a", col, row) if wide else ("a", row, col)

    return _error(func, index, status, _failure_detail(status, at, not_finite), precision)


# ---- The functions.

def _svd_call(a: _Any, full_matrices: bool, compute_uv: bool, threads: _Optional[int], precision: Precision,
              func_name: str):
    _check_precision(precision)
    a = _as_input(a, "a")
    stack, m, n = _matrix_shape(a, func_name)
    routine = _precision(precision, a.dtype)
    func = _gufunc_for(m, n, bool(full_matrices), bool(compute_uv), routine)
    with _call_threads(threads), _np.errstate(invalid="ignore"):
        outs = _vornalt._with_output_memory(func, a)
    return a, stack, outs, routine


# compute_uv's value decides the result's type, as in numpy's own stubs:
# SVDResult for True (the default), the array S for False.
@_overload
def svd(a: _Any, full_matrices: bool = ..., compute_uv: _Literal[True] = ..., hermitian: bool = ..., *,
        threads: _Optional[int] = ..., precision: Precision = ...) -> SVDResult: ...
@_overload
def svd(a: _Any, full_matrices: bool, compute_uv: _Literal[False], hermitian: bool = ..., *,
        threads: _Optional[int] = ..., precision: Precision = ...) -> _np.ndarray: ...
@_overload
def svd(a: _Any, full_matrices: bool = ..., *, compute_uv: _Literal[False], hermitian: bool = ...,
        threads: _Optional[int] = ..., precision: Precision = ...) -> _np.ndarray: ...
@_overload
def svd(a: _Any, full_matrices: bool = ..., compute_uv: bool = ..., hermitian: bool = ..., *,
        threads: _Optional[int] = ..., precision: Precision = ...) -> _Union[SVDResult, _np.ndarray]: ...


def svd(a: _Any, full_matrices: bool = True, compute_uv: bool = True, hermitian: bool = False, *,
        threads: _Optional[int] = None, precision: Precision = None) -> _Union[SVDResult, _np.ndarray]:
    """Singular value decomposition a = U @ diag(S) @ Vh, as numpy.linalg.svd.

    Parameters
    ----------
    a : (..., M, N) array_like, M, N <= 5
        Real or complex; see the package for the dtypes.
    full_matrices : bool
        True: U is (..., M, M) and Vh (..., N, N). False: U is (..., M, K)
        and Vh (..., K, N), K = min(M, N).
    compute_uv : bool
        False: only S is computed and returned.
    hermitian : bool
        Accepted for numpy's signature; the general decomposition is right
        for Hermitian matrices too (its S are the absolute eigenvalues, and
        U, Vh a decomposition of the matrix), so it is used for them.
    threads : int or None
        The call's threads: None or 0 the library's default (see the
        package), 1 the calling thread only, k > 1 at most k. The results do
        not depend on it.
    precision : None, "single" or "double"
        The routine: None by the dtype (float32, float16 and complex64
        CSVDX, every other dtype ZSVDX), "single" CSVDX and "double" ZSVDX
        for any dtype. The output dtypes do not depend on it.

    Returns
    -------
    SVDResult(U, S, Vh), a named tuple (U unitary columns, S non-increasing,
    Vh = V^H), or S alone when compute_uv is False.

    For M >= N the routine decomposes A = U S V^H itself. For M < N it
    decomposes the conjugate transpose A^H = U' S V'^H (N by M), read as it
    lies, so that A = V' S U'^H: U = V' and Vh = U'^H.

    Errors: LinAlgError naming the first failing matrix (see the package);
    ValueError beyond 5 by 5 and for another precision.
    """
    return _svd(a, full_matrices, compute_uv, threads, precision, "svd")


def _svd(a: _Any, full_matrices: bool, compute_uv: bool, threads: _Optional[int], precision: Precision,
         func_name: str) -> _Union[SVDResult, _np.ndarray]:
    """svd, its errors naming vornalt.<func_name>."""
    if _is_dask(a):
        from . import dask as _dask
        return _dask.svd(a, full_matrices=full_matrices, compute_uv=compute_uv, threads=threads,
                         precision=precision)
    a, stack, outs, routine = _svd_call(a, full_matrices, compute_uv, threads, precision, func_name)
    status = outs[-1]
    k = _first_failure(status)
    if k is not None:
        index = tuple(int(i) for i in _np.unravel_index(k, stack)) if stack else ()
        raise _svd_error(func_name, a[index], index, routine)
    if not compute_uv:
        return outs[0]
    return SVDResult(*outs[:3])


def svdvals(a: _Any, *, threads: _Optional[int] = None, precision: Precision = None) -> _np.ndarray:
    """The singular values of each matrix of a (..., M, N), largest first:
    svd(a, compute_uv=False)."""
    s = _svd(a, False, False, threads, precision, "svdvals")
    assert not isinstance(s, SVDResult)
    return s


@_overload
def svd_ex(a: _Any, full_matrices: bool = ..., compute_uv: _Literal[True] = ..., *,
           threads: _Optional[int] = ..., precision: Precision = ...) -> SVDExResult: ...
@_overload
def svd_ex(a: _Any, full_matrices: bool, compute_uv: _Literal[False], *,
           threads: _Optional[int] = ..., precision: Precision = ...) -> SVDValuesExResult: ...
@_overload
def svd_ex(a: _Any, full_matrices: bool = ..., *, compute_uv: _Literal[False],
           threads: _Optional[int] = ..., precision: Precision = ...) -> SVDValuesExResult: ...
@_overload
def svd_ex(a: _Any, full_matrices: bool = ..., compute_uv: bool = ..., *, threads: _Optional[int] = ...,
           precision: Precision = ...) -> _Union[SVDExResult, SVDValuesExResult]: ...


def svd_ex(a: _Any, full_matrices: bool = True, compute_uv: bool = True, *,
           threads: _Optional[int] = None, precision: Precision = None
           ) -> _Union[SVDExResult, SVDValuesExResult]:
    """svd with a status per matrix instead of an exception.

    Returns SVDExResult(U, S, Vh, status), or SVDValuesExResult(S, status)
    when compute_uv is False (named tuples): status an int32 array of the stack's shape (...) with the numbers of
    Status (0 Success); a matrix whose status is not Success has its U, S,
    Vh filled with NaN, and the others are what svd gives them. Never raises
    for a matrix's failure (ValueError and TypeError for shapes, dtypes and
    the precision as svd). No floating-point warning is issued either way.
    """
    if _is_dask(a):
        from . import dask as _dask
        return _dask.svd_ex(a, full_matrices=full_matrices, compute_uv=compute_uv, threads=threads,
                            precision=precision)
    outs = _svd_call(a, full_matrices, compute_uv, threads, precision, "svd_ex")[2]
    return SVDExResult(*outs) if compute_uv else SVDValuesExResult(*outs)


def _lstsq_dtype(a: _np.ndarray, b: _np.ndarray) -> _np.dtype:
    """numpy.linalg.lstsq's dtype for a and b."""
    da, db = _loop_dtype(a.dtype, "a"), _loop_dtype(b.dtype, "b")
    return _np.result_type(da, db)


def _lstsq_rcond(rcond: _Optional[float], m: int, n: int, precision: _Routine) -> float:
    """The cut for the routine of `precision`: None CSVDX's DEFAULT_RCOND or
    ZSVDX's DBL_EPSILON * max(M, N) (numpy's), a negative rcond the
    routine's machine precision (numpy's legacy rcond=-1)."""
    if rcond is None:
        return DEFAULT_RCOND if precision == "single" else _EPSILON["double"] * max(m, n)
    rcond = float(rcond)
    if not _np.isfinite(rcond):
        raise ValueError("vornalt.lstsq: rcond must be finite")
    return _EPSILON[precision] if rcond < 0 else rcond


def _lstsq_stacked(a: _np.ndarray, b: _np.ndarray, rcond: _Optional[float], threads: _Optional[int],
                   precision: _Routine):
    """lstsq for arrays of the same computing dtype in the routine of
    `precision` ("single" or "double"); residuals always (..., K), NaN where
    numpy gives none. Returns (x, residuals, rank, s, vector)."""
    stack, m, n = _matrix_shape(a, "lstsq")
    if b.ndim == a.ndim - 1:
        vector = True
        if b.shape != stack + (m,):
            raise ValueError(f"vornalt.lstsq: b of shape {b.shape} does not fit a of shape {a.shape} "
                             f"(b must be {stack + (m,)} or {stack + (m,)} + (K,))")
        b = b[..., None]
    elif b.ndim == a.ndim:
        vector = False
        if b.shape[:-1] != stack + (m,):
            raise ValueError(f"vornalt.lstsq: b of shape {b.shape} does not fit a of shape {a.shape} "
                             f"(b must be {stack + (m,)} or {stack + (m,)} + (K,))")
    else:
        raise ValueError(f"vornalt.lstsq: b has {b.ndim} dimensions; for a of shape {a.shape} "
                         f"it must have {a.ndim - 1} or {a.ndim}")
    dtype = a.dtype
    real = _np.finfo(dtype).dtype
    nrhs = b.shape[-1]
    rcond = _lstsq_rcond(rcond, m, n, precision)
    k = min(m, n)
    if a.size == 0:
        # M = 0, N = 0 or an empty stack: rank 0, x = 0; the residuals are
        # |b|^2 where numpy gives them (rank == N = 0 < M).
        x = _np.zeros(stack + (n, nrhs), dtype)
        rank = _np.zeros(stack, _np.int64)
        s = _np.zeros(stack + (k,), real)
        if n == 0 and m > 0:
            resid = _np.sum(b.real ** 2 + b.imag ** 2, axis=-2).astype(real)
        else:
            resid = _np.full(stack + (nrhs,), _np.nan, real)
        return x, resid, rank, s, vector
    count = a.size // (m * n)
    # The solver reads a and b as they lie and writes x, s and the residuals
    # in their dtype, rounding inside the library where it is single
    # precision.
    x, resid, rank, s, status, index = _vornalt.lstsq(
        a.reshape((count, m, n)), b.reshape((count, m, nrhs)), rcond, _threads(threads), precision)
    def not_finite(code: int) -> _Tuple[_Any, ...]:
        # Beyond a's MaxDim * MaxDim positions the index names b's element,
        # column first.
        if code < MaxDim * MaxDim:
            return ("a",) + divmod(code, MaxDim)
        col, row = divmod(code - MaxDim * MaxDim, MaxDim)
        return ("b", row, None if vector else col)

    _raise_first_failure("lstsq", status, index, stack, precision, not_finite)
    return (x.reshape(stack + x.shape[1:]), resid.reshape(stack + resid.shape[1:]),
            rank.reshape(stack), s.reshape(stack + s.shape[1:]), vector)


def lstsq(a: _Any, b: _Any, rcond: _Optional[float] = None, *, threads: _Optional[int] = None,
          precision: Precision = None):
    """Least-squares solution of a @ x = b, as numpy.linalg.lstsq, for stacks.

    Parameters
    ----------
    a : (..., M, N) array_like, M, N <= 5
    b : (..., M) or (..., M, K) array_like, the same stack as a
    rcond : float, optional
        Singular values at or below rcond * s[0] count as zero (the rule of
        examples/least_squares.cpp). None (default): in double precision
        numpy's DBL_EPSILON * max(M, N); in single precision DEFAULT_RCOND =
        4 * MaxDim * FLT_EPSILON, CSVDX's error bound. A negative rcond
        means the routine's machine precision, DBL_EPSILON or FLT_EPSILON
        (numpy's legacy rcond=-1).
    threads : int or None
        As for svd.
    precision : None, "single" or "double"
        As for svd, by the common dtype of a and b: None runs ZSVDX for
        complex128 and float64, CSVDX for complex64 and float32.

    Returns
    -------
    x : (..., N) or (..., N, K) ndarray
        The minimum-norm least-squares solution: x = V S^+ U^H b over the
        singular values above the cut. Its dtype is numpy.linalg's for a
        and b (see the package): complex128, complex64, float64 or float32;
        complex64 and float32 are the solver's double results rounded to
        nearest.
    residuals : ndarray of x's real dtype
        Squared 2-norms of the columns of b - a @ x. For a single matrix as
        numpy gives them: (K,), or (1,) for a 1-D b, where rank == N and
        M > N, else empty. For a stack: (..., K), or (..., 1) for a 1-D b,
        NaN for the matrices where numpy would give none.
    rank : int (a single matrix) or (...) int64 ndarray
    s : (..., min(M, N)) ndarray of x's real dtype, a's singular values

    How: the library's solver, inside its floating-point environment (no
    result depends on the caller's rounding mode or flush-to-zero). For
    M >= N and N < 5, U^H b comes from the routine's extra columns (U is
    never formed): b is taken 5 - N columns per call, and the residuals are
    the squared norms of rows N..M-1 of U^H b. For N = 5 no column is left
    beside A: U is formed and U^H b computed from it. For M < N
    (underdetermined) the routine decomposes A^H = U' S V'^H and the
    minimum-norm solution is x = U' S^+ V'^H b. x is solved from the
    singular values of A scaled into the routine's working window, so it
    keeps its digits where A's own values fall below the precision's range
    (1e-46 in single precision).

    Errors as for svd; a NaN or infinite element of b is NotFinite too, and
    a solution or residual beyond the double range is Overflow.
    """
    if _is_dask(a) or _is_dask(b):
        from . import dask as _dask
        return _dask.lstsq(a, b, rcond=rcond, threads=threads, precision=precision)
    _check_precision(precision)
    a = _np.asarray(a)
    b = _np.asarray(b)
    dtype = _lstsq_dtype(a, b)
    a = _as_input(a, "a", dtype)
    b = _as_input(b, "b", dtype)
    x, resid, rank, s, vector = _lstsq_stacked(a, b, rcond, threads, _precision(precision, dtype))
    if vector:
        x = x[..., 0]
    if a.ndim != 2:
        return x, resid, rank, s
    m, n = a.shape
    rank = int(rank)
    if not (rank == n and m > n):
        resid = _np.zeros((0,), resid.dtype)
    return x, resid, rank, s


# ---- The Hermitian eigensolver (_eigh.py): eigh, eigvalsh, eigh_ex on the
# gufuncs eigh_lo, eigh_up, eigvalsh_lo, eigvalsh_up.
from ._eigh import EighExResult, EighResult, eigh, eigh_ex, eigvalsh  # noqa: E402

__all__ += ["eigh", "eigvalsh", "eigh_ex", "EighResult", "EighExResult"]

# ---- The SVD family (_family.py): pinv, matrix_rank, cond, norm on the
# library's SVD; polar, nearest_rotation and kabsch on its polar entry.
from ._family import RANK_FACTOR, cond, kabsch, matrix_rank, nearest_rotation, norm, pinv, polar  # noqa: E402

__all__ += ["pinv", "matrix_rank", "cond", "norm", "polar", "nearest_rotation", "kabsch", "RANK_FACTOR"]
