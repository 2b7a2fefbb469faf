"""What the calling process and thread bring to a call: an unmasked
FE_INVALID trap, a small thread stack, and outputs numpy leaves
uninitialized (np.empty) around a matrix outside the domain."""

import subprocess
import sys

import numpy as np
import pytest

import vornalt

_TRAPPED = r"""
import ctypes, ctypes.util, sys
import numpy as np
import vornalt
libm = ctypes.CDLL(ctypes.util.find_library("m"))
FE_INVALID = 0x01
a = np.ones((3, 4, 3), np.complex128)
a[1, 2, 0] = np.nan
assert libm.feenableexcept(FE_INVALID) != -1
{CALL}
print("survived")
"""

# Each a call with a failing matrix, run with the invalid trap unmasked.
TRAPPED_CALLS = {
    "svd_ex": "vornalt.svd_ex(a)",
    "svd": "try:\n    vornalt.svd(a)\nexcept np.linalg.LinAlgError:\n    pass",
    "svd_ex, values only": "vornalt.svd_ex(a, compute_uv=False)",
    "gufunc svd_full": "np.seterr(invalid='ignore'); vornalt.gufunc.svd_full(a)",
    "gufunc svdvals outside the domain": "np.seterr(invalid='ignore'); vornalt.gufunc.svdvals(np.ones((2, 2, 6)))",
    "gufunc double.svd_reduced": "np.seterr(invalid='ignore'); vornalt.gufunc.double.svd_reduced(a)",
}


@pytest.mark.parametrize("call", TRAPPED_CALLS.values(), ids=TRAPPED_CALLS.keys())
def test_unmasked_invalid_trap_survives_a_failing_matrix(call):
    # The flag is set for numpy's error state to see, without an operation
    # that would trap (the child would die of SIGFPE, exit code -8).
    code = _TRAPPED.replace("{CALL}", call)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.strip() == "survived", (done.returncode, done.stderr[-2000:])


def test_invalid_flag_still_reaches_numpy_errstate():
    a = np.ones((2, 3, 3))
    a[1, 0, 0] = np.inf
    with np.errstate(invalid="raise"):
        with pytest.raises(FloatingPointError):
            vornalt.gufunc.svd_full(a)
    with pytest.warns(RuntimeWarning, match="invalid value"):
        vornalt.gufunc.svdvals(a)


_SMALL_STACK = r"""
import threading
import numpy as np
import vornalt
rng = np.random.default_rng(5)
threading.stack_size({SIZE})
results = []
def run():
    for m, n in [(5, 3), (5, 5), (3, 5), (4, 4)]:
        a = rng.standard_normal((200, m, n)) + 1j * rng.standard_normal((200, m, n))
        b = rng.standard_normal((200, m, 2))
        x = vornalt.lstsq(a, b, threads=1)[0]
        x32 = vornalt.lstsq(a.astype(np.complex64), b.astype(np.complex64), threads=1)[0]
        want = np.linalg.lstsq(a[7], b[7], rcond=None)[0]
        results.append(bool(np.allclose(x[7], want) and np.allclose(x32[7], want, atol=1e-4)))
        vornalt.svd(a, threads=1)
t = threading.Thread(target=run)
t.start()
t.join()
print(results)
"""


def test_lstsq_on_a_small_thread_stack():
    # Least squares keeps its work arrays off the calling thread's stack, so
    # it runs wherever svd does (64 KiB).
    code = _SMALL_STACK.replace("{SIZE}", str(64 * 1024))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    assert done.stdout.strip() == str([True] * 4)


# Core dimensions above 2**20, outside the domain: every output element NaN.
LARGE_CORE = {
    "svdvals, many columns": (vornalt.gufunc.svdvals, (2, 1, 2**20 + 5)),
    "svd_reduced, many rows": (vornalt.gufunc.svd_reduced, (2, 2**20 + 7, 1)),
    "wide svdvals, many rows": (vornalt._vornalt._svdvals_wide, (2, 2**20 + 9, 1)),
    "wide svd_reduced, many columns": (vornalt._vornalt._svd_reduced_wide, (2, 1, 2**20 + 3)),
}


@pytest.mark.parametrize("case", LARGE_CORE.values(), ids=LARGE_CORE.keys())
def test_outside_the_domain_is_wholly_nan_for_large_core_dimensions(case):
    func, shape = case
    a = np.ones(shape, np.float32)
    outs = [np.full(shape[:1] + core, 7.0, np.float32) for core in _core_shapes(func, shape[1:])]
    status = np.full(shape[:1], -1, np.int32)
    with np.errstate(invalid="ignore"):
        func(a, out=tuple(outs) + (status,))
    assert np.all(status == vornalt.Status.BadArgument)
    assert max(x.size for x in outs) > 2**21
    for x in outs:
        assert np.isnan(x).all(), f"{np.count_nonzero(~np.isnan(x))} of {x.shape} not NaN"


def _core_shapes(func, mn):
    """The core shapes of func's outputs but the status for an (m, n) input."""
    m, n = mn
    sizes = {"m": m, "n": n}
    outs = func.signature.split("->")[1].split("),")[:-1]
    return [tuple(sizes[d] for d in o.strip("(),").split(",") if d) for o in outs]
