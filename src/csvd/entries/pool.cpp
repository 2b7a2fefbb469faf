// pool.cpp -- the worker threads and the thread policy (pool.h).
//
// The workers are started once, at the first call that runs on more than
// one thread (one for every CPU of the affinity mask but the caller's), and
// wait for work between calls: each first spins for a short while (some
// tens of microseconds) on its own job slot, so that a call that follows
// the last one closely finds it awake, then sleeps on a wake-up of its own.
// A call takes up to the helpers it wants from the idle workers and hands
// each its job (waking those asleep); the caller and the helpers claim
// chunks from the job's counter until none is left. A helper that has not
// taken its job by then is given back unused, and the caller returns when
// the others have finished their last chunk: it never waits for a wake-up.
// Several callers may run at once; a call that finds no idle worker runs on
// its caller alone.
//
// fork: the child has only the thread that forked. Its copy of the pool
// (the workers' objects, the pool's lock in whatever state the fork found
// it) is abandoned, never used nor destroyed, and the child starts a pool of
// its own at its first call that runs on more than one thread. The lock that
// guards the pool's creation is held across the fork, so that the child
// finds it in a known state.
//
// Exit and unloading: the workers are stopped and joined when the library's
// static objects are destroyed (at exit, or when a shared library is
// unloaded); a call after that runs on its caller's thread.
//
// Every worker runs on the process's affinity mask (the main thread's),
// whatever the mask of the thread whose call started it.
//
// Memory: a pool that cannot be made, or a worker that cannot be (its
// object, its thread, the room in the pool's lists), is not: the call runs
// on the workers there are, or on its caller alone, with the same bits.
// Nothing of it throws out of the library.

#include "pool.h"

#include "../csvd_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <new>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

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

// A positive count at the start of the variable's value ("4,2" gives 4),
// or 0.
int countFrom(const char* name)
{
    const char* text = std::getenv(name);
    if (!text) return 0;
    char* end = nullptr;
    const long k = std::strtol(text, &end, 10);
    if (end == text || k <= 0) return 0;
    return int(std::min(k, 1L << 20));
}

// One call's work, on the caller's stack. The counter is claimed without
// any lock; `active` changes under the pool's lock.
struct Job {
    ChunkBody body = nullptr;
    void* context = nullptr;
    std::ptrdiff_t items = 0, grain = 1;
    std::atomic<std::ptrdiff_t> next{0};
    std::atomic<int> active{0};  // helpers given the job that have not left it
    bool callerWaits = false;    // the caller sleeps until active is 0
};

// How long a caller spins for its helpers' last chunks before it sleeps:
// some hundreds of microseconds (the chunks of a small call are shorter;
// those of a large call may be longer, and there the sleep costs little).
constexpr int spinLimit = 20000;

// How long an idle worker spins for its next job before it sleeps. A worker
// asleep when a call comes has to be woken by it (the futex calls, the
// scheduler, the core's way back from its idle state: 0.1 to 0.4 ms more
// for a call on 11 threads after a pause than back to back, on a Zen 3
// machine whose idle cores sleep at once), and a helper that wakes late
// leaves its share to the others; a spin costs its core that long in pause
// instructions after each call. 50 us covers calls that follow each other
// from a loop of the caller's, with some work of its own between them, and
// costs each worker at most a tenth of a CPU for calls half a millisecond
// apart or more.
constexpr std::chrono::microseconds workerSpin{50};

inline void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

void runChunks(Job& job)
{
    for (;;) {
        const std::ptrdiff_t begin = job.next.fetch_add(job.grain, std::memory_order_relaxed);
        if (begin >= job.items) return;
        job.body(job.context, begin, std::min(job.items, begin + job.grain));
    }
}

// A worker thread, its job slot and its own wake-up: each is woken alone,
// so that the helpers of a call start in parallel, none waiting for a lock
// that the others take in turn.
//
// The slot changes hands by atomic exchanges only: the worker takes its job
// by exchanging the slot for null, the caller takes back a job not yet
// taken by exchanging it for null, so exactly one of them has it. The
// worker sets `asleep` (under its lock) before it looks at the slot one last
// time and sleeps; a caller that fills the slot and then finds `asleep`
// set wakes it under the same lock. Both store before they load, in one
// order for all threads, so that either the worker sees the job or the
// caller sees it asleep: no wake-up is lost, and a spinning worker is not
// woken at all.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<Job*> job{nullptr};  // given by a caller, taken by the worker or taken back
    std::atomic<bool> asleep{false};  // set and cleared by the worker under its lock
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Puts a thread on the process's mask (the main thread's), not that of the
// thread that started it. The starting thread does it before grow returns,
// so that no worker is seen on its creator's mask, however late it first
// runs.
void onProcessMask(pthread_t thread) noexcept
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(getpid(), sizeof set, &set) == 0) pthread_setaffinity_np(thread, sizeof set, &set);
}

class Pool {
public:
    // Makes sure of `needed` workers: when there are fewer, starts workers
    // for every CPU of the affinity mask but the caller's (at least
    // `needed`), so that later calls find them started. Fewer when the
    // system refuses a thread.
    void grow(int needed) noexcept
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (int(workers_.size()) >= needed) return;
        const int count = std::max(needed, affinityCPUs() - 1);
        while (int(workers_.size()) < count && !stopping_) {
            // The room in both lists comes first (idle_ never holds more
            // than workers_), so that a started thread always finds its
            // place: a joinable thread destroyed would end the process.
            try {
                workers_.reserve(workers_.size() + 1);
                idle_.reserve(workers_.size() + 1);
                std::unique_ptr<Worker> w(new Worker);
                Worker* const self = w.get();
                w->thread = std::thread([this, self] { work(*self); });
                onProcessMask(w->thread.native_handle());
                workers_.push_back(std::move(w));
                idle_.push_back(self);
            } catch (...) {  // no memory or no thread: the workers there are
                break;
            }
        }
    }

    // Runs the job with the caller and up to `helpers` idle workers.
    void run(Job& job, int helpers)
    {
        Worker* given[maxGiven];
        int count = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            while (count < helpers && count < maxGiven && !idle_.empty()) {
                given[count++] = idle_.back();
                idle_.pop_back();
            }
            job.active.store(count, std::memory_order_relaxed);
        }
        for (int i = 0; i < count; ++i) {
            Worker& w = *given[i];
            w.job.store(&job);
            if (w.asleep.load()) {
                { const std::lock_guard<std::mutex> lock(w.mutex); }
                w.wake.notify_one();
            }
        }
        runChunks(job);
        if (count == 0) return;
        // The helpers that have not woken up yet get nothing to do: the
        // caller takes the job back from them and returns them to the idle
        // ones, rather than wait for their wake-up.
        Worker* back[maxGiven];
        int taken = 0;
        for (int i = 0; i < count; ++i) {
            Job* expected = &job;
            if (given[i]->job.compare_exchange_strong(expected, nullptr)) back[taken++] = given[i];
        }
        if (taken > 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            idle_.insert(idle_.end(), back, back + taken);
            job.active.fetch_sub(taken, std::memory_order_relaxed);
        }
        // The others are running their last chunks. A short spin waits for
        // them without the cost of a sleep and a wake-up, which is longer
        // than a chunk of a small call; then the pool's lock, which a helper
        // holds while it leaves the job, makes sure that none touches it any
        // more.
        for (int spin = 0; spin < spinLimit && job.active.load(std::memory_order_acquire) != 0; ++spin) pause();
        std::unique_lock<std::mutex> lock(mutex_);
        job.callerWaits = true;
        done_.wait(lock, [&] { return job.active.load(std::memory_order_relaxed) == 0; });
    }

    // Stops the workers and joins them; called with no job running.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        for (const std::unique_ptr<Worker>& w : workers_) {
            w->stop.store(true);
            { const std::lock_guard<std::mutex> lock(w->mutex); }
            w->wake.notify_one();
        }
        for (const std::unique_ptr<Worker>& w : workers_)
            if (w->thread.joinable()) w->thread.join();
    }

    int users = 0;                        // callers inside run (the creation lock)
    std::condition_variable lastUserLeft;  // with the creation lock
    Pool* older = nullptr;                // the pool a fork left before this one

private:
    // The most helpers one call takes (more CPUs than this stay unused by a
    // single call); its arrays of them live on the caller's stack.
    static constexpr int maxGiven = 255;

    // The worker's next job, or null when it is to stop: spun for a while
    // (the clock read every 64 pauses), then slept for.
    static Job* waitForJob(Worker& self)
    {
        const auto until = std::chrono::steady_clock::now() + workerSpin;
        for (int spin = 1;; ++spin) {
            if (self.job.load(std::memory_order_relaxed)) {
                if (Job* job = self.job.exchange(nullptr)) return job;
            }
            if (self.stop.load(std::memory_order_relaxed)) return nullptr;
            if (spin % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
            pause();
        }
        std::unique_lock<std::mutex> lock(self.mutex);
        for (;;) {
            self.asleep.store(true);
            if (Job* job = self.job.exchange(nullptr)) {
                self.asleep.store(false);
                return job;
            }
            if (self.stop.load()) return nullptr;
            self.wake.wait(lock);
            self.asleep.store(false);
        }
    }

    void work(Worker& self)
    {
        const ValueEnvironment environment;
        for (;;) {
            Job* job = waitForJob(self);
            if (!job) return;
            runChunks(*job);
            const std::lock_guard<std::mutex> lock(mutex_);
            idle_.push_back(&self);
            if (job->active.fetch_sub(1, std::memory_order_release) == 1 && job->callerWaits) done_.notify_all();
        }
    }

    std::mutex mutex_;  // idle_, stopping_, the jobs' active counts and callerWaits
    std::condition_variable done_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<Worker*> idle_;
    bool stopping_ = false;
};

// The pool of this process, created on first use. `creation` guards
// `current`, `finished` and each pool's `users`; it has a trivial
// destructor, so it outlives every static that could call the library.
std::mutex creation;
Pool* current = nullptr;
Pool* abandoned = nullptr;  // what forks left: never used, kept reachable for leak checkers
bool finished = false;
bool forkHandlers = false;

void beforeFork() { creation.lock(); }
void afterForkParent() { creation.unlock(); }
void afterForkChild()
{
    // The forking thread holds `creation` (beforeFork). The old pool's
    // workers do not exist here: leave it as it is.
    if (current) {
        current->older = abandoned;
        abandoned = current;
    }
    current = nullptr;
    creation.unlock();
}

// The pool with at least `workers` workers, counted as used; null after the
// statics' destruction has begun.
Pool* acquire(int workers)
{
    Pool* pool = nullptr;
    {
        const std::lock_guard<std::mutex> lock(creation);
        if (finished) return nullptr;
        if (!forkHandlers) {
            if (pthread_atfork(beforeFork, afterForkParent, afterForkChild) != 0) return nullptr;
            forkHandlers = true;
        }
        if (!current) current = new (std::nothrow) Pool;
        if (!current) return nullptr;
        pool = current;
        ++pool->users;
    }
    pool->grow(workers);
    return pool;
}

void release(Pool* pool)
{
    const std::lock_guard<std::mutex> lock(creation);
    if (--pool->users == 0) pool->lastUserLeft.notify_all();
}

// Stops the pool when the library's statics are destroyed: no new caller
// gets it; callers still inside finish their jobs (they claim chunks
// themselves), then the workers are joined.
struct StopAtExit {
    StopAtExit() = default;
    StopAtExit(const StopAtExit&) = delete;
    StopAtExit& operator=(const StopAtExit&) = delete;
    ~StopAtExit()
    {
        Pool* pool = nullptr;
        {
            std::unique_lock<std::mutex> lock(creation);
            finished = true;
            pool = current;
            current = nullptr;
            if (pool) pool->lastUserLeft.wait(lock, [&] { return pool->users == 0; });
        }
        if (!pool) return;
        pool->stop();
        delete pool;
    }
} stopAtExit;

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
    const ValueEnvironment environment;
    Job job;
    job.body = body;
    job.context = context;
    job.items = items;
    job.grain = std::max<std::ptrdiff_t>(1, grain);
    const std::ptrdiff_t chunks = (items + job.grain - 1) / job.grain;
    const int helpers = int(std::min<std::ptrdiff_t>(threads, chunks)) - 1;
    Pool* pool = helpers > 0 ? acquire(helpers) : nullptr;
    if (!pool) {
        runChunks(job);
        return;
    }
    pool->run(job, helpers);
    release(pool);
}

}  // namespace vornalt::internal
