"""The Hermitian eigensolver's Python face: eigh, eigvalsh and eigh_ex, as
numpy.linalg.eigh and eigvalsh for stacks of (..., n, n) Hermitian matrices,
n <= 5.

They are built on the gufuncs eigh_lo, eigh_up, eigvalsh_lo and eigvalsh_up
(vornalt.gufunc), whose loops are the library's strided eigensolver core:
every matrix goes through CEIGHX (single precision: eigenvalues and real
scalars float, complex elements double) or ZEIGHX (double precision: every
value double), read from the one triangle UPLO names (the other is never
read, whatever it holds) and written straight into the outputs, with the GIL
released. The results are the bits the C++ routine gives the same matrix,
whatever the stack around it and the thread count.

Dtypes, as numpy.linalg gives them, and the routine each one runs:

    input                          eigenvalues   eigenvectors   routine
    complex128                     float64       complex128     ZEIGHX
    float64, bool, integers        float64       float64        ZEIGHX
    complex64                      float32       complex64      CEIGHX
    float32, float16               float32       float32        CEIGHX

Real symmetric input gives real eigenvectors: the routine's Householder
vectors and the phases that make the tridiagonal form real are real for a
real matrix, so the imaginary parts it computes are exact zeros and only
the real parts are written. precision= and threads= are as for vornalt.svd.
"""

from typing import Any as _Any
from typing import NamedTuple as _NamedTuple
from typing import Optional as _Optional
from typing import Tuple as _Tuple

import numpy as _np

from . import LinAlgError, MaxDim, Precision, Status, _vornalt
from . import _as_input, _call_threads, _check_precision, _first_failure, _is_dask, _precision, _Routine

_LARGEST = {"single": "3.4e38, the largest float32", "double": "1.8e308, the largest double"}


class EighResult(_NamedTuple):
    """eigh's result (numpy's names): a @ eigenvectors = eigenvectors *
    eigenvalues, the eigenvalues ascending, column j of eigenvectors for
    eigenvalue j."""

    eigenvalues: _np.ndarray
    eigenvectors: _np.ndarray


class EighExResult(_NamedTuple):
    """eigh_ex's result: EighResult's fields and each matrix's status (an
    int32 array of the stack's shape with the numbers of Status)."""

    eigenvalues: _np.ndarray
    eigenvectors: _np.ndarray
    status: _np.ndarray


def _uplo(UPLO: _Any) -> str:
    """'L' or 'U' from numpy's UPLO (either case); ValueError otherwise."""
    if isinstance(UPLO, str) and UPLO.upper() in ("L", "U"):
        return UPLO.upper()
    raise ValueError(f"UPLO argument must be 'L' or 'U', not {UPLO!r}")


def _square_shape(a: _np.ndarray, func: str) -> _Tuple[tuple, int]:
    """The stack's shape and n of (..., n, n); numpy's LinAlgError for fewer
    than two dimensions or non-square matrices."""
    if a.ndim < 2:
        raise _np.linalg.LinAlgError(f"{a.ndim}-dimensional array given. Array must be at least two-dimensional")
    m, n = a.shape[-2:]
    if m != n:
        raise _np.linalg.LinAlgError("Last 2 dimensions of the array must be square")
    if n > MaxDim:
        raise ValueError(f"vornalt.{func}: matrices of at most {MaxDim} by {MaxDim}, not {n} by {n}")
    return a.shape[:-2], n


def _gufunc_for(vectors: bool, uplo: str, precision: _Routine) -> _np.ufunc:
    """The gufunc of the routine of `precision` ("single" or "double") that
    reads the triangle uplo."""
    name = "eigh" if vectors else "eigvalsh"
    return getattr(_vornalt, f"{name}_{'lo' if uplo == 'L' else 'up'}_{precision}")


def _eigh_error(func: str, matrix: _np.ndarray, index: tuple, uplo: str, precision: _Routine) -> LinAlgError:
    """The error of one failing matrix (n, n) at `index` of the stack: its
    status and what it names, from the routine on that matrix alone."""
    code, at = _vornalt._eigh_failure(_np.asarray(matrix, _np.complex128), uplo, precision)
    status = Status(code).name
    detail: _Tuple[_Any, ...]
    if status == "NotFinite":
        row, col = divmod(at, MaxDim)
        detail = ("a", row, col)
        what = f"element a[{row}, {col}] is NaN or infinite"
    elif status == "Overflow":
        detail = ()
        what = f"an eigenvalue is not finite (above {_LARGEST[precision]})"
    elif status == "NoConvergence":
        detail = ("index", at)
        what = f"eigenvalue {at} of the tridiagonal form reached the QL step bound (EIGHMaxQLSteps)"
    else:
        detail = ("argument", at)
        what = f"the routine refused argument {at}"
    where = f"matrix {index} of the stack" if index else "the matrix"
    return LinAlgError(f"vornalt.{func}: {where}: {status}: {what}", index, status, detail)


def _eigh_call(a: _Any, UPLO: _Any, vectors: bool, threads: _Optional[int], precision: Precision, func: str):
    """The gufunc's outputs for a: (a as computed, stack, outputs with the
    status last, uplo, routine)."""
    uplo = _uplo(UPLO)
    _check_precision(precision)
    a = _as_input(a, "a")
    stack, n = _square_shape(a, func)
    routine = _precision(precision, a.dtype)
    with _call_threads(threads), _np.errstate(invalid="ignore"):
        outs = _vornalt._with_output_memory(_gufunc_for(vectors, uplo, routine), a)
    return a, stack, outs, uplo, routine


def _raise_first(a: _np.ndarray, stack: tuple, status: _np.ndarray, uplo: str, routine: _Routine,
                 func: str) -> None:
    k = _first_failure(status)
    if k is not None:
        index = tuple(int(i) for i in _np.unravel_index(k, stack)) if stack else ()
        raise _eigh_error(func, a[index], index, uplo, routine)


def eigh(a: _Any, UPLO: str = "L", *, threads: _Optional[int] = None, precision: Precision = None) -> EighResult:
    """Eigenvalues and eigenvectors of Hermitian matrices, as
    numpy.linalg.eigh.

    Parameters
    ----------
    a : (..., n, n) array_like, n <= 5
        Hermitian (real symmetric) matrices; only the triangle UPLO names is
        read (the diagonal's imaginary parts taken as zero).
    UPLO : "L" or "U" (either case)
        The lower (default) or the upper triangle.
    threads : int or None
        As for vornalt.svd: None or 0 the library's default, 1 the calling
        thread only, k > 1 at most k. The results do not depend on it.
    precision : None, "single" or "double"
        The routine: None by the dtype (float32, float16 and complex64
        CEIGHX, every other dtype ZEIGHX), "single" CEIGHX and "double"
        ZEIGHX for any dtype. The output dtypes do not depend on it.

    Returns
    -------
    EighResult(eigenvalues, eigenvectors), a named tuple: eigenvalues
    (..., n) ascending, of the real dtype; eigenvectors (..., n, n) of a's
    dtype, unitary, column j for eigenvalue j.

    Errors: vornalt.LinAlgError naming the first failing matrix by its index
    in the stack (a NaN or infinite element of the triangle read, an
    eigenvalue beyond the precision's range, or no convergence); numpy's
    LinAlgError for non-square matrices; ValueError beyond 5 by 5, for
    another UPLO and another precision.
    """
    if _is_dask(a):
        from . import dask as _dask
        return _dask.eigh(a, UPLO, threads=threads, precision=precision)
    a, stack, outs, uplo, routine = _eigh_call(a, UPLO, True, threads, precision, "eigh")
    _raise_first(a, stack, outs[-1], uplo, routine, "eigh")
    return EighResult(outs[0], outs[1])


def eigvalsh(a: _Any, UPLO: str = "L", *, threads: _Optional[int] = None,
             precision: Precision = None) -> _np.ndarray:
    """The eigenvalues of Hermitian matrices (..., n, n), ascending, as
    numpy.linalg.eigvalsh: eigh's without the eigenvectors (the routine
    does not form them). Arguments and errors as for eigh."""
    if _is_dask(a):
        from . import dask as _dask
        return _dask.eigvalsh(a, UPLO, threads=threads, precision=precision)
    a, stack, outs, uplo, routine = _eigh_call(a, UPLO, False, threads, precision, "eigvalsh")
    _raise_first(a, stack, outs[-1], uplo, routine, "eigvalsh")
    return outs[0]


def eigh_ex(a: _Any, UPLO: str = "L", *, threads: _Optional[int] = None,
            precision: Precision = None) -> EighExResult:
    """eigh with a status per matrix instead of an exception.

    Returns EighExResult(eigenvalues, eigenvectors, status), a named tuple:
    status an int32 array of the stack's shape (...) with the numbers of
    Status (0 Success); a matrix whose status is not Success has its
    eigenvalues and eigenvectors filled with NaN, and the others are what
    eigh gives them. Never raises for a matrix's failure (errors for shapes,
    dtypes, UPLO and the precision as eigh); no floating-point warning
    either way.
    """
    if _is_dask(a):
        from . import dask as _dask
        return _dask.eigh_ex(a, UPLO, threads=threads, precision=precision)
    outs = _eigh_call(a, UPLO, True, threads, precision, "eigh_ex")[2]
    return EighExResult(*outs)
