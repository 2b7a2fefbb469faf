// eigh_bench -- the Hermitian eigensolver's batches CEIGHXBatch and
// ZEIGHXBatch on one thread against LAPACK's cheevd and zheevd called in a
// loop, per matrix, over 1024 random Hermitian matrices of order 3, 4 and
// 5, with eigenvectors and values only. LAPACK's calls copy each matrix
// into their column-major work array inside the timed region (they destroy
// it; cheevd's copy also rounds to single precision), with workspaces of the
// optimal size from a query made once before timing. The scalar path is
// CEIGHX (ZEIGHX) called on each matrix in a loop: the batch's lanes
// (lanes/eigh_engine.cpp) give its bits. VORNALT_SIMD caps the batch's
// instruction set (SCALAR: the batch itself runs the scalar routine). After
// the usual report, a table gives each pair's time per matrix, the ratio
// LAPACK / batch and the ratio single calls / batch.
#include "vornalt/eigh.hpp"

#include <benchmark/benchmark.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

using zc = std::complex<double>;
using cc = std::complex<float>;

extern "C" {
void zheevd_(const char*, const char*, const int*, zc*, const int*, double*, zc*, const int*, double*, const int*,
             int*, const int*, int*, std::size_t, std::size_t);
void cheevd_(const char*, const char*, const int*, cc*, const int*, float*, cc*, const int*, float*, const int*,
             int*, const int*, int*, std::size_t, std::size_t);
}

namespace {

using vornalt::dcomplex;
using vornalt::MaxDim;
using Block = dcomplex[MaxDim][MaxDim];

constexpr int count = 1024;

// count random Hermitian matrices of order n (parts uniform in [-1, 1]),
// both triangles set.
const std::vector<Block>& inputs(int n)
{
    static std::map<int, std::vector<Block>> cache;
    auto& x = cache[n];
    if (!x.empty()) return x;
    x = std::vector<Block>(count);
    std::mt19937_64 rng(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& a : x)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                a[i][j] = {u(rng), i == j ? 0.0 : u(rng)};
                a[j][i] = {a[i][j].re, -a[i][j].im};
            }
    return x;
}

template <class Real>
void vornaltBatch(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool vectors = state.range(1) != 0;
    const std::vector<Block>& a = inputs(n);
    std::vector<Real> w(std::size_t(count) * MaxDim);
    std::vector<Block> v(count);
    std::vector<vornalt::CSVDResult> status(count);
    for (auto _ : state) {
        int failed;
        if constexpr (std::is_same_v<Real, float>)
            failed = vornalt::CEIGHXBatch(count, a.data(), n, 'L', reinterpret_cast<float(*)[MaxDim]>(w.data()),
                                          vectors ? v.data() : nullptr, status.data(), 1);
        else
            failed = vornalt::ZEIGHXBatch(count, a.data(), n, 'L', reinterpret_cast<double(*)[MaxDim]>(w.data()),
                                          vectors ? v.data() : nullptr, status.data(), 1);
        if (failed != 0) state.SkipWithError("a matrix failed");
        benchmark::DoNotOptimize(w.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// CEIGHX (ZEIGHX) on each matrix in turn: the scalar routine.
template <class Real>
void singleLoop(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool vectors = state.range(1) != 0;
    const std::vector<Block>& a = inputs(n);
    Real w[MaxDim];
    Block v;
    for (auto _ : state) {
        for (const Block& m : a) {
            vornalt::CSVDResult r;
            if constexpr (std::is_same_v<Real, float>)
                r = vornalt::CEIGHX(m, n, 'L', w, vectors ? v : nullptr);
            else
                r = vornalt::ZEIGHX(m, n, 'L', w, vectors ? v : nullptr);
            if (r.status != vornalt::CSVDStatus::Success) state.SkipWithError("a matrix failed");
            benchmark::DoNotOptimize(w);
            benchmark::DoNotOptimize(v);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// xHEEVD on each matrix in turn; Complex is std::complex<float> (cheevd) or
// std::complex<double> (zheevd).
template <class Complex>
void lapackLoop(benchmark::State& state)
{
    using R = typename Complex::value_type;
    const int n = int(state.range(0));
    const char job = state.range(1) != 0 ? 'V' : 'N';
    const std::vector<Block>& a = inputs(n);
    std::vector<Complex> work1(static_cast<std::size_t>(n * n));
    std::vector<R> w(static_cast<std::size_t>(n));
    Complex qwork;
    R qrwork;
    int qiwork, info = 0, lwork = -1, lrwork = -1, liwork = -1;
    auto call = [&](Complex* work, R* rwork, int* iwork) {
        if constexpr (std::is_same_v<Complex, cc>)
            cheevd_(&job, "L", &n, work1.data(), &n, w.data(), work, &lwork, rwork, &lrwork, iwork, &liwork, &info, 1,
                    1);
        else
            zheevd_(&job, "L", &n, work1.data(), &n, w.data(), work, &lwork, rwork, &lrwork, iwork, &liwork, &info, 1,
                    1);
    };
    call(&qwork, &qrwork, &qiwork);
    lwork = int(qwork.real());
    lrwork = int(qrwork);
    liwork = qiwork;
    std::vector<Complex> work(static_cast<std::size_t>(lwork));
    std::vector<R> rwork(static_cast<std::size_t>(lrwork));
    std::vector<int> iwork(static_cast<std::size_t>(liwork));
    for (auto _ : state) {
        for (const Block& m : a) {
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n; ++i) work1[std::size_t(j * n + i)] = Complex(R(m[i][j].re), R(m[i][j].im));
            call(work.data(), rwork.data(), iwork.data());
            if (info != 0) state.SkipWithError("xHEEVD failed");
            benchmark::DoNotOptimize(w.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void shapes(benchmark::internal::Benchmark* b)
{
    for (int n : {3, 4, 5})
        for (int vectors : {1, 0}) b->Args({n, vectors});
}

BENCHMARK(vornaltBatch<float>)->Name("CEIGHXBatch")->Apply(shapes);
BENCHMARK(singleLoop<float>)->Name("CEIGHX")->Apply(shapes);
BENCHMARK(lapackLoop<cc>)->Name("cheevd")->Apply(shapes);
BENCHMARK(vornaltBatch<double>)->Name("ZEIGHXBatch")->Apply(shapes);
BENCHMARK(singleLoop<double>)->Name("ZEIGHX")->Apply(shapes);
BENCHMARK(lapackLoop<zc>)->Name("zheevd")->Apply(shapes);

// The console report, keeping each run's time per matrix for the table.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perMatrix;  // ns, by run name
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                perMatrix[r.run_name.str()] = r.GetAdjustedRealTime() / count;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collect report;
    benchmark::RunSpecifiedBenchmarks(&report);
    const char* simd = std::getenv("VORNALT_SIMD");
    std::printf("\nVORNALT_SIMD=%s\n", simd && *simd ? simd : "(best)");
    std::printf("%-6s %-5s %-7s %10s %10s %10s %12s %12s\n", "order", "job", "pair", "batch ns", "single ns",
                "lapack ns", "lapack/batch", "single/batch");
    for (int n : {3, 4, 5})
        for (int vectors : {1, 0})
            for (const char* pair : {"C/c", "Z/z"}) {
                const std::string args = "/" + std::to_string(n) + "/" + std::to_string(vectors);
                const bool single = pair[0] == 'C';
                const auto ours = report.perMatrix.find((single ? "CEIGHXBatch" : "ZEIGHXBatch") + args);
                const auto loop = report.perMatrix.find((single ? "CEIGHX" : "ZEIGHX") + args);
                const auto theirs = report.perMatrix.find((single ? "cheevd" : "zheevd") + args);
                if (ours == report.perMatrix.end() || theirs == report.perMatrix.end() ||
                    loop == report.perMatrix.end())
                    continue;
                std::printf("%-6d %-5s %-7s %10.1f %10.1f %10.1f %12.2f %12.2f\n", n, vectors ? "V" : "N",
                            single ? "C/cheevd" : "Z/zheevd", ours->second, loop->second, theirs->second,
                            theirs->second / ours->second, loop->second / ours->second);
            }
    benchmark::Shutdown();
    return 0;
}
