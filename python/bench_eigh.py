"""The Hermitian eigensolver's Python face beside numpy.linalg.eigh, in one
process on one thread each (OPENBLAS_NUM_THREADS=1, vornalt threads=1):
medians of interleaved repetitions (every contender once per round, new
outputs each call, as both give them).

    PYTHONPATH=build/python env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \\
        taskset -c 6 /usr/bin/python3 python/bench_eigh.py [--repeat 15]

Stacks: (2 * 10**5, 3, 3) complex64 positive semi-definite (coherency
matrices of 4 looks, CEIGHX, the polarimetric case) and (5 * 10**4, 4, 4)
complex128 Hermitian (ZEIGHX). Calls: vornalt.eigh and numpy.linalg.eigh,
vornalt.eigvalsh and numpy.linalg.eigvalsh. The script prints the lanes'
instruction set of the library (vornalt.simd_target()) and numpy's LAPACK.
"""

import argparse
import os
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


def lapack():
    """The LAPACK shared objects mapped into this process."""
    try:
        with open("/proc/self/maps") as maps:
            found = {line.split()[-1] for line in maps if "lapack" in line or "blas" in line}
    except OSError:
        return "unknown"
    return ", ".join(sorted(os.path.basename(p) for p in found)) or "unknown"


def stacks(rng):
    """The two stacks: name -> array."""
    k = (rng.standard_normal((200_000, 4, 3)) + 1j * rng.standard_normal((200_000, 4, 3))) / np.sqrt(2)
    psd = (np.einsum("sli,slj->sij", k, k.conj()) / 4).astype(np.complex64)
    x = rng.standard_normal((50_000, 4, 4)) + 1j * rng.standard_normal((50_000, 4, 4))
    herm = x + np.conj(np.swapaxes(x, -1, -2))
    return {"(200000, 3, 3) complex64 PSD": psd, "(50000, 4, 4) complex128": herm}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=15)
    args = parser.parse_args()
    print(f"vornalt {vornalt.__version__}, lanes {_vornalt.simd_target()}, numpy {np.__version__} on {lapack()}")
    rng = np.random.default_rng(20261231)
    print(f"{'stack':30} {'call':9} {'numpy ms':>9} {'vornalt ms':>11} {'ratio':>7}")
    for name, a in stacks(rng).items():
        times = interleaved({
            "numpy eigh": lambda: np.linalg.eigh(a),
            "vornalt eigh": lambda: vornalt.eigh(a, threads=1),
            "numpy eigvalsh": lambda: np.linalg.eigvalsh(a),
            "vornalt eigvalsh": lambda: vornalt.eigvalsh(a, threads=1),
        }, args.repeat)
        for call in ("eigh", "eigvalsh"):
            ours, theirs = times[f"vornalt {call}"], times[f"numpy {call}"]
            print(f"{name:30} {call:9} {theirs * 1e3:9.2f} {ours * 1e3:11.2f} {ours / theirs:7.3f}")
        print(f"{name:30} vornalt eigvalsh / eigh: {times['vornalt eigvalsh'] / times['vornalt eigh']:.3f}")


if __name__ == "__main__":
    main()
