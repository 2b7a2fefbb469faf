// batch.cpp -- CSVDXBatch: CSVDX's policy for each matrix, the five phases
// for W matrices at a time in SIMD lanes (lanes/engine.cpp), the batch cut
// into contiguous chunks, one per thread.
//
// Memory of one call: nothing static, nothing allocated per matrix. Each
// thread that computes has on its stack one LaneTask with its indices and
// scalings (32 matrices: 1.6 KB) and the engine's lane storage (a, u, v, s
// and the bidiagonal form: 1,384 bytes per lane; with AVX2 11 KB for the 8
// lanes of a call with U or V, 22 KB for the 16 of singular values alone,
// twice that with AVX-512). With threads > 1 the caller holds
// an array of 256 std::thread objects (2 KB) and starts one thread per
// chunk (at most threads, 256, and one per 64 matrices); the thread library
// allocates each thread's stack.

#include "../csvd_internal.h"
#include "../lanes/lanes.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace vornalt {
namespace internal {
namespace {

// The least number of matrices worth a thread of its own: below it the
// start of a thread costs more than the matrices.
constexpr int matricesPerThread = 64;

struct Batch {
    dcomplex (*a)[MaxDim][MaxDim];
    int m, n, p, nu, nv;
    float (*s)[MaxDim];
    dcomplex (*u)[MaxDim][MaxDim];
    dcomplex (*v)[MaxDim][MaxDim];
    CSVDResult* status;
    int maxSteps;
};

// Matrices begin..end-1 of the batch, each exactly as decomposeWithStatus
// takes it after the argument check: the non-finite scan, then, in the
// environment the phases need, the scaling, the phases and the status. The
// phases run in the lanes for up to maxLaneTask matrices at a time.
void runChunk(const Batch& batch, int begin, int end)
{
    const int m = batch.m, n = batch.n, p = batch.p, nu = batch.nu, nv = batch.nv;
    const ValueEnvironment environment;
    LaneTask task;
    task.m = m;
    task.n = n;
    task.p = p;
    task.nu = nu;
    task.nv = nv;
    task.maxSteps = batch.maxSteps;
    task.count = 0;
    int index[maxLaneTask];
    Scaling scale[maxLaneTask];

    const auto flush = [&] {
        decomposeLanes(task);
        for (int i = 0; i < task.count; ++i)
            batch.status[index[i]] =
                finish(task.a[i], m, n, p, nu, nv, task.s[i], task.u[i], task.v[i], scale[i], task.unconverged[i]);
        task.count = 0;
    };

    for (int k = begin; k < end; ++k) {
        if (const int at = firstNotFinite(batch.a[k], m, n + p); at >= 0) {
            batch.status[k] = {CSVDStatus::NotFinite, at};
            continue;
        }
        const int i = task.count++;
        index[i] = k;
        scale[i] = scaleIntoWindow(batch.a[k], m, n, p);
        task.a[i] = batch.a[k];
        task.s[i] = batch.s[k];
        task.u[i] = nu > 0 ? batch.u[k] : nullptr;
        task.v[i] = nv > 0 ? batch.v[k] : nullptr;
        if (task.count == maxLaneTask) flush();
    }
    if (task.count > 0) flush();
}

// The most threads one call starts (more than any processor this runs on
// has cores; a larger threads argument is taken as this).
constexpr int maxThreads = 256;

// Matrices 0..count-1 in `threads` contiguous chunks, each on a thread of
// its own while the caller waits. The caller computes no chunk itself: a
// thread started while its starter keeps computing can wait for a processor
// for a millisecond and more (seen on this project's machines), while one
// started by a waiting thread runs at once. A chunk whose thread cannot be
// started runs on the caller, after the others have started.
void runParts(const Batch& batch, int count, int threads)
{
    if (threads <= 1) {
        runChunk(batch, 0, count);
        return;
    }
    const auto bound = [&](int t) { return int((long long)count * t / threads); };
    std::thread workers[maxThreads];
    for (int t = 0; t < threads; ++t) {
        try {
            workers[t] = std::thread(runChunk, std::cref(batch), bound(t), bound(t + 1));
        } catch (const std::system_error&) {
        }
    }
    for (int t = 0; t < threads; ++t)
        if (!workers[t].joinable()) runChunk(batch, bound(t), bound(t + 1));
    for (int t = 0; t < threads; ++t)
        if (workers[t].joinable()) workers[t].join();
}

}  // namespace

int decomposeBatch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p, int nu, int nv,
                   float s[][MaxDim], dcomplex u[][MaxDim][MaxDim], dcomplex v[][MaxDim][MaxDim],
                   CSVDResult status[], int threads, int maxSteps)
{
    if (count < 0 || threads < 0) return -1;
    if (count == 0) return 0;
    if (!a || !s || !status) return -1;
    if (const int arg = badArgument(m, n, p, nu, nv)) {
        for (int k = 0; k < count; ++k) status[k] = {CSVDStatus::BadArgument, arg};
        return count;
    }
    // The factors wanted need their arrays.
    if ((nu > 0 && !u) || (nv > 0 && !v)) return -1;

    const Batch batch{a, m, n, p, nu, nv, s, u, v, status, maxSteps};
    int want = threads == 0 ? int(std::thread::hardware_concurrency()) : threads;
    want = std::max(1, std::min({want, maxThreads, (count + matricesPerThread - 1) / matricesPerThread}));
    runParts(batch, count, want);

    int failed = 0;
    for (int k = 0; k < count; ++k)
        if (status[k].status != CSVDStatus::Success) ++failed;
    return failed;
}

}  // namespace internal

int CSVDXBatch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p, int nu, int nv,
               float s[][MaxDim], dcomplex u[][MaxDim][MaxDim], dcomplex v[][MaxDim][MaxDim],
               CSVDResult status[], int threads)
{
    return internal::decomposeBatch(count, a, m, n, p, nu, nv, s, u, v, status, threads, CSVDMaxQRSteps);
}

}  // namespace vornalt
