// threads_bench.cpp -- CSVDXBatch over the library's threads: the time of a
// large batch on 1, 2, ... threads and its parallel efficiency t1 / (k tk),
// and the time of small batches with the default thread count beside one
// thread, the calls that the library should keep on the calling thread.
//
//   threads_bench [max-threads]      (pin with taskset to measure a mask)
//
// Each figure is the least of several repetitions (the machine's other load
// only adds time). The instruction set and the lane width are printed with
// every table.

#include <vornalt/csvd.hpp>
#include <vornalt/vornalt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using vornalt::dcomplex;
using vornalt::MaxDim;
using Block = dcomplex[MaxDim][MaxDim];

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
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int maxThreads = argc > 1 ? std::max(1, std::atoi(argv[1])) : vornalt::get_num_threads();
    const char* only = argc > 2 ? argv[2] : "all";
    const std::string what(only);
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
}
