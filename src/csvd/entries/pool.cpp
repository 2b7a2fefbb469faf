// pool.cpp -- the worker threads and the thread policy (pool.h).
//
// Interim form: threads started per call, chunks claimed from a shared
// counter.

#include "pool.h"

#include "../csvd_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

namespace vornalt::internal {
namespace {

std::atomic<int> setting{0};

int affinityCPUs()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1, int(std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&set));
}

// A positive count at the start of the variable's value, or 0.
int countFrom(const char* name)
{
    const char* text = std::getenv(name);
    if (!text) return 0;
    char* end = nullptr;
    const long k = std::strtol(text, &end, 10);
    if (end == text || k <= 0) return 0;
    return int(std::min(k, 1L << 20));
}

}  // namespace

int defaultThreads()
{
    int k = setting.load(std::memory_order_relaxed);
    if (k <= 0) k = countFrom("VORNALT_NUM_THREADS");
    if (k <= 0) k = countFrom("OMP_NUM_THREADS");
    const int cpus = affinityCPUs();
    return k <= 0 ? cpus : std::min(k, cpus);
}

void setDefaultThreads(int k) { setting.store(k > 0 ? k : 0, std::memory_order_relaxed); }

int threadsFor(int requested, std::ptrdiff_t items, std::ptrdiff_t itemsPerThread)
{
    const std::ptrdiff_t most = (items + itemsPerThread - 1) / std::max<std::ptrdiff_t>(1, itemsPerThread);
    if (requested == 1 || most <= 1) return 1;
    const int want = requested <= 0 ? defaultThreads() : std::min(requested, affinityCPUs());
    return int(std::max<std::ptrdiff_t>(1, std::min<std::ptrdiff_t>(want, most)));
}

void parallelChunks(int threads, std::ptrdiff_t items, std::ptrdiff_t grain, ChunkBody body, void* context)
{
    grain = std::max<std::ptrdiff_t>(1, grain);
    std::atomic<std::ptrdiff_t> next{0};
    const auto work = [&] {
        const ValueEnvironment environment;
        for (;;) {
            const std::ptrdiff_t begin = next.fetch_add(grain);
            if (begin >= items) return;
            body(context, begin, std::min(items, begin + grain));
        }
    };
    if (threads <= 1) {
        work();
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(std::size_t(threads - 1));
    for (int t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& w : workers) w.join();
}

}  // namespace vornalt::internal
