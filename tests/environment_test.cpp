// environment_test.cpp -- what the library takes from and gives back to its
// caller: the thread policy (the default count and where it comes from, the
// worker threads started once, fork and exit), the floating-point
// environment of every entry (no trap, no flag, the caller's state exactly
// as before, the bits of the default modes), and the instruction set report
// and its cap by VORNALT_SIMD.
//
// Several tests run in a child process (fork), for a process of their own:
// its own environment variables, affinity mask and worker threads. The
// executable has a report mode of its own (main below) for the tests that
// need a fresh process image (VORNALT_SIMD is read once).

#include "support.h"

#include "lanes/lanes.h"
#include <vornalt/vornalt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(VORNALT_TEST_HWY)
#include <hwy/targets.h>
#endif

namespace {

using support::Arrays;
using support::ArraysOf;
using support::ZArrays;

// ---- inputs and the entries ------------------------------------------------

// The shape of every call here: A 5 by 4 with one extra column, U and V.
constexpr int M = 5, N = 4, P = 1, NU = 5, NV = 4;

double signallingNaN()
{
    const std::uint64_t bits = 0x7FF4000000000000u;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// count inputs: uniform, graded down through the subnormal range (where
// flushing changes results: for CSVD from 1 to 1e-44, for ZSVD, whose s
// is double, to 1e-316), scaled far outside the working window, and a
// signalling NaN and an infinity (NotFinite). Real is the type of s: float
// for CSVD's entries, double for ZSVD's.
template <class Real>
std::vector<ArraysOf<Real>> inputs(int count)
{
    constexpr double deepest = std::is_same_v<Real, float> ? -44.0 : -316.0;
    std::mt19937_64 rng(16);
    std::vector<ArraysOf<Real>> x(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        ArraysOf<Real>& t = x[std::size_t(k)];
        support::fillRandom(t.a, M, N + P, rng);
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < N + P; ++j) {
                double f = 1.0;
                if (k % 4 == 1) f = std::pow(10.0, deepest * (i + j) / 8.0);
                if (k % 4 == 2) f = (k % 8 == 2) ? 0x1p-300 : 0x1p200;
                t.a[i][j] = t.a[i][j] * f;
            }
    }
    x[3].a[2][1].im = signallingNaN();
    x[7].a[4][4].re = HUGE_VAL;
    return x;
}

template <class Real>
using Run = void (*)(std::vector<ArraysOf<Real>>& x, std::vector<CSVDResult>& r, int threads);

// An entry of either routine: run (CSVD's, float s) or zrun (ZSVD's,
// double s), the other null.
struct Entry {
    const char* name;
    int threads;  // batch entries
    Run<float> run;
    Run<double> zrun = nullptr;
    bool status = true;  // returns a status (false: CSVD, ZSVD)
};

void viaCSVD(std::vector<Arrays>& x, std::vector<CSVDResult>& r, int)
{
    for (std::size_t k = 0; k < x.size(); ++k) {
        CSVD(x[k].a, M, N, P, NU, NV, x[k].s, x[k].u, x[k].v);
        r[k] = {CSVDStatus::Success, 0};
    }
}

void viaCSVDX(std::vector<Arrays>& x, std::vector<CSVDResult>& r, int)
{
    for (std::size_t k = 0; k < x.size(); ++k) r[k] = CSVDX(x[k].a, M, N, P, NU, NV, x[k].s, x[k].u, x[k].v);
}

void viaZSVD(std::vector<ZArrays>& x, std::vector<CSVDResult>& r, int)
{
    for (std::size_t k = 0; k < x.size(); ++k) {
        vornalt::ZSVD(x[k].a, M, N, P, NU, NV, x[k].s, x[k].u, x[k].v);
        r[k] = {CSVDStatus::Success, 0};
    }
}

void viaZSVDX(std::vector<ZArrays>& x, std::vector<CSVDResult>& r, int)
{
    for (std::size_t k = 0; k < x.size(); ++k) r[k] = vornalt::ZSVDX(x[k].a, M, N, P, NU, NV, x[k].s, x[k].u, x[k].v);
}

// The batch entries work on arrays of blocks; Arrays holds one block each.
template <class Real>
struct Blocks {
    std::vector<dcomplex> a, u, v;
    std::vector<Real> s;
    explicit Blocks(const std::vector<ArraysOf<Real>>& x)
        : a(x.size() * MaxDim * MaxDim), u(a.size()), v(a.size()), s(x.size() * MaxDim)
    {
        for (std::size_t k = 0; k < x.size(); ++k) {
            std::memcpy(&a[k * MaxDim * MaxDim], x[k].a, sizeof x[k].a);
            std::memcpy(&u[k * MaxDim * MaxDim], x[k].u, sizeof x[k].u);
            std::memcpy(&v[k * MaxDim * MaxDim], x[k].v, sizeof x[k].v);
            std::memcpy(&s[k * MaxDim], x[k].s, sizeof x[k].s);
        }
    }
    void back(std::vector<ArraysOf<Real>>& x) const
    {
        for (std::size_t k = 0; k < x.size(); ++k) {
            std::memcpy(x[k].a, &a[k * MaxDim * MaxDim], sizeof x[k].a);
            std::memcpy(x[k].u, &u[k * MaxDim * MaxDim], sizeof x[k].u);
            std::memcpy(x[k].v, &v[k * MaxDim * MaxDim], sizeof x[k].v);
            std::memcpy(x[k].s, &s[k * MaxDim], sizeof x[k].s);
        }
    }
    using Block = dcomplex[MaxDim][MaxDim];
    static Block* of(std::vector<dcomplex>& z) { return reinterpret_cast<Block*>(z.data()); }
    Real (*values())[MaxDim] { return reinterpret_cast<Real(*)[MaxDim]>(s.data()); }
};

void viaBatch(std::vector<Arrays>& x, std::vector<CSVDResult>& r, int threads)
{
    Blocks<float> b(x);
    CSVDXBatch(int(x.size()), b.of(b.a), M, N, P, NU, NV, b.values(), b.of(b.u), b.of(b.v), r.data(), threads);
    b.back(x);
}

void viaZBatch(std::vector<ZArrays>& x, std::vector<CSVDResult>& r, int threads)
{
    Blocks<double> b(x);
    vornalt::ZSVDXBatch(int(x.size()), b.of(b.a), M, N, P, NU, NV, b.values(), b.of(b.u), b.of(b.v), r.data(),
                        threads);
    b.back(x);
}

// The C face on the same blocks, row-major with leading dimension MaxDim.
void viaC(std::vector<Arrays>& x, std::vector<CSVDResult>& r, int)
{
    for (std::size_t k = 0; k < x.size(); ++k) {
        int index = -1;
        const int st = vornalt_csvdx(VORNALT_ROW_MAJOR, M, N, P, NU, NV, &x[k].a[0][0].re, MaxDim, x[k].s,
                                     &x[k].u[0][0].re, MaxDim, &x[k].v[0][0].re, MaxDim, &index);
        r[k] = {CSVDStatus(st), index};
    }
}

void viaCBatch(std::vector<Arrays>& x, std::vector<CSVDResult>& r, int threads)
{
    Blocks<float> b(x);
    const int count = int(x.size()), block = MaxDim * MaxDim;
    std::vector<int> status(x.size()), index(x.size());
    vornalt_csvdx_batch(VORNALT_ROW_MAJOR, count, M, N, P, NU, NV, &b.a[0].re, MaxDim, block, b.s.data(), MaxDim,
                        &b.u[0].re, MaxDim, block, &b.v[0].re, MaxDim, block, status.data(), index.data(), threads);
    for (std::size_t k = 0; k < x.size(); ++k) r[k] = {CSVDStatus(status[k]), index[k]};
    b.back(x);
}

const Entry entries[] = {
    {"CSVD", 1, viaCSVD, nullptr, false},
    {"CSVDX", 1, viaCSVDX},
    {"CSVDXBatch, 1 thread", 1, viaBatch},
    {"CSVDXBatch, 8 threads", 8, viaBatch},
    {"vornalt_csvdx", 1, viaC},
    {"vornalt_csvdx_batch, 1 thread", 1, viaCBatch},
    {"vornalt_csvdx_batch, 8 threads", 8, viaCBatch},
    {"ZSVD", 1, nullptr, viaZSVD, false},
    {"ZSVDX", 1, nullptr, viaZSVDX},
    {"ZSVDXBatch, 1 thread", 1, nullptr, viaZBatch},
    {"ZSVDXBatch, 8 threads", 8, nullptr, viaZBatch},
};

template <class Real>
int differing(const std::vector<ArraysOf<Real>>& x, const std::vector<ArraysOf<Real>>& y)
{
    int d = 0;
    for (std::size_t k = 0; k < x.size(); ++k) d += !x[k].sameBits(y[k]);
    return d;
}

bool sameResults(const std::vector<CSVDResult>& x, const std::vector<CSVDResult>& y)
{
    for (std::size_t k = 0; k < x.size(); ++k)
        if (x[k].status != y[k].status || x[k].index != y[k].index) return false;
    return true;
}

// ---- child processes -------------------------------------------------------

// Runs f in a child process and returns its exit status, or 1000 + the
// signal that ended it (an alarm for a child that hangs).
int inChild(const std::function<int()>& f, unsigned seconds = 120)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        std::_Exit(f());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The threads of this process.
int threadsNow()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

int cpusOfMask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
}

// Restricts this process to the first CPU of its mask.
bool oneCPU()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(c, &one);
            return sched_setaffinity(0, sizeof one, &one) == 0;
        }
    return false;
}

// A batch large enough for every thread count used here.
struct Work {
    std::vector<Arrays> in = inputs<float>(1200);
    std::vector<Arrays> run(int threads) const
    {
        std::vector<Arrays> x = in;
        std::vector<CSVDResult> r(x.size());
        viaBatch(x, r, threads);
        return x;
    }
};

// ---- the thread policy -----------------------------------------------------

TEST(Threads, DefaultCountFromSettingEnvironmentAndMask)
{
    const int cpus = cpusOfMask();
    struct Case {
        const char* name;
        const char* vornalt;  // VORNALT_NUM_THREADS, null: unset
        const char* omp;      // OMP_NUM_THREADS
        int set;              // set_num_threads before, 0: not called
        bool single;          // a one-CPU affinity mask
        int want;
    };
    const auto cap = [&](int k) { return std::min(k, cpus); };
    const Case cases[] = {
        {"nothing: the mask", nullptr, nullptr, 0, false, cpus},
        {"VORNALT_NUM_THREADS", "3", nullptr, 0, false, cap(3)},
        {"OMP_NUM_THREADS, first value", nullptr, "4,2", 0, false, cap(4)},
        {"VORNALT_NUM_THREADS before OMP_NUM_THREADS", "2", "5", 0, false, cap(2)},
        {"values that are no count are ignored", "many", "0", 0, false, cpus},
        {"never more than the mask", "100000", nullptr, 0, false, cpus},
        {"set_num_threads before the environment", "5", "6", 2, false, cap(2)},
        {"set_num_threads(0): the environment again", "5", nullptr, -1, false, cap(5)},
        {"one CPU in the mask", "8", "8", 0, true, 1},
        {"one CPU in the mask, set_num_threads", nullptr, nullptr, 6, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int got = inChild([&] {
            if (c.vornalt) setenv("VORNALT_NUM_THREADS", c.vornalt, 1); else unsetenv("VORNALT_NUM_THREADS");
            if (c.omp) setenv("OMP_NUM_THREADS", c.omp, 1); else unsetenv("OMP_NUM_THREADS");
            if (c.single && !oneCPU()) return 200;
            if (c.set > 0) vornalt_set_num_threads(c.set);
            if (c.set < 0) {
                vornalt::set_num_threads(7);
                vornalt::set_num_threads(0);
            }
            const int k = vornalt_get_num_threads();
            if (k != vornalt::get_num_threads()) return 201;
            return k;
        });
        EXPECT_EQ(got, c.want);
    }
}

// The workers are started at the first call that needs them, never more
// than the mask's CPUs, and no later call starts any; a small batch, or one
// under a one-CPU mask, stays on the calling thread. In a child, whose only
// thread is the one that forked.
TEST(Threads, WorkersStartOnceSmallCallsStayOnTheCaller)
{
    const Work work;
    EXPECT_EQ(inChild([&] {
                  unsetenv("VORNALT_NUM_THREADS");
                  unsetenv("OMP_NUM_THREADS");
                  if (threadsNow() != 1) return 10;
                  std::vector<Arrays> small(work.in.begin(), work.in.begin() + 40);
                  std::vector<CSVDResult> r(small.size());
                  viaBatch(small, r, 8);
                  if (threadsNow() != 1) return 11;  // too small for threads
                  work.run(2);
                  const int started = threadsNow();
                  if (cpusOfMask() > 1 && started == 1) return 12;  // no worker kept
                  if (started > cpusOfMask()) return 13;
                  for (int t : {2, 7, 0, 3}) work.run(t);
                  if (threadsNow() != started) return 14;  // a later call started threads
                  return 0;
              }),
              0);
    EXPECT_EQ(inChild([&] {
                  if (!oneCPU()) return 20;
                  for (int t : {0, 8}) work.run(t);
                  return threadsNow() == 1 ? 0 : 21;
              }),
              0);
}

// The workers run on the process's affinity mask, whatever the mask of the
// thread whose call started them: here a thread pinned to two CPUs makes
// the first threaded call, and every thread of the process then has the
// main thread's mask. In a child, whose pool is its own.
TEST(Threads, WorkersTakeTheProcessMask)
{
    if (cpusOfMask() < 3) GTEST_SKIP() << "needs three CPUs in the affinity mask";
    const Work work;
    EXPECT_EQ(inChild([&] {
                  cpu_set_t process;
                  CPU_ZERO(&process);
                  if (sched_getaffinity(0, sizeof process, &process) != 0) return 50;
                  std::thread([&] {
                      cpu_set_t two;
                      CPU_ZERO(&two);
                      for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; ++c)
                          if (CPU_ISSET(c, &process)) {
                              CPU_SET(c, &two);
                              ++taken;
                          }
                      pthread_setaffinity_np(pthread_self(), sizeof two, &two);
                      work.run(4);
                  }).join();
                  if (threadsNow() < 2) return 51;  // no worker started
                  DIR* d = opendir("/proc/self/task");
                  if (!d) return 52;
                  int differ = 0;
                  while (const dirent* e = readdir(d)) {
                      if (e->d_name[0] == '.') continue;
                      cpu_set_t mask;
                      CPU_ZERO(&mask);
                      if (sched_getaffinity(pid_t(std::atoi(e->d_name)), sizeof mask, &mask) != 0 ||
                          !CPU_EQUAL(&mask, &process))
                          ++differ;
                  }
                  closedir(d);
                  return differ == 0 ? 0 : 53;
              }),
              0);
}

TEST(Threads, BitsEqualOnEveryThreadCount)
{
    const Work work;
    std::vector<Arrays> want = work.in;
    std::vector<CSVDResult> r(want.size());
    viaCSVDX(want, r, 1);
    for (int t : {1, 2, 7, 0}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(differing(work.run(t), want), 0);
    }
}

// ---- idle workers: a short spin, then sleep --------------------------------

// The CPU seconds thread tid of this process has run (Linux's clock of a
// thread named by its id, as pthread_getcpuclockid makes it), or -1.
double cpuSeconds(pid_t tid)
{
    const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 6u);
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return -1;
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The times thread tid of this process has gone to sleep (its voluntary
// context switches), or -1.
long sleepsOf(pid_t tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/status";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    long n = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) break;
    std::fclose(f);
    return n;
}

#if defined(__OPTIMIZE__)
constexpr bool optimised = true;
#else
constexpr bool optimised = false;
#endif

// Between calls that follow each other closely a worker spins for its next
// job instead of sleeping, and an idle one sleeps after a short spin. Over
// 200 calls back to back (each some tens of microseconds per thread, in
// chunks of 32 matrices) the workers go to sleep less than half as often as
// over 200 calls 2 ms apart, after each of which every helper sleeps (a
// worker that sleeps after every call sleeps as often in both). In an idle
// window of 30 ms no worker runs more than 2 ms (a spin without its bound
// would run the whole window). The first needs the optimised library: at
// -O0 a chunk takes longer than the spin. In a child, whose workers are its
// own.
TEST(Threads, IdleWorkersSpinBrieflyThenSleep)
{
    if (cpusOfMask() < 3) GTEST_SKIP() << "needs three CPUs in the affinity mask";
    constexpr int count = 1200, calls = 200;
    using Block = dcomplex[MaxDim][MaxDim];
    const std::size_t size = std::size_t(count) * MaxDim * MaxDim;
    std::vector<dcomplex> a(size), u(size), v(size);
    std::vector<float> s(std::size_t(count) * MaxDim);
    std::vector<CSVDResult> r(count);
    std::mt19937 rng(26);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    for (dcomplex& z : a) z = {part(rng), part(rng)};
    const auto blocks = [](std::vector<dcomplex>& x) { return reinterpret_cast<Block*>(x.data()); };
    const auto call = [&] {
        CSVDXBatch(count, blocks(a), M, N, 0, NU, NV, reinterpret_cast<float(*)[MaxDim]>(s.data()), blocks(u),
                   blocks(v), r.data(), 4);
    };
    EXPECT_EQ(inChild([&] {
                  call();  // the workers started
                  std::vector<pid_t> workers;
                  if (DIR* d = opendir("/proc/self/task")) {
                      while (const dirent* e = readdir(d))
                          if (e->d_name[0] != '.' && pid_t(std::atoi(e->d_name)) != getpid())
                              workers.push_back(pid_t(std::atoi(e->d_name)));
                      closedir(d);
                  }
                  if (workers.empty()) return 60;
                  const auto sleeps = [&] {
                      long n = 0;
                      for (pid_t tid : workers) n += std::max(0L, sleepsOf(tid));
                      return n;
                  };
                  for (int k = 0; k < 20; ++k) call();
                  long before = sleeps();
                  for (int k = 0; k < calls; ++k) call();
                  const long closely = sleeps() - before;
                  before = sleeps();
                  for (int k = 0; k < calls; ++k) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                      call();
                  }
                  const long apart = sleeps() - before;
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  std::vector<double> t0;
                  for (pid_t tid : workers) t0.push_back(cpuSeconds(tid));
                  std::this_thread::sleep_for(std::chrono::milliseconds(30));
                  double idle = 0;
                  for (std::size_t i = 0; i < workers.size(); ++i) {
                      if (t0[i] < 0) return 61;
                      idle = std::max(idle, cpuSeconds(workers[i]) - t0[i]);
                  }
                  if (optimised && 2 * closely >= apart) return 62;  // the workers slept between close calls
                  if (idle > 2e-3) return 63;  // a worker spun on while idle
                  return 0;
              }),
              0);
}

// A child made while the parent's workers are busy (as Python's
// multiprocessing forks) decomposes on threads of its own, with the
// parent's bits, and exits; none hangs on a lock the fork copied held.
TEST(Fork, ChildOfABusyParentDecomposesOnItsOwnThreads)
{
#if defined(__SANITIZE_ADDRESS__)
    // g++ 12's AddressSanitizer allocator keeps its locks across fork: a
    // child made while another thread allocates can wait on them forever
    // in its first allocation (seen in the test's own vectors).
    GTEST_SKIP() << "the sanitizer's allocator is not fork-safe in a threaded parent";
#endif
    const Work work;
    const std::vector<Arrays> want = work.run(4);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop.load()) work.run(0);
    });
    for (int child = 0; child < 6; ++child) {
        SCOPED_TRACE(child);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_EQ(inChild(
                      [&] {
                          if (differing(work.run(0), want) != 0) return 30;
                          if (differing(work.run(3), want) != 0) return 31;
                          if (cpusOfMask() > 1 && threadsNow() == 1) return 32;  // no pool of its own
                          return 0;
                      },
                      60),
                  0);
    }
    stop = true;
    busy.join();
}

// exit while another thread is inside a call on the workers, and after the
// workers exist: no crash (a joinable thread destroyed) and no hang.
TEST(Exit, WhileWorkersRunAndAfter)
{
    const Work work;
    EXPECT_EQ(inChild(
                  [&] {
                      std::thread([&] {
                          for (;;) work.run(0);
                      }).detach();
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                      std::exit(0);
                      return 1;
                  },
                  60),
              0);
    EXPECT_EQ(inChild(
                  [&] {
                      work.run(0);
                      std::exit(0);
                      return 1;
                  },
                  60),
              0);
}

// ---- the floating-point environment -----------------------------------------

#if defined(__x86_64__) || defined(__i386__)
struct State {
    const char* name;
    unsigned csr;   // MXCSR, whole
    int round;      // the x87 rounding mode set with it
    int enabled;    // exceptions unmasked with feenableexcept (x87 too)
};

// One entry (of either routine) under each caller state.
template <class Real, std::size_t States>
void underEveryState(const Entry& e, Run<Real> run, const State (&states)[States])
{
    const std::vector<ArraysOf<Real>> in = inputs<Real>(600);
    const unsigned normal = _mm_getcsr();
    std::vector<ArraysOf<Real>> want = in;
    std::vector<CSVDResult> wantR(in.size());
    run(want, wantR, e.threads);
    if (e.status) {
        EXPECT_EQ(wantR[3].status, CSVDStatus::NotFinite);
        EXPECT_EQ(wantR[3].index, 2 * MaxDim + 1);
    }
    for (const State& st : states) {
        SCOPED_TRACE(st.name);
        std::vector<ArraysOf<Real>> got = in;
        std::vector<CSVDResult> gotR(in.size());
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetround(st.round);
        if (st.enabled) feenableexcept(st.enabled);
        _mm_setcsr(st.csr);
        const int x87Before = fegetexcept(), flagsBefore = std::fetestexcept(FE_ALL_EXCEPT);
        run(got, gotR, e.threads);
        const unsigned csrAfter = _mm_getcsr();
        const int x87After = fegetexcept(), flagsAfter = std::fetestexcept(FE_ALL_EXCEPT);
        const int roundAfter = std::fegetround();
        fedisableexcept(FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetround(FE_TONEAREST);
        _mm_setcsr(normal);

        EXPECT_EQ(csrAfter, st.csr) << std::hex << "MXCSR not as before";
        EXPECT_EQ(x87After, x87Before) << "exception masks not as before";
        EXPECT_EQ(flagsAfter, flagsBefore) << "exception flags not as before";
        EXPECT_EQ(roundAfter, st.round);
        EXPECT_EQ(differing(got, want), 0) << "of " << in.size();
        EXPECT_TRUE(sameResults(gotR, wantR));
    }
}

// Each entry under each caller state, on 1 and 8 threads: the bits of the
// default state, the caller's MXCSR (modes, masks and the flags it had
// raised) exactly as before, the x87 masks and flags unchanged, and so no
// flag raised by the call. The signalling NaN under unmasked exceptions is
// NotFinite without a trap.
TEST(Environment, EveryEntryKeepsTheCallersStateAndBits)
{
    const State states[] = {
        {"exceptions unmasked", 0x0000, FE_TONEAREST, FE_ALL_EXCEPT},
        {"flush to zero, denormals are zero", 0x9FC0, FE_TONEAREST, 0},
        {"upward", 0x5F80, FE_UPWARD, 0},
        {"downward", 0x3F80, FE_DOWNWARD, 0},
        {"toward zero", 0x7F80, FE_TOWARDZERO, 0},
        {"every flag raised before", 0x1FBF, FE_TONEAREST, 0},
        {"unmasked, toward zero, flushing, flags raised", 0xE061, FE_TOWARDZERO, FE_ALL_EXCEPT},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        if (e.run)
            underEveryState(e, e.run, states);
        else
            underEveryState(e, e.zrun, states);
    }
}
#endif

// ---- the instruction set --------------------------------------------------

// Bits of a fixed batch through CSVDXBatch and ZSVDXBatch, folded
// (FNV-1a), for comparing processes.
template <class Real>
void fold(std::uint64_t& h, Run<Real> batch)
{
    std::vector<ArraysOf<Real>> x = inputs<Real>(300);
    std::vector<CSVDResult> r(x.size());
    batch(x, r, 1);
    for (const ArraysOf<Real>& t : x) {
        const auto* p = reinterpret_cast<const unsigned char*>(&t);
        for (std::size_t i = 0; i < sizeof t; ++i) h = (h ^ p[i]) * 1099511628211u;
    }
}

std::uint64_t digest()
{
    std::uint64_t h = 1469598103934665603u;
    fold<float>(h, viaBatch);
    fold<double>(h, viaZBatch);
    return h;
}

std::string selfPath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

// This program in report mode with VORNALT_SIMD = value (null: unset):
// "<target> <digest>".
std::string report(const char* value)
{
    const std::string self = selfPath();
    std::string cmd = value ? "VORNALT_SIMD='" + std::string(value) + "' " : "env -u VORNALT_SIMD ";
    cmd += "'" + self + "' --report";
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(Simd, ReportAndWidths)
{
    EXPECT_STREQ(vornalt_simd_target(), vornalt::simd_target());
#if defined(VORNALT_TEST_HWY)
    EXPECT_STREQ(vornalt::simd_target(), hwy::TargetName(vornalt::internal::laneTarget()));
#endif
    for (const support::Shape& sh : support::allShapes()) {
        const int w = vornalt_lane_width(sh.m, sh.n, sh.nu, sh.nv);
        EXPECT_EQ(w, vornalt::lane_width(sh.m, sh.n, sh.nu, sh.nv));
        EXPECT_GE(w, 1);
        EXPECT_LE(w, vornalt::internal::laneWidth());
        EXPECT_EQ(vornalt::internal::maxLaneTask % w, 0);
    }
    EXPECT_EQ(vornalt_lane_width(3, 4, 0, 0), 0);  // n > m
    EXPECT_EQ(vornalt_lane_width(6, 1, 0, 0), 0);
    EXPECT_EQ(vornalt_lane_width(4, 3, 2, 0), 0);  // nu < n
}

// VORNALT_SIMD caps the lanes at each instruction set the processor has;
// the bits are the same on each; an unknown name changes nothing.
TEST(Simd, CapByEnvironment)
{
    const std::string plain = report(nullptr);
    ASSERT_FALSE(plain.empty());
    const std::string bits = plain.substr(plain.find(' '));
    EXPECT_EQ(report("NO-SUCH-TARGET"), plain);
#if defined(VORNALT_TEST_HWY)
    const std::uint64_t built = std::uint64_t(vornalt::internal::laneTargetsBuilt() & hwy::SupportedTargets());
    int seen = 0;
    for (int i = 0; i < 64; ++i) {
        if (!(built >> i & 1u)) continue;
        const char* name = hwy::TargetName(std::int64_t(std::uint64_t(1) << i));
        SCOPED_TRACE(name);
        EXPECT_EQ(report(name), name + bits);
        ++seen;
    }
    EXPECT_GE(seen, 2);
    // The portable path by either name, in any case.
    const std::int64_t portableBits = std::int64_t(built) & (HWY_EMU128 | HWY_SCALAR);
    ASSERT_NE(portableBits, 0);
    const std::string portable = hwy::TargetName(portableBits & -portableBits) + bits;
    EXPECT_EQ(report("EMU128"), portable);
    EXPECT_EQ(report("scalar"), portable);
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--report") == 0) {
        const std::uint64_t h = digest();
        std::printf("%s %016llx\n", vornalt_simd_target(), static_cast<unsigned long long>(h));
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
