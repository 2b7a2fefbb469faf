// csvd_bench -- CSVD against LAPACK (zgesvd, cgesvd, zgesdd) and Eigen's
// fixed-size JacobiSVD, per call, on the program's two test matrices and on
// 64 random 5-by-5 matrices. Every contender copies its input into its work
// array inside the timed region, since each destroys it. After the usual
// report, a table gives each contender's time and its ratio to CSVD with U
// and V on the same inputs. LAPACK's workspace has the optimal size, from a
// query made once before timing.
#include "csvd.h"
#include "report.h"

#include <benchmark/benchmark.h>

#include <Eigen/SVD>

#include <complex>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using zc = std::complex<double>;
using cc = std::complex<float>;

extern "C" {
void zgesvd_(const char*, const char*, const int*, const int*, zc*, const int*, double*, zc*, const int*, zc*,
             const int*, zc*, const int*, double*, int*, std::size_t, std::size_t);
void cgesvd_(const char*, const char*, const int*, const int*, cc*, const int*, float*, cc*, const int*, cc*,
             const int*, cc*, const int*, float*, int*, std::size_t, std::size_t);
void zgesdd_(const char*, const int*, const int*, zc*, const int*, double*, zc*, const int*, zc*, const int*,
             zc*, const int*, double*, int*, int*, std::size_t);
}

namespace {

struct Input {
    int n;  // 5 or 4 columns, 5 rows
    std::vector<std::array<dcomplex, MaxDim * MaxDim>> mats;
};

const Input& inputSet(const std::string& name)
{
    static std::map<std::string, Input> sets = [] {
        dcomplex matrix[MaxDim][MaxDim];
        SetTestMatrix(matrix);
        std::array<dcomplex, MaxDim * MaxDim> program;
        std::copy(&matrix[0][0], &matrix[0][0] + MaxDim * MaxDim, program.begin());
        std::map<std::string, Input> m;
        m["program 5x5"] = {5, {program}};
        m["program 5x4"] = {4, {program}};
        Input random{5, {}};
        std::mt19937_64 rng(358);
        std::uniform_real_distribution<double> part(-1.0, 1.0);
        for (int k = 0; k < 64; ++k) {
            std::array<dcomplex, MaxDim * MaxDim> x;
            for (dcomplex& e : x) e = {part(rng), part(rng)};
            random.mats.push_back(x);
        }
        m["random 5x5 (64)"] = random;
        return m;
    }();
    return sets.at(name);
}

const char* const setNames[] = {"program 5x5", "program 5x4", "random 5x5 (64)"};

// ---- the contenders; each runs one call on input k of the set ----

struct CsvdRun {
    bool vectors;
    dcomplex a[MaxDim][MaxDim], u[MaxDim][MaxDim], v[MaxDim][MaxDim];
    float s[MaxDim];
    void operator()(const std::array<dcomplex, 25>& in, int n)
    {
        std::copy(in.begin(), in.end(), &a[0][0]);
        CSVD(a, 5, n, 0, vectors ? 5 : 0, vectors ? n : 0, s, u, v);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
};

template <class T, class R>
struct LapackRun {
    LapackRun(char j, bool d) : job(j), dd(d) {}
    char job;
    bool dd;  // zgesdd instead of zgesvd
    T a[25] = {}, u[25] = {}, vt[25] = {};
    R s[5] = {}, rwork[5 * 5 * 5 + 7 * 5] = {};
    int iwork[40] = {};
    std::vector<T> work;  // the optimal size, from a workspace query before timing
    int lwork = -1;

    void call(int n, T* w, int lw)
    {
        const int m = 5, ld = 5;
        int info = 0;
        if constexpr (std::is_same_v<T, zc>) {
            if (dd)
                zgesdd_("A", &m, &n, a, &ld, s, u, &ld, vt, &ld, w, &lw, rwork, iwork, &info, 1);
            else
                zgesvd_(&job, &job, &m, &n, a, &ld, s, u, &ld, vt, &ld, w, &lw, rwork, &info, 1, 1);
        } else {
            cgesvd_(&job, &job, &m, &n, a, &ld, s, u, &ld, vt, &ld, w, &lw, rwork, &info, 1, 1);
        }
    }
    void operator()(const std::array<dcomplex, 25>& in, int n)
    {
        if (lwork < 0) {  // first call, before the timed loop starts
            T query;
            call(n, &query, -1);
            lwork = int(query.real());
            work.assign(std::size_t(lwork), T());
        }
        for (int i = 0; i < 5; ++i)  // column-major
            for (int j = 0; j < n; ++j) a[i + j * 5] = T(R(in[std::size_t(i * 5 + j)].re), R(in[std::size_t(i * 5 + j)].im));
        call(n, work.data(), lwork);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
};

template <class T, int N>
struct EigenRun {
    using M = Eigen::Matrix<T, 5, N>;
    M a;
    void operator()(const std::array<dcomplex, 25>& in, int)
    {
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < N; ++j)
                a(i, j) = T(typename T::value_type(in[std::size_t(i * 5 + j)].re),
                            typename T::value_type(in[std::size_t(i * 5 + j)].im));
        Eigen::JacobiSVD<M> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
        benchmark::DoNotOptimize(svd.singularValues().data());
        benchmark::ClobberMemory();
    }
};

template <class Run>
void bench(benchmark::State& state, const char* set, Run run)
{
    const Input& in = inputSet(set);
    run(in.mats[0], in.n);  // outside the timed loop: workspace queries, first touch
    std::size_t k = 0;
    for (auto _ : state) {
        run(in.mats[k], in.n);
        if (++k == in.mats.size()) k = 0;
    }
}

template <class Run>
void add(const std::string& contender, const char* set, Run run)
{
    benchmark::RegisterBenchmark((contender + " / " + set).c_str(),
                                 [set, run](benchmark::State& st) mutable { bench(st, set, run); });
}

// Collects the results and prints, per input set, each contender's time and
// its ratio to CSVD with U and V.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions, the median stands for the benchmark; without, its run.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                times_.push_back({r.run_name.str(), r.GetAdjustedRealTime()});
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times_.push_back({r.run_name.str(), r.GetAdjustedRealTime()});
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* set : setNames) {
            double base = 0.0;
            for (const auto& t : times_)
                if (t.first == std::string("CSVD U,V / ") + set) base = t.second;
            std::printf("\n%s\n%-28s %10s %8s\n", set, "contender", "ns/call", "ratio");
            for (const auto& t : times_) {
                const std::string name = t.first;
                const std::string suffix = std::string(" / ") + set;
                if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                    continue;
                std::printf("%-28s %10.1f %8.2f\n", name.substr(0, name.size() - suffix.size()).c_str(), t.second,
                            base > 0 ? t.second / base : 0.0);
            }
        }
    }

private:
    std::vector<std::pair<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    for (const char* set : setNames) {
        const bool wide = std::string(set) != "program 5x4";
        add("CSVD U,V", set, CsvdRun{true, {}, {}, {}, {}});
        add("CSVD values only", set, CsvdRun{false, {}, {}, {}, {}});
        add("zgesvd A", set, LapackRun<zc, double>{'A', false});
        add("zgesvd N", set, LapackRun<zc, double>{'N', false});
        add("cgesvd A", set, LapackRun<cc, float>{'A', false});
        add("zgesdd A", set, LapackRun<zc, double>{'A', true});
        if (wide) {
            add("Eigen JacobiSVD cd 5x5", set, EigenRun<zc, 5>{});
            add("Eigen JacobiSVD cf 5x5", set, EigenRun<cc, 5>{});
        } else {
            add("Eigen JacobiSVD cd 5x4", set, EigenRun<zc, 4>{});
            add("Eigen JacobiSVD cf 5x4", set, EigenRun<cc, 4>{});
        }
    }
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
