"""vornalt.svd beside numpy.linalg.svd on one (4096, 5, 5) complex128 stack,
full u and vh, in one process: the median times, their ratio and vornalt's
thread scaling. Conversions are inside the timed calls (both take the same
complex128 array and return new arrays).

    PYTHONPATH=build/python env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \\
        /usr/bin/python3 python/bench_svd.py [--count 4096] [--repeat 15]

OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, where the machine sets them, slow a
current OpenBLAS: unset both for this command alone. The script prints the
BLAS and LAPACK libraries numpy runs on.
"""

import argparse
import os
import sys
import time

import numpy as np

# The script's folder holds the package's sources without the built module:
# import the one on PYTHONPATH or installed instead.
_here = os.path.dirname(os.path.realpath(__file__))
sys.path = [p for p in sys.path if os.path.realpath(p or ".") != _here]
import vornalt  # noqa: E402


def median_time(call, repeat):
    call()  # warm-up: page faults, lazy loading
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        call()
        times.append(time.perf_counter() - t0)
    return float(np.median(times))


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=4096)
    parser.add_argument("--repeat", type=int, default=15)
    args = parser.parse_args()

    rng = np.random.default_rng(4096)
    a = rng.standard_normal((args.count, 5, 5)) + 1j * rng.standard_normal((args.count, 5, 5))

    # The two agree before anything is timed.
    s_ref = np.linalg.svd(a, compute_uv=False)
    s = vornalt.svd(a, compute_uv=False)
    assert np.max(np.abs(s - s_ref)) <= 20 * np.finfo(np.float32).eps * np.max(s_ref)

    t_numpy = median_time(lambda: np.linalg.svd(a, full_matrices=True), args.repeat)
    print(f"(4096, 5, 5) complex128, full u and vh, median of {args.repeat}; cores: {os.cpu_count()}")
    print(f"numpy {np.__version__} on: {', '.join(linalg_libraries()) or 'unknown'}")
    print(f"OPENBLAS_CORETYPE={os.environ.get('OPENBLAS_CORETYPE', '(unset)')} "
          f"OPENBLAS_L2_SIZE={os.environ.get('OPENBLAS_L2_SIZE', '(unset)')}")
    print(f"{'contender':28s} {'ms':>9s} {'us/matrix':>10s} {'ratio to numpy':>15s}")
    print(f"{'numpy.linalg.svd':28s} {t_numpy * 1e3:9.2f} {t_numpy / args.count * 1e6:10.3f} {1.0:15.3f}")
    one = None
    for threads in (1, 2, 4, 8, 0):
        t = median_time(lambda: vornalt.svd(a, full_matrices=True, threads=threads), args.repeat)
        one = one or t
        label = f"vornalt.svd threads={threads}" + (" (all)" if threads == 0 else "")
        print(f"{label:28s} {t * 1e3:9.2f} {t / args.count * 1e6:10.3f} {t / t_numpy:15.3f}"
              f"   speed-up {one / t:4.2f}")
    t_values = median_time(lambda: vornalt.svd(a, compute_uv=False, threads=1), args.repeat)
    print(f"{'vornalt.svd values, 1 thread':28s} {t_values * 1e3:9.2f} {t_values / args.count * 1e6:10.3f} "
          f"{t_values / t_numpy:15.3f}")


if __name__ == "__main__":
    main()
