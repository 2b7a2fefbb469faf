// threads_bench.cpp -- CSVDXBatch over the library's threads: the time of a
// large batch on 1, 2, ... threads and its parallel efficiency t1 / (k tk);
// the time of small batches with the default thread count beside one
// thread, the calls that the library should keep on the calling thread; one
// call on k threads against k independent one-thread processes on the same
// CPUs (the machine's own scaling); the cost of a call after a pause beside
// calls back to back (the workers' wake-up); and the time per matrix from a
// batch in the first-level cache to one streamed from memory.
//
//   threads_bench [max-threads] [section] [csv-file]
//
// section: all (the default), large, blocks, resident, small, ceiling,
// processes, pause or cache. Pin with taskset to measure a mask. With a
// csv-file every figure is also written there, one row each:
// section,target,face,shape,job,count,threads,metric,value.
//
// Each figure is the least or the median of several repetitions, as its
// table says (the machine's other load only adds time). The instruction
// set and the lane width are printed with every table.

#include <vornalt/csvd.hpp>
#include <vornalt/vornalt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vornalt::dcomplex;
using vornalt::MaxDim;
using Block = dcomplex[MaxDim][MaxDim];
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t0, Clock::time_point t1) { return std::chrono::duration<double>(t1 - t0).count(); }

double median(std::vector<double> x)
{
    std::sort(x.begin(), x.end());
    return x[x.size() / 2];
}

// The rows of the csv file, when one is asked for.
std::FILE* csv = nullptr;
void row(const char* section, const char* face, int m, int n, bool vectors, long count, int threads,
         const char* metric, double value)
{
    if (!csv) return;
    std::fprintf(csv, "%s,%s,\"%s\",%dx%d,\"%s\",%ld,%d,%s,%.6g\n", section, vornalt::simd_target(), face, m, n,
                 vectors ? "U,V" : "values", count, threads, metric, value);
}

struct Batch {
    int count, m, n, nu, nv;
    std::vector<dcomplex> in, a, u, v;  // count blocks of MaxDim x MaxDim
    std::vector<float> s;               // count rows of MaxDim
    std::vector<vornalt::CSVDResult> status;

    static Block* blocks(std::vector<dcomplex>& x) { return reinterpret_cast<Block*>(x.data()); }

    Batch(int count_, int m_, int n_, int nu_, int nv_)
        : count(count_), m(m_), n(n_), nu(nu_), nv(nv_), in(std::size_t(count_) * MaxDim * MaxDim), a(in.size()),
          u(in.size()), v(in.size()), s(std::size_t(count_) * MaxDim), status(std::size_t(count_))
    {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> part(-1.0, 1.0);
        for (dcomplex& x : in) x = {part(rng), part(rng)};
    }

    // Seconds for one call on `threads` threads, the least of `repeats`
    // (and their median in *median).
    double time(int threads, int repeats, double* median = nullptr)
    {
        double best = 1e30;
        std::vector<double> all;
        for (int r = 0; r < repeats; ++r) {
            std::copy(in.begin(), in.end(), a.begin());
            const auto t0 = std::chrono::steady_clock::now();
            vornalt::CSVDXBatch(count, blocks(a), m, n, 0, nu, nv, reinterpret_cast<float(*)[MaxDim]>(s.data()),
                                nu > 0 ? blocks(u) : nullptr, nv > 0 ? blocks(v) : nullptr, status.data(), threads);
            const auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
            all.push_back(std::chrono::duration<double>(t1 - t0).count());
        }
        if (median) {
            std::sort(all.begin(), all.end());
            *median = all[all.size() / 2];
        }
        return best;
    }
};

// The same batch through the C interface, each matrix packed (lda = n,
// no gap between matrices): the memory traffic of the matrices alone.
struct Packed {
    int count, m, n, nu, nv;
    std::vector<double> in, a, u, v;
    std::vector<float> s;
    std::vector<int> status, index;

    Packed(int count_, int m_, int n_, int nu_, int nv_)
        : count(count_), m(m_), n(n_), nu(nu_), nv(nv_), in(std::size_t(count_) * std::size_t(2 * m_ * n_)),
          a(in.size()), u(std::size_t(count_) * std::size_t(2 * m_ * m_)), v(std::size_t(count_) * std::size_t(2 * n_ * n_)),
          s(std::size_t(count_) * std::size_t(n_)), status(std::size_t(count_)), index(std::size_t(count_))
    {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> part(-1.0, 1.0);
        for (double& x : in) x = part(rng);
    }

    double time(int threads, int repeats)
    {
        double best = 1e30;
        for (int r = 0; r < repeats; ++r) {
            std::copy(in.begin(), in.end(), a.begin());
            const auto t0 = std::chrono::steady_clock::now();
            vornalt_csvdx_batch(VORNALT_ROW_MAJOR, count, m, n, 0, nu, nv, a.data(), n, m * n, s.data(), n, u.data(),
                                m, m * m, v.data(), n, n * n, status.data(), index.data(), threads);
            const auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        }
        return best;
    }
};

template <class B>
void efficiency(const char* face, int count, int m, int n, bool vectors, int maxThreads)
{
    const int nu = vectors ? m : 0, nv = vectors ? n : 0;
    B b(count, m, n, nu, nv);
    std::printf("\n%s: %d matrices %dx%d, %s (%s, lane width %d)\n", face, count, m, n, vectors ? "s, U, V" : "s only",
                vornalt::simd_target(), vornalt::lane_width(m, n, nu, nv));
    std::printf("  threads  time/ms  ns/matrix  efficiency\n");
    b.time(maxThreads, 1);  // the pool's workers started, the pages touched
    const double t1 = b.time(1, 5);
    for (int k = 1; k <= maxThreads; ++k) {
        const double tk = k == 1 ? t1 : b.time(k, 5);
        std::printf("  %7d  %7.2f  %9.1f  %10.3f\n", k, tk * 1e3, tk * 1e9 / count, t1 / (k * tk));
        row("efficiency", face, m, n, vectors, count, k, "ns_per_matrix", tk * 1e9 / count);
        row("efficiency", face, m, n, vectors, count, k, "efficiency", t1 / (k * tk));
    }
}

void small(int maxThreads)
{
    std::printf("\nsmall batches: default threads (%d) beside 1 thread, microseconds per call (%s)\n",
                vornalt::get_num_threads(), vornalt::simd_target());
    std::printf("                      least of 200 calls         median\n");
    std::printf("  count  shape       1 thread  default  ratio   1 thread  default  ratio\n");
    struct Case {
        int m, n;
        bool vectors;
    };
    const Case cases[] = {{3, 3, false}, {3, 3, true}, {5, 5, false}, {5, 5, true}};
    for (int count : {64, 96, 128, 192, 256, 512, 2048}) {
        for (const Case& c : cases) {
            Batch b(count, c.m, c.n, c.vectors ? c.m : 0, c.vectors ? c.n : 0);
            b.time(maxThreads, 3);
            double oneMedian = 0, allMedian = 0;
            const double one = b.time(1, 200, &oneMedian), all = b.time(0, 200, &allMedian);
            std::printf("  %5d  %dx%d %-6s  %8.1f  %7.1f  %5.2f   %8.1f  %7.1f  %5.2f\n", count, c.m, c.n,
                        c.vectors ? "U,V" : "s", one * 1e6, all * 1e6, all / one, oneMedian * 1e6, allMedian * 1e6,
                        allMedian / oneMedian);
        }
    }
}

// The machine's own ceiling: k threads of the program's own, each running
// one-thread calls on a batch of its own that stays in its cache, no
// library thread involved. Its efficiency (the clock that falls as more
// cores run vector code, the cores' shared resources, the other load on the
// machine) bounds what the library's threads can reach.
void ceiling(int m, int n, bool vectors, int maxThreads)
{
    const int nu = vectors ? m : 0, nv = vectors ? n : 0;
    std::printf("\nceiling: k threads of one-thread calls, 2048 matrices %dx%d each, %s (%s)\n", m, n,
                vectors ? "s, U, V" : "s only", vornalt::simd_target());
    std::printf("  threads  ns/matrix  efficiency\n");
    double base = 0;
    for (int k = 1; k <= maxThreads; ++k) {
        std::vector<double> perThread(static_cast<std::size_t>(k));
        std::vector<std::thread> team;
        for (int t = 0; t < k; ++t)
            team.emplace_back([&, t] {
                Packed b(2048, m, n, nu, nv);
                b.time(1, 3);
                perThread[std::size_t(t)] = b.time(1, 30) / 2048;
            });
        for (std::thread& t : team) t.join();
        double worst = 0;
        for (double x : perThread) worst = std::max(worst, x);
        if (k == 1) base = worst;
        std::printf("  %7d  %9.1f  %10.3f\n", k, worst * 1e9 / k, base / worst);
        row("ceiling", "threads of one-thread calls", m, n, vectors, 2048, k, "efficiency", base / worst);
    }
}

// One call on k library threads against k independent processes, each
// running one-thread calls on a batch of its own, on the same CPUs: the
// processes share nothing but the machine (its clock under load, its caches
// and memory, the other work on it), so their throughput is what the
// machine gives k workers. Each process and the k-thread call run the same
// number of matrices per thread and `rounds` calls; every call's input is
// copied in before it, outside the time. The figure is the library's
// throughput over the processes': 1 when the library's threads cost nothing.
template <class B>
double callSeconds(B& b, int threads, int rounds)
{
    double sum = 0;
    for (int r = 0; r < rounds; ++r) sum += b.time(threads, 1);
    return sum;
}

// Seconds per call of k one-thread processes running together: the
// slowest one's mean over `rounds` calls.
double processSeconds(int k, int m, int n, int nu, int nv, int perThread, int rounds)
{
    // k children, started together by one byte each on `go`; each sends
    // back its seconds per call.
    int go[2], back[2];
    if (pipe(go) != 0) return 0;
    if (pipe(back) != 0) {
        close(go[0]);
        close(go[1]);
        return 0;
    }
    std::vector<pid_t> children;
    for (int t = 0; t < k; ++t) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            close(back[0]);
            Packed b(perThread, m, n, nu, nv);
            callSeconds(b, 1, 2);
            char c;
            if (read(go[0], &c, 1) != 1) _exit(1);
            const double per = callSeconds(b, 1, rounds) / rounds;
            if (write(back[1], &per, sizeof per) != sizeof per) _exit(1);
            _exit(0);
        }
        if (pid > 0) children.push_back(pid);
    }
    close(go[0]);
    close(back[1]);
    usleep(100000);  // the children's batches made and warm
    const std::string bytes(children.size(), 'x');
    double slowest = 0;
    if (write(go[1], bytes.data(), bytes.size()) == ssize_t(bytes.size()))
        for (std::size_t t = 0; t < children.size(); ++t) {
            double per = 0;
            if (read(back[0], &per, sizeof per) == sizeof per) slowest = std::max(slowest, per);
        }
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    close(go[1]);
    close(back[0]);
    return slowest;
}

void processes(int m, int n, bool vectors, int perThread, int maxThreads)
{
    const int nu = vectors ? m : 0, nv = vectors ? n : 0;
    const int rounds = 60, tries = 3;
    std::printf("\nthreads against processes: %d matrices %dx%d per thread, %s, %d calls, least of %d tries (%s)\n",
                perThread, m, n, vectors ? "s, U, V" : "s only", rounds, tries, vornalt::simd_target());
    std::printf("  k  1 process ms  k processes ms  k threads ms  machine scaling  library scaling"
                "  threads/processes\n");
    double alone = 1e30;
    {
        Packed b(perThread, m, n, nu, nv);
        callSeconds(b, 1, 2);
        for (int r = 0; r < tries; ++r) alone = std::min(alone, callSeconds(b, 1, rounds) / rounds);
    }
    std::vector<int> ks;
    for (int k : {2, 4, 8, 15})
        if (k <= maxThreads) ks.push_back(k);
    if (std::find(ks.begin(), ks.end(), maxThreads) == ks.end()) ks.push_back(maxThreads);
    for (int k : ks) {
        Packed b(perThread * k, m, n, nu, nv);
        callSeconds(b, k, 2);
        double apart = 1e30, together = 1e30;
        for (int r = 0; r < tries; ++r) {  // in turn, so that both see the same load
            apart = std::min(apart, processSeconds(k, m, n, nu, nv, perThread, rounds));
            together = std::min(together, callSeconds(b, k, rounds) / rounds);
        }
        const double machine = k * alone / apart, library = k * alone / together;
        std::printf("  %2d  %12.3f  %14.3f  %12.3f  %15.2f  %15.2f  %17.3f\n", k, alone * 1e3, apart * 1e3,
                    together * 1e3, machine, library, apart / together);
        const char* face = "vornalt_csvdx_batch, packed";
        const long count = long(perThread) * k;
        row("processes", face, m, n, vectors, count, k, "machine_scaling", machine);
        row("processes", face, m, n, vectors, count, k, "library_scaling", library);
        row("processes", face, m, n, vectors, count, k, "threads_over_processes", apart / together);
    }
}

// A call on k threads after the caller has been busy elsewhere for a while
// (its workers idle since the last call), beside calls back to back: what
// the workers' wake-up adds to a call. The gap is spent spinning on the
// caller's thread, so that its own core stays awake.
// With threads = 1 and the same count: what a pause costs the caller's own
// core, no worker involved.
void pauses(int m, int n, bool vectors, int threads, int count)
{
    const int nu = vectors ? m : 0, nv = vectors ? n : 0;
    const int rounds = 100;
    const double gaps[] = {0.0, 10e-6, 20e-6, 40e-6, 100e-6, 300e-6, 1e-3, 10e-3};
    constexpr int gapCount = int(sizeof gaps / sizeof gaps[0]);
    Packed b(count, m, n, nu, nv);
    std::printf("\nafter a pause: %d matrices %dx%d, %s, on %d threads, medians of %d calls, the pauses in turn (%s)\n",
                count, m, n, vectors ? "s, U, V" : "s only", threads, rounds, vornalt::simd_target());
    std::printf("  pause/us  call/us  added/us\n");
    b.time(threads, 5);
    std::vector<double> t[gapCount];
    for (int r = 0; r < rounds; ++r)
        for (int g = 0; g < gapCount; ++g) {
            std::copy(b.in.begin(), b.in.end(), b.a.begin());
            const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                                std::chrono::duration<double>(gaps[g]));
            while (Clock::now() < until) {
            }
            const auto t0 = Clock::now();
            vornalt_csvdx_batch(VORNALT_ROW_MAJOR, count, m, n, 0, nu, nv, b.a.data(), n, m * n, b.s.data(), n,
                                b.u.data(), m, m * m, b.v.data(), n, n * n, b.status.data(), b.index.data(), threads);
            t[g].push_back(seconds(t0, Clock::now()));
        }
    const double backToBack = median(t[0]);
    for (int g = 0; g < gapCount; ++g) {
        const double call = median(t[g]);
        std::printf("  %8.0f  %7.1f  %8.1f\n", gaps[g] * 1e6, call * 1e6, (call - backToBack) * 1e6);
        row("pause", "vornalt_csvdx_batch, packed", m, n, vectors, count, threads,
            ("added_us_after_" + std::to_string(int(gaps[g] * 1e6 + 0.5)) + "us").c_str(), (call - backToBack) * 1e6);
    }
}

// Time per matrix on one thread from 64 matrices (the first-level cache) to
// 10^6 (memory), for CSVDXBatch / ZSVDXBatch on their 5x5 blocks (A worked
// in place, U and V into blocks of their own) and for the strided core on
// packed matrices (the C interface), with the outputs kept from call to
// call, new (pages not yet touched, as a new array gives them: the call
// faults each in) or new in transparent huge pages (MADV_HUGEPAGE, as
// numpy asks for its large arrays), and the bytes per second the call
// moves (A read and written, s, U and V written; what the caches and the
// memory system see is more: a written line is read first). The machine's
// speed drifts over seconds on a shared host, so each call on `count`
// matrices is followed at once by calls on 64 (as many as take about as
// long), and the figure is the median of the ratios of such pairs.
enum class Face { Blocks, Packed };
enum class Outs { Kept, New, NewHuge };  // new: untouched pages; huge: MADV_HUGEPAGE on them

// `bytes` of untouched memory, in transparent huge pages where asked for
// and the kernel gives them (2 MiB each: one fault per 2 MiB instead of
// one per 4 KiB).
char* untouched(std::size_t bytes, bool huge)
{
    constexpr std::size_t page = std::size_t(2) << 20;
    if (!huge) return static_cast<char*>(std::malloc(bytes));
    void* p = std::aligned_alloc(page, (bytes + page - 1) / page * page);
    if (p) madvise(p, (bytes + page - 1) / page * page, MADV_HUGEPAGE);
    return static_cast<char*>(p);
}

// One face's batch of `count` matrices, its outputs kept or new per call.
template <class Real>
struct CacheCase {
    Face face;
    int count, m, n, nu, nv;
    bool vectors;
    Outs outs;
    std::size_t blockA, blockU, blockV, blockS, outBytes;
    std::vector<dcomplex> in, a;
    char* kept;
    double bytes;  // moved per call

    CacheCase(Face face_, int count_, int m_, int n_, bool vectors_, Outs outs_)
        : face(face_), count(count_), m(m_), n(n_), nu(vectors_ ? m_ : 0), nv(vectors_ ? n_ : 0), vectors(vectors_),
          outs(outs_)
    {
        blockA = face == Face::Blocks ? MaxDim * MaxDim : std::size_t(m * n);
        blockU = face == Face::Blocks ? MaxDim * MaxDim : std::size_t(m * m);
        blockV = face == Face::Blocks ? MaxDim * MaxDim : std::size_t(n * n);
        blockS = face == Face::Blocks ? MaxDim : std::size_t(n);
        in.resize(std::size_t(count) * blockA);
        a.resize(in.size());
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> part(-1.0, 1.0);
        for (dcomplex& x : in) x = {part(rng), part(rng)};
        outBytes = std::size_t(count) * (sizeof(dcomplex) * (vectors ? blockU + blockV : 0) + sizeof(Real) * blockS +
                                         (face == Face::Blocks ? sizeof(vornalt::CSVDResult) : 2 * sizeof(int)));
        bytes = double(count) * (2.0 * sizeof(dcomplex) * m * n + sizeof(Real) * n +
                                 (vectors ? sizeof(dcomplex) * (m * m + n * n) : 0));
        // The outputs in one allocation, untouched when new (malloc of a
        // large block maps new pages).
        kept = static_cast<char*>(std::malloc(outBytes));
        std::memset(kept, 0, outBytes);
    }
    ~CacheCase() { std::free(kept); }
    CacheCase(const CacheCase&) = delete;
    CacheCase& operator=(const CacheCase&) = delete;

    // Seconds of one call.
    double call()
    {
        std::copy(in.begin(), in.end(), a.begin());
        const bool fresh = outs != Outs::Kept;
        char* out = fresh ? untouched(outBytes, outs == Outs::NewHuge) : kept;
        dcomplex* u = reinterpret_cast<dcomplex*>(out);
        dcomplex* v = u + (vectors ? std::size_t(count) * blockU : 0);
        Real* s = reinterpret_cast<Real*>(v + (vectors ? std::size_t(count) * blockV : 0));
        void* status = s + std::size_t(count) * blockS;
        const auto t0 = Clock::now();
        if (face == Face::Blocks) {
            auto* ab = reinterpret_cast<Block*>(a.data());
            auto* ub = vectors ? reinterpret_cast<Block*>(u) : nullptr;
            auto* vb = vectors ? reinterpret_cast<Block*>(v) : nullptr;
            auto* st = static_cast<vornalt::CSVDResult*>(status);
            if constexpr (std::is_same<Real, float>::value)
                vornalt::CSVDXBatch(count, ab, m, n, 0, nu, nv, reinterpret_cast<float(*)[MaxDim]>(s), ub, vb, st, 1);
            else
                vornalt::ZSVDXBatch(count, ab, m, n, 0, nu, nv, reinterpret_cast<double(*)[MaxDim]>(s), ub, vb, st, 1);
        } else {
            int* st = static_cast<int*>(status);
            auto* ad = reinterpret_cast<double*>(a.data());
            auto* ud = reinterpret_cast<double*>(u);
            auto* vd = reinterpret_cast<double*>(v);
            if constexpr (std::is_same<Real, float>::value)
                vornalt_csvdx_batch(VORNALT_ROW_MAJOR, count, m, n, 0, nu, nv, ad, n, m * n, s, n, ud, m, m * m, vd,
                                    n, n * n, st, st + count, 1);
            else
                vornalt_zsvdx_batch(VORNALT_ROW_MAJOR, count, m, n, 0, nu, nv, ad, n, m * n, s, n, ud, m, m * m, vd,
                                    n, n * n, st, st + count, 1);
        }
        const double dt = seconds(t0, Clock::now());
        if (fresh) std::free(out);
        return dt;
    }
};

// Per matrix at `count` (median, seconds) and its ratio to 64 (median of
// the pairs' ratios).
template <class Real>
void perMatrix(Face face, int count, int m, int n, bool vectors, Outs outs, double* t, double* ratio, double* bytes)
{
    CacheCase<Real> big(face, count, m, n, vectors, outs), small(face, 64, m, n, vectors, outs);
    big.call();  // the first call loads the code and the tables
    small.call();
    const int pairs = std::clamp(int(4000000 / count), 7, 31);
    std::vector<double> times, ratios;
    for (int r = 0; r < pairs; ++r) {
        const double tb = big.call() / count;
        std::vector<double> ts;
        double spent = 0;
        while (spent < std::max(tb * count, 2e-3) && ts.size() < 2000) {
            const double x = small.call();
            ts.push_back(x / 64);
            spent += x;
        }
        times.push_back(tb);
        ratios.push_back(tb / median(ts));
    }
    *t = median(times);
    *ratio = median(ratios);
    *bytes = big.bytes / count;
}

void cache(int m, int n, bool vectors)
{
    std::printf("\nper matrix from the cache to memory: %dx%d, %s, one thread, medians of calls paired with calls on "
                "64 (%s)\n",
                m, n, vectors ? "s, U, V" : "s only", vornalt::simd_target());
    std::printf("  %-26s %-6s %8s  %-5s %9s  %8s  %6s\n", "face", "prec.", "count", "outs", "ns/matrix", "/at 64",
                "GB/s");
    const int counts[] = {10000, 1000000};
    for (Face face : {Face::Blocks, Face::Packed})
        for (bool single : {true, false})
            for (Outs outs : {Outs::Kept, Outs::New, Outs::NewHuge}) {
                const char* outsName = outs == Outs::Kept ? "kept" : outs == Outs::New ? "new" : "huge";
                const char* name = face == Face::Blocks ? (single ? "CSVDXBatch, 5x5 blocks" : "ZSVDXBatch, 5x5 blocks")
                                                        : (single ? "vornalt_csvdx_batch, packed"
                                                                  : "vornalt_zsvdx_batch, packed");
                for (int count : counts) {
                    double t = 0, ratio = 0, bytes = 0;
                    if (single)
                        perMatrix<float>(face, count, m, n, vectors, outs, &t, &ratio, &bytes);
                    else
                        perMatrix<double>(face, count, m, n, vectors, outs, &t, &ratio, &bytes);
                    std::printf("  %-26s %-6s %8d  %-5s %9.1f  %8.3f  %6.2f\n", name, single ? "single" : "double",
                                count, outsName, t * 1e9, ratio, bytes / t * 1e-9);
                    const std::string metric = std::string(outsName) + "_ns_per_matrix";
                    row("cache", name, m, n, vectors, count, 1, metric.c_str(), t * 1e9);
                    row("cache", name, m, n, vectors, count, 1, (std::string(outsName) + "_over_64").c_str(), ratio);
                }
            }
}

}  // namespace

int main(int argc, char** argv)
{
    const int maxThreads = argc > 1 ? std::max(1, std::atoi(argv[1])) : vornalt::get_num_threads();
    const char* only = argc > 2 ? argv[2] : "all";
    const std::string what(only);
    if (argc > 3 && !(csv = std::fopen(argv[3], "w"))) {
        std::perror(argv[3]);
        return 1;
    }
    if (csv) std::fprintf(csv, "section,target,face,shape,job,count,threads,metric,value\n");
    if (what == "all" || what == "large") {
        for (bool vectors : {false, true}) {
            efficiency<Packed>("vornalt_csvdx_batch, packed", 1000000, 3, 3, vectors, maxThreads);
            efficiency<Packed>("vornalt_csvdx_batch, packed", 100000, 5, 5, vectors, maxThreads);
        }
    }
    if (what == "all" || what == "blocks") {
        for (bool vectors : {false, true}) {
            efficiency<Batch>("CSVDXBatch, 5x5 blocks", 1000000, 3, 3, vectors, maxThreads);
            efficiency<Batch>("CSVDXBatch, 5x5 blocks", 100000, 5, 5, vectors, maxThreads);
        }
    }
    if (what == "all" || what == "resident") {
        // Batches that stay in the caches: the threads' scaling without the
        // memory's bandwidth.
        efficiency<Packed>("vornalt_csvdx_batch, packed, in cache", 32768, 3, 3, false, maxThreads);
        efficiency<Packed>("vornalt_csvdx_batch, packed, in cache", 8192, 5, 5, true, maxThreads);
    }
    if (what == "all" || what == "small") small(maxThreads);
    if (what == "all" || what == "ceiling") {
        ceiling(3, 3, false, maxThreads);
        ceiling(5, 5, true, maxThreads);
    }
    if (what == "all" || what == "processes") {
        processes(5, 5, true, 4096, maxThreads);
        processes(3, 3, true, 16384, maxThreads);
    }
    if (what == "all" || what == "pause") {
        const int k = std::min(11, maxThreads);
        pauses(5, 5, true, k, k * 256);
        pauses(5, 5, true, 1, k * 256);
        pauses(3, 3, false, k, k * 1024);
    }
    if (what == "all" || what == "cache") cache(3, 3, true);
    if (csv) std::fclose(csv);
}
