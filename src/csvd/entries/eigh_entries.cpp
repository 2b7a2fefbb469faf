// eigh_entries.cpp -- the Hermitian eigensolver's entry points CEIGH,
// CEIGHX, ZEIGH and ZEIGHX, its strided batch core (eigh_strided.h) and the
// batches CEIGHXBatch and ZEIGHXBatch over it.

#include "eigh_strided.h"

#include "../eigh_internal.h"
#include "../lanes/eigh_lanes.h"
#include "../lanes/lanes.h"
#include "../lanes/stack_io.h"
#include "pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace vornalt {
namespace internal {

template <class Real>
CSVDResult eighWithStatus(const dcomplex a[][MaxDim], int n, char uplo, Real w[], dcomplex v[][MaxDim],
                          int maxSteps)
{
    if (const int arg = eighBadArgument(n, uplo)) return {CSVDStatus::BadArgument, arg};
    // From here on every value is read in the library's environment (a
    // signalling NaN in the triangle neither traps nor leaves a flag).
    const ValueEnvironment environment;
    return eighWithinLimits(a, n, uplo, w, v, maxSteps);
}

template CSVDResult eighWithStatus<float>(const dcomplex[][MaxDim], int, char, float[], dcomplex[][MaxDim], int);
template CSVDResult eighWithStatus<double>(const dcomplex[][MaxDim], int, char, double[], dcomplex[][MaxDim], int);

namespace {

using namespace stack_io;
using Block = dcomplex[MaxDim][MaxDim];

// The triangle uplo of matrix k of `from` into the same positions of `to`
// (the diagonal's imaginary parts as zero); nothing else of the caller's
// matrix is read.
void gatherTriangle(const MatrixStack& from, std::ptrdiff_t k, int n, bool lower, Block& to)
{
    withElement(from.type, [&](auto type) {
        const char* base = at(from.base, k * from.matrix);
        for (int i = 0; i < n; ++i)
            for (int j = lower ? 0 : i; j <= (lower ? i : n - 1); ++j) {
                dcomplex& z = to[i][j];
                readElement<decltype(type)::value>(base + i * from.row + j * from.col, z.re, z.im);
                if (from.conj) z.im = -z.im;
                if (i == j) z.im = 0.0;
            }
    });
}

// Rows and columns 0..n-1 of block `from` to matrix k of `to`.
void scatter(const MatrixStack& to, std::ptrdiff_t k, int n, const Block& from)
{
    withElement(to.type, [&](auto type) {
        char* base = at(to.base, k * to.matrix);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const dcomplex& z = from[i][j];
                writeElement<decltype(type)::value>(base + i * to.row + j * to.col, z.re, to.conj ? -z.im : z.im);
            }
    });
}

}  // namespace

// What a failed matrix gets with nanFill.
void eighScatterNaN(const EighCall& c, std::ptrdiff_t k)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (c.w.base)
        for (int i = 0; i < c.n; ++i) writeValue(c.w, k, i, nan);
    if (c.v.base) {
        Block x;
        for (int i = 0; i < c.n; ++i)
            for (int j = 0; j < c.n; ++j) x[i][j] = {nan, nan};
        scatter(c.v, k, c.n, x);
    }
}

namespace {

// Matrices begin..end-1, one at a time: gathered, CEIGHX's (ZEIGHX's) policy
// and phases on the copy, the outputs written through the strides. Real is
// the precision's.
template <class Real>
std::ptrdiff_t oneAtATime(const EighCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    const bool lower = eighLower(c.uplo);
    Block a, v;
    Real w[MaxDim];
    std::ptrdiff_t failed = 0;
    for (std::ptrdiff_t k = begin; k < end; ++k) {
        gatherTriangle(c.a, k, c.n, lower, a);
        const CSVDResult r = eighWithinLimits(a, c.n, c.uplo, w, c.v.base ? v : nullptr, maxSteps);
        putStatus(c.status, k, r);
        if (r.status != CSVDStatus::Success) ++failed;
        if (c.nanFill && r.status != CSVDStatus::Success) {
            eighScatterNaN(c, k);
            continue;
        }
        if (r.status == CSVDStatus::NotFinite) continue;
        if (c.w.base)
            for (int i = 0; i < c.n; ++i) writeValue(c.w, k, i, double(w[i]));
        if (c.v.base) scatter(c.v, k, c.n, v);
    }
    return failed;
}

// The least number of matrices worth a thread of its own, as strided.cpp
// counts it (60 to 100 us of work on one thread): a 5-by-5 matrix with its
// eigenvectors takes about 1 us, fewer without, so at least 64; and the
// most one claim takes.
constexpr std::ptrdiff_t matricesPerThread = 64;
constexpr std::ptrdiff_t largestClaim = 1024;

}  // namespace

std::ptrdiff_t eighOneAtATime(const EighCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    return c.precision == Precision::Single ? oneAtATime<float>(c, maxSteps, begin, end)
                                            : oneAtATime<double>(c, maxSteps, begin, end);
}

std::ptrdiff_t eighStrided(const EighCall& c, int maxSteps)
{
    if (c.count < 0) return -1;
    if (c.count == 0) return 0;
    if (!c.a.base) return -1;
    if (const int arg = eighBadArgument(c.n, c.uplo)) {
        for (std::ptrdiff_t k = 0; k < c.count; ++k) putStatus(c.status, k, {CSVDStatus::BadArgument, arg});
        return c.count;
    }

    const int threads = threadsFor(c.threads, c.count, matricesPerThread);
    // Claims of whole lane groups (maxLaneTask, lanes.h, is a multiple of
    // every lane width), so that only a thread's last claim leaves lanes idle.
    std::ptrdiff_t grain = c.count / (std::ptrdiff_t(threads) * 8);
    grain = std::clamp<std::ptrdiff_t>(grain - grain % maxLaneTask, maxLaneTask, largestClaim);
    if (threads <= 1) grain = c.count;
    std::atomic<std::ptrdiff_t> failed{0};
    auto body = [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        const std::ptrdiff_t f = eighLanes(c, maxSteps, begin, end);
        if (f) failed.fetch_add(f, std::memory_order_relaxed);
    };
    // Each thread, the caller's included, runs its chunks under
    // ValueEnvironment (pool.h).
    parallelChunks(threads, c.count, grain, body);
    return failed.load();
}

template <class Real>
int eighBatch(int count, const dcomplex a[][MaxDim][MaxDim], int n, char uplo, Real w[][MaxDim],
              dcomplex v[][MaxDim][MaxDim], CSVDResult status[], int threads, int maxSteps)
{
    if (count < 0 || threads < 0) return -1;
    if (count == 0) return 0;
    if (!a || !w || !status) return -1;

    EighCall call;
    call.precision = Arithmetic<Real>::precision;
    call.count = count;
    call.n = n;
    call.uplo = uplo;
    call.a = blockStack(a);
    call.w.base = &w[0][0];
    call.w.matrix = std::ptrdiff_t(sizeof(Real[MaxDim]));
    call.w.step = std::ptrdiff_t(sizeof(Real));
    call.w.type = call.precision == Precision::Single ? Element::Real32 : Element::Real64;
    if (v) call.v = blockStack(v);
    call.status.results = status;
    call.threads = threads;
    return int(eighStrided(call, maxSteps));
}

template int eighBatch<float>(int, const dcomplex[][MaxDim][MaxDim], int, char, float[][MaxDim],
                              dcomplex[][MaxDim][MaxDim], CSVDResult[], int, int);
template int eighBatch<double>(int, const dcomplex[][MaxDim][MaxDim], int, char, double[][MaxDim],
                               dcomplex[][MaxDim][MaxDim], CSVDResult[], int, int);

}  // namespace internal

void CEIGH(const dcomplex a[][MaxDim], int n, char uplo, float w[], dcomplex v[][MaxDim])
{
    internal::eighWithStatus(a, n, uplo, w, v, EIGHMaxQLSteps);
}

CSVDResult CEIGHX(const dcomplex a[][MaxDim], int n, char uplo, float w[], dcomplex v[][MaxDim])
{
    return internal::eighWithStatus(a, n, uplo, w, v, EIGHMaxQLSteps);
}

int CEIGHXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int n, char uplo, float w[][MaxDim],
                dcomplex v[][MaxDim][MaxDim], CSVDResult status[], int threads)
{
    return internal::eighBatch(count, a, n, uplo, w, v, status, threads, EIGHMaxQLSteps);
}

void ZEIGH(const dcomplex a[][MaxDim], int n, char uplo, double w[], dcomplex v[][MaxDim])
{
    internal::eighWithStatus(a, n, uplo, w, v, EIGHMaxQLSteps);
}

CSVDResult ZEIGHX(const dcomplex a[][MaxDim], int n, char uplo, double w[], dcomplex v[][MaxDim])
{
    return internal::eighWithStatus(a, n, uplo, w, v, EIGHMaxQLSteps);
}

int ZEIGHXBatch(int count, const dcomplex a[][MaxDim][MaxDim], int n, char uplo, double w[][MaxDim],
                dcomplex v[][MaxDim][MaxDim], CSVDResult status[], int threads)
{
    return internal::eighBatch(count, a, n, uplo, w, v, status, threads, EIGHMaxQLSteps);
}

}  // namespace vornalt
