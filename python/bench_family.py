"""The nearest rotation of a stack of float64 3-by-3 matrices: the
library's entry (vornalt.nearest_rotation, one call for the stack, one
thread) against the numpy glue that computes the same Kabsch rotation
(numpy.linalg.svd, det, the sign flip and a matmul), with the ratio of the
best times. Run pinned, e.g.

    PYTHONPATH=build/python env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \\
        taskset -c 7 /usr/bin/python3 python/bench_family.py

Prints each method's best seconds of --repeats, the ratio, vornalt's SIMD
target and the agreement of the two results.
"""

import argparse
import os
import sys
import time

import numpy as np

# The package beside this script is the source tree's, without the
# extension: import the one on PYTHONPATH or installed instead.
_here = os.path.dirname(os.path.realpath(__file__))
sys.path = [p for p in sys.path if os.path.realpath(p or ".") != _here]
import vornalt  # noqa: E402


def glue(h: np.ndarray) -> np.ndarray:
    """The Kabsch rotation with numpy: h = W S V^T, R = W diag(1, 1, d) V^T,
    d = sign(det(W V^T))."""
    w, _, vt = np.linalg.svd(h)
    d = np.sign(np.linalg.det(w @ vt))
    w[..., :, -1] *= d[..., np.newaxis]
    return w @ vt


def best(f, repeats: int) -> float:
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    rng = np.random.default_rng(7)
    h = rng.standard_normal((args.count, 3, 3))
    ours = vornalt.nearest_rotation(h, threads=1)
    theirs = glue(h.copy())
    t_lib = best(lambda: vornalt.nearest_rotation(h, threads=1), args.repeats)
    t_glue = best(lambda: glue(h.copy()), args.repeats)
    print(f"count {args.count} float64 3x3, SIMD target {vornalt._vornalt.simd_target()}")
    print(f"vornalt.nearest_rotation  {t_lib:.3f} s")
    print(f"numpy glue (svd+det+matmul) {t_glue:.3f} s")
    print(f"ratio {t_lib / t_glue:.3f}")
    print(f"largest difference {np.abs(ours - theirs).max():.2e}")


if __name__ == "__main__":
    main()
