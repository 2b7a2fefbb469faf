// csvd_bench -- CSVD against LAPACK (zgesvd, cgesvd, zgesdd) and Eigen's
// fixed-size JacobiSVD, per call, on the program's two test matrices and on
// 64 random 5-by-5 matrices. Every contender copies its input into its work
// array inside the timed region, since each destroys it. After the usual
// report, a table gives each contender's time and its ratio to CSVD with U
// and V on the same inputs. LAPACK's workspace has the optimal size, from a
// query made once before timing.
//
// The batch section times CSVDXBatch per matrix over 4096 matrices (random
// 5-by-5, the program's matrix repeated, and a mix of random, graded and
// rank-deficient ones) on 1 to 15 threads, beside zgesvd, CSVDX and Eigen in
// a loop over the same matrices; a second table gives each contender's time
// per matrix, its ratio to zgesvd ('A' with U and V, 'N' for values only)
// and, for the thread counts, the fraction of linear scaling reached.
//
// The double routine beside the single one on the same batches: ZSVD in a
// loop (with U and V, and values only) beside zgesvd in a loop, and
// ZSVDXBatch on one thread beside CSVDXBatch on one thread; the last lines
// of each batch table give the ratios ZSVDXBatch / CSVDXBatch and
// ZSVD / zgesvd.
#include "csvd.h"
#include "entries/strided.h"
#include "lanes/lanes.h"
#include "report.h"

#include <benchmark/benchmark.h>

#include <Eigen/SVD>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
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

// ZSVD on one matrix, with U and V or values only.
struct ZsvdRun {
    bool vectors;
    dcomplex a[MaxDim][MaxDim], u[MaxDim][MaxDim], v[MaxDim][MaxDim];
    double s[MaxDim];
    void operator()(const std::array<dcomplex, 25>& in, int n)
    {
        std::copy(in.begin(), in.end(), &a[0][0]);
        vornalt::ZSVD(a, 5, n, 0, vectors ? 5 : 0, vectors ? n : 0, s, u, v);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
};

// CSVDX, and CSVDXBatch with a batch of one, on one matrix.
struct CsvdxRun {
    bool batchOfOne;
    bool vectors;
    dcomplex a[1][MaxDim][MaxDim], u[1][MaxDim][MaxDim], v[1][MaxDim][MaxDim];
    float s[1][MaxDim];
    CSVDResult status[1];
    void operator()(const std::array<dcomplex, 25>& in, int n)
    {
        std::copy(in.begin(), in.end(), &a[0][0][0]);
        const int nu = vectors ? 5 : 0, nv = vectors ? n : 0;
        if (batchOfOne)
            CSVDXBatch(1, a, 5, n, 0, nu, nv, s, u, v, status, 1);
        else
            status[0] = CSVDX(a[0], 5, n, 0, nu, nv, s[0], u[0], v[0]);
        benchmark::DoNotOptimize(s);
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

// ---- batches: 4096 matrices per iteration, the time per matrix in the table

constexpr int batchCount = 4096;
const char* const batchSetNames[] = {"batch random 5x5", "batch program 5x5", "batch mixed 5x5"};

using Matrix25 = std::array<dcomplex, MaxDim * MaxDim>;

const std::vector<Matrix25>& batchSet(const std::string& name)
{
    static std::map<std::string, std::vector<Matrix25>> sets = [] {
        std::map<std::string, std::vector<Matrix25>> m;
        std::mt19937_64 rng(4096);
        std::uniform_real_distribution<double> part(-1.0, 1.0), exponent(-3.0, 3.0);
        std::vector<Matrix25> random(batchCount), program(batchCount), mixed(batchCount);
        for (Matrix25& x : random)
            for (dcomplex& e : x) e = {part(rng), part(rng)};
        dcomplex matrix[MaxDim][MaxDim];
        SetTestMatrix(matrix);
        for (Matrix25& x : program) std::copy(&matrix[0][0], &matrix[0][0] + 25, x.begin());
        // Random, graded over 1e-6..1e6 (row and column scales) and rank
        // deficient (two repeated columns), in turn.
        for (int k = 0; k < batchCount; ++k) {
            Matrix25& x = mixed[std::size_t(k)];
            for (dcomplex& e : x) e = {part(rng), part(rng)};
            if (k % 3 == 1) {
                double row[5], col[5];
                for (int i = 0; i < 5; ++i) row[i] = std::pow(10.0, exponent(rng)), col[i] = std::pow(10.0, exponent(rng));
                for (int i = 0; i < 5; ++i)
                    for (int j = 0; j < 5; ++j) x[std::size_t(i * 5 + j)] = x[std::size_t(i * 5 + j)] * (row[i] * col[j]);
            } else if (k % 3 == 2) {
                for (int i = 0; i < 5; ++i) x[std::size_t(i * 5 + 3)] = x[std::size_t(i * 5 + 4)] = x[std::size_t(i * 5 + 1)];
            }
        }
        m["batch random 5x5"] = random;
        m["batch program 5x5"] = program;
        m["batch mixed 5x5"] = mixed;
        return m;
    }();
    return sets.at(name);
}

// A one-matrix contender (run) in a loop over the batch.
template <class Run>
void benchLoop(benchmark::State& state, const char* set, Run run)
{
    const std::vector<Matrix25>& in = batchSet(set);
    run(in[0], 5);
    for (auto _ : state)
        for (const Matrix25& x : in) run(x, 5);
}

// The batch entry of each precision, chosen by the type of s.
int batchEntry(int count, dcomplex a[][MaxDim][MaxDim], int nuv, float s[][MaxDim], dcomplex u[][MaxDim][MaxDim],
               dcomplex v[][MaxDim][MaxDim], CSVDResult status[], int threads)
{
    return CSVDXBatch(count, a, 5, 5, 0, nuv, nuv, s, u, v, status, threads);
}
int batchEntry(int count, dcomplex a[][MaxDim][MaxDim], int nuv, double s[][MaxDim], dcomplex u[][MaxDim][MaxDim],
               dcomplex v[][MaxDim][MaxDim], CSVDResult status[], int threads)
{
    return vornalt::ZSVDXBatch(count, a, 5, 5, 0, nuv, nuv, s, u, v, status, threads);
}

// CSVDXBatch (ZSVDXBatch for Real = double) over the batch; its arrays are
// allocated before timing, and the input copied into a inside the timed
// region, as every contender does.
template <class Real>
void benchBatch(benchmark::State& state, const char* set, int threads, bool vectors)
{
    const std::vector<Matrix25>& in = batchSet(set);
    std::vector<Matrix25> a(batchCount), u(batchCount), v(batchCount);
    std::vector<std::array<Real, MaxDim>> s(batchCount);
    std::vector<CSVDResult> status(batchCount);
    const auto rows = [](std::vector<Matrix25>& x) { return reinterpret_cast<dcomplex(*)[MaxDim][MaxDim]>(x.data()); };
    const int nuv = vectors ? 5 : 0;
    for (auto _ : state) {
        std::memcpy(a.data(), in.data(), sizeof(Matrix25) * batchCount);
        const int failed = batchEntry(batchCount, rows(a), nuv, reinterpret_cast<Real(*)[MaxDim]>(s.data()), rows(u),
                                      rows(v), status.data(), threads);
        benchmark::DoNotOptimize(failed);
        benchmark::ClobberMemory();
    }
}

template <class Run>
void addLoop(const std::string& contender, const char* set, Run run)
{
    benchmark::RegisterBenchmark((contender + " / " + set).c_str(),
                                 [set, run](benchmark::State& st) mutable { benchLoop(st, set, run); })
        ->Unit(benchmark::kMicrosecond);
}

template <class Real = float>
void addBatch(const std::string& contender, const char* set, int threads, bool vectors)
{
    benchmark::RegisterBenchmark((contender + " / " + set).c_str(), [set, threads, vectors](benchmark::State& st) {
        benchBatch<Real>(st, set, threads, vectors);
    })
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

// ---- shapes: every m-by-n, n <= m <= 5, through the strided batch core ----
//
// Each shape's matrices lie compactly in the caller's memory (m * n
// elements each, rows of n; U m by m, V n by n, s n floats, the status as
// int32), as a numpy stack or the C face passes them; A is only read (no
// Householder vectors out), so nothing is copied in the timed region.
// Beside it zgesvd in a loop over the same matrices (its workspace
// allocated before timing; the input copied into its work array per call,
// as it destroys it) and CSVDX in a loop (the routine one matrix at a time).

constexpr int shapeCount = 4096;

std::vector<dcomplex> shapeInput(int m, int n, std::size_t count)
{
    std::mt19937_64 rng(std::uint64_t(1000 + 10 * m + n));
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    std::vector<dcomplex> x(count * std::size_t(m * n));
    for (dcomplex& e : x) e = {part(rng), part(rng)};
    return x;
}

// The inputs of one shape and count, made once.
const std::vector<dcomplex>& shapeSet(int m, int n, std::size_t count)
{
    static std::map<std::tuple<int, int, std::size_t>, std::vector<dcomplex>> sets;
    auto it = sets.find({m, n, count});
    if (it == sets.end()) it = sets.emplace(std::make_tuple(m, n, count), shapeInput(m, n, count)).first;
    return it->second;
}

void benchStrided(benchmark::State& state, int m, int n, std::size_t count, bool vectors)
{
    namespace vi = vornalt::internal;
    const std::vector<dcomplex>& in = shapeSet(m, n, count);
    std::vector<dcomplex> u(vectors ? count * std::size_t(m * m) : 0), v(vectors ? count * std::size_t(n * n) : 0);
    std::vector<float> s(count * std::size_t(n));
    std::vector<std::int32_t> status(count), index(count);
    vi::StridedCall call;
    call.count = std::ptrdiff_t(count);
    call.m = m;
    call.n = n;
    call.nu = vectors ? m : 0;
    call.nv = vectors ? n : 0;
    const auto stack = [](const dcomplex* base, int rows, int cols) {
        vi::MatrixStack st;
        st.base = const_cast<dcomplex*>(base);
        st.matrix = std::ptrdiff_t(sizeof(dcomplex)) * rows * cols;
        st.row = std::ptrdiff_t(sizeof(dcomplex)) * cols;
        st.col = std::ptrdiff_t(sizeof(dcomplex));
        return st;
    };
    call.a = stack(in.data(), m, n);
    if (vectors) {
        call.u = stack(u.data(), m, m);
        call.v = stack(v.data(), n, n);
    }
    call.s.base = s.data();
    call.s.matrix = std::ptrdiff_t(sizeof(float)) * n;
    call.s.step = std::ptrdiff_t(sizeof(float));
    call.status.status = status.data();
    call.status.statusStep = sizeof(std::int32_t);
    call.status.index = index.data();
    call.status.indexStep = sizeof(std::int32_t);
    call.threads = 1;
    // Every page of the outputs touched once before timing.
    benchmark::DoNotOptimize(vi::decomposeStrided(call, CSVDMaxQRSteps));
    for (auto _ : state) {
        benchmark::DoNotOptimize(vi::decomposeStrided(call, CSVDMaxQRSteps));
        benchmark::ClobberMemory();
    }
}

void benchZgesvdShape(benchmark::State& state, int m, int n, std::size_t count, char job)
{
    const std::vector<dcomplex>& in = shapeSet(m, n, count);
    zc a[25], u[25], vt[25], query;
    double sv[5], rwork[5 * 5 * 5 + 7 * 5];
    int lwork = -1, info = 0;
    zgesvd_(&job, &job, &m, &n, a, &m, sv, u, &m, vt, &n, &query, &lwork, rwork, &info, 1, 1);
    lwork = int(query.real());
    std::vector<zc> work(static_cast<std::size_t>(lwork));
    for (auto _ : state) {
        for (std::size_t k = 0; k < count; ++k) {
            const dcomplex* x = &in[k * std::size_t(m * n)];
            for (int i = 0; i < m; ++i)  // column-major
                for (int j = 0; j < n; ++j) a[i + j * m] = zc(x[i * n + j].re, x[i * n + j].im);
            zgesvd_(&job, &job, &m, &n, a, &m, sv, u, &m, vt, &n, work.data(), &lwork, rwork, &info, 1, 1);
            benchmark::DoNotOptimize(sv);
        }
        benchmark::ClobberMemory();
    }
}

// CSVDX in a loop producing what the core produces: each matrix copied into
// the routine's arrays, and its s, U and V copied out to compact arrays like
// the core's.
void benchCsvdxShape(benchmark::State& state, int m, int n, std::size_t count, bool vectors)
{
    const std::vector<dcomplex>& in = shapeSet(m, n, count);
    std::vector<dcomplex> uOut(vectors ? count * std::size_t(m * m) : 0), vOut(vectors ? count * std::size_t(n * n) : 0);
    std::vector<float> sOut(count * std::size_t(n));
    std::vector<CSVDResult> status(count);
    dcomplex a[MaxDim][MaxDim], u[MaxDim][MaxDim], v[MaxDim][MaxDim];
    float s[MaxDim];
    for (auto _ : state) {
        for (std::size_t k = 0; k < count; ++k) {
            const dcomplex* x = &in[k * std::size_t(m * n)];
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) a[i][j] = x[i * n + j];
            status[k] = CSVDX(a, m, n, 0, vectors ? m : 0, vectors ? n : 0, s, u, v);
            std::copy(s, s + n, &sOut[k * std::size_t(n)]);
            if (vectors) {
                for (int i = 0; i < m; ++i) std::copy(u[i], u[i] + m, &uOut[(k * std::size_t(m) + std::size_t(i)) * std::size_t(m)]);
                for (int i = 0; i < n; ++i) std::copy(v[i], v[i] + n, &vOut[(k * std::size_t(n) + std::size_t(i)) * std::size_t(n)]);
            }
        }
        benchmark::ClobberMemory();
    }
}

std::string shapeName(int m, int n) { return "shape " + std::to_string(m) + "x" + std::to_string(n); }

// The counts of the cache sweep (5x5 and 3x3 with U and V): from a batch
// that stays in the first-level cache to one that streams from memory.
const std::size_t sweepCounts[] = {64, 4096, 100000, 1000000};

std::string sweepName(int m, int n, std::size_t count)
{
    return "sweep " + std::to_string(m) + "x" + std::to_string(n) + " count " + std::to_string(count);
}

void addShapes(bool sweep)
{
    const auto reg = [](const std::string& name, auto f) {
        benchmark::RegisterBenchmark(name.c_str(), f)->Unit(benchmark::kMicrosecond)->UseRealTime();
    };
    for (int m = 1; m <= MaxDim; ++m)
        for (int n = 1; n <= m; ++n) {
            const std::string set = " / " + shapeName(m, n);
            const std::size_t c = shapeCount;
            reg("zgesvd A loop" + set, [=](benchmark::State& st) { benchZgesvdShape(st, m, n, c, 'A'); });
            reg("CSVDX U,V loop" + set, [=](benchmark::State& st) { benchCsvdxShape(st, m, n, c, true); });
            reg("strided U,V 1 thread" + set, [=](benchmark::State& st) { benchStrided(st, m, n, c, true); });
            reg("zgesvd N loop (values)" + set, [=](benchmark::State& st) { benchZgesvdShape(st, m, n, c, 'N'); });
            reg("CSVDX values loop" + set, [=](benchmark::State& st) { benchCsvdxShape(st, m, n, c, false); });
            reg("strided values 1 thread" + set, [=](benchmark::State& st) { benchStrided(st, m, n, c, false); });
        }
    if (!sweep) return;
    for (const int mn : {5, 3})
        for (std::size_t c : sweepCounts)
            reg("strided U,V 1 thread / " + sweepName(mn, mn, c),
                [=](benchmark::State& st) { benchStrided(st, mn, mn, c, true); });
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
            // The batch timings are wall-clock time ("/real_time"): the
            // table keys on the contender and the set alone.
            std::string name = r.run_name.str();
            if (const auto at = name.find("/real_time"); at != std::string::npos) name.erase(at);
            if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                times_.push_back({name, r.GetAdjustedRealTime()});
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times_.push_back({name, r.GetAdjustedRealTime()});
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
        for (const char* set : batchSetNames) printBatchTable(set);
        printShapeTables();
    }

    // Per shape, per matrix over shapeCount matrices: zgesvd, CSVDX in a
    // loop and the strided core, each with its ratio to zgesvd of the same
    // job, and the core's ratio to CSVDX in a loop; then the cache sweep.
    void printShapeTables() const
    {
        const auto timeOf = [&](const std::string& name, std::size_t count) {
            for (const auto& t : times_)
                if (t.first == name) return t.second * 1000.0 / double(count);  // us -> ns per matrix
            return 0.0;
        };
        bool any = false;
        for (int m = 1; m <= MaxDim; ++m)
            for (int n = 1; n <= m; ++n) {
                const std::string set = " / " + shapeName(m, n);
                const double zA = timeOf("zgesvd A loop" + set, shapeCount);
                if (zA == 0.0 && timeOf("strided U,V 1 thread" + set, shapeCount) == 0.0 &&
                    timeOf("strided values 1 thread" + set, shapeCount) == 0.0)
                    continue;
                if (!any) {
                    std::printf("\nshapes, strided core over %d compact matrices, 1 thread, %s\n%-10s %5s %5s "
                                "%10s %10s %10s %8s %8s %10s %10s %10s %8s %8s\n",
                                shapeCount, vornalt::simd_target(), "contender", "W U,V", "W val", "zgesvd A",
                                "CSVDX U,V", "core U,V", "/zgesvd", "/CSVDX", "zgesvd N", "CSVDX val", "core val",
                                "/zgesvd", "/CSVDX");
                    any = true;
                }
                const double xA = timeOf("CSVDX U,V loop" + set, shapeCount),
                             cA = timeOf("strided U,V 1 thread" + set, shapeCount),
                             zN = timeOf("zgesvd N loop (values)" + set, shapeCount),
                             xN = timeOf("CSVDX values loop" + set, shapeCount),
                             cN = timeOf("strided values 1 thread" + set, shapeCount);
                std::printf("%-10s %5d %5d %10.1f %10.1f %10.1f %8.3f %8.3f %10.1f %10.1f %10.1f %8.3f %8.3f\n",
                            shapeName(m, n).substr(6).c_str(), vornalt::lane_width(m, n, m, n),
                            vornalt::lane_width(m, n, 0, 0), zA, xA, cA, zA > 0 ? cA / zA : 0.0, xA > 0 ? cA / xA : 0.0, zN, xN,
                            cN, zN > 0 ? cN / zN : 0.0, xN > 0 ? cN / xN : 0.0);
            }
        for (const int mn : {5, 3}) {
            const double first = timeOf("strided U,V 1 thread / " + sweepName(mn, mn, sweepCounts[0]), sweepCounts[0]);
            if (first == 0.0) continue;
            std::printf("\nsweep %dx%d U,V, strided core, 1 thread, %s, W %d\n%-32s %12s %10s\n", mn, mn,
                        vornalt::simd_target(), vornalt::lane_width(mn, mn, mn, mn), "contender", "ns/matrix",
                        "/count 64");
            for (std::size_t c : sweepCounts) {
                const double t = timeOf("strided U,V 1 thread / " + sweepName(mn, mn, c), c);
                if (t > 0)
                    std::printf("%-32s %12.1f %10.3f\n", ("count " + std::to_string(c)).c_str(), t, t / first);
            }
        }
    }

    // Per matrix: each contender's time, its ratio to zgesvd with the same
    // job ('N' for the values-only rows), and for CSVDXBatch on k threads
    // the fraction of linear scaling, t(1 thread) / (k * t(k threads)).
    void printBatchTable(const char* set) const
    {
        const std::string suffix = std::string(" / ") + set;
        const auto timeOf = [&](const std::string& contender) {
            for (const auto& t : times_)
                if (t.first == contender + suffix) return t.second * 1000.0 / batchCount;  // us -> ns per matrix
            return 0.0;
        };
        const double zA = timeOf("zgesvd A loop"), zN = timeOf("zgesvd N loop (values)");
        const double one = timeOf("CSVDXBatch U,V 1 thread");
        const bool any = std::any_of(times_.begin(), times_.end(), [&](const auto& t) {
            return t.first.size() > suffix.size() &&
                   t.first.compare(t.first.size() - suffix.size(), suffix.size(), suffix) == 0;
        });
        if (!any) return;  // a set the filter left out
        std::printf("\n%s (%d matrices, %s, W %d U,V, %d values)\n%-32s %12s %10s %8s\n", set, batchCount,
                    vornalt::simd_target(), vornalt::lane_width(5, 5, 5, 5), vornalt::lane_width(5, 5, 0, 0),
                    "contender", "ns/matrix", "/zgesvd", "scaling");
        for (const auto& t : times_) {
            const std::string& name = t.first;
            if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string contender = name.substr(0, name.size() - suffix.size());
            const double ns = t.second * 1000.0 / batchCount;
            const double base = contender.find("values") != std::string::npos ? zN : zA;
            std::printf("%-32s %12.1f %10.3f", contender.c_str(), ns, base > 0 ? ns / base : 0.0);
            int threads = 0;
            if (std::sscanf(contender.c_str(), "CSVDXBatch U,V %d thread", &threads) == 1 && threads > 1 && one > 0)
                std::printf(" %8.2f", one / (threads * ns));
            std::printf("\n");
        }
        // The double routine against the single one and against zgesvd.
        const auto ratio = [&](const char* label, const std::string& x, const std::string& y) {
            const double tx = timeOf(x), ty = timeOf(y);
            if (tx > 0 && ty > 0) std::printf("%-40s %10.3f\n", label, tx / ty);
        };
        ratio("ZSVDXBatch / CSVDXBatch, U,V 1 thread", "ZSVDXBatch U,V 1 thread", "CSVDXBatch U,V 1 thread");
        ratio("ZSVDXBatch / CSVDXBatch, values 1 thread", "ZSVDXBatch values 1 thread", "CSVDXBatch values 1 thread");
        ratio("ZSVD loop / zgesvd loop, U,V", "ZSVD U,V loop", "zgesvd A loop");
        ratio("ZSVD loop / zgesvd loop, values", "ZSVD values loop", "zgesvd N loop (values)");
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
        add("CSVDX U,V", set, CsvdxRun{false, true, {}, {}, {}, {}, {}});
        add("CSVDXBatch count 1 U,V", set, CsvdxRun{true, true, {}, {}, {}, {}, {}});
        if (wide) {
            add("Eigen JacobiSVD cd 5x5", set, EigenRun<zc, 5>{});
            add("Eigen JacobiSVD cf 5x5", set, EigenRun<cc, 5>{});
        } else {
            add("Eigen JacobiSVD cd 5x4", set, EigenRun<zc, 4>{});
            add("Eigen JacobiSVD cf 5x4", set, EigenRun<cc, 4>{});
        }
    }
    for (const char* set : batchSetNames) {
        addLoop("zgesvd A loop", set, LapackRun<zc, double>{'A', false});
        addLoop("CSVDX U,V loop", set, CsvdxRun{false, true, {}, {}, {}, {}, {}});
        addLoop("Eigen JacobiSVD cd 5x5 loop", set, EigenRun<zc, 5>{});
        for (int threads : {1, 2, 4, 8, 15})
            addBatch("CSVDXBatch U,V " + std::to_string(threads) + (threads == 1 ? " thread" : " threads"), set,
                     threads, true);
        addLoop("zgesvd N loop (values)", set, LapackRun<zc, double>{'N', false});
        addLoop("CSVDX values loop", set, CsvdxRun{false, false, {}, {}, {}, {}, {}});
        addBatch("CSVDXBatch values 1 thread", set, 1, false);
        // The double routine.
        addLoop("ZSVD U,V loop", set, ZsvdRun{true, {}, {}, {}, {}});
        addLoop("ZSVD values loop", set, ZsvdRun{false, {}, {}, {}, {}});
        addBatch<double>("ZSVDXBatch U,V 1 thread", set, 1, true);
        addBatch<double>("ZSVDXBatch values 1 thread", set, 1, false);
    }
    // The cache sweep allocates about 2 GB for its largest batch: only on
    // request (VORNALT_BENCH_SWEEP=1).
    const char* sweep = std::getenv("VORNALT_BENCH_SWEEP");
    addShapes(sweep && *sweep == '1');
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
