"""vornalt.svd, svd_ex and lstsq on Dask arrays chunked along the stacked axes.

The gufuncs of vornalt.gufunc apply to Dask arrays as they are (numpy's
``__array_ufunc__`` dispatch gives lazy Dask arrays, one gufunc call per
block), and so through ``xarray.apply_ufunc(..., dask="parallelized")``.
vornalt.svd, svd_ex and lstsq call the functions here themselves when given
a Dask array:

    import dask.array as da
    import vornalt
    a = da.from_array(stack, chunks=(1024, 5, 5))      # (..., M, N)
    u, s, vh = vornalt.svd(a)                          # lazy Dask arrays
    u, s, vh = dask.compute(u, s, vh)

The matrix axes (M, N, K) are rechunked to one chunk. On a cluster: start a
``distributed.Client`` with the scheduler's address and compute as above;
every worker needs the package vornalt installed in its Python environment.

The results are bit for bit those of the in-process call on the whole array.
threads is the thread count of each block's call; None is the library's
default, which in a distributed worker is 1 (distributed sets
OMP_NUM_THREADS=1 there). svd raises, when computed, the LinAlgError of a
failing matrix named by its index in the whole stack (found from the block's
status and its place in the stack); when several blocks fail, the one that
Dask finished first is reported. svd_ex's status is a lazy array like the
others.

precision= (None, "single" or "double") chooses the routine as in the
in-process calls.

lstsq here gives the stacked form of the results for any number of stacked
axes: residuals (..., K) (or (..., 1) for a 1-D b) with NaN where numpy gives
none, rank (...) int64.
"""

import itertools
import operator
from functools import partial

import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

import vornalt


def _check(a, name):
    if a.dtype.kind not in "biufc":
        raise TypeError(f"{name}: dtype {a.dtype} is not a real or complex number type")
    if a.ndim < 2:
        raise vornalt.LinAlgError(f"{a.ndim}-dimensional array given. Array must be at least two-dimensional")
    m, n = a.shape[-2:]
    if any(np.isnan(d) for d in a.shape):
        raise ValueError(f"{name}: the shape must be known (use compute_chunk_sizes())")
    if m > vornalt.MaxDim or n > vornalt.MaxDim:
        raise ValueError(f"matrices of at most {vornalt.MaxDim} by {vornalt.MaxDim}, not {m} by {n}")
    return a.shape[:-2], m, n


def _input(a, name, dtype):
    """a as a lazy array of the computing dtype (converted, and checked for
    exactness, block by block), its matrix axes one chunk each."""
    if a.dtype != dtype:
        a = a.map_blocks(vornalt._as_input, name, dtype, dtype=dtype)
    return a.rechunk({a.ndim - 2: -1, a.ndim - 1: -1})


def _meta(loop, *outputs):
    """Empty arrays of the outputs' dtypes and dimensions (loop axes plus
    core axes)."""
    return tuple(np.empty((0,) * (loop + core), dtype) for dtype, core in outputs)


def _block(x, *, gufunc, threads, start, error):
    """Block x of a stack, its first matrix at the stacked indices `start`,
    through the gufunc: its outputs, status last. With an error (a callable
    error(matrix, index)), the outputs without the status, or the error of
    the block's first failing matrix raised, named in the whole stack."""
    func = getattr(vornalt._vornalt, gufunc)
    with vornalt._call_threads(threads), np.errstate(invalid="ignore"):
        outs = vornalt._vornalt._with_output_memory(func, x)
    if error is None:
        return outs
    status = outs[-1]
    k = vornalt._first_failure(status)
    if k is not None:
        local = np.unravel_index(k, status.shape)
        raise error(x[local], tuple(int(s + i) for s, i in zip(start, local)))
    return outs[:-1]


def _per_block(a, loop, gufunc, threads, outputs, error=None):
    """The lazy outputs (a list of (dtype, core shape)) of the gufunc on a
    (..., M, N) with `loop` stacked axes and its matrix axes one chunk each:
    one task per block (_block), the failures checked in it, so that the
    check adds no task of its own and no block moves to one."""
    name = f"vornalt-{gufunc}-{tokenize(a, gufunc, threads, outputs, error)}"
    starts = [np.cumsum((0,) + c[:-1]) for c in a.chunks[:loop]]
    blocks = list(itertools.product(*(range(len(c)) for c in a.chunks[:loop])))
    tasks = {(name,) + b: (partial(_block, gufunc=gufunc, threads=threads, error=error,
                                   start=tuple(int(s[i]) for s, i in zip(starts, b))), (a.name,) + b + (0, 0))
             for b in blocks}
    whole = da.Array(HighLevelGraph.from_collections(name, tasks, dependencies=[a]), name,
                     chunks=a.chunks[:loop], meta=np.empty((0,) * loop, object))
    arrays = []
    for i, (dtype, core) in enumerate(outputs):
        leaf = f"{name}-{i}"
        tasks = {(leaf,) + b + (0,) * len(core): (operator.getitem, (name,) + b, i) for b in blocks}
        arrays.append(da.Array(HighLevelGraph.from_collections(leaf, tasks, dependencies=[whole]), leaf,
                               chunks=a.chunks[:loop] + tuple((d,) for d in core),
                               meta=np.empty((0,) * (loop + len(core)), dtype)))
    return arrays


def _decompose(a, full_matrices, compute_uv, threads, precision, checked):
    """The gufunc's lazy outputs for a Dask array: U, S, Vh (or S), and the
    status unless `checked`, in which case each block raises its first
    failing matrix's error."""
    vornalt._check_precision(precision)
    a = da.asarray(a)
    stack, m, n = _check(a, "a")
    dtype = vornalt._loop_dtype(a.dtype, "a")
    real = np.finfo(dtype).dtype
    routine = vornalt._precision(precision, dtype)
    a = _input(a, "a", dtype)
    func = vornalt._gufunc_for(m, n, bool(full_matrices), bool(compute_uv), routine)
    k = min(m, n)
    rows, cols = (m, n) if full_matrices else (k, k)
    outputs = [(dtype, (m, rows)), (real, (k,)), (dtype, (cols, n))] if compute_uv else [(real, (k,))]
    error = partial(_svd_error, precision=routine) if checked else None
    return _per_block(a, len(stack), func.__name__, vornalt._threads(threads),
                      outputs if checked else outputs + [(np.int32, ())], error)


def _svd_error(matrix, index, precision):
    return vornalt._svd_error("svd", matrix, index, precision)


def svd(a, full_matrices=True, compute_uv=True, threads=None, precision=None):
    """vornalt.svd on a Dask array (..., M, N): lazy SVDResult(U, S, Vh), or
    S. The stacked axes keep their chunks; M and N become one chunk each."""
    outs = _decompose(a, full_matrices, compute_uv, threads, precision, checked=True)
    return vornalt.SVDResult(*outs) if compute_uv else outs[0]


def svd_ex(a, full_matrices=True, compute_uv=True, threads=None, precision=None):
    """vornalt.svd_ex on a Dask array: lazy SVDExResult(U, S, Vh, status),
    or SVDValuesExResult(S, status)."""
    outs = _decompose(a, full_matrices, compute_uv, threads, precision, checked=False)
    return vornalt.SVDExResult(*outs) if compute_uv else vornalt.SVDValuesExResult(*outs)


# ---- lstsq: each block through vornalt's stacked lstsq; a block's error is
# renamed into the whole stack by the flat positions of its matrices.

def _positions(stack, chunks):
    """The flat index of each matrix in the stack, chunked like the stack."""
    count = int(np.prod(stack, dtype=np.int64))
    return da.arange(count, chunks=max(count, 1)).reshape(stack).rechunk(chunks)


def _relocate(func, err, pos, stack, precision):
    if not isinstance(err, vornalt.LinAlgError) or not hasattr(err, "index"):
        return err
    flat = int(np.asarray(pos)[err.index]) if np.ndim(pos) else int(pos)
    index = tuple(int(i) for i in np.unravel_index(flat, stack)) if stack else ()
    return vornalt._error(func, index, err.status, err.detail, precision)


def _lstsq_block(a, b, pos, *, stack, rcond, threads, computing, precision):
    try:
        a = vornalt._as_input(a, "a", computing)
        b = vornalt._as_input(b, "b", computing)
        x, resid, rank, s, vector = vornalt._lstsq_stacked(a, b, rcond, threads, precision)
    except vornalt.LinAlgError as err:
        raise _relocate("lstsq", err, pos, stack, precision) from None
    if vector:
        x = x[..., 0]
    return x, resid, rank, s


def lstsq(a, b, rcond=None, threads=None, precision=None):
    """vornalt.lstsq on Dask arrays a (..., M, N) and b (..., M) or
    (..., M, K) of the same stack: lazy (x, residuals, rank, s), residuals
    and rank in the stacked form (see the module)."""
    vornalt._check_precision(precision)
    a = da.asarray(a)
    b = da.asarray(b)
    stack, m, n = _check(a, "a")
    if b.dtype.kind not in "biufc":
        raise TypeError(f"b: dtype {b.dtype} is not a real or complex number type")
    dtype = vornalt._lstsq_dtype(a, b)
    real = np.finfo(dtype).dtype
    vector = b.ndim == a.ndim - 1
    if not (vector and b.shape == stack + (m,)) and not (b.ndim == a.ndim and b.shape[:-1] == stack + (m,)):
        raise ValueError(f"vornalt.lstsq: b of shape {b.shape} does not fit a of shape {a.shape}")
    a = a.rechunk({a.ndim - 2: -1, a.ndim - 1: -1})
    core = {b.ndim - 1: -1} if vector else {b.ndim - 2: -1, b.ndim - 1: -1}
    b = b.rechunk(core).rechunk(dict(enumerate(a.chunks[:-2])))
    pos = _positions(stack, a.chunks[:-2])
    if rcond is not None:
        rcond = float(rcond)
    kwargs = dict(stack=stack, rcond=rcond, threads=vornalt._threads(threads), computing=dtype,
                  precision=vornalt._precision(precision, dtype))
    sizes = {"k": min(m, n), "r": 1}
    sig = "(m,n),(m),()->(n),(r),(),(k)" if vector else "(m,n),(m,q),()->(n,q),(q),(),(k)"
    meta = _meta(len(stack), (dtype, 1 if vector else 2), (real, 1), (np.int64, 0), (real, 1))
    return da.apply_gufunc(_lstsq_block, sig, a, b, pos, output_sizes=sizes, meta=meta, **kwargs)


# ---- The Hermitian eigensolver: eigh, eigvalsh, eigh_ex through the
# gufuncs eigh_lo/_up and eigvalsh_lo/_up, one call per block; eigh and
# eigvalsh raise, when computed, the error of a failing matrix named by its
# index in the whole stack.

def _eigh_error(matrix, index, func, uplo, precision):
    from . import _eigh
    return _eigh._eigh_error(func, matrix, index, uplo, precision)


def _eigh_outputs(a, UPLO, vectors, threads, precision, func, checked):
    """The gufunc's lazy outputs for a Dask array (..., n, n): the
    eigenvalues, the eigenvectors with `vectors`, and the status unless
    `checked`, in which case each block raises its first failing matrix's
    error."""
    from . import _eigh
    uplo = _eigh._uplo(UPLO)
    vornalt._check_precision(precision)
    a = da.asarray(a)
    stack, m, n = _check(a, "a")
    if m != n:
        raise np.linalg.LinAlgError("Last 2 dimensions of the array must be square")
    dtype = vornalt._loop_dtype(a.dtype, "a")
    routine = vornalt._precision(precision, dtype)
    a = _input(a, "a", dtype)
    ufunc = _eigh._gufunc_for(vectors, uplo, routine)
    outputs = [(np.finfo(dtype).dtype, (n,))] + ([(dtype, (n, n))] if vectors else [])
    error = partial(_eigh_error, func=func, uplo=uplo, precision=routine) if checked else None
    return _per_block(a, len(stack), ufunc.__name__, vornalt._threads(threads),
                      outputs if checked else outputs + [(np.int32, ())], error)


def eigh(a, UPLO="L", threads=None, precision=None):
    """vornalt.eigh on a Dask array (..., n, n): lazy EighResult(eigenvalues,
    eigenvectors). The stacked axes keep their chunks; the matrix axes
    become one chunk each."""
    return vornalt.EighResult(*_eigh_outputs(a, UPLO, True, threads, precision, "eigh", checked=True))


def eigvalsh(a, UPLO="L", threads=None, precision=None):
    """vornalt.eigvalsh on a Dask array (..., n, n): the lazy eigenvalues."""
    return _eigh_outputs(a, UPLO, False, threads, precision, "eigvalsh", checked=True)[0]


def eigh_ex(a, UPLO="L", threads=None, precision=None):
    """vornalt.eigh_ex on a Dask array: lazy EighExResult(eigenvalues,
    eigenvectors, status)."""
    return vornalt.EighExResult(*_eigh_outputs(a, UPLO, True, threads, precision, "eigh_ex", checked=False))
