"""The SVD family: pinv, matrix_rank, cond and norm with numpy.linalg's
signatures, results and errors for stacks of matrices up to 5 by 5, and the
polar decomposition and the nearest rotation computed inside the library.

The singular-value paths (pinv; matrix_rank; cond with p = None, 2, -2;
norm with ord = 2, -2, 'nuc' over two axes) run the library's SVD (CSVDX or
ZSVDX, by precision= or by the dtype, as svd does). The other p and ord
values are computed as numpy computes them: cond through numpy.linalg.inv
and norm, norm by numpy.linalg.norm itself.

Default tolerances (None) are the computing precision's:
  double (ZSVDX): numpy's own: pinv's rcond 1e-15, matrix_rank's
      S.max * max(M, N) * DBL_EPSILON.
  single (CSVDX): RANK_FACTOR * FLT_EPSILON * max(M, N) relative to S.max,
      for both: CSVDX's singular values are accurate to about a few
      eta * ||A||, eta = 1.5e-7 (FLT_EPSILON 1.19e-7), so numpy's rule
      (one FLT_EPSILON per dimension) counts a rank-deficient matrix's
      computed zero as a nonzero value for some matrices. RANK_FACTOR = 4
      makes the single default at 5 by 5 exactly lstsq's DEFAULT_RCOND
      (4 * MaxDim * FLT_EPSILON); see the README for the measurement.

polar and nearest_rotation are one call of the library for the whole
stack (src/csvd/entries/polar.h): the decomposition, U = W V^H, the
Hermitian factor and R = W diag(1, ..., 1, c) V^H are formed in the library
in double and rounded once to the output dtype; no per-matrix Python runs.
"""

import operator as _operator
from typing import Any as _Any
from typing import Optional as _Optional
from typing import Tuple as _Tuple

import numpy as _np

from . import _vornalt
from . import (Precision, Status, _as_input, _check_precision, _EPSILON, _first_failure, _matrix_shape,
               _precision, _raise_first_failure, _Routine, _threads, svd, svd_ex)

#: The single routine's default tolerance, in units of FLT_EPSILON per
#: dimension: tol = S.max * max(M, N) * RANK_FACTOR * FLT_EPSILON.
RANK_FACTOR: int = 4

#: numpy 1.24's pinv default rcond, the double routine's default.
PINV_RCOND_DOUBLE: float = 1e-15


def _routine_of(a: _np.ndarray, precision: Precision) -> _Routine:
    return _precision(precision, a.dtype)


def _relative_tol(routine: _Routine, m: int, n: int) -> float:
    """The default cut relative to S.max for the routine's singular values."""
    if routine == "single":
        return max(m, n) * RANK_FACTOR * _EPSILON["single"]
    return max(m, n) * _EPSILON["double"]


def pinv(a: _Any, rcond: _Any = None, hermitian: bool = False, *, threads: _Optional[int] = None,
         precision: Precision = None) -> _np.ndarray:
    """The Moore-Penrose pseudo-inverse of each matrix of a (..., M, N), as
    numpy.linalg.pinv: V S^+ U^H from the library's SVD, singular values at
    or below rcond * S.max counting as zero.

    rcond : None (default), float or array broadcast over the stack. None:
        the computing precision's default: 1e-15 for the double routine
        (numpy's), max(M, N) * RANK_FACTOR * FLT_EPSILON for the single one.
    hermitian : numpy computes a Hermitian a through eigh; here the SVD is
        used for every a (the singular values of a Hermitian matrix are its
        eigenvalues' magnitudes, so the result is the same).
    threads, precision : as for svd.
    """
    _check_precision(precision)
    a = _as_input(a, "a")
    stack, m, n = _matrix_shape(a, "pinv")
    routine = _routine_of(a, precision)
    if a.size == 0:
        return _np.empty(stack + (n, m), a.dtype)
    if rcond is None:
        rcond = PINV_RCOND_DOUBLE if routine == "double" else _relative_tol(routine, m, n)
    rcond = _np.asarray(rcond)
    u, s, vh = svd(a, full_matrices=False, threads=threads, precision=precision)
    cutoff = rcond[..., _np.newaxis] * _np.amax(s, axis=-1, keepdims=True)
    large = s > cutoff
    s = _np.divide(1, s, where=large, out=s)
    s[~large] = 0
    return _np.matmul(_np.conj(_np.swapaxes(vh, -1, -2)), s[..., _np.newaxis] * _np.conj(_np.swapaxes(u, -1, -2)))


def matrix_rank(A: _Any, tol: _Any = None, hermitian: bool = False, *, threads: _Optional[int] = None,
                precision: Precision = None) -> _Any:
    """The rank of each matrix of A (..., M, N), as numpy.linalg.matrix_rank:
    the number of the library's singular values above tol.

    tol : None (default), float or array broadcast over the stack. None:
        S.max * max(M, N) * DBL_EPSILON for the double routine (numpy's),
        S.max * max(M, N) * RANK_FACTOR * FLT_EPSILON for the single one
        (CSVDX's error bound; numpy's rule with CSVDX's float values
        miscounts rank-deficient matrices).
    hermitian : the SVD is used for every A (numpy uses eigvalsh; the
        singular values are the eigenvalues' magnitudes).
    threads, precision : as for svd. A 0-d or 1-d A has rank 1 unless it is
    all zero, as in numpy.
    """
    _check_precision(precision)
    arr = _np.asarray(A)
    if arr.ndim < 2:
        return int(not _np.all(arr == 0))
    arr = _as_input(arr, "A")
    stack, m, n = _matrix_shape(arr, "matrix_rank")
    routine = _routine_of(arr, precision)
    if arr.size == 0:
        zero = _np.zeros(stack, _np.intp)
        return zero if stack else 0
    S = svd(arr, compute_uv=False, threads=threads, precision=precision)
    if tol is None:
        tol = S.max(axis=-1, keepdims=True) * _relative_tol(routine, m, n)
    else:
        tol = _np.asarray(tol)[..., _np.newaxis]
    return _np.count_nonzero(S > tol, axis=-1)


def cond(x: _Any, p: _Any = None, *, threads: _Optional[int] = None, precision: Precision = None) -> _Any:
    """The condition number of each matrix of x (..., M, N), as
    numpy.linalg.cond.

    p = None, 2, -2: S[0] / S[-1] (S[-1] / S[0] for -2) from the library's
    singular values; a matrix with a NaN or infinite element gives NaN, as
    in numpy. Other p (1, -1, inf, -inf, 'fro'; square x only): computed as
    numpy computes them, norm(x, p) * norm(inv(x), p) with numpy.linalg.
    Singular matrices give inf (or a huge value where S[-1] is a rounding
    residue), as in numpy.
    """
    _check_precision(precision)
    x = _np.asarray(x)
    if x.ndim >= 2 and x.size == 0 and 0 in x.shape[-2:]:
        raise _np.linalg.LinAlgError("cond is not defined on empty arrays")
    if not (p is None or p == 2 or p == -2):
        if precision is not None:
            raise ValueError("vornalt.cond: precision= applies to p = None, 2 and -2 (the SVD's)")
        return _np.linalg.cond(x, p)
    x = _as_input(x, "x")
    stack, m, n = _matrix_shape(x, "cond")
    routine = _routine_of(x, precision)
    s, status = svd_ex(x, compute_uv=False, threads=threads, precision=precision)
    failed = (status != Status.Success) & (status != Status.NotFinite)
    if _np.any(failed):
        k = _first_failure(_np.where(failed, status, 0))
        assert k is not None
        index = tuple(int(i) for i in _np.unravel_index(k, stack)) if stack else ()
        svd(x[index], compute_uv=False, precision=routine)  # raises vornalt's LinAlgError for it
    with _np.errstate(all="ignore"):
        r = s[..., -1] / s[..., 0] if p == -2 else s[..., 0] / s[..., -1]
    r = _np.asarray(r)
    nan_mask = _np.isnan(r)
    if nan_mask.any():
        nan_mask &= ~_np.isnan(x).any(axis=(-2, -1))
        if r.ndim > 0:
            r[nan_mask] = _np.inf
        elif nan_mask:
            r[()] = _np.inf
    if r.ndim == 0:
        r = r[()]
    return r


def _axis_index(axis: _Any, nd: int) -> int:
    """axis as an index of x's nd axes, or numpy's AxisError."""
    ax = _operator.index(axis)
    if not -nd <= ax < nd:
        raise _np.AxisError(ax, nd)
    return ax % nd


def norm(x: _Any, ord: _Any = None, axis: _Any = None, keepdims: bool = False, *,
         threads: _Optional[int] = None, precision: Precision = None) -> _Any:
    """Matrix or vector norm, as numpy.linalg.norm.

    Matrix norms with ord = 2, -2 and 'nuc' (over two axes: axis a 2-tuple,
    or None with a 2-d x) are the largest, the smallest and the sum of the
    library's singular values of each matrix (at most 5 by 5). Every other
    ord and every vector norm is numpy.linalg.norm's own result (precision=
    then does not apply).
    """
    _check_precision(precision)
    x = _np.asarray(x)
    if not issubclass(x.dtype.type, (_np.inexact, _np.object_)):
        x = x.astype(float)
    nd = x.ndim
    svd_ord = isinstance(ord, str) and ord == "nuc" or (not isinstance(ord, str) and ord is not None
                                                        and (ord == 2 or ord == -2))
    axes = axis
    if axes is None and nd == 2:
        axes = (0, 1)
    elif axes is not None and not isinstance(axes, tuple):
        try:
            axes = (_operator.index(axes),)
        except TypeError as e:
            raise TypeError("'axis' must be None, an integer or a tuple of integers") from e
    if not (svd_ord and axes is not None and len(axes) == 2):
        if precision is not None:
            raise ValueError("vornalt.norm: precision= applies to the matrix norms 2, -2 and 'nuc'")
        return _np.linalg.norm(x, ord, axis, keepdims)
    row_axis, col_axis = (_axis_index(ax, nd) for ax in axes)
    if row_axis == col_axis:
        raise ValueError("Duplicate axes given.")
    y = _np.moveaxis(x, (row_axis, col_axis), (-2, -1))
    s = svd(y, compute_uv=False, threads=threads, precision=precision)
    if ord == 2:
        ret = _np.amax(s, axis=-1)
    elif ord == -2:
        ret = _np.amin(s, axis=-1)
    else:
        ret = _np.sum(s, axis=-1)
    if keepdims:
        shape = list(x.shape)
        shape[row_axis] = 1
        shape[col_axis] = 1
        ret = _np.reshape(ret, shape)
    return ret


# ---- The polar decomposition and the nearest rotation.

def _polar_call(a: _Any, side: str, want: _Tuple[bool, bool, bool, bool], func: str,
                threads: _Optional[int], precision: Precision, square: bool = False):
    """One call of the library's polar entry over the stack a (..., M, N):
    the outputs asked for by `want` (u, p, r, s), reshaped to the stack."""
    _check_precision(precision)
    if side not in ("right", "left"):
        raise ValueError(f"vornalt.{func}: side must be 'right' or 'left', not {side!r}")
    a = _as_input(a, "a")
    stack, m, n = _matrix_shape(a, func)
    if square and m != n:
        raise ValueError(f"vornalt.{func}: square matrices only, not {m} by {n}")
    if m == 0 or n == 0:
        raise ValueError(f"vornalt.{func}: matrices of at least 1 by 1, not {m} by {n}")
    routine = _routine_of(a, precision)
    count = a.size // (m * n)
    outs = _vornalt._polar(a.reshape((count, m, n)), side, *want, _threads(threads), routine)
    status, index = outs[4], outs[5]
    _raise_first_failure(func, status, index, stack, routine)
    return [None if o is None else o.reshape(stack + o.shape[1:]) for o in outs[:4]]


def polar(a: _Any, side: str = "right", *, threads: _Optional[int] = None,
          precision: Precision = None) -> _Tuple[_np.ndarray, _np.ndarray]:
    """The polar decomposition of each matrix of a (..., M, N), as
    scipy.linalg.polar: (u, p) with a = u @ p (side "right", p N by N) or
    a = p @ u (side "left", p M by M); u = W V^H from a = W S V^H (unitary
    for square a, orthonormal columns for M > N, rows for M < N), p = V S
    V^H or W S W^H, Hermitian positive semidefinite.

    Computed inside the library in one call for the whole stack (the
    decomposition in the lanes, the factors assembled in double and rounded
    once to the dtype). Errors as for svd (a NaN or infinite element is
    NotFinite, naming it).
    """
    u, p, _, _ = _polar_call(a, side, (True, True, False, False), "polar", threads, precision)
    return u, p


def nearest_rotation(h: _Any, *, threads: _Optional[int] = None, precision: Precision = None) -> _np.ndarray:
    """The rotation nearest to each square matrix of h (..., N, N).

    For real h: the proper rotation R (R^T R = I, det R = +1) that
    minimizes ||R - h||_F, R = W diag(1, ..., 1, d) V^T from h = W S V^T,
    d = sign(det(W V^T)): where the orthogonal polar factor W V^T is a
    reflection, the direction of the smallest singular value is reversed
    (the Kabsch solution). For the rotation that maps points p_i onto q_i
    (q_i ~ R p_i), pass h = sum_i q_i p_i^T = Q^T P for centred point rows
    P, Q (..., K, N); kabsch does that.

    For complex h: R = W diag(1, ..., 1, c) V^H with c = conj(det(W V^H)),
    a unitary R with det R = 1.

    One call of the library for the whole stack; no per-matrix Python.
    """
    _, _, r, _ = _polar_call(h, "right", (False, False, True, False), "nearest_rotation", threads, precision,
                             square=True)
    return r


def kabsch(p: _Any, q: _Any, *, threads: _Optional[int] = None,
           precision: Precision = None) -> _Tuple[_np.ndarray, _np.ndarray]:
    """The rigid motion that best maps the points p onto q: (r, t) with r a
    proper rotation and t a translation minimizing sum_i ||r @ p_i + t -
    q_i||^2, for p and q (..., K, N) (K points of N <= 5 coordinates, one
    point a row; the same stack). Apply it as q ~ p @ r.T + t (or r @ x + t
    for a column x).

    How: the centroids are removed, h = Qc^T Pc (N by N, summed over the K
    points) formed with numpy, r = nearest_rotation(h) in the library, and
    t = mean(q) - r @ mean(p).
    """
    p = _np.asarray(p)
    q = _np.asarray(q)
    if p.shape != q.shape or p.ndim < 2:
        raise ValueError(f"vornalt.kabsch: p and q must be (..., K, N) of one shape, not {p.shape} and {q.shape}")
    dtype = _np.result_type(p.dtype, q.dtype, _np.float32)
    p = _as_input(p, "p", _np.dtype(dtype) if dtype.kind in "fc" else None)
    q = _as_input(q, "q", p.dtype)
    pm = p.mean(axis=-2, keepdims=True)
    qm = q.mean(axis=-2, keepdims=True)
    h = _np.matmul(_np.swapaxes(q - qm, -1, -2), p - pm)
    r = nearest_rotation(h, threads=threads, precision=precision)
    t = qm[..., 0, :] - _np.matmul(r, pm[..., 0, :, _np.newaxis])[..., 0]
    return r, t


__all__ = ["pinv", "matrix_rank", "cond", "norm", "polar", "nearest_rotation", "kabsch", "RANK_FACTOR"]
