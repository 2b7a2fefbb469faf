"""The routine as numpy generalized ufuncs, for stacks of m-by-n matrices
with n <= m <= 5.

    svd_full     (m,n)->(m,m),(n),(n,n),()   u, s, vh, status
    svd_reduced  (m,n)->(m,n),(n),(n,n),()   u, s, vh, status
    svdvals      (m,n)->(n),()               s, status

a = u @ diag(s) @ vh for each matrix; vh is V^H (as numpy.linalg.svd gives
it); s is non-increasing. The last output is each matrix's status, an int32
with the numbers of vornalt.Status: 0 Success, 1 BadArgument (m > 5, or
n > m), 2 NotFinite (a NaN or infinite element), 3 Overflow (a singular value
above 3.4e38, the largest float32), 4 NoConvergence. A matrix whose status is
not 0 has its u, s and vh filled with NaN; every other matrix's outputs are
the bits the C++ routine gives it alone, whatever the stack around it and the
thread count.

They are numpy ufuncs: ``axes=``, ``out=`` (any layout) and numpy's
casting work as for any gufunc; Dask arrays (``__array_ufunc__``) and
``xarray.apply_ufunc`` take them as they are. The loops read the input and
write the outputs through numpy's strides: no copy of the stack is made,
and no memory is used beyond the outputs but the core's few kilobytes per
thread.

Dtypes (the loop is chosen by numpy's safe casting):

    input                          u, vh        s
    complex128                     complex128   float64 (the routine's float32, widened exactly)
    complex64                      complex64    float32 (the routine's bits)
    float64, int32, int64, uint*   float64      float64
    float32, float16, bool, int8/16  float32    float32

complex64 and float32 factors are the routine's double elements rounded to
nearest: the one rounding the face adds. Real input gives real factors: the
method's imaginary parts are exact zeros for a real matrix.

Floating-point errors: a call where every matrix succeeds raises no flag; a
failed matrix raises the invalid flag, so numpy warns (RuntimeWarning:
invalid value) unless numpy.errstate(invalid="ignore") says otherwise.

Threads: each call uses the library's default thread count
(vornalt.set_num_threads, vornalt.num_threads, VORNALT_NUM_THREADS,
OMP_NUM_THREADS, else the CPUs of the process's affinity mask).
"""

from ._vornalt import svd_full, svd_reduced, svdvals

__all__ = ["svd_full", "svd_reduced", "svdvals"]
