// strided.cpp -- the strided batch core (strided.h): CSVDX's policy and
// phases for each matrix of a stack read from and written to the caller's
// memory through strides. Ranges of the stack are claimed by the library's
// threads (pool.h); the lane engine (lanes/engine.cpp) runs each range,
// its lane groups reading and writing the caller's memory directly. Here:
// the one matrix at a time path that the engine takes for a group of one
// matrix and on the portable instruction sets, and that builds without
// Highway take for every matrix.

#include "strided.h"

#include "../lanes/lanes.h"
#include "../lanes/stack_io.h"
#include "pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>

namespace vornalt::internal {
namespace {

using namespace stack_io;
using Block = dcomplex[MaxDim][MaxDim];

// Rows 0..rows-1, columns 0..cols-1 of matrix k of `from` into columns
// j0..j0+cols-1 of block `to`.
void gather(const MatrixStack& from, std::ptrdiff_t k, Block& to, int rows, int j0, int cols)
{
    withElement(from.type, [&](auto type) {
        const char* base = at(from.base, k * from.matrix);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                dcomplex& z = to[i][j0 + j];
                readElement<decltype(type)::value>(base + i * from.row + j * from.col, z.re, z.im);
                if (from.conj) z.im = -z.im;
            }
    });
}

// Rows 0..rows-1, columns j0..j0+cols-1 of block `from` to columns
// 0..cols-1 of matrix k of `to`.
void scatter(const MatrixStack& to, std::ptrdiff_t k, const Block& from, int rows, int j0, int cols)
{
    if (!to.base) return;
    withElement(to.type, [&](auto type) {
        char* base = at(to.base, k * to.matrix);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                const dcomplex& z = from[i][j0 + j];
                writeElement<decltype(type)::value>(base + i * to.row + j * to.col, z.re, to.conj ? -z.im : z.im);
            }
    });
}

void fill(const MatrixStack& to, std::ptrdiff_t k, int rows, int cols, double value)
{
    if (!to.base) return;
    Block x;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) x[i][j] = {value, value};
    scatter(to, k, x, rows, 0, cols);
}

}  // namespace

void scatterNaN(const StridedCall& c, std::ptrdiff_t k)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (c.s.base)
        for (int i = 0; i < c.n; ++i) writeValue(c.s, k, i, nan);
    if (c.nu > 0) fill(c.u, k, c.m, c.nu, nan);
    if (c.nv > 0) fill(c.v, k, c.n, c.n, nan);
    if (c.p > 0) fill(c.bOut, k, c.m, c.p, nan);
}

// Whether the stack holds each matrix as the routine's arrays do (rows of
// MaxDim complex128 elements, not conjugated), and from column j0 of them:
// the routine can then read and write the caller's matrix itself.
bool routineLayout(const MatrixStack& x)
{
    constexpr std::ptrdiff_t align = alignof(dcomplex);
    return x.base && x.type == Element::Complex128 && !x.conj && x.row == std::ptrdiff_t(sizeof(dcomplex[MaxDim])) &&
           x.col == std::ptrdiff_t(sizeof(dcomplex)) && reinterpret_cast<std::uintptr_t>(x.base) % align == 0 &&
           x.matrix % align == 0;
}

// Whether two blocks of the routine's size share a byte.
bool overlap(const void* x, const void* y)
{
    const char* p = static_cast<const char*>(x);
    const char* q = static_cast<const char*>(y);
    return std::less<const char*>()(p, q + sizeof(Block)) && std::less<const char*>()(q, p + sizeof(Block));
}
bool sameStack(const MatrixStack& x, const MatrixStack& y)
{
    return x.base == y.base && x.matrix == y.matrix && x.row == y.row && x.col == y.col && x.type == y.type &&
           x.conj == y.conj;
}

// Each matrix as decomposeWithStatus takes it after the argument check:
// gathered, the non-finite scan, the scaling, the phases and the status.
// Where the call works in place on the routine's arrays (CSVDXBatch's
// layout) the matrix is not copied: the phases run in the caller's a, u
// and v, as CSVDX would on them (unless nanFill, which must leave a as it
// was for a failed matrix). Real is the precision's: float (CSVDX), double
// (ZSVDX).
template <class Real>
std::ptrdiff_t oneAtATime(const StridedCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    const int m = c.m, n = c.n, p = c.p, nu = c.nu, nv = c.nv;
    const bool inPlace = !c.nanFill && routineLayout(c.a) && sameStack(c.a, c.aOut) &&
                         (p == 0 || (routineLayout(c.b) && sameStack(c.b, c.bOut) && c.b.matrix == c.a.matrix &&
                                     static_cast<char*>(c.b.base) == at(c.a.base, n * c.a.col)));
    const bool keepScaled = c.sScale.base != nullptr;
    const bool directU = !c.nanFill && nu > 0 && routineLayout(c.u), directV = !c.nanFill && nv > 0 && routineLayout(c.v);
    Block local, localU, localV;
    Real s[MaxDim];
    std::ptrdiff_t failed = 0;
    for (std::ptrdiff_t k = begin; k < end; ++k) {
        Block& a = inPlace ? *reinterpret_cast<Block*>(at(c.a.base, k * c.a.matrix)) : local;
        // U and V in the caller's memory, unless they share memory with the
        // A being decomposed (which the phases read to the end).
        const bool uHere = directU && !(inPlace && overlap(at(c.u.base, k * c.u.matrix), &a));
        const bool vHere = directV && !(inPlace && overlap(at(c.v.base, k * c.v.matrix), &a));
        Block& u = uHere ? *reinterpret_cast<Block*>(at(c.u.base, k * c.u.matrix)) : localU;
        Block& v = vHere ? *reinterpret_cast<Block*>(at(c.v.base, k * c.v.matrix)) : localV;
        if (!inPlace) {
            gather(c.a, k, a, m, 0, n);
            if (p > 0) gather(c.b, k, a, m, n, p);
        }
        if (const int bad = firstNotFinite(a, m, n + p); bad >= 0) {
            const CSVDResult r{CSVDStatus::NotFinite, bad};
            putStatus(c.status, k, r);
            if (c.nanFill) scatterNaN(c, k);
            ++failed;
            continue;
        }
        const Scaling scale = scaleIntoWindow<Real>(a, m, n, p);
        const int unconverged = decompose(a, m, n, p, nu, nv, s, u, v, maxSteps);
        const CSVDResult r = finish(a, m, n, p, nu, nv, s, u, v, scale, unconverged, keepScaled);
        putStatus(c.status, k, r);
        if (c.nanFill && r.status != CSVDStatus::Success) {
            scatterNaN(c, k);
        } else {
            if (!inPlace) {
                scatter(c.aOut, k, a, m, 0, n);
                if (p > 0) scatter(c.bOut, k, a, m, n, p);
            }
            if (c.s.base)
                for (int i = 0; i < n; ++i) writeValue(c.s, k, i, double(s[i]));
            if (keepScaled) putExponent(c.sScale, k, scale.a);
            if (nu > 0 && !uHere) scatter(c.u, k, u, m, 0, nu);
            if (nv > 0 && !vHere) scatter(c.v, k, v, n, 0, n);
        }
        if (r.status != CSVDStatus::Success) ++failed;
    }
    return failed;
}

std::ptrdiff_t decomposeOneAtATime(const StridedCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    return c.precision == Precision::Single ? oneAtATime<float>(c, maxSteps, begin, end)
                                            : oneAtATime<double>(c, maxSteps, begin, end);
}

namespace {

// The least number of matrices worth a thread of its own: 60 to 100 us of
// work on one thread, beyond what a sleeping helper takes to wake up (20 to
// 150 us measured; below that a helper gains nothing and may take the
// caller's core). On one thread a matrix costs 8 to 13 ns per element of A,
// 1.5 to 1.8 times that with U or V (AVX-512; slower instruction sets make
// the bound safer). And the most one claim takes: a slow thread holds at
// most one claim's worth back.
std::ptrdiff_t matricesPerThread(const StridedCall& c)
{
    const int cost = c.m * c.n * (c.nu > 0 || c.nv > 0 ? 9 : 5);
    return std::max<std::ptrdiff_t>(32, 37500 / cost);
}
constexpr std::ptrdiff_t largestClaim = 1024;

}  // namespace

std::ptrdiff_t decomposeStrided(const StridedCall& c, int maxSteps)
{
    if (c.count < 0) return -1;
    if (c.count == 0) return 0;
    if (!c.a.base) return -1;
    if (const int arg = badArgument(c.m, c.n, c.p, c.nu, c.nv)) {
        for (std::ptrdiff_t k = 0; k < c.count; ++k) putStatus(c.status, k, {CSVDStatus::BadArgument, arg});
        return c.count;
    }

    const int threads = threadsFor(c.threads, c.count, matricesPerThread(c));
    // Claims of whole lane tasks, several per thread, so that threads that
    // finish early take more.
    std::ptrdiff_t grain = c.count / (std::ptrdiff_t(threads) * 8);
    grain = std::clamp<std::ptrdiff_t>(grain - grain % maxLaneTask, maxLaneTask, largestClaim);
    std::atomic<std::ptrdiff_t> failed{0};
    auto body = [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        const std::ptrdiff_t f = decomposeLanes(c, maxSteps, begin, end);
        if (f) failed.fetch_add(f, std::memory_order_relaxed);
    };
    parallelChunks(threads, c.count, threads <= 1 ? c.count : grain, body);
    return failed.load();
}

}  // namespace vornalt::internal
