// polar.h -- the polar decomposition and the nearest rotation over the
// strided batch core: for a stack of complex M-by-N matrices A, from the
// decomposition A = W S V^H (W the first min(M, N) left singular vectors),
// the unitary factor U = W V^H, the Hermitian positive semidefinite factor
// P (A = U P or A = P U), and for square A the determinant-one factor
// R = W diag(1, ..., 1, c) V^H with c = conj(det(W V^H)) (for real A the
// rotation nearest to A in the Frobenius norm: the Kabsch solution). All of
// it is computed inside the library, under its floating-point environment,
// straight from the caller's arrays into the caller's arrays. The Python
// face's polar and nearest_rotation and the public PolarX entries are this
// entry with their arrays described. Not installed.
#ifndef VORNALT_POLAR_H
#define VORNALT_POLAR_H

#include "strided.h"

#include <cstddef>

namespace vornalt::internal {

// Which Hermitian factor: Right, A = U P with P = V S V^H (N by N); Left,
// A = P U with P = W S W^H (M by M).
enum class PolarSide : unsigned char { Right, Left };

// One call: count matrices A, M by N (1 <= M, N <= MaxDim, either larger),
// in the precision named (Single: CSVDX's decomposition, float singular
// values; Double: ZSVDX's).
//   a      (in)  A, through MatrixStack's strides (conj: the stored value is
//                the conjugate of A's element).
//   u      (out) U = W V^H, M by N: orthonormal columns for M >= N,
//                orthonormal rows for M < N; null: not written.
//   p      (out) P for the side named, Hermitian (P[j][i] is written as the
//                conjugate of P[i][j], the diagonal real) and positive
//                semidefinite; null: not written.
//   r      (out) for M == N only: R = W diag(1, ..., 1, c) V^H, c =
//                conj(d) / |d| with d = det(W V^H), so det R = 1. For a
//                real A (a real element type, or every imaginary part of
//                the matrix zero), c is the sign of d's real part
//                (d is +1 or -1 up to rounding): R is then the proper
//                rotation nearest to A, U itself where det U = +1, and else
//                U with the direction of the smallest singular value
//                reversed. null: not written.
//   s      (out) the min(M, N) singular values, largest first, in the
//                call's precision (Single: the routine's floats, exactly
//                also in Real64); null: not written.
//   status (out) each matrix's CSVDResult: the decomposition's (for M < N
//                that of A^H, a NotFinite index naming A's element (i, j)
//                as i * MaxDim + j); BadArgument for the call's shape (index
//                1 = M, 2 = N, 3 = r asked for with M != N): every matrix
//                gets it and nothing else is written.
//   threads as for CSVDXBatch: 1 = the calling thread only, 0 = the
//           library's default.
// A matrix whose status is not Success has u, p, r and s filled with NaN.
// Outputs must not overlap a or each other. Real output types receive the
// real parts alone (for real A the imaginary parts are rounding noise).
//
// How, per matrix, every sum in increasing index order, in double, each
// output rounded once to its element type:
//   M >= N: CSVDX (ZSVDX) on A with nu = N, nv = N: W = U's first N
//     columns, V.
//   M <  N: CSVDX on A^H = U' S V'^H: A = V' S U'^H, W = V' (M by M), V =
//     U''s first M columns (N by M).
//   U[i][j] = sum_r W[i][r] conj(V[j][r]); P[i][j] for i <= j = sum_r
//   Z[i][r] s[r] conj(Z[j][r]), Z = V (Right) or W (Left); d from Gaussian
//   elimination with partial pivoting on U; R[i][j] = U[i][j] + (c - 1)
//   W[i][N-1] conj(V[j][N-1]).
// No result depends on the thread count or on a matrix's position.
//
// Memory: the decompositions of a chunk of polarChunk matrices go into the
// thread's work arrays (on the heap, made at its first call and kept).
struct PolarCall {
    Precision precision = Precision::Single;
    std::ptrdiff_t count = 0;
    int M = 0, N = 0;
    MatrixStack a, u, p, r;
    PolarSide side = PolarSide::Right;
    VectorStack s{nullptr, 0, 0, Element::Real64};
    StatusStack status;
    int threads = 1;
};

// Matrices per chunk of one thread's work arrays.
constexpr int polarChunk = 64;

// The call; returns the number of matrices whose status is not Success, or
// -1, with nothing read or written, when count < 0, or count > 0 and a is
// null.
std::ptrdiff_t polarStrided(const PolarCall& call, int maxSteps);

}  // namespace vornalt::internal

#endif
