// solve.h -- least squares over the strided batch core: for a stack of
// complex M-by-N matrices A and M-by-K right-hand sides b, the minimum-norm
// solution x = V S^+ U^H b of min ||A x - b||, its residuals, the rank and
// the singular values, computed inside the library under its
// floating-point environment, so that no result depends on the caller's
// rounding mode or flush-to-zero setting. The Python face's lstsq is this
// entry with its arrays described. Not installed.
#ifndef VORNALT_SOLVE_H
#define VORNALT_SOLVE_H

#include "strided.h"

#include <cstddef>
#include <cstdint>

namespace vornalt::internal {

// Where the rank of matrix k goes: an int64 at base + k * step bytes. A
// null base: not written.
struct RankStack {
    std::int64_t* base = nullptr;
    std::ptrdiff_t step = 0;
};

// The index of a NotFinite status names the element in the caller's terms:
//   index <  solveBIndex: element (index / MaxDim, index % MaxDim) of A;
//   index >= solveBIndex: element (row, column) of b, with
//            index - solveBIndex = column * MaxDim + row.
// b's column comes first because K has no bound of MaxDim; solveMaxK keeps
// every index within int32.
constexpr int solveBIndex = MaxDim * MaxDim;
constexpr std::ptrdiff_t solveMaxK = (std::ptrdiff_t(INT32_MAX) - solveBIndex) / MaxDim;

struct SolveElement {
    bool inB;                // false: an element of A, true: of b
    int row;                 // 0..M-1
    std::ptrdiff_t column;   // 0..N-1 for A, 0..K-1 for b
};

inline SolveElement solveElement(std::int32_t index)
{
    if (index < solveBIndex) return {false, index / MaxDim, index % MaxDim};
    const std::int32_t e = index - solveBIndex;
    return {true, e % MaxDim, e / MaxDim};
}

// One call: count problems, each an M-by-N A (1 <= M, N <= MaxDim, either
// larger) and an M-by-K b (0 <= K <= solveMaxK).
//   a          (in)  A, M by N, through MatrixStack's strides (conj: the
//                    stored value is the conjugate of A's element).
//   b          (in)  b, M by K; read only when K > 0.
//   x          (out) the solution, N by K; null: not written. It must not
//                    overlap a or b.
//   s          (out) the min(M, N) singular values of A, largest first,
//                    in the call's precision (Single: the routine's floats,
//                    exactly also in Real64; Double: ZSVDX's doubles, rounded
//                    to nearest in Real32); null: not written.
//   residuals  (out) K values per problem: the squared 2-norm of column j
//                    of b - A x where rank == N and M > N, NaN elsewhere;
//                    null: not written.
//   rank       (out) the number of singular values above rcond * s[0].
//   status     (out) each problem's CSVDResult (see below).
//   rcond      finite, >= 0: singular values at or below rcond * s[0]
//              count as zero (examples/least_squares.cpp's rule; its
//              lsRcond is 4 * MaxDim * FLT_EPSILON).
//   threads    as for CSVDXBatch: 1 = the calling thread only, 0 = the
//              library's default.
//
// How, per problem (the roundings and the order of every sum are those of
// examples/least_squares.cpp, and the results its bits wherever it applies;
// "CSVDX" is ZSVDX for the Double precision). Where A lies outside the
// working window, the decomposition's singular values are those of the
// scaled 2^e A, and x is solved from them and multiplied by 2^e (exactly):
// x keeps its digits where A's own singular values fall below the range of
// the precision (1e-46 for Single), and the rank is that of the scaled
// values (the same count but for such values). s is written scaled back.
//   M >= N, N < 5: CSVDX on [A | b] with b taken 5 - N columns per call, in
//     order; rows 0..N-1 of the extra columns are U^H b, so U is not formed.
//     s and V come from the first call. x[i][j] = sum over r < rank, in
//     increasing r, of V[i][r] * ((U^H b)[r][j] / s[r]); the residual of
//     column j is the sum over i = N..M-1, in increasing i, of
//     |(U^H b)[i][j]|^2.
//   N = 5 (so M = 5): CSVDX with U and V formed; (U^H b)[r][j] = sum over
//     i < M of conj(U[i][r]) * b[i][j], then x as above.
//   M < N: CSVDX on A^H = U' S V'^H; (V'^H b)[r][j] = sum over i < M of
//     conj(V'[i][r]) * b[i][j], x[i][j] = sum over r < rank of U'[i][r] *
//     ((V'^H b)[r][j] / s[r]).
//
// The status of each problem, with the C face's numbers:
//   Success        every output written as above.
//   NotFinite      a NaN or infinite element of A or b; index as
//                  solveElement decodes it. The one named is the first in
//                  this order: for M >= N, N < 5, row by row through A with
//                  b's first 5 - N columns beside it, then row by row
//                  through each further group of 5 - N columns of b; for
//                  N = 5, row by row through A; for M < N, column by column
//                  through A; then (N = 5 and M < N, and only when the
//                  decomposition succeeded) column by column through b.
//   Overflow       a result not representable: as CSVDX's Overflow, or an
//                  element of x or a residual beyond the double range;
//                  index 0.
//   NoConvergence  the QR step bound was reached; index the singular
//                  value's, as CSVDX gives it (for M < N, of A^H).
//   BadArgument    the call's shape or rcond outside its limits: index 1
//                  = M, 2 = N, 3 = K, 4 = rcond (the first such); every
//                  problem gets it and nothing else is written.
// A problem whose status is not Success (BadArgument aside) has x, s and
// its residuals filled with NaN and rank 0. Problems are independent: one
// that fails changes nothing of another, and no result depends on the
// thread count.
//
// The floating-point environment: every thread runs the call, the
// decomposition and the arithmetic of x and the residuals under
// ValueEnvironment (round to nearest, gradual underflow), and restores the
// caller's environment as ValueEnvironment does; nothing of the call is
// computed outside it (rcond is checked from its bits).
//
// Memory: the call works through the caller's arrays in chunks of
// solveChunk problems per thread, with work arrays of that many 5-by-5
// blocks on the thread's stack; nothing is allocated.
//
// The Python face's lstsq, for a (count, M, N) and b (count, M, K)
// complex128 arrays with byte strides sa and sb, and new arrays x (count,
// N, K) complex128, residuals (count, K) float64, rank (count,) int64,
// s (count, min(M, N)) float32 and status, index (count,) int32:
//   a = {a.data, sa[0], sa[1], sa[2], Complex128}
//   b = {b.data, sb[0], sb[1], sb[2], Complex128}   (a 1-D b: K = 1, any
//                                                   column stride)
//   x = {x.data, sx[0], sx[1], sx[2], Complex128}
//   s = {s.data, ss[0], ss[1], Real32}
//   residuals = {r.data, sr[0], sr[1], Real64}
//   rank = {rank.data, srank[0]}
//   status = {nullptr, status.data, 4, index.data, 4}
//   rcond = the wrapper's cut (>= 0), threads = the wrapper's count.
// The first failure to raise is the first k with status[k] != 0: a
// NotFinite names ("a" or "b", row, column) by solveElement(index[k]),
// NoConvergence ("index", index[k]), Overflow (). The residuals numpy gives
// none for (rank < N or M <= N) are NaN; a single matrix's wrapper drops
// them.
struct SolveCall {
    Precision precision = Precision::Single;  // CSVDX's or ZSVDX's decomposition
    std::ptrdiff_t count = 0;
    int M = 0, N = 0;
    std::ptrdiff_t K = 0;
    MatrixStack a, b, x;
    VectorStack s;
    VectorStack residuals{nullptr, 0, 0, Element::Real64};
    RankStack rank;
    StatusStack status;
    double rcond = 0.0;
    int threads = 1;
};

// Problems per chunk of one thread's work arrays: two lane tasks.
constexpr int solveChunk = 64;

// The call; returns the number of problems whose status is not Success, or
// -1, with nothing read or written, when count < 0, or count > 0 and a is
// null, or count > 0, K > 0 and b is null.
std::ptrdiff_t solveStrided(const SolveCall& call, int maxSteps);

}  // namespace vornalt::internal

#endif
