// pool.h -- the library's worker threads and its thread policy, for the
// strided batch core (strided.cpp). Not installed.
//
// The policy. A call asks for `threads`: 1 = the calling thread only,
// k > 1 = at most k threads, 0 = the library's default. The default is the
// count set by setDefaultThreads, else VORNALT_NUM_THREADS, else the first
// value of OMP_NUM_THREADS, else the number of CPUs in the process's
// affinity mask. No call uses more threads than that mask holds, nor more
// than it has work for (itemsPerThread items each). The results of a call
// never depend on how many threads ran it.
//
// The workers are started once, at the first call that runs on more than
// one thread, and kept; a child process after fork starts its own; they are
// joined when the library's statics are destroyed (pool.cpp).
#ifndef VORNALT_POOL_H
#define VORNALT_POOL_H

#include <cstddef>

namespace vornalt::internal {

// The library's default thread count (what threads = 0 means now), >= 1.
int defaultThreads();

// Sets the default; k <= 0 goes back to the environment's and the affinity
// mask's.
void setDefaultThreads(int k);

// The threads a call of `items` items asking for `requested` uses: at least
// 1, at most the affinity mask's CPUs and items / itemsPerThread (rounded
// up).
int threadsFor(int requested, std::ptrdiff_t items, std::ptrdiff_t itemsPerThread);

// Runs body(context, begin, end) over [0, items) in chunks of at most grain
// items, claimed in turn by up to `threads` threads (the caller among them)
// as each becomes free, and returns when every chunk is done. With threads
// <= 1 the caller runs every chunk itself, in order. Each thread runs its
// chunks with the floating-point environment that the phases need (round
// to nearest, gradual underflow, exceptions masked).
using ChunkBody = void (*)(void* context, std::ptrdiff_t begin, std::ptrdiff_t end);
void parallelChunks(int threads, std::ptrdiff_t items, std::ptrdiff_t grain, ChunkBody body, void* context);

// The same for any callable f(begin, end).
template <class F>
void parallelChunks(int threads, std::ptrdiff_t items, std::ptrdiff_t grain, F& f)
{
    parallelChunks(
        threads, items, grain,
        [](void* context, std::ptrdiff_t begin, std::ptrdiff_t end) { (*static_cast<F*>(context))(begin, end); },
        &f);
}

}  // namespace vornalt::internal

#endif
