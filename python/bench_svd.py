"""The Python face's speed and memory beside numpy.linalg.svd, in one process
on one thread each (OPENBLAS_NUM_THREADS=1, vornalt threads=1): medians of
interleaved repetitions (every contender once per round).

    PYTHONPATH=build/python env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \\
        taskset -c 3 /usr/bin/python3 python/bench_svd.py [--repeat 15] [--quick] [--no-dask] \\
        [--section NAME ...] [--csv FILE]

(VORNALT_SIMD=AVX2 before the interpreter caps the lanes' instruction set.)

Sections:
  ratio     vornalt.svd and vornalt.svdvals over numpy.linalg.svd (full
            matrices, and compute_uv=False) on (4096, 5, 5) complex128
            (ZSVDX, the routine complex128 runs; and CSVDX through
            precision="single" beside it) and (10**6, 3, 3) complex64
            (CSVDX) (new outputs each call, as both give them).
  face      gufunc.svd_full on a contiguous (4096, 5, 5) complex128 stack
            beside ZSVDXBatch on the same matrices, and gufunc.single's
            beside CSVDXBatch (timed in C++, the blocks copied outside the
            timing): with out= arrays kept from call to call, and with new
            outputs.
  memory    the peak resident memory beyond input and outputs of
            vornalt.svd on a (2**20, 5, 5) complex64 stack, in a fresh
            process (VmHWM), and numpy's allocations (tracemalloc).
  dask      vornalt.svd on a persisted (10**7, 3, 3) complex64 Dask array in
            chunks of 10**6 (--quick: 10**6 in chunks of 10**5) on a
            distributed.LocalCluster of 4 worker processes with 1 thread
            each, outputs persisted on the cluster, beside one in-process
            thread; and the machine's own scaling: 4 independent processes
            each running the in-process call on a stack of its own.
  shapes    (not in the default run) per shape m by n (n <= m <= 5), 4096
            complex128 matrices: vornalt.svd / svdvals with
            precision="single" (CSVDX, as the C++ shape table runs it),
            numpy.linalg.svd (full matrices / compute_uv=False) and
            torch.linalg.svd / svdvals where PyTorch is installed; ns per
            matrix, for bench/plot.py.

--csv FILE writes every figure of the sections run to FILE as well, one row
each: section,target,contender,call,shape,dtype,count,ns_per_matrix.

OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, where the machine sets them, slow a
current OpenBLAS: unset both for this command alone. The script prints the
BLAS and LAPACK libraries numpy runs on and the lanes' instruction set.
"""

import argparse
import os
import subprocess
import sys
import time

os.environ["OPENBLAS_NUM_THREADS"] = "1"  # before numpy loads OpenBLAS

import numpy as np  # noqa: E402

# The script's folder holds the package's sources without the built module:
# import the one on PYTHONPATH or installed instead.
_here = os.path.dirname(os.path.realpath(__file__))
sys.path = [p for p in sys.path if os.path.realpath(p or ".") != _here]
import vornalt  # noqa: E402
from vornalt import _vornalt  # noqa: E402


def interleaved(calls, repeat):
    """Median seconds of each call, the calls run in turn `repeat` times
    (after one warm-up round)."""
    for call in calls.values():
        call()
    times = {name: [] for name in calls}
    for _ in range(repeat):
        for name, call in calls.items():
            t0 = time.perf_counter()
            call()
            times[name].append(time.perf_counter() - t0)
    return {name: float(np.median(t)) for name, t in times.items()}


def linalg_libraries():
    """The BLAS/LAPACK shared objects mapped into this process."""
    try:
        from threadpoolctl import threadpool_info
        found = [f"{i['internal_api']} {i.get('version') or ''} {i['filepath']}".strip() for i in threadpool_info()]
        if found:
            return found
    except ImportError:
        pass
    libs = set()
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            name = os.path.basename(path)
            if any(k in name for k in ("blas", "lapack", "mkl", "blis")):
                libs.add(os.path.realpath(path))
    return sorted(libs)


def stack(rng, count, m, dtype):
    a = rng.standard_normal((count, m, m)) + 1j * rng.standard_normal((count, m, m))
    return a.astype(dtype)


class Rows:
    """The CSV rows of the run (written at the end, where --csv asks)."""

    def __init__(self):
        self.rows = []

    def add(self, section, contender, call, shape, dtype, count, seconds):
        self.rows.append((section, _vornalt.simd_target(), contender, call, shape, np.dtype(dtype).name, count,
                          f"{seconds / count * 1e9:.6g}"))

    def write(self, path):
        import csv
        with open(path, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["section", "target", "contender", "call", "shape", "dtype", "count", "ns_per_matrix"])
            w.writerows(self.rows)


ROWS = Rows()


def shapes_section(rng, repeat, quick):
    count = 1024 if quick else 4096
    print(f"\nshapes: ({count}, m, n) complex128, one thread, ns per matrix")
    try:
        import torch
        torch.set_num_threads(1)
    except ImportError:
        torch = None
        print("(PyTorch is not installed: left out)")
    print(f"{'shape':6s} {'call':8s} {'vornalt':>10s} {'numpy':>10s} {'torch':>10s}")
    for m in range(1, 6):
        for n in range(1, m + 1):
            a = (rng.standard_normal((count, m, n)) + 1j * rng.standard_normal((count, m, n))).astype(np.complex128)
            calls = {
                ("vornalt", "svd"): lambda: vornalt.svd(a, threads=1, precision="single"),
                ("numpy", "svd"): lambda: np.linalg.svd(a),
                ("vornalt", "svdvals"): lambda: vornalt.svdvals(a, threads=1, precision="single"),
                ("numpy", "svdvals"): lambda: np.linalg.svd(a, compute_uv=False),
            }
            if torch is not None:
                ta = torch.from_numpy(a)
                calls[("torch", "svd")] = lambda: torch.linalg.svd(ta)
                calls[("torch", "svdvals")] = lambda: torch.linalg.svdvals(ta)
            t = interleaved(calls, repeat)
            for call in ("svd", "svdvals"):
                cells = []
                for contender in ("vornalt", "numpy", "torch"):
                    if (contender, call) in t:
                        ROWS.add("shapes", contender, call, f"{m}x{n}", np.complex128, count, t[(contender, call)])
                        cells.append(f"{t[(contender, call)] / count * 1e9:10.1f}")
                    else:
                        cells.append(f"{'-':>10s}")
                print(f"{m}x{n:<4d} {call:8s} {' '.join(cells)}")


def ratio_section(rng, repeat, quick):
    print("\nratio: one thread each, new outputs per call")
    print(f"{'stack':24s} {'routine':8s} {'call':26s} {'numpy ms':>10s} {'vornalt ms':>11s} {'ratio':>7s}")
    # (stack, dtype, precision=, the routine it runs)
    cases = [((4096, 5), np.complex128, None, "ZSVDX"), ((4096, 5), np.complex128, "single", "CSVDX"),
             ((10**5 if quick else 10**6, 3), np.complex64, None, "CSVDX")]
    for (count, m), dtype, precision, routine in cases:
        a = stack(rng, count, m, dtype)
        s_ref = np.linalg.svd(a, compute_uv=False)
        eps = np.finfo(np.float64 if routine == "ZSVDX" else np.float32).eps
        assert np.max(np.abs(vornalt.svdvals(a, precision=precision) - s_ref)) <= 20 * eps * np.max(s_ref)
        t = interleaved({
            "numpy svd": lambda: np.linalg.svd(a),
            "vornalt svd": lambda: vornalt.svd(a, threads=1, precision=precision),
            "numpy values": lambda: np.linalg.svd(a, compute_uv=False),
            "vornalt values": lambda: vornalt.svdvals(a, threads=1, precision=precision),
        }, repeat)
        label = f"({count}, {m}, {m}) {np.dtype(dtype).name}"
        for name in t:
            ROWS.add("ratio", name.split()[0] + (f" {routine}" if name.startswith("vornalt") else ""),
                     name.split()[1], f"{m}x{m}", dtype, count, t[name])
        for what, num, vor in [("svd, full u and vh", "numpy svd", "vornalt svd"),
                               ("svdvals / compute_uv=False", "numpy values", "vornalt values")]:
            print(f"{label:24s} {routine:8s} {what:26s} {t[num] * 1e3:10.2f} {t[vor] * 1e3:11.2f} "
                  f"{t[vor] / t[num]:7.3f}")


def face_section(rng, repeat):
    print("\nface: the gufuncs beside the batch entry of their routine, (4096, 5, 5) complex128, one thread")
    a = stack(rng, 4096, 5, np.complex128)
    for func, precision, batch_name in [(vornalt.gufunc.svd_full, "double", "ZSVDXBatch"),
                                        (vornalt.gufunc.single.svd_full, "single", "CSVDXBatch")]:
        outs = func(a)
        batch = []

        def run_batch():
            batch.append(min(_vornalt._time_batch(a, 5, 5, 5, 5, 1, precision)))

        with vornalt.num_threads(1):
            t = interleaved({
                "kept": lambda: func(a, out=outs),
                "new": lambda: func(a),
                "batch": run_batch,
            }, repeat)
        t_batch = float(np.median(batch[1:]))  # the warm-up round's aside
        name = "gufunc." + ("" if precision == "double" else "single.") + "svd_full"
        print(f"{batch_name + ' (C++ timing)':40s} {t_batch * 1e3:8.3f} ms")
        print(f"{name + ', out= kept':40s} {t['kept'] * 1e3:8.3f} ms   {t['kept'] / t_batch:5.3f} x batch")
        print(f"{name + ', new outputs':40s} {t['new'] * 1e3:8.3f} ms   {t['new'] / t_batch:5.3f} x batch")


MEMORY_CHILD = r"""
import tracemalloc
import numpy as np
import vornalt
count, chunk = 2 ** 20, 4096
rng = np.random.default_rng(1)
a = np.empty((count, 5, 5), np.complex64)
for k in range(0, count, chunk):  # no large temporaries before the call
    a[k:k + chunk] = rng.standard_normal((chunk, 5, 5)) + 1j * rng.standard_normal((chunk, 5, 5))
vornalt.svd(a[:64], threads=1)  # everything loaded and touched once
def kib():
    # The peak resident set of this process image (VmHWM; ru_maxrss would
    # carry the parent's peak across fork and exec).
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
before = kib()
tracemalloc.start()
u, s, vh = vornalt.svd(a, threads=1)
traced = tracemalloc.get_traced_memory()[1]
tracemalloc.stop()
after = kib()
outputs = u.nbytes + s.nbytes + vh.nbytes
print(before * 1024, after * 1024, outputs, traced)
"""


def memory_section():
    print("\nmemory: vornalt.svd on (2**20, 5, 5) complex64, fresh process, one thread")
    done = subprocess.run([sys.executable, "-c", MEMORY_CHILD], capture_output=True, text=True, check=True,
                          env=dict(os.environ), timeout=600)
    before, after, outputs, traced = (float(x) / 2**20 for x in done.stdout.split())
    print(f"input {2**20 * 25 * 8 / 2**20:.0f} MiB, outputs {outputs:.1f} MiB; peak resident memory "
          f"{before:.1f} MiB before the call, {after:.1f} MiB after")
    print(f"peak resident memory grew by {after - before:.1f} MiB: {after - before - outputs:.1f} MiB beyond the "
          f"outputs; numpy's allocations (tracemalloc) peaked {traced - outputs:.1f} MiB beyond them")


BLOCK_CHILD = r"""
import sys, time
import numpy as np
import vornalt
count, repeat = int(sys.argv[1]), int(sys.argv[2])
rng = np.random.default_rng(5)
a = (rng.standard_normal((count, 3, 3)) + 1j * rng.standard_normal((count, 3, 3))).astype(np.complex64)
vornalt.svd(a[:4096], threads=1)
sys.stdout.write("ready\n"); sys.stdout.flush()
sys.stdin.readline()
times = []
for _ in range(repeat):
    t0 = time.perf_counter()
    vornalt.svd(a, threads=1)
    times.append(time.perf_counter() - t0)
print(float(np.median(times)))
"""


def processes_block_time(k, count, repeat):
    """Median seconds of vornalt.svd on a (count, 3, 3) complex64 stack, one
    thread, in each of k independent processes started together: the
    slowest process's."""
    children = [subprocess.Popen([sys.executable, "-c", BLOCK_CHILD, str(count), str(repeat)], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True, env=dict(os.environ)) for _ in range(k)]
    for c in children:
        assert c.stdout.readline().strip() == "ready"
    for c in children:
        c.stdin.write("go\n")
        c.stdin.flush()
    return max(float(c.communicate(timeout=600)[0]) for c in children)


def _block_in_worker(count, repeat):
    """In a Dask worker (or in this process): the median seconds of
    vornalt.svd on a (count, 3, 3) stack of its own, and what the process's
    thread policy is."""
    import time as _time
    rng = np.random.default_rng(5)
    a = (rng.standard_normal((count, 3, 3)) + 1j * rng.standard_normal((count, 3, 3))).astype(np.complex64)
    vornalt.svd(a[:4096])
    times = []
    for _ in range(repeat):
        t0 = _time.perf_counter()
        vornalt.svd(a)  # threads=None: the library's default, as vornalt.dask calls it
        times.append(_time.perf_counter() - t0)
    return float(np.median(times)), os.environ.get("OMP_NUM_THREADS"), vornalt.get_num_threads()


def dask_section(rng, repeat, quick):
    import warnings

    import dask.array as da
    import distributed

    count, chunk = (10**6, 10**5) if quick else (10**7, 10**6)
    blocks, workers = count // chunk, 4
    print(f"\ndask: ({count}, 3, 3) complex64 in chunks of {chunk}, persisted, outputs persisted; "
          f"LocalCluster {workers} processes x 1 thread")
    warnings.simplefilter("ignore", np.ComplexWarning)  # Dask's meta of the real outputs
    a = stack(rng, count, 3, np.complex64)
    # The machine's own scaling on this work: one block alone, then in each
    # of `workers` independent processes at once.
    alone = processes_block_time(1, chunk, repeat)
    together = processes_block_time(workers, chunk, repeat)
    machine = workers * alone / together
    # Equal tasks on the workers: the busiest takes ceil(blocks / workers).
    rounds = -(-blocks // workers)
    bound = blocks / rounds * alone / together
    cluster = distributed.LocalCluster(host="127.0.0.1", n_workers=workers, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    with distributed.Client(cluster) as client:
        # A block in one worker while the others idle, then in all at once.
        first = sorted(client.scheduler_info()["workers"])[0]
        # The same block's call in one worker and in this process on one
        # thread, in turns: the ratio of each pair.
        pairs = []
        with vornalt.num_threads(1):
            for _ in range(repeat):
                here = _block_in_worker(chunk, 3)[0]
                pairs.append(client.run(_block_in_worker, chunk, 3, workers=[first])[first][0] / here)
        in_worker = float(np.median(pairs))
        policy = client.run(_block_in_worker, chunk, repeat)
        in_workers = max(t for t, _, _ in policy.values())
        x = client.persist(da.from_array(a, chunks=(chunk, 3, 3)))
        distributed.wait(x)

        def run(func):
            out = client.persist(list(func(x)))
            distributed.wait(out)
            del out

        # The in-process call in the same rounds as the cluster's, so that
        # the machine's drift reaches both alike.
        t = interleaved({"one": lambda: vornalt.svd(a, threads=1), "svd": lambda: run(vornalt.svd),
                         "svd_ex": lambda: run(vornalt.svd_ex), "gufunc": lambda: run(vornalt.gufunc.svd_full)},
                        repeat)
    cluster.close()
    t_one = t["one"]
    ROWS.add("dask", "in-process 1 thread", "svd", "3x3", np.complex64, count, t_one)
    print(f"workers' OMP_NUM_THREADS and vornalt threads: "
          f"{sorted(set((omp, k) for _, omp, k in policy.values()))}")
    print(f"one block ({chunk}, 3, 3), 1 thread: {alone * 1e3:.1f} ms alone, {together * 1e3:.1f} ms in each of "
          f"{workers} processes at once (machine scaling {machine:.2f} of {workers}); "
          f"{in_workers * 1e3:.1f} ms in each of the {workers} Dask workers at once; in one worker {in_worker:.2f} x "
          f"in this process (median of {repeat} pairs)")
    print(f"bound of {blocks} equal blocks on {workers} workers at that scaling: {bound:.2f} x "
          f"({blocks / rounds:.2f} x with no loss)")
    print(f"vornalt.svd in process, 1 thread: {t_one * 1e3:8.1f} ms")
    for name, label in [("svd", "vornalt.svd"), ("svd_ex", "vornalt.svd_ex"), ("gufunc", "gufunc.svd_full")]:
        ROWS.add("dask", label + " on the cluster", "svd", "3x3", np.complex64, count, t[name])
        print(f"{label + ' on the cluster:':33s} {t[name] * 1e3:8.1f} ms: {t_one / t[name]:.2f} x one thread, "
              f"{t_one / t[name] / bound:.2f} of the bound")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--quick", action="store_true", help="smaller stacks, for a first look")
    parser.add_argument("--no-dask", action="store_true")
    parser.add_argument("--section", action="append", choices=["ratio", "face", "memory", "dask", "shapes"])
    parser.add_argument("--csv", help="also write the figures to this CSV file")
    args = parser.parse_args()
    sections = args.section or ["ratio", "face", "memory"] + ([] if args.no_dask else ["dask"])

    rng = np.random.default_rng(4096)
    print(f"vornalt {vornalt.__version__}, lanes: {_vornalt.simd_target()} "
          f"(VORNALT_SIMD={os.environ.get('VORNALT_SIMD', '(unset)')}); "
          f"CPUs this process may use: {len(os.sched_getaffinity(0))} (of {os.cpu_count()})")
    print(f"numpy {np.__version__} on: {', '.join(linalg_libraries()) or 'unknown'}")
    print(f"OPENBLAS_CORETYPE={os.environ.get('OPENBLAS_CORETYPE', '(unset)')} "
          f"OPENBLAS_L2_SIZE={os.environ.get('OPENBLAS_L2_SIZE', '(unset)')}; medians of {args.repeat}")
    if "ratio" in sections:
        ratio_section(rng, args.repeat, args.quick)
    if "face" in sections:
        face_section(rng, args.repeat)
    if "memory" in sections:
        memory_section()
    if "dask" in sections:
        dask_section(rng, max(3, args.repeat // 3), args.quick)
    if "shapes" in sections:
        shapes_section(rng, max(3, args.repeat // 3), args.quick)
    if args.csv:
        ROWS.write(args.csv)


if __name__ == "__main__":
    main()
