"""vornalt.svd against numpy.linalg.svd: shapes, values, factors, dtypes,
stacks, empty inputs, inputs left as they were, threads, and the runtime
report."""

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
    assert s.dtype == np.float64 and u.dtype == a.dtype and vh.dtype == a.dtype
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
        np.testing.assert_array_equal(vornalt.svdvals(a), s)


# Input dtype -> (the dtype it is computed in, U and Vh's dtype, S's dtype),
# as numpy.linalg.svd gives them; the results are those of the input
# converted exactly to the computing dtype, bit for bit (test_precision.py:
# the routine each one runs).
DTYPES = {
    "bool": ("float64", "float64", "float64"),
    "int8": ("float64", "float64", "float64"),
    "uint8": ("float64", "float64", "float64"),
    "int32": ("float64", "float64", "float64"),
    "int64": ("float64", "float64", "float64"),
    "uint64": ("float64", "float64", "float64"),
    "float16": ("float32", "float32", "float32"),
    "float32": ("float32", "float32", "float32"),
    "float64": ("float64", "float64", "float64"),
    ">f8": ("float64", "float64", "float64"),
    "longdouble": ("float64", "float64", "float64"),
    "complex64": ("complex64", "complex64", "float32"),
    "complex128": ("complex128", "complex128", "float64"),
    ">c16": ("complex128", "complex128", "float64"),
    "clongdouble": ("complex128", "complex128", "float64"),
}


@pytest.mark.parametrize("dtype", DTYPES.keys())
def test_dtypes(rng, dtype):
    computed, factors, values = DTYPES[dtype]
    kind = np.dtype(dtype).kind
    a = random_matrices(rng, (4, 5, 3), "integer" if kind in "biu" else "complex")
    if kind == "b":
        a = a > 0
    elif kind == "u":
        a = np.abs(a)
    elif kind == "f":
        a = a.real
    x = a.astype(dtype)
    exact = x.astype(computed)
    got, want = vornalt.svd(x), vornalt.svd(exact)
    assert [g.dtype for g in got] == [np.dtype(factors), np.dtype(values), np.dtype(factors)]
    for g, w in zip(got, want):
        assert g.tobytes() == w.tobytes()


# The gufuncs take numpy's safe casts to their loops (float32, float64,
# complex64, complex128).
GUFUNC_DTYPES = {"bool": "float32", "int8": "float32", "int16": "float32", "float16": "float32",
                 "uint8": "float32", "uint16": "float32", "uint32": "float64", "uint64": "float64",
                 "int32": "float64", "int64": "float64", "float32": "float32", "float64": "float64",
                 "complex64": "complex64", "complex128": "complex128"}


@pytest.mark.parametrize("dtype", GUFUNC_DTYPES.keys())
def test_gufunc_dtypes(dtype):
    a = (np.arange(12).reshape(4, 3) % 5 == 1).astype(dtype)
    u, s, vh, status = vornalt.gufunc.svd_full(a)
    loop = np.dtype(GUFUNC_DTYPES[dtype])
    assert (u.dtype, s.dtype, vh.dtype, status.dtype) == (loop, np.finfo(loop).dtype, loop, np.int32)
    want = vornalt.gufunc.svd_full(a.astype(loop))
    assert all(g.tobytes() == w.tobytes() for g, w in zip((u, s, vh, status), want))
    with pytest.raises(TypeError):
        vornalt.gufunc.svdvals(a.astype(object))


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
    assert isinstance(want, vornalt.SVDResult) and want.U is want[0] and want.Vh is want[2]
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
    # Small stacks, and stacks large enough to be split between threads:
    # threads=, num_threads() and the gufuncs under it give the same bits.
    for shape in [(37, 5, 4), (2500, 5, 5), (2100, 3, 5)]:
        a = random_matrices(rng, shape)
        want = vornalt.svd(a, threads=1)
        for threads in (2, 3, 8, 0, None):
            for g, w in zip(vornalt.svd(a, threads=threads), want):
                assert g.tobytes() == w.tobytes()
            with vornalt.num_threads(threads):
                for g, w in zip(vornalt.svd_ex(a), want):
                    assert g.tobytes() == w.tobytes()
    with pytest.raises(ValueError):
        vornalt.svd(a, threads=-1)


def _capped(k):
    # No count exceeds the CPUs of the process's affinity mask.
    import os
    return min(k, len(os.sched_getaffinity(0)))


def test_thread_count_setting():
    default = vornalt.get_num_threads()
    assert default >= 1
    with vornalt.num_threads(3):
        assert vornalt.get_num_threads() == _capped(3)
        with vornalt.num_threads(2):
            assert vornalt.get_num_threads() == _capped(2)
        assert vornalt.get_num_threads() == _capped(3)
    assert vornalt.get_num_threads() == default
    vornalt.set_num_threads(5)
    assert vornalt.get_num_threads() == _capped(5)
    vornalt.set_num_threads(None)
    assert vornalt.get_num_threads() == default
    with pytest.raises(ValueError):
        vornalt.set_num_threads(-2)


def test_environment_sets_the_default():
    # A fresh process: VORNALT_NUM_THREADS first, then OMP_NUM_THREADS.
    import os
    import subprocess
    import sys

    code = "import vornalt; print(vornalt.get_num_threads())"
    for env, want in [({"VORNALT_NUM_THREADS": "3", "OMP_NUM_THREADS": "2"}, 3),
                      ({"OMP_NUM_THREADS": "2,1"}, 2)]:
        full = {k: v for k, v in os.environ.items() if k not in ("VORNALT_NUM_THREADS", "OMP_NUM_THREADS")}
        full.update(env)
        done = subprocess.run([sys.executable, "-c", code], env=full, capture_output=True, text=True,
                              timeout=60, check=True)
        assert done.stdout.strip() == str(_capped(want))


def test_show_runtime(capsys):
    vornalt.show_runtime()
    out = capsys.readouterr().out
    assert out.startswith(f"vornalt {vornalt.__version__}\n")
    assert f"threads: {vornalt.get_num_threads()}" in out
    assert "SIMD target: " in out and "lane width: " in out


def test_hermitian_is_the_general_decomposition(rng):
    a = random_matrices(rng, (6, 4, 4))
    h = a + np.conj(np.swapaxes(a, -1, -2))
    for g, w in zip(vornalt.svd(h, hermitian=True), vornalt.svd(h)):
        assert g.tobytes() == w.tobytes()
    # Its singular values are the absolute eigenvalues.
    eig = np.sort(np.abs(np.linalg.eigvalsh(h)), axis=-1)[..., ::-1]
    assert np.all(np.abs(vornalt.svdvals(h) - eig) <= TOL * eig[..., :1])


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


def test_outputs_from_kept_blocks_are_never_shared(rng):
    # svd's outputs come from blocks kept between calls: results kept alive
    # keep their values while later calls of the same and other sizes come
    # and go.
    stacks = [random_matrices(rng, (count, 5, 5)) for count in (3000, 1500, 3000, 6000)]
    want = [vornalt.svd(a) for a in stacks]
    kept = []
    for round_ in range(3):
        for i, a in enumerate(stacks):
            got = vornalt.svd(a)
            if (i + round_) % 2:
                kept.append((i, got))
            del got
    for i, got in kept:
        for g, w in zip(got, want[i]):
            assert g.tobytes() == w.tobytes()
