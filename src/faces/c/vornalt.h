/* vornalt/vornalt.h -- the C interface of Vornalt: the complex singular value
 * decomposition A = U * S * V^H of an m-by-n matrix, n <= m <= 5, by the
 * method of ACM Algorithm 358 (the entries of <vornalt/csvd.hpp>), in two
 * precisions: vornalt_csvdx and vornalt_csvdx_batch are CSVDX and its batch
 * entry CSVDXBatch, whose singular values and real scalars are single
 * precision (float); vornalt_zsvdx and vornalt_zsvdx_batch are ZSVDX and
 * ZSVDXBatch, with every value in double precision and double singular
 * values. In both, matrix elements are complex numbers with double-precision
 * parts. C99; usable from C++ (the declarations are extern "C"). Link with
 * -lvornalt (pkg-config: vornalt).
 *
 * The results are those of the C++ entries bit for bit: these functions read
 * the caller's matrices where they lie and write exactly what the routine
 * writes, with no copies of their own.
 *
 * Floating-point state. Every function here, as every entry of csvd.hpp,
 * runs with all exceptions masked, round to nearest and gradual underflow,
 * whatever the caller has set, and on return gives the caller back its
 * rounding mode, its flush-to-zero and denormals-are-zero modes, its
 * exception masks and its exception flags exactly as they were: a call never
 * traps (a signalling NaN in A is VORNALT_NOT_FINITE), raises no flag, and
 * the status alone says what happened. The same holds for every thread
 * count.
 *
 * Threads. A batch call with threads = 0 uses the library's default count:
 * the one set by vornalt_set_num_threads, else the environment variable
 * VORNALT_NUM_THREADS, else the first value of OMP_NUM_THREADS ("4,2" gives
 * 4), else the number of CPUs in the process's affinity mask; no call uses
 * more threads than that mask holds. The library's worker threads are
 * started at the first call that needs them and kept for later calls; a
 * child process after fork gets a pool of its own when it needs one. A call
 * too small to gain from threads runs on the calling thread. No result bit
 * depends on any of this.
 *
 * Complex arrays. A complex matrix is an array of double: the element in row
 * i, column j (both from 0) has its real part at x[2*k] and its imaginary
 * part at x[2*k + 1], where k, its offset in complex elements, is
 *   k = i*ldx + j   for VORNALT_ROW_MAJOR (rows of ldx complex elements),
 *   k = i + j*ldx   for VORNALT_COL_MAJOR (columns of ldx complex elements,
 *                   the layout of a Fortran array x(ldx, *)).
 * This is the layout of an array of C99 double _Complex, of C++
 * std::complex<double> and of Fortran complex(c_double_complex). The
 * functions take such an array as a pointer to vornalt_complex_double (as
 * LAPACKE takes lapack_complex_double): in C, double _Complex unless the
 * caller defines the macro vornalt_complex_double before including this
 * header (as double, say, for arrays of (re, im) pairs, or as its own
 * complex type of the same layout); in C++, double. A pointer to any of
 * these names the same bytes, so the library is the same for all. The
 * leading dimension ldx counts complex elements.
 *
 * Argument errors follow LAPACK's convention: the status is
 * VORNALT_BAD_ARGUMENT and the index is the number of the first argument
 * found wrong, counting the function's own arguments from 1 (the numbers are
 * given in brackets below).
 */
#ifndef VORNALT_VORNALT_H
#define VORNALT_VORNALT_H

#include "version.h"

/* The library's exported entry points (the same definition as in csvd.hpp). */
#ifndef VORNALT_API
#if defined(_WIN32)
#define VORNALT_API
#else
#define VORNALT_API __attribute__((visibility("default")))
#endif
#endif

/* The element type of the complex arrays (see "Complex arrays" above). */
#ifndef vornalt_complex_double
#ifdef __cplusplus
#define vornalt_complex_double double
#else
#define vornalt_complex_double double _Complex
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The largest m (and n + p) handled. */
#define VORNALT_MAX_DIM 5

/* Matrix layouts (the values of LAPACKE's LAPACK_ROW_MAJOR and
 * LAPACK_COL_MAJOR). */
enum vornalt_layout {
    VORNALT_ROW_MAJOR = 101,
    VORNALT_COL_MAJOR = 102
};

/* The status a call returns (CSVDStatus of csvd.hpp), with its index. */
enum vornalt_status {
    VORNALT_SUCCESS = 0,        /* s, u, v and the extra columns hold the
                                   decomposition; index 0. */
    VORNALT_BAD_ARGUMENT = 1,   /* an argument is wrong; index is its number.
                                   Nothing was read or written. */
    VORNALT_NOT_FINITE = 2,     /* an element of A or B is NaN or infinite;
                                   index is i*VORNALT_MAX_DIM + j for the
                                   first such element, row i, column j, in
                                   the order row by row (whatever the
                                   layout). Nothing was written. */
    VORNALT_OVERFLOW = 3,       /* all inputs finite, but a result (s, u, v or
                                   U^H*B) is not: a singular value above the
                                   largest float (3.4e38; for the z functions
                                   the largest double, 1.8e308), or U^H*B
                                   beyond the double range; index 0. The
                                   blocks named below hold what the routine
                                   left. */
    VORNALT_NO_CONVERGENCE = 4  /* an index reached the QR step bound (75);
                                   index is the first such index, in the
                                   order n-1 down to 0. The blocks hold the
                                   decomposition with that singular value
                                   taken as it stood. */
};

/* vornalt_csvdx( layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv, index )
 *
 * Purpose
 *   Computes the singular value decomposition A = U * S * V^H of the complex
 *   m-by-n matrix A held in a and, along with it, U^H * B for p extra
 *   columns B held beside A in a (right-hand sides of a least-squares
 *   problem). S is the m-by-n matrix with s[0] >= ... >= s[n-1] >= 0 on its
 *   diagonal; U is m-by-m and V is n-by-n, both unitary. This is CSVDX of
 *   csvd.hpp; its documentation there (working window, scaling) holds here.
 *   The arguments are checked first, then every element of A and B, before
 *   anything is written.
 *
 * Arguments
 *   [1] layout (in) int: VORNALT_ROW_MAJOR or VORNALT_COL_MAJOR, the layout of
 *       a, u and v.
 *   [2] m      (in) int: rows of A, n <= m <= 5.
 *   [3] n      (in) int: columns of A, 1 <= n <= m.
 *   [4] p      (in) int: extra columns, p >= 0 and n + p <= 5. 0 = none.
 *   [5] nu     (in) int: columns of U wanted: 0 (or negative) = U not
 *       computed; else n <= nu <= m.
 *   [6] nv     (in) int: columns of V wanted: 0 (or negative) = V not
 *       computed; else nv = n.
 *   [7] a      (in/out) double array of complex elements, m rows of n + p
 *       columns with leading dimension lda; not NULL.
 *       On entry: columns 0..n-1 hold A, columns n..n+p-1 hold B.
 *       On return (status SUCCESS, OVERFLOW or NO_CONVERGENCE): columns
 *       0..n-1 hold the Householder vectors of the reduction (A is not
 *       kept); columns n..n+p-1 hold U^H * B, whose row k belongs to column
 *       k of U (the full m-by-m U, whether or not u is computed). Otherwise
 *       unchanged. Elements outside the m-by-(n+p) block are never read or
 *       written.
 *   [8] lda    (in) int: leading dimension of a; lda >= n + p
 *       (VORNALT_ROW_MAJOR) or lda >= m (VORNALT_COL_MAJOR).
 *   [9] s      (out) float s[>= n]; not NULL. Not read. On return (status
 *       SUCCESS, OVERFLOW or NO_CONVERGENCE) s[0..n-1] hold the singular
 *       values, non-increasing; nothing beyond s[n-1] is written.
 *  [10] u      (out) double array of complex elements, m rows of nu columns
 *       with leading dimension ldu. Not read. If nu > 0: not NULL, and on
 *       return (status SUCCESS, OVERFLOW or NO_CONVERGENCE) it holds the
 *       first nu columns of U. If nu <= 0: not referenced (may be NULL).
 *  [11] ldu    (in) int: leading dimension of u; if nu > 0, ldu >= nu
 *       (VORNALT_ROW_MAJOR) or ldu >= m (VORNALT_COL_MAJOR). Not referenced
 *       if nu <= 0.
 *  [12] v      (out) double array of complex elements, n rows of n columns
 *       with leading dimension ldv. Not read. If nv > 0: not NULL, and on
 *       return (status SUCCESS, OVERFLOW or NO_CONVERGENCE) it holds V. If
 *       nv <= 0: not referenced (may be NULL).
 *  [13] ldv    (in) int: leading dimension of v; if nv > 0, ldv >= n. Not
 *       referenced if nv <= 0.
 *  [14] index  (out) int *: the status's index (see enum vornalt_status), or
 *       NULL when it is not wanted.
 *   a, s, u and v must not overlap. Only the elements of the blocks named
 *   above are read or written; the others (beyond the used columns of a
 *   row, or rows of a column) are left as they are.
 *
 * Returns
 *   The status: VORNALT_SUCCESS (0), VORNALT_BAD_ARGUMENT (index: the number
 *   of the first wrong argument in the order 1..13), VORNALT_NOT_FINITE,
 *   VORNALT_OVERFLOW or VORNALT_NO_CONVERGENCE, as enum vornalt_status says.
 */
VORNALT_API int vornalt_csvdx(int layout, int m, int n, int p, int nu, int nv,
                              vornalt_complex_double *a, int lda, float *s, vornalt_complex_double *u, int ldu,
                              vornalt_complex_double *v, int ldv, int *index);

/* vornalt_csvdx_batch( layout, count, m, n, p, nu, nv, a, lda, stridea, s,
 *                      strides, u, ldu, strideu, v, ldv, stridev, status,
 *                      index, threads )
 *
 * Purpose
 *   vornalt_csvdx for count matrices of one shape (CSVDXBatch of
 *   csvd.hpp). Matrix k of a starts at offset k*stridea complex elements
 *   from a, and likewise for s (floats), u and v; for every matrix every
 *   output bit and its status and index are those that vornalt_csvdx gives
 *   on that matrix alone, whatever count, its position, threads and the
 *   instruction set.
 *
 * Arguments
 *   [1] layout  (in) int: VORNALT_ROW_MAJOR or VORNALT_COL_MAJOR.
 *   [2] count   (in) int: number of matrices, >= 0.
 *   [3] m, [4] n, [5] p, [6] nu, [7] nv
 *       (in) int: the shape, common to all matrices, as for vornalt_csvdx.
 *   [8] a       (in/out) double array: count matrices as vornalt_csvdx's a;
 *       not NULL if count > 0.
 *   [9] lda     (in) int: their leading dimension, as for vornalt_csvdx.
 *  [10] stridea (in) int: complex elements from one matrix to the next;
 *       stridea >= m*lda (VORNALT_ROW_MAJOR) or (n+p)*lda
 *       (VORNALT_COL_MAJOR).
 *  [11] s       (out) float array: count blocks of n singular values; not
 *       NULL if count > 0.
 *  [12] strides (in) int: floats from one block to the next; strides >= n.
 *  [13] u, [14] ldu
 *       (out, in) count matrices as vornalt_csvdx's u, with its ldu;
 *       referenced only if nu > 0.
 *  [15] strideu (in) int: if nu > 0, strideu >= m*ldu (VORNALT_ROW_MAJOR)
 *       or nu*ldu (VORNALT_COL_MAJOR); not referenced if nu <= 0.
 *  [16] v, [17] ldv
 *       (out, in) count matrices as vornalt_csvdx's v, with its ldv;
 *       referenced only if nv > 0.
 *  [18] stridev (in) int: if nv > 0, stridev >= n*ldv; not referenced if
 *       nv <= 0.
 *  [19] status  (out) int status[count]: status[k] is vornalt_csvdx's status
 *       for matrix k; not NULL if count > 0.
 *  [20] index   (out) int index[count]: index[k] is its index; not NULL if
 *       count > 0.
 *  [21] threads (in) int: 1 = the calling thread only; k > 1 = at most k
 *       threads; 0 = the library's default (vornalt_get_num_threads).
 *   No two of the count matrices of a, s, u and v may overlap.
 *
 * Returns
 *   The number of matrices whose status is not VORNALT_SUCCESS (0 when all
 *   succeeded: CSVDXBatch's return value), or -i, with nothing read or
 *   written, when argument i is wrong among those without which no status
 *   can be given: count < 0 (-2); count > 0 and a (-8), s (-11), status
 *   (-19) or index (-20) NULL; threads < 0 (-21), checked in that order.
 *   Any other wrong argument (layout, the shape, a leading dimension, a
 *   stride, u or v NULL when referenced) gives every matrix
 *   VORNALT_BAD_ARGUMENT with the number of the first one in the order
 *   1..18, writes nothing else, and returns count.
 */
VORNALT_API int vornalt_csvdx_batch(int layout, int count, int m, int n, int p, int nu,
                                    int nv, vornalt_complex_double *a, int lda, int stridea, float *s,
                                    int strides, vornalt_complex_double *u, int ldu, int strideu,
                                    vornalt_complex_double *v, int ldv, int stridev, int *status,
                                    int *index, int threads);

/* vornalt_zsvdx( layout, m, n, p, nu, nv, a, lda, s, u, ldu, v, ldv, index )
 *
 * Purpose
 *   vornalt_csvdx in double precision: ZSVDX of csvd.hpp, with every real
 *   scalar and work vector of the routine in double and the singular
 *   values returned as doubles, accurate to a few units of double precision
 *   relative to s[0]. The arguments, their numbers, the order of the checks,
 *   the blocks read and written and the statuses are those of
 *   vornalt_csvdx; what differs:
 *   - s is double;
 *   - VORNALT_OVERFLOW means a singular value above the largest double
 *     (1.8e308), or U^H * B beyond the double range;
 *   - the working window is ZSVDX's: A (B) is taken as it stands when its
 *     largest part (real or imaginary) lies in [2^-400, 2^440] ([2^-500,
 *     2^500]) or it is zero, and is scaled exactly by a power of two
 *     otherwise, so that the whole double range is handled; a singular
 *     value below the double range comes back as the double it rounds to
 *     (a subnormal or 0).
 *
 * Arguments
 *   [1] layout ... [8] lda, [10] u ... [14] index: as for vornalt_csvdx.
 *   [9] s      (out) double s[>= n]; not NULL. Not read. On return (status
 *       SUCCESS, OVERFLOW or NO_CONVERGENCE) s[0..n-1] hold the singular
 *       values, non-increasing; nothing beyond s[n-1] is written.
 *
 * Returns
 *   The status, as vornalt_csvdx returns it.
 */
VORNALT_API int vornalt_zsvdx(int layout, int m, int n, int p, int nu, int nv,
                              vornalt_complex_double *a, int lda, double *s, vornalt_complex_double *u, int ldu,
                              vornalt_complex_double *v, int ldv, int *index);

/* vornalt_zsvdx_batch( layout, count, m, n, p, nu, nv, a, lda, stridea, s,
 *                      strides, u, ldu, strideu, v, ldv, stridev, status,
 *                      index, threads )
 *
 * Purpose
 *   vornalt_zsvdx for count matrices of one shape (ZSVDXBatch of
 *   csvd.hpp), as vornalt_csvdx_batch is vornalt_csvdx for many: for every
 *   matrix every output bit and its status and index are those that
 *   vornalt_zsvdx gives on that matrix alone, whatever count, its position,
 *   threads and the instruction set.
 *
 * Arguments
 *   As for vornalt_csvdx_batch, with the same numbers, checks and order,
 *   except
 *  [11] s       (out) double array: count blocks of n singular values; not
 *       NULL if count > 0.
 *  [12] strides (in) int: doubles from one block to the next; strides >= n.
 *
 * Returns
 *   As vornalt_csvdx_batch returns: the number of matrices whose status is
 *   not VORNALT_SUCCESS, or -i, with nothing read or written, for the same
 *   arguments i (-2, -8, -11, -19, -20, -21).
 */
VORNALT_API int vornalt_zsvdx_batch(int layout, int count, int m, int n, int p, int nu,
                                    int nv, vornalt_complex_double *a, int lda, int stridea, double *s,
                                    int strides, vornalt_complex_double *u, int ldu, int strideu,
                                    vornalt_complex_double *v, int ldv, int stridev, int *status,
                                    int *index, int threads);

/* ---- The Hermitian eigensolver (CEIGHX and ZEIGHX of <vornalt/eigh.hpp>).
 *
 * vornalt_ceighx( layout, n, uplo, a, lda, w, v, ldv, index )
 *
 * Purpose
 *   Computes the eigenvalues w[0] <= ... <= w[n-1] of the complex Hermitian
 *   n-by-n matrix A and, if v is not NULL, the unitary V whose column j is
 *   an eigenvector for w[j]: A * V = V * diag(w). Only the triangle of A that
 *   uplo names is read. This is CEIGHX of eigh.hpp (eigenvalues and real
 *   scalars single precision, matrix and eigenvectors with double parts);
 *   its documentation there (working window, scaling) holds here. The
 *   arguments are checked first, then every element of the triangle read,
 *   before anything is written. The statuses of enum vornalt_status mean
 *   here: NOT_FINITE, an element of the triangle read (of the diagonal, its
 *   real part) is NaN or infinite, index i*VORNALT_MAX_DIM + j of the first
 *   one row by row, nothing written; OVERFLOW, an eigenvalue beyond the
 *   largest float; NO_CONVERGENCE, an eigenvalue reached the step bound
 *   (30), index its position in the tridiagonal form, w and v holding the
 *   result with it taken as it stood.
 *
 * Arguments
 *   [1] layout (in) int: VORNALT_ROW_MAJOR or VORNALT_COL_MAJOR, the layout of
 *       a and v.
 *   [2] n      (in) int: order of A, 1 <= n <= 5.
 *   [3] uplo   (in) char: 'L' or 'l' (the lower triangle of a is read,
 *       column <= row), 'U' or 'u' (the upper triangle). The diagonal's
 *       imaginary parts are taken as zero and not read; the other triangle
 *       is never read.
 *   [4] a      (in) double array of complex elements, n rows of n columns
 *       with leading dimension lda; not NULL. Not written.
 *   [5] lda    (in) int: leading dimension of a; lda >= n.
 *   [6] w      (out) float w[>= n]; not NULL. Not read. On return (status
 *       SUCCESS, OVERFLOW or NO_CONVERGENCE) w[0..n-1] hold the
 *       eigenvalues, ascending; nothing beyond w[n-1] is written.
 *   [7] v      (out) double array of complex elements, n rows of n columns
 *       with leading dimension ldv, or NULL: eigenvalues only. Not read. On
 *       return (status SUCCESS, OVERFLOW or NO_CONVERGENCE) it holds V.
 *   [8] ldv    (in) int: leading dimension of v; ldv >= n if v is not NULL,
 *       else not referenced.
 *   [9] index  (out) int *: the status's index, or NULL when it is not
 *       wanted.
 *   w and v must not overlap a or each other. Only the elements of the
 *   blocks named above are read or written.
 *
 * Returns
 *   The status: VORNALT_SUCCESS (0), VORNALT_BAD_ARGUMENT (index: the number
 *   of the first wrong argument in the order 1..8), VORNALT_NOT_FINITE,
 *   VORNALT_OVERFLOW or VORNALT_NO_CONVERGENCE.
 */
VORNALT_API int vornalt_ceighx(int layout, int n, char uplo, const vornalt_complex_double *a, int lda, float *w,
                               vornalt_complex_double *v, int ldv, int *index);

/* vornalt_ceighx_batch( layout, count, n, uplo, a, lda, stridea, w, stridew,
 *                       v, ldv, stridev, status, index, threads )
 *
 * Purpose
 *   vornalt_ceighx for count Hermitian matrices of one order (CEIGHXBatch of
 *   eigh.hpp). Matrix k of a starts at offset k*stridea complex elements
 *   from a, and likewise for w (floats) and v; for every matrix every output
 *   bit and its status and index are those that vornalt_ceighx gives on
 *   that matrix alone, whatever count, its position and threads.
 *
 * Arguments
 *   [1] layout  (in) int: VORNALT_ROW_MAJOR or VORNALT_COL_MAJOR.
 *   [2] count   (in) int: number of matrices, >= 0.
 *   [3] n, [4] uplo
 *       (in) the order and the triangle read, as for vornalt_ceighx.
 *   [5] a       (in) double array: count matrices as vornalt_ceighx's a;
 *       not NULL if count > 0.
 *   [6] lda     (in) int: their leading dimension, lda >= n.
 *   [7] stridea (in) int: complex elements from one matrix to the next;
 *       stridea >= n*lda.
 *   [8] w       (out) float array: count blocks of n eigenvalues; not NULL
 *       if count > 0.
 *   [9] stridew (in) int: floats from one block to the next; stridew >= n.
 *  [10] v, [11] ldv
 *       (out, in) count matrices as vornalt_ceighx's v, with its ldv; NULL:
 *       eigenvalues only.
 *  [12] stridev (in) int: if v is not NULL, stridev >= n*ldv; else not
 *       referenced.
 *  [13] status  (out) int status[count]: status[k] is vornalt_ceighx's status
 *       for matrix k; not NULL if count > 0.
 *  [14] index   (out) int index[count]: index[k] is its index; not NULL if
 *       count > 0.
 *  [15] threads (in) int: 1 = the calling thread only; k > 1 = at most k
 *       threads; 0 = the library's default (vornalt_get_num_threads).
 *   No two of the count matrices of a, w and v may overlap.
 *
 * Returns
 *   The number of matrices whose status is not VORNALT_SUCCESS, or -i, with
 *   nothing read or written, when argument i is wrong among those without
 *   which no status can be given: count < 0 (-2); count > 0 and a (-5), w
 *   (-8), status (-13) or index (-14) NULL; threads < 0 (-15), checked in
 *   that order. Any other wrong argument gives every matrix
 *   VORNALT_BAD_ARGUMENT with the number of the first one in the order
 *   1..12, writes nothing else, and returns count.
 */
VORNALT_API int vornalt_ceighx_batch(int layout, int count, int n, char uplo, const vornalt_complex_double *a,
                                     int lda, int stridea, float *w, int stridew, vornalt_complex_double *v,
                                     int ldv, int stridev, int *status, int *index, int threads);

/* vornalt_zeighx( layout, n, uplo, a, lda, w, v, ldv, index )
 *
 *   vornalt_ceighx in double precision: ZEIGHX of eigh.hpp, every real
 *   scalar double and w double, OVERFLOW meaning an eigenvalue beyond the
 *   largest double. Arguments, numbers, checks and statuses otherwise as
 *   for vornalt_ceighx, with [6] w double w[>= n].
 */
VORNALT_API int vornalt_zeighx(int layout, int n, char uplo, const vornalt_complex_double *a, int lda, double *w,
                               vornalt_complex_double *v, int ldv, int *index);

/* vornalt_zeighx_batch( layout, count, n, uplo, a, lda, stridea, w, stridew,
 *                       v, ldv, stridev, status, index, threads )
 *
 *   vornalt_zeighx for count matrices, as vornalt_ceighx_batch is
 *   vornalt_ceighx for many: the same arguments, numbers, checks and return
 *   values, with [8] w a double array and [9] stridew counted in doubles.
 */
VORNALT_API int vornalt_zeighx_batch(int layout, int count, int n, char uplo, const vornalt_complex_double *a,
                                     int lda, int stridea, double *w, int stridew, vornalt_complex_double *v,
                                     int ldv, int stridev, int *status, int *index, int threads);

/* vornalt_cpolar( layout, m, n, side, a, lda, u, ldu, p, ldp, s, index )
 *
 * Purpose
 *   The polar decomposition of the complex m-by-n matrix A (CPOLARX of
 *   <vornalt/polar.hpp>): from A = W * S * V^H, U = W * V^H (m by n,
 *   orthonormal columns for m >= n, rows for m < n) and the Hermitian
 *   positive semidefinite P = V * S * V^H (side 'R': A = U * P, P n by n)
 *   or P = W * S * W^H (side 'L': A = P * U, P m by m), on CSVDX's
 *   decomposition (float singular values); vornalt_zpolar on ZSVDX's.
 *   The factors are assembled in double inside the library and written
 *   where they lie.
 *
 * Arguments
 *   [1] layout (in) int: VORNALT_ROW_MAJOR or VORNALT_COL_MAJOR, the layout
 *       of a, u and p.
 *   [2] m      (in) int: rows of A, 1 <= m <= 5.
 *   [3] n      (in) int: columns of A, 1 <= n <= 5 (either larger).
 *   [4] side   (in) char: 'R' or 'L' (either case).
 *   [5] a      (in) double array of complex elements, m rows of n columns
 *       with leading dimension lda; not NULL. Not written.
 *   [6] lda    (in) int: lda >= n (VORNALT_ROW_MAJOR) or m.
 *   [7] u      (out) m rows of n columns, leading dimension ldu: U; NULL:
 *       not computed.
 *   [8] ldu    (in) int: if u is not NULL, as lda.
 *   [9] p      (out) k rows of k columns, k = n ('R') or m ('L'), leading
 *       dimension ldp: P, Hermitian as written; NULL: not computed.
 *  [10] ldp    (in) int: if p is not NULL, ldp >= k.
 *  [11] s      (out) float s[>= min(m, n)] (double for vornalt_zpolar): the
 *       singular values, non-increasing; NULL: not written.
 *  [12] index  (out) int *: the status's index, or NULL.
 *   a, u, p and s must not overlap.
 *
 * Returns
 *   The status of the decomposition, as vornalt_csvdx returns it (for
 *   m < n that of A^H; a NOT_FINITE index is i*VORNALT_MAX_DIM + j for A's
 *   element in row i, column j). Where it is not VORNALT_SUCCESS (and not
 *   BAD_ARGUMENT), u, p and s hold NaN. VORNALT_OVERFLOW also where an
 *   element of P is beyond the double range.
 */
VORNALT_API int vornalt_cpolar(int layout, int m, int n, char side, const vornalt_complex_double *a, int lda,
                               vornalt_complex_double *u, int ldu, vornalt_complex_double *p, int ldp, float *s,
                               int *index);
VORNALT_API int vornalt_zpolar(int layout, int m, int n, char side, const vornalt_complex_double *a, int lda,
                               vornalt_complex_double *u, int ldu, vornalt_complex_double *p, int ldp, double *s,
                               int *index);

/* vornalt_cpolar_batch( layout, count, m, n, side, a, lda, stridea, u, ldu,
 *                       strideu, p, ldp, stridep, s, strides, status,
 *                       index, threads )
 *
 * Purpose
 *   vornalt_cpolar for count matrices of one shape (vornalt_zpolar_batch:
 *   vornalt_zpolar), matrix k at k times each stride, as
 *   vornalt_csvdx_batch places them: every output bit, status and index
 *   are those of the single call on that matrix alone, whatever count,
 *   threads and the instruction set.
 *
 * Arguments
 *   [1] layout, [2] count (>= 0), [3] m, [4] n, [5] side, [6] a, [7] lda,
 *   [8] stridea (>= m*lda row-major, n*lda column-major), [9] u, [10] ldu,
 *   [11] strideu (as stridea, if u is not NULL), [12] p, [13] ldp,
 *   [14] stridep (>= k*ldp, if p is not NULL), [15] s, [16] strides
 *   (>= min(m, n), if s is not NULL), [17] status (out) int status[count],
 *   [18] index (out) int index[count], [19] threads (as for
 *   vornalt_csvdx_batch).
 *
 * Returns
 *   The number of matrices whose status is not VORNALT_SUCCESS, or -i,
 *   with nothing read or written, for count < 0 (-2); count > 0 and a
 *   (-6), status (-17) or index (-18) NULL; threads < 0 (-19). Any other
 *   wrong argument gives every matrix VORNALT_BAD_ARGUMENT with its number
 *   and returns count.
 */
VORNALT_API int vornalt_cpolar_batch(int layout, int count, int m, int n, char side,
                                     const vornalt_complex_double *a, int lda, int stridea,
                                     vornalt_complex_double *u, int ldu, int strideu, vornalt_complex_double *p,
                                     int ldp, int stridep, float *s, int strides, int *status, int *index,
                                     int threads);
VORNALT_API int vornalt_zpolar_batch(int layout, int count, int m, int n, char side,
                                     const vornalt_complex_double *a, int lda, int stridea,
                                     vornalt_complex_double *u, int ldu, int strideu, vornalt_complex_double *p,
                                     int ldp, int stridep, double *s, int strides, int *status, int *index,
                                     int threads);

/* vornalt_crotation( layout, n, a, lda, r, ldr, index )
 *
 * Purpose
 *   The determinant-one factor of the square complex n-by-n matrix A
 *   (CROTATIONX of <vornalt/polar.hpp>): R = W * diag(1, ..., 1, c) * V^H
 *   with c the conjugate phase of det(W * V^H). For real A (every imaginary
 *   part zero) c = +-1 and R is the proper rotation nearest to A in the
 *   Frobenius norm (the Kabsch rotation: for centred point sets p_i, q_i,
 *   A = sum q_i p_i^T gives the R with q_i ~ R p_i). CSVDX's decomposition;
 *   vornalt_zrotation ZSVDX's.
 *
 * Arguments
 *   [1] layout, [2] n (1 <= n <= 5), [3] a (in, not NULL), [4] lda (>= n),
 *   [5] r (out, n by n, not NULL), [6] ldr (>= n), [7] index (out, or
 *   NULL). a and r must not overlap.
 *
 * Returns
 *   The status as vornalt_cpolar returns it; r holds NaN where it is not
 *   VORNALT_SUCCESS (and not BAD_ARGUMENT).
 */
VORNALT_API int vornalt_crotation(int layout, int n, const vornalt_complex_double *a, int lda,
                                  vornalt_complex_double *r, int ldr, int *index);
VORNALT_API int vornalt_zrotation(int layout, int n, const vornalt_complex_double *a, int lda,
                                  vornalt_complex_double *r, int ldr, int *index);

/* vornalt_crotation_batch( layout, count, n, a, lda, stridea, r, ldr,
 *                          strider, status, index, threads )
 *
 * Purpose
 *   vornalt_crotation (vornalt_zrotation_batch: vornalt_zrotation) for
 *   count matrices, as vornalt_cpolar_batch is vornalt_cpolar for many.
 *
 * Arguments
 *   [1] layout, [2] count, [3] n, [4] a, [5] lda, [6] stridea (>= n*lda),
 *   [7] r (not NULL), [8] ldr, [9] strider (>= n*ldr), [10] status,
 *   [11] index, [12] threads.
 *
 * Returns
 *   As vornalt_cpolar_batch: -2 (count < 0), -4 (a NULL), -10 (status
 *   NULL), -11 (index NULL), -12 (threads < 0), else the number of
 *   matrices that failed (every matrix VORNALT_BAD_ARGUMENT with the number
 *   of any other wrong argument).
 */
VORNALT_API int vornalt_crotation_batch(int layout, int count, int n, const vornalt_complex_double *a, int lda,
                                        int stridea, vornalt_complex_double *r, int ldr, int strider, int *status,
                                        int *index, int threads);
VORNALT_API int vornalt_zrotation_batch(int layout, int count, int n, const vornalt_complex_double *a, int lda,
                                        int stridea, vornalt_complex_double *r, int ldr, int strider, int *status,
                                        int *index, int threads);

/* vornalt_set_num_threads( k )
 *
 * Purpose
 *   Sets the library's default thread count, what threads = 0 means in a
 *   batch call, for the whole process (as openblas_set_num_threads and
 *   mkl_set_num_threads do). The count in force is at most the number of
 *   CPUs in the process's affinity mask at the time of each call.
 *
 * Arguments
 *   [1] k (in) int: the default count, k >= 1; k <= 0 returns to the
 *       environment's (VORNALT_NUM_THREADS, OMP_NUM_THREADS) or the
 *       affinity mask's count.
 */
VORNALT_API void vornalt_set_num_threads(int k);

/* vornalt_get_num_threads( )
 *
 * Returns
 *   The library's default thread count now, >= 1: what threads = 0 means
 *   for a call made now (a small call may still use fewer).
 */
VORNALT_API int vornalt_get_num_threads(void);

/* vornalt_simd_target( )
 *
 * Returns
 *   The name of the instruction set the batch's lane engine uses in this
 *   process: "AVX3", "AVX2", "SSE4", ... (Highway's names of its targets),
 *   "EMU128" for the portable path, "SCALAR" where the library is built
 *   without its lane engine. A static string, never NULL. The environment
 *   variable VORNALT_SIMD, read at the first batch call, caps the choice at
 *   the named instruction set ("SCALAR" or "EMU128": the portable path;
 *   an unknown name is ignored), for measuring each one on one machine. No
 *   result bit depends on it.
 */
VORNALT_API const char *vornalt_simd_target(void);

/* vornalt_lane_width( m, n, nu, nv )
 *
 * Returns
 *   The number of matrices the lane engine decomposes side by side for a
 *   batch of this shape and these factors (nu, nv as for vornalt_csvdx),
 *   on the instruction set vornalt_simd_target names; 0 for a shape outside
 *   the limits. A batch whose count is a multiple of it leaves no lane idle.
 */
VORNALT_API int vornalt_lane_width(int m, int n, int nu, int nv);

/* vornalt_status_string( status )
 *
 * Purpose
 *   Names a status, as strerror names an errno value: a short English
 *   phrase, without a final full stop, for messages such as
 *   fprintf(stderr, "csvd: %s\n", vornalt_status_string(status)).
 *
 * Arguments
 *   [1] status (in) int: a value of enum vornalt_status, or any other int.
 *
 * Returns
 *   A pointer to a static string that the caller must not modify or free:
 *   "success", "bad argument", "element not finite", "result overflows" or
 *   "no convergence" for the five statuses, "unknown status" for any other
 *   value. Never NULL; the same pointer for the same status; thread-safe.
 */
VORNALT_API const char *vornalt_status_string(int status);

/* vornalt_version()
 *   The version of the library loaded, "major.minor.patch": that of
 *   libvornalt.so.1 at run time, which VORNALT_VERSION_STRING, the version of
 *   the headers compiled against, need not equal. A static string. */
VORNALT_API const char *vornalt_version(void);

#ifdef __cplusplus
}
#endif

#endif
