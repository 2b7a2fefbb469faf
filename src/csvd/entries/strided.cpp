// strided.cpp -- the strided batch core (strided.h): CSVDX's policy for each
// matrix and the five phases in SIMD lanes (lanes/engine.cpp), over
// matrices read from and written to the caller's memory through strides.
//
// A range of the stack goes in tasks of up to maxLaneTask matrices: each
// matrix is gathered into the routine's MaxDim layout, checked and scaled
// as CSVDX does, the task's phases run in the lanes, and each matrix's
// results are classified and scattered to the outputs. Ranges are claimed
// by the library's threads (pool.h).

#include "strided.h"

#include "../lanes/lanes.h"
#include "pool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace vornalt::internal {
namespace {

using Block = dcomplex[MaxDim][MaxDim];

char* at(void* base, std::ptrdiff_t offset) { return static_cast<char*>(base) + offset; }

double loadDouble(const char* p)
{
    double x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
double loadFloat(const char* p)
{
    float x;
    std::memcpy(&x, p, sizeof x);
    return double(x);
}
void storeDouble(char* p, double x) { std::memcpy(p, &x, sizeof x); }
void storeFloat(char* p, double x)
{
    const float f = float(x);
    std::memcpy(p, &f, sizeof f);
}

dcomplex read(const MatrixStack& x, std::ptrdiff_t k, int i, int j)
{
    const char* p = at(x.base, k * x.matrix + i * x.row + j * x.col);
    dcomplex z{0.0, 0.0};
    switch (x.type) {
    case Element::Complex128: z = {loadDouble(p), loadDouble(p + 8)}; break;
    case Element::Complex64: z = {loadFloat(p), loadFloat(p + 4)}; break;
    case Element::Real64: z.re = loadDouble(p); break;
    case Element::Real32: z.re = loadFloat(p); break;
    }
    if (x.conj) z.im = -z.im;
    return z;
}

void write(const MatrixStack& x, std::ptrdiff_t k, int i, int j, dcomplex z)
{
    char* p = at(x.base, k * x.matrix + i * x.row + j * x.col);
    if (x.conj) z.im = -z.im;
    switch (x.type) {
    case Element::Complex128:
        storeDouble(p, z.re);
        storeDouble(p + 8, z.im);
        break;
    case Element::Complex64:
        storeFloat(p, z.re);
        storeFloat(p + 4, z.im);
        break;
    case Element::Real64: storeDouble(p, z.re); break;
    case Element::Real32: storeFloat(p, z.re); break;
    }
}

void writeValue(const VectorStack& x, std::ptrdiff_t k, int i, double value)
{
    char* p = at(x.base, k * x.matrix + i * x.step);
    if (x.type == Element::Real64)
        storeDouble(p, value);
    else
        storeFloat(p, value);
}

// Rows 0..rows-1, columns j0..j0+cols-1 of block `from` to columns
// 0..cols-1 of matrix k of `to`.
void scatter(const MatrixStack& to, std::ptrdiff_t k, const Block& from, int rows, int j0, int cols)
{
    if (!to.base) return;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) write(to, k, i, j, from[i][j0 + j]);
}

void fill(const MatrixStack& to, std::ptrdiff_t k, int rows, int cols, double value)
{
    if (!to.base) return;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) write(to, k, i, j, {value, value});
}

void putStatus(const StatusStack& st, std::ptrdiff_t k, CSVDResult r)
{
    if (st.results) st.results[k] = r;
    if (st.status) {
        const std::int32_t code = std::int32_t(r.status);
        std::memcpy(at(st.status, k * st.statusStep), &code, sizeof code);
    }
    if (st.index) {
        const std::int32_t index = r.index;
        std::memcpy(at(st.index, k * st.indexStep), &index, sizeof index);
    }
}

// Matrix k's outputs from the routine's arrays, for a status that wrote
// them (Success, Overflow, NoConvergence).
void scatterResults(const StridedCall& c, std::ptrdiff_t k, CSVDResult r, const Block& a, const float s[],
                    const Block& u, const Block& v)
{
    if (c.nanFill && r.status != CSVDStatus::Success) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (c.s.base)
            for (int i = 0; i < c.n; ++i) writeValue(c.s, k, i, nan);
        if (c.nu > 0) fill(c.u, k, c.m, c.nu, nan);
        if (c.nv > 0) fill(c.v, k, c.n, c.n, nan);
        if (c.p > 0) fill(c.bOut, k, c.m, c.p, nan);
        return;
    }
    scatter(c.aOut, k, a, c.m, 0, c.n);
    if (c.p > 0) scatter(c.bOut, k, a, c.m, c.n, c.p);
    if (c.s.base)
        for (int i = 0; i < c.n; ++i) writeValue(c.s, k, i, double(s[i]));
    if (c.nu > 0) scatter(c.u, k, u, c.m, 0, c.nu);
    if (c.nv > 0) scatter(c.v, k, v, c.n, 0, c.n);
}

// Matrix k that failed before the phases (NotFinite).
void scatterNotFinite(const StridedCall& c, std::ptrdiff_t k, CSVDResult r, const Block& a)
{
    if (c.nanFill) {
        const float none[MaxDim] = {};
        scatterResults(c, k, r, a, none, a, a);
    }
}

// Matrices begin..end-1, as decomposeWithStatus takes each after the
// argument check: gathered, the non-finite scan, the scaling, the phases in
// the lanes (maxLaneTask at a time) and the status. The caller has set the
// environment the phases need. Returns the number that failed.
std::ptrdiff_t runRange(const StridedCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    const int m = c.m, n = c.n, p = c.p, nu = c.nu, nv = c.nv, np = n + p;
    Block a[maxLaneTask], u[maxLaneTask], v[maxLaneTask];
    float s[maxLaneTask][MaxDim];
    std::ptrdiff_t index[maxLaneTask];
    Scaling scale[maxLaneTask];
    LaneTask task;
    task.m = m;
    task.n = n;
    task.p = p;
    task.nu = nu;
    task.nv = nv;
    task.maxSteps = maxSteps;
    std::ptrdiff_t failed = 0;

    for (std::ptrdiff_t k0 = begin; k0 < end; k0 += maxLaneTask) {
        const int here = int(std::min<std::ptrdiff_t>(maxLaneTask, end - k0));
        task.count = 0;
        for (int slot = 0; slot < here; ++slot) {
            const std::ptrdiff_t k = k0 + slot;
            const int t = task.count;
            Block& x = a[t];
            for (int i = 0; i < m; ++i) {
                for (int j = 0; j < n; ++j) x[i][j] = read(c.a, k, i, j);
                for (int j = 0; j < p; ++j) x[i][n + j] = read(c.b, k, i, j);
            }
            if (const int bad = firstNotFinite(x, m, np); bad >= 0) {
                const CSVDResult r{CSVDStatus::NotFinite, bad};
                putStatus(c.status, k, r);
                scatterNotFinite(c, k, r, x);
                ++failed;
                continue;
            }
            ++task.count;
            index[t] = k;
            scale[t] = scaleIntoWindow(x, m, n, p);
            task.a[t] = x;
            task.s[t] = s[t];
            task.u[t] = nu > 0 ? u[t] : nullptr;
            task.v[t] = nv > 0 ? v[t] : nullptr;
        }
        if (task.count == 0) continue;
        decomposeLanes(task);
        for (int t = 0; t < task.count; ++t) {
            const CSVDResult r = finish(a[t], m, n, p, nu, nv, s[t], u[t], v[t], scale[t], task.unconverged[t]);
            putStatus(c.status, index[t], r);
            scatterResults(c, index[t], r, a[t], s[t], u[t], v[t]);
            if (r.status != CSVDStatus::Success) ++failed;
        }
    }
    return failed;
}

// The least number of matrices worth a thread of its own, and the most one
// claim takes: a slow thread holds at most one claim's worth back.
constexpr std::ptrdiff_t matricesPerThread = 64;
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

    const int threads = threadsFor(c.threads, c.count, matricesPerThread);
    // Claims of whole lane tasks, several per thread, so that threads that
    // finish early take more.
    std::ptrdiff_t grain = c.count / (std::ptrdiff_t(threads) * 8);
    grain = std::clamp<std::ptrdiff_t>(grain - grain % maxLaneTask, maxLaneTask, largestClaim);
    std::atomic<std::ptrdiff_t> failed{0};
    auto body = [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
        const std::ptrdiff_t f = runRange(c, maxSteps, begin, end);
        if (f) failed.fetch_add(f, std::memory_order_relaxed);
    };
    parallelChunks(threads, c.count, threads <= 1 ? c.count : grain, body);
    return failed.load();
}

}  // namespace vornalt::internal
