"""Vornalt's complex singular value decomposition for stacks of small matrices.

``svd``, ``svdvals`` and ``lstsq`` follow ``numpy.linalg`` for arrays of
shape (..., M, N) with M, N <= 5; ``svd_ex`` is ``svd`` with a status per
matrix instead of an exception. They are built on the generalized ufuncs of
``vornalt.gufunc`` (``svd_full``, ``svd_reduced``, ``svdvals``), whose loops
are the C++ library's strided batch core: every matrix goes through the
routine CSVDX (ACM Algorithm 358: Householder reduction to a real bidiagonal
form, shifted QR, ordering, back transformation) straight from the input's
memory into the outputs', with the GIL released. The results are the bits
the C++ library gives for the same matrices, whatever the stack around them
and the thread count.

Dtypes, as numpy.linalg gives them:

    input                            U, Vh (x)     S
    complex128 (clongdouble*)        complex128    float64: the routine's float32 values, widened exactly
    complex64                        complex64     float32: the routine's values
    float64, bool, integers (longdouble*)  float64  float64
    float32, float16                 float32       float32

Real input gives real factors (the method's imaginary parts are exact zeros
for a real matrix). complex64 and float32 factors are the routine's double
elements rounded to nearest, the one rounding the face adds; float64 and
complex128 factors are its elements as they are. (*) int64 and uint64 values
beyond 2**53, longdouble and clongdouble are accepted only where their
values are exactly representable in double; otherwise ValueError. Other
dtypes raise TypeError.

Errors. numpy.linalg.LinAlgError when a matrix has a NaN or infinite
element (status NotFinite), when a result is not finite (Overflow: a
singular value above the largest float32, 3.4e38, as for parts of 1e38 in a
5x5 matrix), or when the QR steps of a singular value reach their bound
(NoConvergence). The error names the first failing matrix by its index in
the stack (a tuple, () for a single matrix) and the status; its attributes
``index``, ``status`` and ``detail`` hold them. ValueError for matrices
beyond 5 by 5 and for a ``b`` that does not fit ``a``. ``svd_ex`` returns
each matrix's ``Status`` instead, the failed matrices NaN-filled.

Threads. threads=None (or 0) is the library's default:
``set_num_threads(k)`` (or the context manager ``num_threads(k)``), else
VORNALT_NUM_THREADS, else OMP_NUM_THREADS, else the CPUs of the process's
affinity mask (Dask's workers set OMP_NUM_THREADS=1). A gufunc call always
uses the default.

Dask arrays chunked along the stacked axes are accepted too, and the gufuncs
apply to Dask arrays and through xarray.apply_ufunc as they are; see
``vornalt.dask``.
"""

import contextlib
import enum
import operator
from typing import Any, Iterator, NamedTuple, Optional, Tuple, Union

import numpy as np
from numpy.linalg import LinAlgError

from . import _vornalt
from . import gufunc

__all__ = ["svd", "svd_ex", "svdvals", "lstsq", "SVDResult", "Status", "LinAlgError", "MaxDim",
           "DEFAULT_RCOND", "get_num_threads", "set_num_threads", "num_threads", "show_runtime",
           "gufunc", "__version__"]

__version__: str = _vornalt.__version__

#: The largest number of rows and columns handled.
MaxDim: int = _vornalt.MaxDim

#: lstsq's default rcond: 4 * MaxDim * FLT_EPSILON, about 2.4e-6. The
#: routine's singular values carry absolute errors of a few
#: n * FLT_EPSILON * s[0]; a value at or below this bound cannot be told
#: from zero.
DEFAULT_RCOND: float = _vornalt.default_rcond

_FLT_EPSILON = float(np.finfo(np.float32).eps)


class Status(enum.IntEnum):
    """A matrix's status, as the gufuncs and svd_ex give it (the C face's
    numbers)."""

    Success = 0
    BadArgument = 1
    NotFinite = 2
    Overflow = 3
    NoConvergence = 4


class SVDResult(NamedTuple):
    """svd's result: a = U @ diag(S) @ Vh."""

    U: np.ndarray
    S: np.ndarray
    Vh: np.ndarray


_STATUS_TEXT = {
    "NotFinite": "element {0}[{1}] is NaN or infinite",
    "Overflow": "a result is not finite (a singular value above 3.4e38, or a solution "
                "beyond the double range)",
    "NoConvergence": "singular value {1} reached the QR step bound (CSVDMaxQRSteps)",
    "BadArgument": "the routine refused argument {1}",
}


# ---- Threads.

_explicit_threads: Optional[int] = None


def get_num_threads() -> int:
    """The library's default thread count: what threads=None means now."""
    return _vornalt.get_num_threads()


def set_num_threads(k: Optional[int]) -> None:
    """Sets the library's default thread count for this process; None or 0
    goes back to VORNALT_NUM_THREADS, OMP_NUM_THREADS or the affinity mask's
    CPUs."""
    global _explicit_threads
    k = 0 if k is None else operator.index(k)
    if k < 0:
        raise ValueError("the thread count must be >= 0 (0: the environment's default)")
    _vornalt.set_num_threads(k)
    _explicit_threads = k or None


@contextlib.contextmanager
def num_threads(k: Optional[int]) -> Iterator[None]:
    """The default thread count k for the block's calls, then the previous
    setting again."""
    previous = _explicit_threads
    set_num_threads(k)
    try:
        yield
    finally:
        set_num_threads(previous)


def _threads(threads: Optional[int]) -> int:
    if threads is None:
        return 0
    threads = operator.index(threads)
    if threads < 0:
        raise ValueError("threads must be >= 0 (0 or None: the library's default)")
    return threads


@contextlib.contextmanager
def _call_threads(threads: Optional[int]) -> Iterator[None]:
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
        import threadpoolctl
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

def _is_dask(x: Any) -> bool:
    return type(x).__module__.split(".")[0] == "dask" and hasattr(x, "__dask_graph__")


def _loop_dtype(dt: np.dtype, name: str) -> np.dtype:
    """The dtype numpy.linalg computes an input of dtype dt in."""
    if dt.kind == "c":
        return np.dtype(np.complex64 if dt.itemsize == 8 else np.complex128)
    if dt.kind == "f":
        return np.dtype(np.float32 if dt.itemsize <= 4 else np.float64)
    if dt.kind in "biu":
        return np.dtype(np.float64)
    raise TypeError(f"{name}: dtype {dt} is not a real or complex number type")


def _as_input(x: Any, name: str, dtype: Optional[np.dtype] = None) -> np.ndarray:
    """x as an array of the dtype it is computed in, exactly, or an error; x
    itself is not written (an array of that dtype is taken as it lies)."""
    arr = np.asarray(x)
    dt = arr.dtype
    want = _loop_dtype(dt, name) if dtype is None else dtype
    if dt == want:
        return arr
    out = arr.astype(want)
    inexact = False
    with np.errstate(invalid="ignore", over="ignore"):
        if dt.kind in "iu" and dt.itemsize >= 8:
            inexact = not np.array_equal(out.real.astype(dt), arr)
        elif dt.kind == "f" and dt.itemsize > 8:
            inexact = not np.array_equal(out.real.astype(dt), arr, equal_nan=True)
        elif dt.kind == "c" and dt.itemsize > 16:
            inexact = not (np.array_equal(out.real.astype(arr.real.dtype), arr.real, equal_nan=True)
                           and np.array_equal(out.imag.astype(arr.real.dtype), arr.imag, equal_nan=True))
    if inexact:
        raise ValueError(f"{name}: some {dt} values are not exactly representable in {want} "
                         f"(double parts); convert them first, e.g. with .astype(numpy.{want})")
    return out


def _matrix_shape(a: Any, func: str) -> Tuple[tuple, int, int]:
    if a.ndim < 2:
        raise LinAlgError(f"{a.ndim}-dimensional array given. Array must be at least two-dimensional")
    m, n = a.shape[-2:]
    if m > MaxDim or n > MaxDim:
        raise ValueError(f"vornalt.{func}: matrices of at most {MaxDim} by {MaxDim}, not {m} by {n}")
    return a.shape[:-2], m, n


def _gufunc_for(m: int, n: int, full_matrices: bool, compute_uv: bool) -> np.ufunc:
    """The gufunc for M-by-N matrices: the routine's own for M >= N, the one
    through the conjugate transpose for M < N."""
    name = "svdvals" if not compute_uv else "svd_full" if full_matrices else "svd_reduced"
    return getattr(_vornalt, f"_{name}_wide" if m < n else name)


# ---- Errors.

def _error(func: str, index: tuple, status: str, detail: tuple, where: str = "the stack") -> LinAlgError:
    """The LinAlgError for matrix `index` (a tuple) failing with `status`."""
    if status == "NotFinite":
        arr, row, col = detail
        what = _STATUS_TEXT[status].format(arr, f"{row}, {col}" if col is not None else f"{row}")
    elif detail:
        what = _STATUS_TEXT[status].format(*detail)
    else:
        what = _STATUS_TEXT.get(status, status)
    at = f"matrix {index} of {where}" if index else "the matrix"
    err = LinAlgError(f"vornalt.{func}: {at}: {status}: {what}")
    err.index = index
    err.status = status
    err.detail = detail
    return err


def _first_failure(status: np.ndarray) -> Optional[int]:
    """The flat position of the first matrix whose status is not Success."""
    flat = status.reshape(-1)
    k = int(np.argmax(flat != 0)) if flat.size else 0
    return k if flat.size and flat[k] != 0 else None


def _svd_error(func: str, matrix: np.ndarray, index: tuple) -> LinAlgError:
    """The error of one failing matrix (M, N), at `index` of the stack: its
    status and what it names, from the routine on that matrix alone."""
    m, n = matrix.shape
    wide = m < n
    code, at = _vornalt._failure(np.asarray(matrix, np.complex128), wide)
    status = Status(code).name
    if status == "NotFinite":
        # The routine's element (row, column) of A, or of A^H when wide.
        row, col = divmod(at, MaxDim)
        detail = ("a", col, row) if wide else ("a", row, col)
    elif status == "NoConvergence":
        detail = ("index", at)
    elif status == "BadArgument":
        detail = ("argument", at)
    else:
        detail = ()
    return _error(func, index, status, detail)


# ---- The functions.

def _svd_call(a: Any, full_matrices: bool, compute_uv: bool, threads: Optional[int]):
    a = _as_input(a, "a")
    stack, m, n = _matrix_shape(a, "svd")
    func = _gufunc_for(m, n, bool(full_matrices), bool(compute_uv))
    with _call_threads(threads), np.errstate(invalid="ignore"):
        outs = _vornalt._with_output_memory(func, a)
    return a, stack, outs


def svd(a: Any, full_matrices: bool = True, compute_uv: bool = True, hermitian: bool = False, *,
        threads: Optional[int] = None) -> Union[SVDResult, np.ndarray]:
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

    Returns
    -------
    SVDResult(U, S, Vh), a named tuple (U unitary columns, S non-increasing,
    Vh = V^H), or S alone when compute_uv is False.

    For M >= N the routine decomposes A = U S V^H itself. For M < N it
    decomposes the conjugate transpose A^H = U' S V'^H (N by M), read as it
    lies, so that A = V' S U'^H: U = V' and Vh = U'^H.

    Errors: LinAlgError naming the first failing matrix (see the package);
    ValueError beyond 5 by 5.
    """
    if _is_dask(a):
        from . import dask as _dask
        return _dask.svd(a, full_matrices=full_matrices, compute_uv=compute_uv, threads=threads)
    a, stack, outs = _svd_call(a, full_matrices, compute_uv, threads)
    status = outs[-1]
    k = _first_failure(status)
    if k is not None:
        index = tuple(int(i) for i in np.unravel_index(k, stack)) if stack else ()
        raise _svd_error("svd", a[index], index)
    if not compute_uv:
        return outs[0]
    return SVDResult(*outs[:3])


def svdvals(a: Any, *, threads: Optional[int] = None) -> np.ndarray:
    """The singular values of each matrix of a (..., M, N), largest first:
    svd(a, compute_uv=False)."""
    return svd(a, compute_uv=False, threads=threads)


def svd_ex(a: Any, full_matrices: bool = True, compute_uv: bool = True, *,
           threads: Optional[int] = None) -> tuple:
    """svd with a status per matrix instead of an exception.

    Returns (U, S, Vh, status), or (S, status) when compute_uv is False:
    status an int32 array of the stack's shape (...) with the numbers of
    Status (0 Success); a matrix whose status is not Success has its U, S,
    Vh filled with NaN, and the others are what svd gives them. Never raises
    for a matrix's failure (ValueError and TypeError for shapes and dtypes
    as svd). No floating-point warning is issued either way.
    """
    if _is_dask(a):
        from . import dask as _dask
        return _dask.svd_ex(a, full_matrices=full_matrices, compute_uv=compute_uv, threads=threads)
    _, _, outs = _svd_call(a, full_matrices, compute_uv, threads)
    return tuple(outs)


def _lstsq_dtype(a: np.ndarray, b: np.ndarray) -> np.dtype:
    """numpy.linalg.lstsq's dtype for a and b."""
    da, db = _loop_dtype(a.dtype, "a"), _loop_dtype(b.dtype, "b")
    return np.result_type(da, db)


def _lstsq_stacked(a: np.ndarray, b: np.ndarray, rcond: Optional[float], threads: Optional[int]):
    """lstsq for arrays of the same computing dtype; residuals always
    (..., K), NaN where numpy gives none. Returns (x, residuals, rank, s,
    vector)."""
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
    real = np.finfo(dtype).dtype
    nrhs = b.shape[-1]
    if rcond is None:
        rcond = DEFAULT_RCOND
    rcond = float(rcond)
    if not np.isfinite(rcond):
        raise ValueError("vornalt.lstsq: rcond must be finite")
    if rcond < 0:
        rcond = _FLT_EPSILON
    k = min(m, n)
    if a.size == 0:
        # M = 0, N = 0 or an empty stack: rank 0, x = 0; the residuals are
        # |b|^2 where numpy gives them (rank == N = 0 < M).
        x = np.zeros(stack + (n, nrhs), dtype)
        rank = np.zeros(stack, np.int64)
        s = np.zeros(stack + (k,), real)
        if n == 0 and m > 0:
            resid = np.sum(b.real ** 2 + b.imag ** 2, axis=-2).astype(real)
        else:
            resid = np.full(stack + (nrhs,), np.nan, real)
        return x, resid, rank, s, vector
    count = a.size // (m * n)
    # The solver reads a and b as they lie and writes x, s and the residuals
    # in their dtype, rounding inside the library where it is single
    # precision.
    x, resid, rank, s, status, index = _vornalt.lstsq(
        a.reshape((count, m, n)), b.reshape((count, m, nrhs)), rcond, _threads(threads))
    kf = _first_failure(status)
    if kf is not None:
        at = tuple(int(i) for i in np.unravel_index(kf, stack)) if stack else ()
        name = Status(int(status[kf])).name
        code = int(index[kf])
        if name == "NotFinite":
            if code < MaxDim * MaxDim:
                detail = ("a",) + divmod(code, MaxDim)
            else:
                col, row = divmod(code - MaxDim * MaxDim, MaxDim)
                detail = ("b", row, None if vector else col)
        elif name == "NoConvergence":
            detail = ("index", code)
        elif name == "BadArgument":
            detail = ("argument", code)
        else:
            detail = ()
        raise _error("lstsq", at, name, detail)
    return (x.reshape(stack + x.shape[1:]), resid.reshape(stack + resid.shape[1:]),
            rank.reshape(stack), s.reshape(stack + s.shape[1:]), vector)


def lstsq(a: Any, b: Any, rcond: Optional[float] = None, *, threads: Optional[int] = None):
    """Least-squares solution of a @ x = b, as numpy.linalg.lstsq, for stacks.

    Parameters
    ----------
    a : (..., M, N) array_like, M, N <= 5
    b : (..., M) or (..., M, K) array_like, the same stack as a
    rcond : float, optional
        Singular values at or below rcond * s[0] count as zero (the rule of
        examples/least_squares.cpp). None (default): DEFAULT_RCOND =
        4 * MaxDim * FLT_EPSILON, the routine's error bound. A negative
        rcond means FLT_EPSILON, the routine's machine precision.
    threads : int or None
        As for svd.

    Returns
    -------
    x : (..., N) or (..., N, K) ndarray
        The minimum-norm least-squares solution: x = V S^+ U^H b over the
        singular values above the cut. Its dtype is numpy.linalg's for a
        and b (see the package): complex128, complex64, float64 or float32;
        complex64 and float32 are the routine's double results rounded to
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
    minimum-norm solution is x = U' S^+ V'^H b.

    Errors as for svd; a NaN or infinite element of b is NotFinite too, and
    a solution or residual beyond the double range is Overflow.
    """
    if _is_dask(a) or _is_dask(b):
        from . import dask as _dask
        return _dask.lstsq(a, b, rcond=rcond, threads=threads)
    a = np.asarray(a)
    b = np.asarray(b)
    dtype = _lstsq_dtype(a, b)
    a = _as_input(a, "a", dtype)
    b = _as_input(b, "b", dtype)
    x, resid, rank, s, vector = _lstsq_stacked(a, b, rcond, threads)
    if vector:
        x = x[..., 0]
    if a.ndim != 2:
        return x, resid, rank, s
    m, n = a.shape
    rank = int(rank)
    if not (rank == n and m > n):
        resid = np.zeros((0,), resid.dtype)
    return x, resid, rank, s
