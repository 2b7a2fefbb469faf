"""Vornalt's complex singular value decomposition for stacks of small matrices.

``svd`` and ``lstsq`` follow ``numpy.linalg.svd`` and ``numpy.linalg.lstsq``
for arrays of shape (..., M, N) with M, N <= 5. Every matrix goes through the
C++ routine CSVDX (ACM Algorithm 358: Householder reduction to a real
bidiagonal form, shifted QR, ordering, back transformation), many at a time
through CSVDXBatch, with the GIL released. Its precision is fixed: the
singular values are float32, the matrix elements complex128. The results are
the bits that the C++ library gives for the same matrices, whatever the
thread count.

Input conversion. Any real or complex dtype is converted to complex128
(bool and integers to their values, float16/32/64 and complex64 exactly).
Conversions that cannot be exact are checked: int64 and uint64 values beyond
2**53, and longdouble or clongdouble values, are accepted only when they are
exactly representable in double; otherwise ValueError. Other dtypes raise
TypeError. Non-contiguous, read-only and byte-swapped inputs work; the input
is never modified.

Errors. numpy.linalg.LinAlgError when a matrix has a NaN or infinite element
(status NotFinite), when a result is not finite (Overflow: a singular value
above the largest float32, 3.4e38, as for parts of 1e38 in a 5x5 matrix), or
when the QR steps of a singular value reach their bound (NoConvergence). The
error names the first failing matrix by its index in the stack (a tuple, ()
for a single matrix) and the status; its attributes ``index``, ``status`` and
``detail`` hold them. ValueError for matrices beyond 5 by 5 and for a ``b``
that does not fit ``a``. Nothing is returned when any matrix fails.

Dask arrays chunked along the stacked axes are accepted too; see
``vornalt.dask``.
"""

import operator

import numpy as np
from numpy.linalg import LinAlgError

from . import _vornalt

__all__ = ["svd", "lstsq", "LinAlgError", "MaxDim", "DEFAULT_RCOND"]

#: The largest number of rows and columns handled.
MaxDim = _vornalt.MaxDim

#: lstsq's default rcond: 4 * MaxDim * FLT_EPSILON, about 2.4e-6. The
#: routine's singular values carry absolute errors of a few
#: n * FLT_EPSILON * s[0]; a value at or below this bound cannot be told
#: from zero.
DEFAULT_RCOND = _vornalt.default_rcond

_FLT_EPSILON = float(np.finfo(np.float32).eps)

_STATUS_TEXT = {
    "NotFinite": "element {0}[{1}] is NaN or infinite",
    "Overflow": "a result is not finite (a singular value above 3.4e38, or a solution "
                "beyond the double range)",
    "NoConvergence": "singular value {1} reached the QR step bound (CSVDMaxQRSteps)",
    "BadArgument": "the routine refused argument {1}",
}


def _is_dask(x):
    return type(x).__module__.split(".")[0] == "dask" and hasattr(x, "__dask_graph__")


def _threads(threads):
    threads = operator.index(threads)
    if threads < 0:
        raise ValueError("threads must be >= 0 (0: the hardware's thread count)")
    return threads


def _to_complex128(x, name):
    """x as a complex128 array, exactly, or an error; x itself is not written."""
    arr = np.asarray(x)
    dt = arr.dtype
    if dt.kind not in "biufc":
        raise TypeError(f"{name}: dtype {dt} is not a real or complex number type")
    out = arr.astype(np.complex128, copy=False)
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
        raise ValueError(f"{name}: some {dt} values are not exactly representable in complex128 "
                         "(double parts); convert them first, e.g. with .astype(numpy.complex128)")
    return out


def _matrix_shape(a, func):
    if a.ndim < 2:
        raise LinAlgError(f"{a.ndim}-dimensional array given. Array must be at least two-dimensional")
    m, n = a.shape[-2:]
    if m > MaxDim or n > MaxDim:
        raise ValueError(f"vornalt.{func}: matrices of at most {MaxDim} by {MaxDim}, not {m} by {n}")
    return a.shape[:-2], m, n


def _error(func, index, status, detail, where="the stack"):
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


def _raise(func, failure, stack, b_vector=False):
    k, status, detail = failure
    index = tuple(int(i) for i in np.unravel_index(k, stack)) if stack else ()
    if status == "NotFinite" and detail[0] == "b" and b_vector:
        detail = ("b", detail[1], None)
    raise _error(func, index, status, tuple(detail))


def svd(a, full_matrices=True, compute_uv=True, threads=0):
    """Singular value decomposition a = u @ diag(s) @ vh, as numpy.linalg.svd.

    Parameters
    ----------
    a : (..., M, N) array_like, M, N <= 5
        Real or complex, converted to complex128 exactly: bool, integers up
        to 2**53, float16/32/64 and complex64 always; larger int64/uint64,
        longdouble and clongdouble (complex256) only where the values are
        exactly representable in double, else ValueError.
    full_matrices : bool
        True: u is (..., M, M) and vh (..., N, N). False: u is (..., M, K)
        and vh (..., K, N), K = min(M, N).
    compute_uv : bool
        False: only s is computed and returned.
    threads : int
        CSVDXBatch's threads: 1 the calling thread only, k > 1 at most k
        threads, 0 (default) the hardware's thread count. The results do not
        depend on it. For a Dask array: the threads of each block's call, 0
        meaning 1 there (Dask runs the blocks in parallel).

    Returns
    -------
    u : (..., M, M) or (..., M, K) complex128 ndarray, unitary columns
    s : (..., K) float32 ndarray, non-increasing, the routine's precision
    vh : (..., N, N) or (..., K, N) complex128 ndarray, vh = V^H
        Only s when compute_uv is False.

    For M >= N the routine decomposes A = U S V^H itself: u = U, vh = V^H.
    For M < N it decomposes the conjugate transpose A^H = U' S V'^H
    (N by M), so that A = V' S U'^H: u = V' and vh = U'^H.

    M = 0, N = 0 or an empty stack give empty arrays of the same shapes as
    numpy gives (with full_matrices, identity factors for the non-empty
    side). Errors: see the package (LinAlgError naming the first failing
    matrix; ValueError beyond 5 by 5).
    """
    threads = _threads(threads)
    if _is_dask(a):
        from . import dask as _dask
        return _dask.svd(a, full_matrices=full_matrices, compute_uv=compute_uv, threads=threads or 1)
    a = _to_complex128(a, "a")
    stack, m, n = _matrix_shape(a, "svd")
    k = min(m, n)
    full = bool(full_matrices)
    if a.size == 0:
        s = np.zeros(stack + (k,), np.float32)
        if not compute_uv:
            return s
        if full:
            u = np.broadcast_to(np.eye(m, dtype=np.complex128), stack + (m, m)).copy()
            vh = np.broadcast_to(np.eye(n, dtype=np.complex128), stack + (n, n)).copy()
        else:
            u = np.zeros(stack + (m, k), np.complex128)
            vh = np.zeros(stack + (k, n), np.complex128)
        return u, s, vh
    failure, u, s, vh = _vornalt.svd(a.reshape((-1, m, n)), bool(compute_uv), full, threads)
    if failure is not None:
        _raise("svd", failure, stack)
    s = s.reshape(stack + s.shape[1:])
    if not compute_uv:
        return s
    return u.reshape(stack + u.shape[1:]), s, vh.reshape(stack + vh.shape[1:])


def _lstsq_stacked(a, b, rcond, threads):
    """lstsq for converted arrays; residuals always (..., K), NaN where numpy
    gives none. Returns (x, residuals, rank, s, vector)."""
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
        x = np.zeros(stack + (n, nrhs), np.complex128)
        rank = np.zeros(stack, np.int64)
        s = np.zeros(stack + (k,), np.float32)
        if n == 0 and m > 0:
            resid = np.sum(b.real ** 2 + b.imag ** 2, axis=-2)
        else:
            resid = np.full(stack + (nrhs,), np.nan)
        return x, resid, rank, s, vector
    count = a.size // (m * n)
    failure, x, resid, rank, s = _vornalt.lstsq(a.reshape((count, m, n)), b.reshape((count, m, nrhs)),
                                               rcond, threads)
    if failure is not None:
        _raise("lstsq", failure, stack, b_vector=vector)
    return (x.reshape(stack + x.shape[1:]), resid.reshape(stack + resid.shape[1:]),
            rank.reshape(stack), s.reshape(stack + s.shape[1:]), vector)


def lstsq(a, b, rcond=None, *, threads=0):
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
    threads : int
        As for svd.

    Returns
    -------
    x : (..., N) or (..., N, K) complex128 ndarray
        The minimum-norm least-squares solution: x = V S^+ U^H b over the
        singular values above the cut.
    residuals : ndarray of float64
        Squared 2-norms of the columns of b - a @ x. For a single matrix as
        numpy gives them: (K,), or (1,) for a 1-D b, where rank == N and
        M > N, else empty. For a stack: (..., K), or (..., 1) for a 1-D b,
        NaN for the matrices where numpy would give none.
    rank : int (a single matrix) or (...) int64 ndarray
    s : (..., min(M, N)) float32 ndarray, a's singular values

    How. For M >= N and N < 5, U^H b comes from the routine's extra columns
    (U is never formed): b is taken 5 - N columns per call, and the residuals
    are the squared norms of rows N..M-1 of U^H b. For N = 5 no column is left
    beside A: U is formed and U^H b computed from it. For M < N
    (underdetermined) the routine decomposes A^H = U' S V'^H and the
    minimum-norm solution is x = U' S^+ V'^H b.

    Errors as for svd; a NaN or infinite element of b is NotFinite too, and
    a solution or residual beyond the double range is Overflow.
    """
    threads = _threads(threads)
    if _is_dask(a) or _is_dask(b):
        from . import dask as _dask
        return _dask.lstsq(a, b, rcond=rcond, threads=threads or 1)
    a = _to_complex128(a, "a")
    b = _to_complex128(b, "b")
    if a.ndim != 2:
        x, resid, rank, s, vector = _lstsq_stacked(a, b, rcond, threads)
        if vector:
            x = x[..., 0]
        return x, resid, rank, s
    x, resid, rank, s, vector = _lstsq_stacked(a, b, rcond, threads)
    m, n = a.shape
    rank = int(rank)
    if not (rank == n and m > n):
        resid = np.zeros((0,), np.float64)
    if vector:
        x = x[:, 0]
    return x, resid, rank, s
