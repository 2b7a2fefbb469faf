"""The routines as numpy generalized ufuncs, for stacks of m-by-n matrices
with n <= m <= 5.

    svd_full     (m,n)->(m,m),(n),(n,n),()   u, s, vh, status
    svd_reduced  (m,n)->(m,n),(n),(n,n),()   u, s, vh, status
    svdvals      (m,n)->(n),()               s, status

a = u @ diag(s) @ vh for each matrix; vh is V^H (as numpy.linalg.svd gives
it); s is non-increasing. The last output is each matrix's status, an int32
with the numbers of vornalt.Status: 0 Success, 1 BadArgument (m > 5, or
n > m), 2 NotFinite (a NaN or infinite element), 3 Overflow (a singular value
above the largest value of the routine's precision: 3.4e38 for CSVDX, 1.8e308
for ZSVDX), 4 NoConvergence. A matrix whose status is not 0 has its u, s and
vh filled with NaN; every other matrix's outputs are the bits the C++ routine
gives it alone, whatever the stack around it and the thread count.

Both routines, for every dtype. Each of the three comes in three sets of
loops:

    svd_full, svd_reduced, svdvals            the routine by the loop's dtype:
                                              float32 and complex64 CSVDX,
                                              float64 and complex128 ZSVDX
    single.svd_full, .svd_reduced, .svdvals   CSVDX for every dtype
    double.svd_full, .svd_reduced, .svdvals   ZSVDX for every dtype

(``vornalt.gufunc.single`` and ``vornalt.gufunc.double`` are namespaces, not
modules: ``from vornalt.gufunc import double`` then ``double.svdvals(a)``.)
They are one loop in the extension with the precision as its parameter, so
``double.svdvals`` on complex128 is ``svdvals`` on complex128, bit for bit,
and ``single.svdvals`` on complex64 the same as ``svdvals`` on complex64.
Their ufunc names are ``svd_full_single``, ``svdvals_double`` and so on
(numpy pickles a ufunc by its name, so they reach Dask's workers as they
are). CSVDX computes with float singular values and real scalars (errors of
a few FLT_EPSILON = 1.2e-7 of s[0], values from 1.4e-45 to 3.4e38), ZSVDX
with every value double (a few DBL_EPSILON = 2.2e-16 of s[0], the whole
double range); see the package vornalt for the accuracy measured.

They are numpy ufuncs: ``axes=``, ``out=`` (any layout) and numpy's
casting work as for any gufunc; Dask arrays (``__array_ufunc__``) and
``xarray.apply_ufunc`` take them as they are. The loops read the input and
write the outputs through numpy's strides: no copy of the stack is made,
and no memory is used beyond the outputs but the core's few kilobytes per
thread.

Dtypes (the loop is chosen by numpy's safe casting; the routine of the
plain names by the loop):

    input                            u, vh        s         plain names run
    complex128                       complex128   float64   ZSVDX
    complex64                        complex64    float32   CSVDX
    float64, (u)int32, (u)int64      float64      float64   ZSVDX
    float32, float16, bool,          float32      float32   CSVDX
      (u)int8, (u)int16

complex64 and float32 outputs are the routine's doubles (its elements, and
ZSVDX's values) rounded to nearest: the one rounding the face adds; a float64
s of CSVDX (single.*) holds its floats widened exactly. Real input gives real
factors: the method's imaginary parts are exact zeros for a real matrix.

Floating-point errors: a call where every matrix succeeds raises no flag; a
failed matrix raises the invalid flag, so numpy warns (RuntimeWarning:
invalid value) unless numpy.errstate(invalid="ignore") says otherwise. The
flag is set, not raised by an operation: a caller who unmasked the invalid
trap (feenableexcept) gets no SIGFPE from it.

Threads: each call uses the library's default thread count
(vornalt.set_num_threads, vornalt.num_threads, VORNALT_NUM_THREADS,
OMP_NUM_THREADS, else the CPUs of the process's affinity mask).
"""

import numpy as np

from . import _vornalt
from ._vornalt import svd_full, svd_reduced, svdvals

__all__ = ["svd_full", "svd_reduced", "svdvals", "single", "double", "Routine"]

# The Hermitian eigensolver's gufuncs (numpy's own names, _lo the lower
# triangle, _up the upper; eigh and eigvalsh are the _lo ones, numpy's
# default UPLO):
#
#     eigh_lo, eigh_up          (n,n)->(n),(n,n),()   w, v, status
#     eigvalsh_lo, eigvalsh_up  (n,n)->(n),()         w, status
#
# w ascending, column j of v the eigenvector of w[j], n <= 5 (beyond:
# BadArgument); only the triangle named is read. float32 and complex64 run
# CEIGHX, float64 and complex128 ZEIGHX, and single.eigh_lo etc. (CEIGHX)
# and double.eigh_lo etc. (ZEIGHX) fix the routine for every dtype, as for
# the SVD's. Real input gives real eigenvectors.
from ._vornalt import eigh_lo, eigh_up, eigvalsh_lo, eigvalsh_up  # noqa: E402

eigh = eigh_lo
eigvalsh = eigvalsh_lo
__all__ += ["eigh", "eigvalsh", "eigh_lo", "eigh_up", "eigvalsh_lo", "eigvalsh_up"]
_EIGH_NAMES = ("eigh_lo", "eigh_up", "eigvalsh_lo", "eigvalsh_up")


class Routine:
    """svd_full, svd_reduced and svdvals with one routine for every dtype:
    ``precision`` "single" (CSVDX) or "double" (ZSVDX)."""

    __slots__ = ("precision", "svd_full", "svd_reduced", "svdvals") + _EIGH_NAMES + ("eigh", "eigvalsh")
    precision: str
    svd_full: np.ufunc
    svd_reduced: np.ufunc
    svdvals: np.ufunc
    eigh_lo: np.ufunc
    eigh_up: np.ufunc
    eigvalsh_lo: np.ufunc
    eigvalsh_up: np.ufunc
    eigh: np.ufunc
    eigvalsh: np.ufunc

    def __init__(self, precision: str) -> None:
        self.precision = precision
        for name in ("svd_full", "svd_reduced", "svdvals"):
            setattr(self, name, getattr(_vornalt, f"{name}_{precision}"))
        for name in _EIGH_NAMES:
            setattr(self, name, getattr(_vornalt, f"{name}_{precision}"))
        self.eigh, self.eigvalsh = self.eigh_lo, self.eigvalsh_lo

    def __repr__(self) -> str:
        return f"<vornalt.gufunc.{self.precision}: svd_full, svd_reduced, svdvals>"


#: CSVDX for every dtype.
single = Routine("single")
#: ZSVDX for every dtype.
double = Routine("double")
