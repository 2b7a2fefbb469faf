// solve.cpp -- least squares over the strided batch core (solve.h).
//
// A range of the stack goes in chunks of solveChunk problems: the chunk's
// decompositions run through decomposeStrided (so in the lanes) straight
// from the caller's A and b, into the thread's work arrays; x, the
// residuals, the rank and s are then formed from those arrays and written
// through the caller's strides. Ranges are claimed by the library's threads
// (chunks.h, pool.h), each of which runs under ValueEnvironment.

#include "solve.h"

#include "../lanes/stack_io.h"

#include "chunks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vornalt::internal {
namespace {

using Block = dcomplex[MaxDim][MaxDim];

using stack_io::at;
using stack_io::putStatus;

// Element (i, j) of matrix k, read and written with the core's element
// conversions.
dcomplex read(const MatrixStack& x, std::ptrdiff_t k, int i, std::ptrdiff_t j)
{
    const char* p = at(x.base, k * x.matrix + i * x.row + j * x.col);
    dcomplex z{0.0, 0.0};
    stack_io::withElement(x.type, [&](auto e) { stack_io::readElement<decltype(e)::value>(p, z.re, z.im); });
    if (x.conj) z.im = -z.im;
    return z;
}

void write(const MatrixStack& x, std::ptrdiff_t k, int i, std::ptrdiff_t j, dcomplex z)
{
    if (!x.base) return;
    char* p = at(x.base, k * x.matrix + i * x.row + j * x.col);
    if (x.conj) z.im = -z.im;
    stack_io::withElement(x.type, [&](auto e) { stack_io::writeElement<decltype(e)::value>(p, z.re, z.im); });
}

void writeValue(const VectorStack& x, std::ptrdiff_t k, std::ptrdiff_t i, double value)
{
    if (x.base) stack_io::writeValue(x, k, i, value);
}

void writeRank(const RankStack& x, std::ptrdiff_t k, int rank)
{
    if (!x.base) return;
    const std::int64_t r = rank;
    std::memcpy(at(x.base, k * x.step), &r, sizeof r);
}

bool finite(dcomplex z) { return std::isfinite(z.re) && std::isfinite(z.im); }

// One thread's work arrays for a chunk, in the routine's MaxDim layout: the
// extra columns U^H b or U (U'), V (V'), the singular values, the statuses.
// The singular values are those of 2^e A, e[t] the exponent of the working
// window's scaling (0 inside it), kept as the routine's values (floats
// widened exactly for the single precision): x is solved from them and
// scaled by 2^e, so that it keeps its digits where A's singular values lie
// below the range of the precision.
struct Work {
    Block c[solveChunk];
    Block v[solveChunk];
    double s[solveChunk][MaxDim];
    std::int32_t e[solveChunk];
    CSVDResult status[solveChunk];
    int rank[solveChunk];
    bool ok[solveChunk];
};

ExponentStack exponents(std::int32_t* e) { return ExponentStack{e, std::ptrdiff_t(sizeof(std::int32_t))}; }

// The rank: singular values above rcond * s[0] (the same count for the
// values of 2^e A).
int rankOf(const double s[], int n, double rcond)
{
    const double cut = rcond * s[0];
    int rank = 0;
    while (rank < n && s[rank] > cut) ++rank;
    return rank;
}

// x[i][j] = 2^e times the sum over r < rank of z[i][r] * (c[r][j] / s[r]),
// s the values of 2^e A: the order and the roundings of
// examples/least_squares.cpp, and its bits where A needs no scaling (e = 0).
dcomplex solution(const Block& z, const double s[], int e, int rank, const Block& c, int j, int i)
{
    dcomplex sum{0.0, 0.0};
    for (int r = 0; r < rank; ++r) sum = sum + z[i][r] * (c[r][j] / s[r]);
    if (e != 0) sum = {std::ldexp(sum.re, e), std::ldexp(sum.im, e)};
    return sum;
}

// Problem k failed with r: its status, and NaN in x, s and its residuals.
void fail(const SolveCall& c, std::ptrdiff_t k, CSVDResult r)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    putStatus(c.status, k, r);
    for (int i = 0; i < c.N; ++i)
        for (std::ptrdiff_t j = 0; j < c.K; ++j) write(c.x, k, i, j, {nan, nan});
    for (int i = 0; i < std::min(c.M, c.N); ++i) writeValue(c.s, k, i, nan);
    for (std::ptrdiff_t j = 0; j < c.K; ++j) writeValue(c.residuals, k, j, nan);
    writeRank(c.rank, k, 0);
}

// The rank and s of problem k (t in the chunk) from its decomposition: s
// scaled back to A's and rounded to the precision, as the routine's finish
// does. Returns false, writing nothing, where a value is then beyond the
// precision's range (the routine's Overflow).
bool putValues(const SolveCall& c, std::ptrdiff_t k, Work& w, int t, int n)
{
    double s[MaxDim];
    for (int i = 0; i < n; ++i) {
        s[i] = std::ldexp(w.s[t][i], -w.e[t]);
        if (c.precision == Precision::Single) s[i] = double(float(s[i]));
        if (!std::isfinite(s[i])) return false;
    }
    w.rank[t] = rankOf(w.s[t], n, c.rcond);
    writeRank(c.rank, k, w.rank[t]);
    for (int i = 0; i < n; ++i) writeValue(c.s, k, i, s[i]);
    return true;
}

// M >= N, N < 5: problems k0..k0+here-1 with U^H b from the extra columns,
// 5 - N columns of b per call. Returns the number that failed.
int solveExtra(const SolveCall& c, int maxSteps, std::ptrdiff_t k0, int here, Work& w)
{
    const int M = c.M, N = c.N, perCall = MaxDim - N;
    const std::ptrdiff_t calls = std::max<std::ptrdiff_t>(1, (c.K + perCall - 1) / perCall);
    const bool residual = M > N;  // and rank == N, per problem
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int failed = 0;
    std::fill(w.ok, w.ok + here, true);

    for (std::ptrdiff_t call = 0; call < calls; ++call) {
        const bool first = call == 0;
        const std::ptrdiff_t j0 = call * perCall;
        const int p = int(std::min<std::ptrdiff_t>(perCall, c.K - j0));
        StridedCall d;
        d.precision = c.precision;
        d.count = here;
        d.m = M;
        d.n = N;
        d.p = p;
        d.nu = 0;
        d.nv = first && c.K > 0 ? N : 0;
        d.a = from(c.a, k0, 0);
        if (p > 0) {
            d.b = from(c.b, k0, j0);
            d.bOut = blockStack(w.c);
        }
        if (first) {
            d.s = workValues(w.s);
            d.sScale = exponents(w.e);
        }
        if (d.nv > 0) d.v = blockStack(w.v);
        d.status.results = w.status;
        d.threads = 1;
        decomposeStrided(d, maxSteps);

        for (int t = 0; t < here; ++t) {
            if (!w.ok[t]) continue;
            const std::ptrdiff_t k = k0 + t;
            CSVDResult r = w.status[t];
            if (r.status != CSVDStatus::Success) {
                if (r.status == CSVDStatus::NotFinite) {
                    const int row = r.index / MaxDim, col = r.index % MaxDim;
                    if (col >= N) r.index = int(solveBIndex + (j0 + col - N) * MaxDim + row);
                }
                fail(c, k, r);
                w.ok[t] = false;
                ++failed;
                continue;
            }
            if (first && !putValues(c, k, w, t, N)) {
                fail(c, k, {CSVDStatus::Overflow, 0});
                w.ok[t] = false;
                ++failed;
                continue;
            }
            const int rank = w.rank[t];
            bool allFinite = true;
            for (int j = 0; j < p; ++j) {
                for (int i = 0; i < N; ++i) {
                    const dcomplex e = solution(w.v[t], w.s[t], w.e[t], rank, w.c[t], j, i);
                    allFinite = allFinite && finite(e);
                    write(c.x, k, i, j0 + j, e);
                }
                double sum = nan;
                if (residual && rank == N) {
                    // Rows N..M-1 of U^H b: the part of b outside A's range.
                    sum = 0.0;
                    for (int i = N; i < M; ++i) sum = sum + norm(w.c[t][i][j]);
                    allFinite = allFinite && std::isfinite(sum);
                }
                writeValue(c.residuals, k, j0 + j, sum);
            }
            if (!allFinite) {
                fail(c, k, {CSVDStatus::Overflow, 0});
                w.ok[t] = false;
                ++failed;
            }
        }
    }
    for (int t = 0; t < here; ++t)
        if (w.ok[t]) putStatus(c.status, k0 + t, {CSVDStatus::Success, 0});
    return failed;
}

// N = 5, or M < N: problems k0..k0+here-1 with the factors formed, W^H b
// computed here (W = U, or V' for A^H = U' S V'^H) and x = Z S^+ W^H b
// (Z = V, or U'). Returns the number that failed.
int solveFormed(const SolveCall& c, int maxSteps, std::ptrdiff_t k0, int here, Work& w)
{
    const int M = c.M, N = c.N;
    const bool flip = M < N;
    const int m = flip ? N : M, n = flip ? M : N;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    StridedCall d = chunkDecomposition(c.precision, c.a, k0, here, M, N);
    d.nu = flip ? n : m;
    d.u = blockStack(w.c);
    d.v = blockStack(w.v);
    d.s = workValues(w.s);
    d.sScale = exponents(w.e);
    d.status.results = w.status;
    decomposeStrided(d, maxSteps);

    int failed = 0;
    for (int t = 0; t < here; ++t) {
        const std::ptrdiff_t k = k0 + t;
        CSVDResult r = statusOfA(w.status[t], flip);
        if (r.status == CSVDStatus::Success) {
            for (std::ptrdiff_t j = 0; j < c.K && r.status == CSVDStatus::Success; ++j)
                for (int i = 0; i < M; ++i)
                    if (!finite(read(c.b, k, i, j))) {
                        r = {CSVDStatus::NotFinite, int(solveBIndex + j * MaxDim + i)};
                        break;
                    }
        }
        if (r.status != CSVDStatus::Success) {
            fail(c, k, r);
            ++failed;
            continue;
        }
        if (!putValues(c, k, w, t, n)) {
            fail(c, k, {CSVDStatus::Overflow, 0});
            ++failed;
            continue;
        }
        const int rank = w.rank[t];
        const Block& wf = flip ? w.v[t] : w.c[t];
        const Block& zf = flip ? w.c[t] : w.v[t];
        bool allFinite = true;
        for (std::ptrdiff_t j = 0; j < c.K; ++j) {
            Block cb;  // column 0: W^H b[:, j], rows 0..rank-1
            for (int q = 0; q < rank; ++q) {
                dcomplex sum{0.0, 0.0};
                for (int i = 0; i < M; ++i) sum = sum + conj(wf[i][q]) * read(c.b, k, i, j);
                cb[q][0] = sum;
            }
            for (int i = 0; i < N; ++i) {
                const dcomplex e = solution(zf, w.s[t], w.e[t], rank, cb, 0, i);
                allFinite = allFinite && finite(e);
                write(c.x, k, i, j, e);
            }
            writeValue(c.residuals, k, j, nan);  // M <= N: no residual
        }
        if (!allFinite) {
            fail(c, k, {CSVDStatus::Overflow, 0});
            ++failed;
            continue;
        }
        putStatus(c.status, k, {CSVDStatus::Success, 0});
    }
    return failed;
}

// rcond >= 0 and finite, from its bits: it is checked before the call sets
// the library's environment, where no floating-point operation may run (a
// signalling NaN compared would raise a flag in the caller's).
bool finiteNonNegative(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const bool finite = (bits >> 52 & 0x7FF) != 0x7FF;
    const bool negative = bits >> 63 != 0 && bits << 1 != 0;  // -0.0 counts as 0
    return finite && !negative;
}

// The first argument outside the limits (solve.h's numbering), or 0.
int badSolveArgument(const SolveCall& c)
{
    if (c.M < 1 || c.M > MaxDim) return 1;
    if (c.N < 1 || c.N > MaxDim) return 2;
    if (c.K < 0 || c.K > solveMaxK) return 3;
    if (!finiteNonNegative(c.rcond)) return 4;
    return 0;
}

}  // namespace

std::ptrdiff_t solveStrided(const SolveCall& c, int maxSteps)
{
    if (c.count < 0) return -1;
    if (c.count == 0) return 0;
    if (!c.a.base || (c.K > 0 && !c.b.base)) return -1;
    if (const int arg = badSolveArgument(c)) {
        for (std::ptrdiff_t k = 0; k < c.count; ++k) putStatus(c.status, k, {CSVDStatus::BadArgument, arg});
        return c.count;
    }

    // The work arrays (about 55 KiB) are the thread's (chunks.h).
    const bool extra = c.M >= c.N && c.N < MaxDim;
    return runInChunks<Work, solveChunk>(c.threads, c.count, [&](std::ptrdiff_t k0, int here, Work& w) {
        return extra ? solveExtra(c, maxSteps, k0, here, w) : solveFormed(c, maxSteps, k0, here, w);
    });
}

}  // namespace vornalt::internal
