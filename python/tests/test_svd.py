"""vornalt.svd against numpy.linalg.svd: shapes, values, factors, dtypes,
stacks, empty inputs, and inputs left as they were."""

import numpy as np
import pytest

import vornalt
from conftest import SHAPES, TOL, random_matrices

STACKS = {"none": (), "one axis": (3,), "two axes": (2, 3)}
KINDS = ["complex", "real", "integer", "graded", "deficient"]


def check_decomposition(a, u, s, vh, full):
    """s against numpy's, A = U S V^H and unitarity, all to TOL * |A|."""
    m, n = a.shape[-2:]
    k = min(m, n)
    s_ref = np.linalg.svd(a, compute_uv=False)
    scale = np.maximum(s_ref[..., :1], np.finfo(float).tiny)
    assert s.dtype == np.float32 and u.dtype == np.complex128 and vh.dtype == np.complex128
    assert u.shape == a.shape[:-2] + ((m, m) if full else (m, k))
    assert vh.shape == a.shape[:-2] + ((n, n) if full else (k, n))
    assert np.all(np.diff(s, axis=-1) <= 0)
    assert np.all(np.abs(s - s_ref) <= TOL * scale)
    rebuilt = (u[..., :, :k] * s[..., None, :]) @ vh[..., :k, :]
    assert np.all(np.abs(rebuilt - a) <= TOL * scale[..., None])
    for q in (u, np.conj(np.swapaxes(vh, -1, -2))):
        gram = np.conj(np.swapaxes(q, -1, -2)) @ q
        assert np.all(np.abs(gram - np.eye(q.shape[-1])) <= TOL)


@pytest.mark.parametrize("stack", STACKS.values(), ids=STACKS.keys())
@pytest.mark.parametrize("m,n", SHAPES, ids=[f"{m}x{n}" for m, n in SHAPES])
def test_against_numpy(rng, m, n, stack):
    for kind in KINDS:
        a = random_matrices(rng, stack + (m, n), kind)
        for full in (True, False):
            u, s, vh = vornalt.svd(a, full_matrices=full)
            check_decomposition(a, u, s, vh, full)
        s_only = vornalt.svd(a, compute_uv=False)
        assert s_only.shape == stack + (min(m, n),)
        np.testing.assert_array_equal(s_only, s)


# Every dtype converts exactly: the results are those of the complex128 copy,
# bit for bit.
DTYPES = ["bool", "int8", "uint8", "int32", "int64", "uint64", "float16", "float32", "float64",
          "longdouble", "complex64", "complex128", "clongdouble", ">f8", ">c16"]


@pytest.mark.parametrize("dtype", DTYPES)
def test_dtypes_convert_exactly(rng, dtype):
    a = random_matrices(rng, (4, 5, 3), "integer" if np.dtype(dtype).kind in "biu" else "complex")
    if np.dtype(dtype).kind == "b":
        a = a > 0
    elif np.dtype(dtype).kind == "u":
        a = np.abs(a)
    elif np.dtype(dtype).kind == "f":
        a = a.real
    x = a.astype(dtype)
    exact = x.astype(np.complex128)
    for got, want in zip(vornalt.svd(x), vornalt.svd(exact)):
        assert got.tobytes() == want.tobytes()


def test_inexact_conversions_are_refused():
    with pytest.raises(ValueError, match="not exactly representable"):
        vornalt.svd(np.full((2, 2), 2**53 + 1, np.int64))
    with pytest.raises(ValueError, match="not exactly representable"):
        vornalt.svd(np.full((2, 2), np.iinfo(np.uint64).max, np.uint64))
    if np.finfo(np.longdouble).eps < np.finfo(np.float64).eps:
        third = np.longdouble(1) / 3
        with pytest.raises(ValueError, match="not exactly representable"):
            vornalt.svd(np.full((2, 2), third))
        with pytest.raises(ValueError, match="not exactly representable"):
            vornalt.svd(np.full((2, 2), 1 + 1j * third, np.clongdouble))
    # Exactly representable large integers pass.
    vornalt.svd(np.full((2, 2), 2**53, np.int64))
    with pytest.raises(TypeError):
        vornalt.svd(np.array([[1, 2], [3, 4]], dtype=object))
    with pytest.raises(TypeError):
        vornalt.svd(np.array([["a", "b"]]))


LAYOUTS = {
    "read-only": lambda a: a,
    "fortran order": lambda a: np.asfortranarray(a),
    "strided": lambda a: np.repeat(a, 2, axis=-1)[..., ::2],
    "reversed": lambda a: a[::-1, ::-1, ::-1].copy()[::-1, ::-1, ::-1],
    "stack axes swapped": lambda a: np.swapaxes(np.swapaxes(a, 0, 1).copy(), 0, 1),
}


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_layouts_give_the_same_bits_and_leave_the_input(rng, layout):
    a = random_matrices(rng, (2, 3, 4, 5))
    want = vornalt.svd(a)
    x = layout(a)
    x.setflags(write=False)
    before = x.copy()
    got = vornalt.svd(x)
    for g, w in zip(got, want):
        assert g.tobytes() == w.tobytes()
    np.testing.assert_array_equal(x, before)
    # A complex128 input that needs no conversion is not written either.
    y = a.copy()
    vornalt.svd(y)
    vornalt.svd(y[:, :, :3, :])
    np.testing.assert_array_equal(y, a)


EMPTY = [(0, 3), (3, 0), (0, 0), (2, 0, 3, 3), (2, 3, 0), (0, 5, 2)]


@pytest.mark.parametrize("shape", EMPTY, ids=[str(s) for s in EMPTY])
def test_empty_like_numpy(shape):
    a = np.zeros(shape)
    for full in (True, False):
        got = vornalt.svd(a, full_matrices=full)
        want = np.linalg.svd(a, full_matrices=full)
        for g, w in zip(got, want):
            assert g.shape == w.shape
            np.testing.assert_array_equal(g, w)
    assert vornalt.svd(a, compute_uv=False).shape == np.linalg.svd(a, compute_uv=False).shape


def test_threads_do_not_change_the_bits(rng):
    # Small stacks, and stacks large enough that the batch and the packing
    # are split between threads.
    for shape in [(37, 5, 4), (2500, 5, 5), (2100, 3, 5)]:
        a = random_matrices(rng, shape)
        want = vornalt.svd(a, threads=1)
        for threads in (2, 3, 8, 0):
            for g, w in zip(vornalt.svd(a, threads=threads), want):
                assert g.tobytes() == w.tobytes()
    with pytest.raises(ValueError):
        vornalt.svd(a, threads=-1)


def test_gil_released_during_the_work(rng):
    # While one thread is inside vornalt.svd, another runs Python code: over
    # the call's span the other thread's longest pause stays far below the
    # span (with the GIL held it would be the whole call).
    import threading
    import time

    a = np.repeat(random_matrices(rng, (16, 5, 5)), 12500, axis=0)  # 200,000 matrices
    started = threading.Event()
    span = []

    def work():
        started.set()
        span.append(time.perf_counter())
        vornalt.svd(a, compute_uv=False, threads=1)
        span.append(time.perf_counter())

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    ticks = []
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    t0, t1 = span
    points = np.array([t0] + [t for t in ticks if t0 < t < t1] + [t1])
    assert t1 - t0 > 0.05
    assert np.diff(points).max() < 0.5 * (t1 - t0)
