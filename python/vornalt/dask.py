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

import dask.array as da
import numpy as np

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


def _gufunc_block(x, *, gufunc, threads):
    func = getattr(vornalt._vornalt, gufunc)
    with vornalt._call_threads(threads), np.errstate(invalid="ignore"):
        return vornalt._vornalt._with_output_memory(func, x)


def _decompose(a, full_matrices, compute_uv, threads, precision):
    """The gufunc's lazy outputs (..., status) for a Dask array, the
    converted input and the routine's precision."""
    vornalt._check_precision(precision)
    a = da.asarray(a)
    stack, m, n = _check(a, "a")
    dtype = vornalt._loop_dtype(a.dtype, "a")
    real = np.finfo(dtype).dtype
    routine = vornalt._precision(precision, dtype)
    a = _input(a, "a", dtype)
    func = vornalt._gufunc_for(m, n, bool(full_matrices), bool(compute_uv), routine)
    loop = len(stack)
    if compute_uv:
        meta = _meta(loop, (dtype, 2), (real, 1), (dtype, 2), (np.int32, 0))
    else:
        meta = _meta(loop, (real, 1), (np.int32, 0))
    outs = da.apply_gufunc(_gufunc_block, func.signature, a, meta=meta, gufunc=func.__name__,
                           threads=vornalt._threads(threads))
    return a, stack, list(outs), routine


def _raise_failures(status, a, precision, block_info=None):
    """status (..., 1, 1) of the block of a at block_info's place: raises the
    LinAlgError of its first failing matrix, named in the whole stack."""
    st = status[..., 0, 0]
    k = vornalt._first_failure(st)
    if k is not None:
        local = np.unravel_index(k, st.shape)
        start = [lo for lo, _ in block_info[0]["array-location"][:st.ndim]]
        index = tuple(int(s + i) for s, i in zip(start, local))
        raise vornalt._svd_error("svd", a[local], index, precision)
    return status


def _after(x, checked):
    """x, computed only once checked is (so a block's failure raises)."""
    return x


def svd(a, full_matrices=True, compute_uv=True, threads=None, precision=None):
    """vornalt.svd on a Dask array (..., M, N): lazy SVDResult(U, S, Vh), or
    S. The stacked axes keep their chunks; M and N become one chunk each."""
    a, stack, outs, routine = _decompose(a, full_matrices, compute_uv, threads, precision)
    status = outs.pop()
    checked = da.map_blocks(_raise_failures, status[..., None, None], a, routine, dtype=np.int32,
                            chunks=status.chunks + ((1,), (1,)),
                            meta=np.empty((0,) * (len(stack) + 2), np.int32))
    done = []
    for x in outs:
        guard = checked[..., 0] if x.ndim == len(stack) + 1 else checked
        done.append(da.map_blocks(_after, x, guard, dtype=x.dtype, chunks=x.chunks,
                                  meta=x._meta))
    if not compute_uv:
        return done[0]
    return vornalt.SVDResult(*done)


def svd_ex(a, full_matrices=True, compute_uv=True, threads=None, precision=None):
    """vornalt.svd_ex on a Dask array: lazy SVDExResult(U, S, Vh, status),
    or SVDValuesExResult(S, status)."""
    outs = _decompose(a, full_matrices, compute_uv, threads, precision)[2]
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

def _eigh_outputs(a, UPLO, vectors, threads, precision, func):
    """The gufunc's lazy outputs (..., status) for a Dask array (..., n, n),
    the converted input, the triangle and the routine."""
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
    real = np.finfo(dtype).dtype
    cores = ((real, 1), (dtype, 2), (np.int32, 0)) if vectors else ((real, 1), (np.int32, 0))
    outs = da.apply_gufunc(_gufunc_block, ufunc.signature, a, meta=_meta(len(stack), *cores),
                           gufunc=ufunc.__name__, threads=vornalt._threads(threads))
    return a, stack, list(outs), uplo, routine


def _raise_eigh_failures(status, a, uplo, precision, func, block_info=None):
    """status (..., 1, 1) of the block of a at block_info's place: raises the
    LinAlgError of its first failing matrix, named in the whole stack."""
    from . import _eigh
    st = status[..., 0, 0]
    k = vornalt._first_failure(st)
    if k is not None:
        local = np.unravel_index(k, st.shape)
        start = [lo for lo, _ in block_info[0]["array-location"][:st.ndim]]
        index = tuple(int(s + i) for s, i in zip(start, local))
        raise _eigh._eigh_error(func, a[local], index, uplo, precision)
    return status


def _checked_eigh(a, UPLO, vectors, threads, precision, func):
    a, stack, outs, uplo, routine = _eigh_outputs(a, UPLO, vectors, threads, precision, func)
    status = outs.pop()
    checked = da.map_blocks(_raise_eigh_failures, status[..., None, None], a, uplo, routine, func,
                            dtype=np.int32, chunks=status.chunks + ((1,), (1,)),
                            meta=np.empty((0,) * (len(stack) + 2), np.int32))
    return [da.map_blocks(_after, x, checked[..., 0] if x.ndim == len(stack) + 1 else checked,
                          dtype=x.dtype, chunks=x.chunks, meta=x._meta) for x in outs]


def eigh(a, UPLO="L", threads=None, precision=None):
    """vornalt.eigh on a Dask array (..., n, n): lazy EighResult(eigenvalues,
    eigenvectors). The stacked axes keep their chunks; the matrix axes
    become one chunk each."""
    return vornalt.EighResult(*_checked_eigh(a, UPLO, True, threads, precision, "eigh"))


def eigvalsh(a, UPLO="L", threads=None, precision=None):
    """vornalt.eigvalsh on a Dask array (..., n, n): the lazy eigenvalues."""
    return _checked_eigh(a, UPLO, False, threads, precision, "eigvalsh")[0]


def eigh_ex(a, UPLO="L", threads=None, precision=None):
    """vornalt.eigh_ex on a Dask array: lazy EighExResult(eigenvalues,
    eigenvectors, status)."""
    return vornalt.EighExResult(*_eigh_outputs(a, UPLO, True, threads, precision, "eigh_ex")[2])
