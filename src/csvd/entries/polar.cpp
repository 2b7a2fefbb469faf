// polar.cpp -- the polar decomposition and the nearest rotation over the
// strided batch core (polar.h).
//
// A range of the stack goes in chunks of polarChunk matrices: the chunk's
// decompositions run through decomposeStrided (so in the lanes) straight
// from the caller's A into the thread's work arrays; U, P, R and s are then
// assembled from W, S and V and written through the caller's strides.
// Ranges are claimed by the library's threads (chunks.h, pool.h), each of
// which runs under the library's floating-point environment.

#include "polar.h"

#include <vornalt/polar.hpp>

#include "../lanes/stack_io.h"

#include "chunks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vornalt::internal {
namespace {

using Block = dcomplex[MaxDim][MaxDim];

using stack_io::at;
using stack_io::putStatus;

// A k-by-k block z written to matrix t of x (a non-null stack), each
// element through the stack's element type.
void writeBlock(const MatrixStack& x, std::ptrdiff_t t, int rows, int cols, const Block& z)
{
    stack_io::withElement(x.type, [&](auto e) {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                char* p = at(x.base, t * x.matrix + i * x.row + j * x.col);
                const double im = x.conj ? -z[i][j].im : z[i][j].im;
                stack_io::writeElement<decltype(e)::value>(p, z[i][j].re, im);
            }
    });
}

void fillNaN(const MatrixStack& x, std::ptrdiff_t k, int rows, int cols)
{
    if (!x.base) return;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Block z;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) z[i][j] = {nan, nan};
    writeBlock(x, k, rows, cols, z);
}

// Matrix k of a is real: a real element type, or every imaginary part of
// its M-by-N block zero.
bool realMatrix(const MatrixStack& a, std::ptrdiff_t k, int M, int N)
{
    if (a.type == Element::Real64 || a.type == Element::Real32) return true;
    bool real = true;
    stack_io::withElement(a.type, [&](auto e) {
        for (int i = 0; i < M && real; ++i)
            for (int j = 0; j < N && real; ++j) {
                double re, im;
                stack_io::readElement<decltype(e)::value>(at(a.base, k * a.matrix + i * a.row + j * a.col), re, im);
                real = im == 0.0;
            }
    });
    return real;
}

// One thread's work arrays for a chunk, in the routine's MaxDim layout: the
// left and right singular vectors of the matrix decomposed (A, or A^H for
// M < N), its singular values (floats widened exactly for the single
// precision) and the statuses.
struct Work {
    Block u[polarChunk];
    Block v[polarChunk];
    double s[polarChunk][MaxDim];
    CSVDResult status[polarChunk];
};

// The determinant of the n-by-n block q, by Gaussian elimination with
// partial pivoting (the pivot of largest squared magnitude, the first such).
dcomplex determinant(const Block& q, int n)
{
    Block a;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i][j] = q[i][j];
    dcomplex det{1.0, 0.0};
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        for (int i = k + 1; i < n; ++i)
            if (norm(a[i][k]) > norm(a[pivot][k])) pivot = i;
        if (pivot != k) {
            for (int j = k; j < n; ++j) std::swap(a[k][j], a[pivot][j]);
            det = -det;
        }
        const dcomplex d = a[k][k];
        det = det * d;
        const double dd = norm(d);
        if (dd == 0.0) return {0.0, 0.0};
        const dcomplex inv{d.re / dd, -d.im / dd};
        for (int i = k + 1; i < n; ++i) {
            const dcomplex f = a[i][k] * inv;
            for (int j = k + 1; j < n; ++j) a[i][j] = a[i][j] - f * a[k][j];
        }
    }
    return det;
}

// Matrix k failed with r: its status, and NaN in every output asked for.
void fail(const PolarCall& c, std::ptrdiff_t k, CSVDResult r)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int side = c.side == PolarSide::Right ? c.N : c.M;
    putStatus(c.status, k, r);
    fillNaN(c.u, k, c.M, c.N);
    fillNaN(c.p, k, side, side);
    fillNaN(c.r, k, c.N, c.N);
    if (c.s.base)
        for (int i = 0; i < std::min(c.M, c.N); ++i) stack_io::writeValue(c.s, k, i, nan);
}

bool finite(const Block& z, int rows, int cols)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            if (!std::isfinite(z[i][j].re) || !std::isfinite(z[i][j].im)) return false;
    return true;
}

// Matrices k0..k0+here-1: the chunk's decompositions, then per matrix the
// outputs assembled from W, S, V. Returns the number that failed.
int polarChunkRun(const PolarCall& c, int maxSteps, std::ptrdiff_t k0, int here, Work& w)
{
    const int M = c.M, N = c.N;
    const bool flip = M < N;
    const int n = flip ? M : N;  // min(M, N): the columns of the matrix decomposed (A or A^H)
    StridedCall d = chunkDecomposition(c.precision, c.a, k0, here, M, N);
    d.nu = n;
    d.u = blockStack(w.u);
    d.v = blockStack(w.v);
    d.s = workValues(w.s);
    d.status.results = w.status;
    decomposeStrided(d, maxSteps);

    int failed = 0;
    for (int t = 0; t < here; ++t) {
        const std::ptrdiff_t k = k0 + t;
        const CSVDResult r = statusOfA(w.status[t], flip);
        if (r.status != CSVDStatus::Success) {
            fail(c, k, r);
            ++failed;
            continue;
        }
        // A = W S V^H: W is M by n, V is N by n (n = min(M, N)).
        const Block& W = flip ? w.v[t] : w.u[t];
        const Block& V = flip ? w.u[t] : w.v[t];
        const double* s = w.s[t];

        // U = W V^H.
        Block U;
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < N; ++j) {
                dcomplex sum{0.0, 0.0};
                for (int q = 0; q < n; ++q) sum = sum + W[i][q] * conj(V[j][q]);
                U[i][j] = sum;
            }

        // P = Z S Z^H, Z = V (Right) or W (Left), Hermitian by construction.
        Block P;
        const bool right = c.side == PolarSide::Right;
        const Block& Z = right ? V : W;
        const int np = right ? N : M;
        if (c.p.base) {
            for (int i = 0; i < np; ++i)
                for (int j = i; j < np; ++j) {
                    dcomplex sum{0.0, 0.0};
                    for (int q = 0; q < n; ++q) sum = sum + (Z[i][q] * s[q]) * conj(Z[j][q]);
                    if (i == j) sum.im = 0.0;
                    P[i][j] = sum;
                    P[j][i] = conj(sum);
                }
        }

        // R = U + (c - 1) w v^H for the last singular vectors, c the
        // conjugate phase of det U.
        Block R;
        if (c.r.base) {
            const dcomplex det = determinant(U, N);
            dcomplex phase{1.0, 0.0};
            if (realMatrix(c.a, k, M, N)) {
                if (det.re < 0.0) phase = {-1.0, 0.0};
            } else {
                const double size = abs(det);
                if (size > 0.0) phase = {det.re / size, -det.im / size};
            }
            const dcomplex f = phase - dcomplex{1.0, 0.0};
            for (int i = 0; i < N; ++i)
                for (int j = 0; j < N; ++j) R[i][j] = U[i][j] + f * (W[i][N - 1] * conj(V[j][N - 1]));
        }

        // Overflow: a P beyond the double range (s is finite, the routine
        // having said Success).
        if (c.p.base && !finite(P, np, np)) {
            fail(c, k, {CSVDStatus::Overflow, 0});
            ++failed;
            continue;
        }
        if (c.u.base) writeBlock(c.u, k, M, N, U);
        if (c.p.base) writeBlock(c.p, k, np, np, P);
        if (c.r.base) writeBlock(c.r, k, N, N, R);
        if (c.s.base)
            for (int i = 0; i < n; ++i) stack_io::writeValue(c.s, k, i, s[i]);
        putStatus(c.status, k, {CSVDStatus::Success, 0});
    }
    return failed;
}

int badPolarArgument(const PolarCall& c)
{
    if (c.M < 1 || c.M > MaxDim) return 1;
    if (c.N < 1 || c.N > MaxDim) return 2;
    if (c.r.base && c.M != c.N) return 3;
    return 0;
}

}  // namespace

std::ptrdiff_t polarStrided(const PolarCall& c, int maxSteps)
{
    if (c.count < 0) return -1;
    if (c.count == 0) return 0;
    if (!c.a.base) return -1;
    if (const int arg = badPolarArgument(c)) {
        for (std::ptrdiff_t k = 0; k < c.count; ++k) putStatus(c.status, k, {CSVDStatus::BadArgument, arg});
        return c.count;
    }
    // The work arrays (about 54 KiB) are the thread's, as least squares
    // keeps its own.
    return runInChunks<Work, polarChunk>(c.threads, c.count, [&](std::ptrdiff_t k0, int here, Work& w) {
        return polarChunkRun(c, maxSteps, k0, here, w);
    });
}

}  // namespace vornalt::internal

// ---- The public entries (polar.hpp): the call above over the routine's
// MaxDim blocks.

namespace vornalt::internal {
namespace {

MatrixStack batchBlocks(const dcomplex (*x)[MaxDim][MaxDim])
{
    MatrixStack st;
    st.base = x ? const_cast<dcomplex*>(&x[0][0][0]) : nullptr;
    st.matrix = std::ptrdiff_t(sizeof(dcomplex[MaxDim][MaxDim]));
    st.row = std::ptrdiff_t(sizeof(dcomplex[MaxDim]));
    st.col = std::ptrdiff_t(sizeof(dcomplex));
    st.type = Element::Complex128;
    return st;
}

template <class Real>
VectorStack batchValues(Real (*s)[MaxDim])
{
    VectorStack st;
    st.base = s;
    st.matrix = std::ptrdiff_t(sizeof(Real[MaxDim]));
    st.step = std::ptrdiff_t(sizeof(Real));
    st.type = sizeof(Real) == sizeof(float) ? Element::Real32 : Element::Real64;
    return st;
}

constexpr Precision precisionOf(const float*) { return Precision::Single; }
constexpr Precision precisionOf(const double*) { return Precision::Double; }
constexpr int maxStepsOf(const float*) { return CSVDMaxQRSteps; }
constexpr int maxStepsOf(const double*) { return ZSVDMaxQRSteps; }

bool sideOf(char side, PolarSide& out)
{
    if (side == 'R' || side == 'r') out = PolarSide::Right;
    else if (side == 'L' || side == 'l') out = PolarSide::Left;
    else return false;
    return true;
}

// The polar call's argument numbers (1 = M, 2 = N, 3 = r) as the entry's,
// first the entry's own for the side.
template <class Real>
int polarBatch(int count, const dcomplex (*a)[MaxDim][MaxDim], int m, int n, char side,
               dcomplex (*u)[MaxDim][MaxDim], dcomplex (*p)[MaxDim][MaxDim], dcomplex (*r)[MaxDim][MaxDim],
               Real (*s)[MaxDim], CSVDResult status[], int threads, const int numbers[3])
{
    if (count < 0 || threads < 0) return -1;
    if (count == 0) return 0;
    if (!a || !status) return -1;
    PolarCall c;
    c.precision = precisionOf(static_cast<Real*>(nullptr));
    c.count = count;
    c.M = m;
    c.N = n;
    c.a = batchBlocks(a);
    if (u) c.u = batchBlocks(u);
    if (p) c.p = batchBlocks(p);
    if (r) c.r = batchBlocks(r);
    if (s) c.s = batchValues(s);
    c.status.results = status;
    c.threads = threads;
    int wrong = 0;
    if (m < 1 || m > MaxDim) wrong = numbers[0];
    else if (n < 1 || n > MaxDim) wrong = numbers[1];
    else if (!sideOf(side, c.side)) wrong = numbers[2];
    if (wrong) {
        for (int k = 0; k < count; ++k) status[k] = {CSVDStatus::BadArgument, wrong};
        return count;
    }
    return int(polarStrided(c, maxStepsOf(static_cast<Real*>(nullptr))));
}

// One matrix as a batch of one: its block's rows are the caller's arrays'.
template <class Real>
CSVDResult polarOne(const dcomplex a[][MaxDim], int m, int n, char side, dcomplex u[][MaxDim],
                    dcomplex p[][MaxDim], dcomplex r[][MaxDim], Real s[], const int numbers[3])
{
    using BlockPtr = dcomplex(*)[MaxDim][MaxDim];
    using ConstBlockPtr = const dcomplex(*)[MaxDim][MaxDim];
    CSVDResult status{CSVDStatus::Success, 0};
    polarBatch<Real>(1, reinterpret_cast<ConstBlockPtr>(a), m, n, side, reinterpret_cast<BlockPtr>(u),
                     reinterpret_cast<BlockPtr>(p), reinterpret_cast<BlockPtr>(r),
                     reinterpret_cast<Real(*)[MaxDim]>(s), &status, 1, numbers);
    return status;
}

constexpr int polarOneNumbers[3] = {2, 3, 4};
constexpr int polarBatchNumbers[3] = {3, 4, 5};
constexpr int rotationOneNumbers[3] = {2, 2, 2};
constexpr int rotationBatchNumbers[3] = {3, 3, 3};

}  // namespace
}  // namespace vornalt::internal

namespace vornalt {

using internal::polarBatch;
using internal::polarOne;

CSVDResult CPOLARX(const dcomplex a[][MaxDim], int m, int n, char side, dcomplex u[][MaxDim],
                   dcomplex p[][MaxDim], float s[])
{
    return polarOne<float>(a, m, n, side, u, p, nullptr, s, internal::polarOneNumbers);
}

CSVDResult ZPOLARX(const dcomplex a[][MaxDim], int m, int n, char side, dcomplex u[][MaxDim],
                   dcomplex p[][MaxDim], double s[])
{
    return polarOne<double>(a, m, n, side, u, p, nullptr, s, internal::polarOneNumbers);
}

int CPOLARXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int m, int n, char side,
                 dcomplex u[][MaxDim][MaxDim], dcomplex p[][MaxDim][MaxDim], float s[][MaxDim],
                 CSVDResult status[], int threads)
{
    return polarBatch<float>(count, a, m, n, side, u, p, nullptr, s, status, threads, internal::polarBatchNumbers);
}

int ZPOLARXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int m, int n, char side,
                 dcomplex u[][MaxDim][MaxDim], dcomplex p[][MaxDim][MaxDim], double s[][MaxDim],
                 CSVDResult status[], int threads)
{
    return polarBatch<double>(count, a, m, n, side, u, p, nullptr, s, status, threads,
                              internal::polarBatchNumbers);
}

CSVDResult CROTATIONX(const dcomplex a[][MaxDim], int n, dcomplex r[][MaxDim])
{
    if (!r) return {CSVDStatus::BadArgument, 3};
    return polarOne<float>(a, n, n, 'R', nullptr, nullptr, r, nullptr, internal::rotationOneNumbers);
}

CSVDResult ZROTATIONX(const dcomplex a[][MaxDim], int n, dcomplex r[][MaxDim])
{
    if (!r) return {CSVDStatus::BadArgument, 3};
    return polarOne<double>(a, n, n, 'R', nullptr, nullptr, r, nullptr, internal::rotationOneNumbers);
}

int CROTATIONXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int n, dcomplex r[][MaxDim][MaxDim],
                    CSVDResult status[], int threads)
{
    if (count > 0 && !r) return -1;
    return polarBatch<float>(count, a, n, n, 'R', nullptr, nullptr, r, nullptr, status, threads,
                             internal::rotationBatchNumbers);
}

int ZROTATIONXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int n, dcomplex r[][MaxDim][MaxDim],
                    CSVDResult status[], int threads)
{
    if (count > 0 && !r) return -1;
    return polarBatch<double>(count, a, n, n, 'R', nullptr, nullptr, r, nullptr, status, threads,
                              internal::rotationBatchNumbers);
}

}  // namespace vornalt
