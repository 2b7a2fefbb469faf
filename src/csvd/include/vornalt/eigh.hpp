// vornalt/eigh.hpp -- eigenvalues and eigenvectors of a small Hermitian
// matrix.
//
// A = V * diag(w) * V^H for a complex Hermitian n-by-n matrix A,
// 1 <= n <= MaxDim, by Householder reduction to a real symmetric
// tridiagonal form (the off-diagonal made real and non-negative by a
// diagonal unitary phase), implicit QL steps with Wilkinson shifts on that
// form, an ascending sort of the eigenvalues and back transformation of the
// eigenvectors.
//
// Two precisions, one method, as for the SVD of csvd.hpp. CEIGH, CEIGHX and
// CEIGHXBatch: the eigenvalues and every real scalar of the method (the
// tridiagonal form, the rotations, the shifts) are single precision
// (float), rounded where stored, every expression evaluated in double;
// complex elements (the matrix, the Householder vectors, the eigenvectors)
// have double parts. ZEIGH, ZEIGHX and ZEIGHXBatch: every value double.
//
// The floating-point environment and the threads are those of csvd.hpp:
// every entry runs with round to nearest, gradual underflow and every
// exception masked, and gives the caller back its environment, flags
// included, exactly as it was; a batch's threads follow set_num_threads,
// VORNALT_NUM_THREADS, OMP_NUM_THREADS and the affinity mask, and no result
// bit depends on the thread count.
#ifndef VORNALT_EIGH_HPP
#define VORNALT_EIGH_HPP

#include "csvd.hpp"

namespace vornalt {

// The implicit QL steps allowed for one eigenvalue. Counted over 4e6
// matrices of orders 2 to 5, 1e6 of each kind (random Hermitian, small
// integer parts with repeated eigenvalues, graded over 6 decades, real
// symmetric), as the least bound at which every eigenvalue of a matrix
// converges: at most 8 in single and 9 in double precision. 30 is more than
// three times that. Nothing proves convergence for every input, so the bound
// is what guarantees that CEIGH and ZEIGH return, whatever they are given.
constexpr int EIGHMaxQLSteps = 30;

// CEIGH( a, n, uplo, w, v )
//
// Purpose
//   Computes the eigenvalues w[0] <= ... <= w[n-1] of the complex Hermitian
//   n-by-n matrix A, and, if v is not null, the unitary V whose column j is
//   an eigenvector for w[j]: A * V = V * diag(w). Only the triangle of A that
//   uplo names is read.
//
// Arguments
//   a     (in) const dcomplex a[>=n][MaxDim]. Rows 0..n-1, columns 0..n-1:
//         with uplo = 'L', the lower triangle (column <= row) holds A's;
//         with uplo = 'U', the upper triangle (column >= row). The
//         imaginary parts of the diagonal are taken as zero and not read;
//         the other triangle is never read (it may hold anything, NaN
//         included). Not written.
//   n     (in) order of A: 1 <= n <= MaxDim.
//   uplo  (in) 'L' or 'l', 'U' or 'u': the triangle read.
//   w     (out) float w[>=n]. Not read. On return w[0..n-1] hold the
//         eigenvalues, ascending; nothing beyond w[n-1] is written.
//   v     (out) dcomplex v[>=n][MaxDim], or null. Not read. If not null: on
//         return rows 0..n-1, columns 0..n-1 hold V, column j for w[j]
//         (unit length, unique up to a complex factor of modulus 1 where
//         w[j] is simple). If null: values only, nothing of V is computed.
//   w and v must not overlap a or each other.
//
// Calls outside the limits above read and write nothing and return at once.
// Within them CEIGH always returns: the steps spent on one eigenvalue are
// bounded by EIGHMaxQLSteps; one that reaches the bound is taken as it
// stands. CEIGH reports nothing; CEIGHX is the same computation with a
// status, and CEIGH computes its bits: the working window (see CEIGHX) is
// part of both, and where CEIGHX finds a non-finite element CEIGH writes
// nothing either.
VORNALT_API void CEIGH(const dcomplex a[][MaxDim], int n, char uplo, float w[], dcomplex v[][MaxDim]);

// CEIGHX( a, n, uplo, w, v ): CEIGH with a status, in the manner of
// LAPACK's INFO. The statuses are the SVD's (CSVDStatus):
//   Success        w and v hold the eigenvalues and eigenvectors; index 0.
//   BadArgument    index 2: n outside 1..MaxDim; index 3: uplo not one of
//                  'L', 'l', 'U', 'u' (n is tested first). Nothing was read
//                  or written.
//   NotFinite      an element of the triangle read is NaN or infinite (of
//                  the diagonal, its real part); index is row * MaxDim +
//                  column of the first such element in row-major order.
//                  Nothing was written.
//   Overflow       all elements finite, but an eigenvalue lies beyond the
//                  largest float (3.4e38; A's parts are doubles, and an
//                  eigenvalue can reach sqrt(2) n times the largest part);
//                  index 0. w and v hold what the phases left.
//   NoConvergence  an eigenvalue reached EIGHMaxQLSteps; index is its
//                  position in the tridiagonal form (0..n-1, the first one
//                  found, in the order 0 up to n-1), before the sort. w and
//                  v hold the result with that eigenvalue taken as it
//                  stood.
//
// Working window. When the largest magnitude of a part of the triangle read
// lies in [2^-20, 2^60] (about 9.5e-7 to 1.2e18), or A is zero, the phases
// run on A as it stands; outside it on 2^k * A, with the power of two that
// brings the largest part into [0.5, 1), and the eigenvalues are scaled back
// by 2^-k (exactly; V does not change with the scale). So every finite A is
// handled: an eigenvalue below the float range comes back as the float it
// rounds to (a subnormal or 0), with status Success.
VORNALT_API CSVDResult CEIGHX(const dcomplex a[][MaxDim], int n, char uplo, float w[], dcomplex v[][MaxDim]);

// CEIGHXBatch( count, a, n, uplo, w, v, status, threads )
//
// Purpose
//   CEIGHX for count Hermitian matrices of one order. For every matrix every
//   output bit and its status are those that CEIGHX gives on that matrix
//   alone, whatever count, its position in the batch and threads.
//
// Arguments
//   count   (in) number of matrices, >= 0.
//   a       (in) const dcomplex a[count][MaxDim][MaxDim]; a[k] is CEIGHX's a
//           for matrix k (only its triangle uplo is read).
//   n, uplo (in) the order and the triangle, common to all matrices, as for
//           CEIGHX.
//   w       (out) float w[count][MaxDim]; w[k] is CEIGHX's w for matrix k.
//   v       (out) dcomplex v[count][MaxDim][MaxDim], or null: v[k] is
//           CEIGHX's v for matrix k; null: values only.
//   status  (out) CSVDResult status[count]; status[k] is CEIGHX's result
//           for matrix k.
//   threads (in) 1 = the calling thread only; k > 1 = at most k threads;
//           0 = the library's default (get_num_threads).
//   w and v must not overlap a or each other.
//
// Returns the number of matrices whose status is not Success (0 when all
// succeeded), or -1, with nothing read or written, when count < 0, threads
// < 0, or count > 0 and a, w or status is null. An n or uplo outside the
// limits gives every matrix BadArgument with the argument's number and
// writes nothing else. count = 0 returns 0 and touches nothing.
VORNALT_API int CEIGHXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int n, char uplo, float w[][MaxDim],
                            dcomplex v[][MaxDim][MaxDim], CSVDResult status[], int threads);

// ---- The eigensolver in double precision.

// ZEIGH( a, n, uplo, w, v )
//
// CEIGH with every real scalar in double precision (eta = 2^-52): the
// eigenvalues are accurate to a few units of double precision relative to
// the largest, and V unitary to about 1e-15. Arguments as for CEIGH, with
//   w     (out) double w[>=n]. Not read. On return w[0..n-1] hold the
//         eigenvalues, ascending; nothing beyond w[n-1] is written.
VORNALT_API void ZEIGH(const dcomplex a[][MaxDim], int n, char uplo, double w[], dcomplex v[][MaxDim]);

// ZEIGHX( a, n, uplo, w, v ): ZEIGH with a status, as CEIGHX is CEIGH with
// one: the same checks, statuses and indices, with Overflow meaning an
// eigenvalue beyond the largest double (1.8e308). Its working window is
// [2^-400, 2^440] (about 3.9e-121 to 2.8e132), with the same scaling
// outside it, so that the whole double range is handled.
VORNALT_API CSVDResult ZEIGHX(const dcomplex a[][MaxDim], int n, char uplo, double w[], dcomplex v[][MaxDim]);

// ZEIGHXBatch( count, a, n, uplo, w, v, status, threads )
//
// CEIGHXBatch for ZEIGHX: arguments and return value as for CEIGHXBatch,
// with w double w[count][MaxDim].
VORNALT_API int ZEIGHXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int n, char uplo, double w[][MaxDim],
                            dcomplex v[][MaxDim][MaxDim], CSVDResult status[], int threads);

}  // namespace vornalt

#endif
