"""vornalt.svd and vornalt.lstsq on Dask arrays chunked along the stacked axes.

Each block of matrices is one call of vornalt.svd or vornalt.lstsq, made
through ``dask.array.apply_gufunc``; the matrix axes (M, N, K) are
rechunked to one chunk. vornalt.svd and vornalt.lstsq call these functions
themselves when given a Dask array.

    import dask.array as da
    import vornalt
    a = da.from_array(stack, chunks=(1024, 5, 5))      # (..., M, N)
    u, s, vh = vornalt.dask.svd(a)                     # lazy Dask arrays
    u, s, vh = dask.compute(u, s, vh)

On a cluster: start a ``distributed.Client`` with the scheduler's address,
``Client("tcp://scheduler:8786")``, and compute as above; every worker needs
the package vornalt installed in its Python environment (the blocks call it
there).

The results are bit for bit those of the in-process call on the whole array.
threads is the CSVDXBatch thread count of each block's call (default 1: Dask
runs the blocks in parallel). An error raised by a block names the failing
matrix by its index in the whole stack; when several blocks fail, the one
that Dask finished first is reported.

lstsq here gives the stacked form of the results for any number of stacked
axes: residuals (..., K) (or (..., 1) for a 1-D b) with NaN where numpy gives
none, rank (...) int64.
"""

import dask.array as da
import numpy as np

import vornalt


def _positions(stack, chunks):
    """The flat index of each matrix in the stack, chunked like the stack."""
    count = int(np.prod(stack, dtype=np.int64))
    return da.arange(count, chunks=max(count, 1)).reshape(stack).rechunk(chunks)


def _relocate(func, err, pos, stack):
    """err, raised by a block whose flat stack positions are pos, as the error
    of the whole stack."""
    if not isinstance(err, vornalt.LinAlgError) or not hasattr(err, "index"):
        return err
    flat = int(np.asarray(pos)[err.index]) if np.ndim(pos) else int(pos)
    index = tuple(int(i) for i in np.unravel_index(flat, stack)) if stack else ()
    return vornalt._error(func, index, err.status, err.detail)


def _meta(loop, *outputs):
    """Empty arrays of the outputs' dtypes and dimensions (loop axes plus
    core axes), so that Dask need not cast the input's meta to them."""
    return tuple(np.empty((0,) * (loop + core), dtype) for dtype, core in outputs)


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


def _svd_block(a, pos, *, stack, full_matrices, compute_uv, threads):
    try:
        return vornalt.svd(a, full_matrices=full_matrices, compute_uv=compute_uv, threads=threads)
    except vornalt.LinAlgError as err:
        raise _relocate("svd", err, pos, stack) from None


def svd(a, full_matrices=True, compute_uv=True, threads=1):
    """vornalt.svd on a Dask array (..., M, N): lazy (u, s, vh), or s.

    The stacked axes keep their chunks; M and N become one chunk each.
    """
    a = da.asarray(a)
    stack, m, n = _check(a, "a")
    a = a.rechunk({a.ndim - 2: -1, a.ndim - 1: -1})
    pos = _positions(stack, a.chunks[:-2])
    kwargs = dict(stack=stack, full_matrices=bool(full_matrices), compute_uv=bool(compute_uv),
                  threads=vornalt._threads(threads))
    sizes = {"k": min(m, n)}
    loop = len(stack)
    if not compute_uv:
        return da.apply_gufunc(_svd_block, "(m,n),()->(k)", a, pos, output_sizes=sizes,
                               meta=_meta(loop, (np.float32, 1))[0], **kwargs)
    sig = "(m,n),()->(m,m),(k),(n,n)" if full_matrices else "(m,n),()->(m,k),(k),(k,n)"
    return da.apply_gufunc(_svd_block, sig, a, pos,
                           output_sizes=sizes,
                           meta=_meta(loop, (np.complex128, 2), (np.float32, 1), (np.complex128, 2)),
                           **kwargs)


def _lstsq_block(a, b, pos, *, stack, rcond, threads):
    try:
        a = vornalt._to_complex128(a, "a")
        b = vornalt._to_complex128(b, "b")
        x, resid, rank, s, vector = vornalt._lstsq_stacked(a, b, rcond, threads)
    except vornalt.LinAlgError as err:
        raise _relocate("lstsq", err, pos, stack) from None
    if vector:
        x = x[..., 0]
    return x, resid, rank, s


def lstsq(a, b, rcond=None, threads=1):
    """vornalt.lstsq on Dask arrays a (..., M, N) and b (..., M) or
    (..., M, K) of the same stack: lazy (x, residuals, rank, s), residuals
    and rank in the stacked form (see the module)."""
    a = da.asarray(a)
    b = da.asarray(b)
    stack, m, n = _check(a, "a")
    if b.dtype.kind not in "biufc":
        raise TypeError(f"b: dtype {b.dtype} is not a real or complex number type")
    vector = b.ndim == a.ndim - 1
    if not (vector and b.shape == stack + (m,)) and not (b.ndim == a.ndim and b.shape[:-1] == stack + (m,)):
        raise ValueError(f"vornalt.lstsq: b of shape {b.shape} does not fit a of shape {a.shape}")
    a = a.rechunk({a.ndim - 2: -1, a.ndim - 1: -1})
    core = {b.ndim - 1: -1} if vector else {b.ndim - 2: -1, b.ndim - 1: -1}
    b = b.rechunk(core).rechunk(dict(enumerate(a.chunks[:-2])))
    pos = _positions(stack, a.chunks[:-2])
    if rcond is not None:
        rcond = float(rcond)
    kwargs = dict(stack=stack, rcond=rcond, threads=vornalt._threads(threads))
    sizes = {"k": min(m, n), "r": 1}
    sig = "(m,n),(m),()->(n),(r),(),(k)" if vector else "(m,n),(m,q),()->(n,q),(q),(),(k)"
    meta = _meta(len(stack), (np.complex128, 1 if vector else 2), (np.float64, 1), (np.int64, 0),
                 (np.float32, 1))
    return da.apply_gufunc(_lstsq_block, sig, a, b, pos,
                           output_sizes=sizes, meta=meta, **kwargs)
