"""vornalt on Dask arrays, computed by a two-process distributed.LocalCluster
on the loopback interface: the same bits as the in-process call, and errors
that name the failing matrix in the whole stack."""

import os

import numpy as np
import pytest

dask_array = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")

import vornalt  # noqa: E402
import vornalt.dask  # noqa: E402
from conftest import random_matrices  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(host="127.0.0.1", n_workers=2, threads_per_worker=1,
                                       processes=True, dashboard_address=":0")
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


SVD_CASES = {"5x5 full": ((5, 5), True), "5x3 reduced": ((5, 3), False), "2x4 full": ((2, 4), True)}


@pytest.mark.parametrize("case", SVD_CASES.values(), ids=SVD_CASES.keys())
def test_svd_bits(client, rng, case):
    shape, full = case
    a = random_matrices(rng, (7, 6) + shape)
    want = vornalt.svd(a, full_matrices=full)
    lazy = vornalt.svd(dask_array.from_array(a, chunks=(3, 4, 2, 2)), full_matrices=full)
    got = client.compute(lazy, sync=True, timeout=60)
    for g, w in zip(got, want):
        same_bits(g, w)
    s = client.compute(vornalt.dask.svd(dask_array.from_array(a, chunks=(2, 3, -1, -1)),
                                        compute_uv=False, threads=2), sync=True, timeout=60)
    same_bits(s, want[1])


def test_lstsq_bits(client, rng):
    for k in (None, 4):
        a = random_matrices(rng, (9, 5, 3))
        b = random_matrices(rng, (9, 5) if k is None else (9, 5, k))
        want = vornalt.lstsq(a, b)
        lazy = vornalt.lstsq(dask_array.from_array(a, chunks=(4, 5, 3)), dask_array.from_array(b, chunks=2))
        got = client.compute(lazy, sync=True, timeout=60)
        for g, w in zip(got, want):
            same_bits(np.asarray(g), np.asarray(w))


def test_error_names_the_matrix_in_the_whole_stack(client, rng):
    a = random_matrices(rng, (4, 6, 3, 3))
    a[3, 4, 1, 2] = np.nan
    lazy = vornalt.svd(dask_array.from_array(a, chunks=(2, 2, 3, 3)))
    with pytest.raises(vornalt.LinAlgError) as info:
        client.compute(lazy, sync=True, timeout=60)
    assert info.value.index == (3, 4) and info.value.status == "NotFinite"
    assert "(3, 4)" in str(info.value)
