"""vornalt on Dask arrays and xarray, computed by a two-process
distributed.LocalCluster on the loopback interface: the same bits as the
in-process call over several chunkings, per-matrix statuses, errors that
name the failing matrix in the whole stack, and one library thread per task
in the workers."""

import os

import numpy as np
import pytest

dask = pytest.importorskip("dask")
dask_array = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")

import vornalt  # noqa: E402
import vornalt.dask  # noqa: E402
from conftest import random_matrices  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(host="127.0.0.1", n_workers=2, threads_per_worker=1,
                                       processes=True, dashboard_address=None)
    try:
        with distributed.Client(cluster, timeout="60s") as c:
            c.wait_for_workers(2, timeout=60)
            yield c
    finally:
        cluster.close(timeout=30)


def same_bits(got, want):
    assert got.dtype == want.dtype and got.shape == want.shape
    assert got.tobytes() == want.tobytes()


def test_runs_in_worker_processes(client):
    pids = client.run(os.getpid)
    assert len(set(pids.values())) == 2 and os.getpid() not in pids.values()
    # distributed sets OMP_NUM_THREADS=1 in its workers: the library's
    # default there is one thread per task.
    assert set(client.run(vornalt.get_num_threads).values()) == {1}


CHUNKINGS = [(3, 4, -1, -1), (7, 1, -1, -1), (2, 5, -1, -1)]


@pytest.mark.parametrize("dtype", [np.complex128, np.complex64])
def test_gufuncs_on_dask_arrays(client, rng, dtype):
    a = random_matrices(rng, (7, 6, 4, 3)).astype(dtype)
    a[5, 2, 1, 1] = np.nan
    # The plain gufuncs and the fixed-precision ones (pickled to the workers
    # by name, as numpy pickles ufuncs).
    funcs = [getattr(space, name) for space in (vornalt.gufunc, vornalt.gufunc.single, vornalt.gufunc.double)
             for name in ("svd_full", "svd_reduced", "svdvals")]
    for func in funcs:
        with np.errstate(invalid="ignore"):
            want = func(a)
        for chunks in CHUNKINGS:
            lazy = func(dask_array.from_array(a, chunks=chunks))
            assert all(isinstance(x, dask_array.Array) for x in lazy)
            got = client.compute(list(lazy), sync=True, timeout=60)
            for g, w in zip(got, want):
                same_bits(g, w)
    u, s, vh, status = vornalt.svd_ex(dask_array.from_array(a, chunks=CHUNKINGS[0]))
    assert isinstance(status, dask_array.Array)
    got = client.compute([u, s, vh, status], sync=True, timeout=60)
    for g, w in zip(got, vornalt.svd_ex(a)):
        same_bits(g, w)


SVD_CASES = {"5x5 full": ((5, 5), True, None), "5x3 reduced single": ((5, 3), False, "single"),
             "2x4 full": ((2, 4), True, None), "2x4 reduced single": ((2, 4), False, "single")}


@pytest.mark.parametrize("case", SVD_CASES.values(), ids=SVD_CASES.keys())
def test_svd_bits(client, rng, case):
    shape, full, precision = case
    a = random_matrices(rng, (7, 6) + shape)
    want = vornalt.svd(a, full_matrices=full, precision=precision)
    lazy = vornalt.svd(dask_array.from_array(a, chunks=(3, 4, 2, 2)), full_matrices=full, precision=precision)
    got = client.compute(lazy, sync=True, timeout=60)
    assert isinstance(lazy, vornalt.SVDResult)
    for g, w in zip(got, want):
        same_bits(g, w)
    s = client.compute(vornalt.dask.svd(dask_array.from_array(a, chunks=(2, 3, -1, -1)),
                                        compute_uv=False, threads=2, precision=precision), sync=True, timeout=60)
    same_bits(s, want[1])
    got = client.compute(list(vornalt.svd_ex(dask_array.from_array(a, chunks=(3, 4, 2, 2)), full_matrices=full,
                                             precision=precision)), sync=True, timeout=60)
    for g, w in zip(got, vornalt.svd_ex(a, full_matrices=full, precision=precision)):
        same_bits(g, w)


@pytest.mark.parametrize("precision", [None, "single", "double"])
def test_lstsq_bits(client, rng, precision):
    for k in (None, 4):
        a = random_matrices(rng, (9, 5, 3)).astype(np.complex64)
        b = random_matrices(rng, (9, 5) if k is None else (9, 5, k))
        want = vornalt.lstsq(a, b, precision=precision)
        lazy = vornalt.lstsq(dask_array.from_array(a, chunks=(4, 5, 3)), dask_array.from_array(b, chunks=2),
                             precision=precision)
        got = client.compute(lazy, sync=True, timeout=60)
        for g, w in zip(got, want):
            same_bits(np.asarray(g), np.asarray(w))


def test_each_block_decomposed_once(rng, monkeypatch):
    # Every output of a block comes from the one call on it, with svd's and
    # eigh's check of its statuses in that call too: a block is never
    # decomposed again for another output or for the check.
    calls = []

    def counted(x, **kwargs):
        calls.append(x.shape)
        return block(x, **kwargs)

    block = vornalt.dask._block
    monkeypatch.setattr(vornalt.dask, "_block", counted)
    a = random_matrices(rng, (4, 6, 3, 3))
    lazy = dask_array.from_array(a, chunks=(2, 3, 3, 3))
    herm = dask_array.from_array(a @ np.conj(np.swapaxes(a, -1, -2)), chunks=(2, 3, 3, 3))
    for outs in (vornalt.svd(lazy), vornalt.svd_ex(lazy), vornalt.eigh(herm), vornalt.eigh_ex(herm)):
        calls.clear()
        with dask.config.set(scheduler="synchronous"):
            dask.compute(*outs)
        assert sorted(calls) == [(2, 3, 3, 3)] * 4


def test_precision_is_checked_before_computing():
    a = dask_array.zeros((4, 3, 3), chunks=2)
    for call in (lambda: vornalt.svd(a, precision="half"), lambda: vornalt.svd_ex(a, precision=1),
                 lambda: vornalt.lstsq(a, a[..., 0], precision="Double")):
        with pytest.raises(ValueError, match="precision must be"):
            call()


def test_error_names_the_matrix_in_the_whole_stack(client, rng):
    a = random_matrices(rng, (4, 6, 3, 3))
    a[3, 4, 1, 2] = np.nan
    lazy = vornalt.svd(dask_array.from_array(a, chunks=(2, 2, 3, 3)))
    with pytest.raises(vornalt.LinAlgError) as info:
        client.compute(lazy, sync=True, timeout=60)
    assert info.value.index == (3, 4) and info.value.status == "NotFinite"
    assert "(3, 4)" in str(info.value)
    # Overflow in the routine asked for: parts of 1e38 overflow CSVDX only.
    a[3, 4, 1, 2] = 0
    a[1, 5] = 1e38 + 1e38j  # s[0] = 3 sqrt(2) 1e38
    for precision, fails in [("single", True), (None, False)]:
        lazy = vornalt.svd(dask_array.from_array(a, chunks=(2, 2, 3, 3)), precision=precision)
        if fails:
            with pytest.raises(vornalt.LinAlgError) as info:
                client.compute(lazy, sync=True, timeout=60)
            assert info.value.index == (1, 5) and info.value.status == "Overflow"
            assert "3.4e38" in str(info.value)
        else:
            client.compute(lazy, sync=True, timeout=60)


def coherency(rng, ny, nx, looks=4):
    """Per-pixel 3x3 polarimetric coherency matrices T = <k k^H> over a few
    looks (Hermitian, positive semi-definite), complex64, with one masked
    (NaN) pixel at (2, 3)."""
    k = (rng.standard_normal((ny, nx, looks, 3)) + 1j * rng.standard_normal((ny, nx, looks, 3))) / np.sqrt(2)
    t = np.einsum("yxli,yxlj->yxij", k, np.conj(k)) / looks
    t = t.astype(np.complex64)
    t[2, 3] = np.nan
    return t


def eigenvalues(ds):
    """The coherency matrices' eigenvalues (largest first) and the status of
    each pixel, as data variables."""
    xr = pytest.importorskip("xarray")
    lam, status = xr.apply_ufunc(vornalt.gufunc.svdvals, ds.T, input_core_dims=[["i", "j"]],
                                 output_core_dims=[["k"], []], dask="parallelized",
                                 output_dtypes=[np.float32, np.int32],
                                 dask_gufunc_kwargs={"output_sizes": {"k": 3}})
    return ds.assign(eigenvalues=lam, status=status)


def test_polarimetric_eigenvalues_with_xarray(client, rng):
    xr = pytest.importorskip("xarray")
    t = coherency(rng, 12, 15)
    ds = xr.Dataset({"T": (("y", "x", "i", "j"), t)}, coords={"y": np.arange(12), "x": np.arange(15)})
    with np.errstate(invalid="ignore"):
        here = eigenvalues(ds)  # numpy arrays, in process
    lam = here.eigenvalues.values
    assert here.eigenvalues.dims == ("y", "x", "k") and lam.dtype == np.float32
    status = here.status.values
    assert status[2, 3] == vornalt.Status.NotFinite and np.count_nonzero(status) == 1
    assert np.all(np.isnan(lam[2, 3]))
    # The Hermitian T's singular values are its eigenvalues (non-negative):
    # numpy's eigh in double on the same values, to the routine's bound
    # TOL * s[0] (its single-precision scalars; eigh's own error is ~1e-16).
    from conftest import TOL
    good = np.ones(status.shape, bool)
    good[2, 3] = False
    ref = np.linalg.eigh(t[good].astype(np.complex128))[0][:, ::-1]
    assert np.all(np.abs(lam[good] - ref) <= TOL * ref[:, :1])
    # On the cluster, over three chunkings: the same bits.
    for chunks in ({"y": 4, "x": 5}, {"y": 12, "x": 1}, {"y": 5, "x": 7}):
        got = eigenvalues(ds.chunk(chunks))
        assert got.eigenvalues.chunks is not None
        got = client.compute(got, sync=True, timeout=60)
        same_bits(got.eigenvalues.values, lam)
        same_bits(got.status.values, status)
