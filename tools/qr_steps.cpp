// qr_steps -- how many QR steps the routine spends on one index, in each
// precision, over classes of inputs: the measure behind CSVDMaxQRSteps and
// ZSVDMaxQRSteps.
//
//   qr_steps [COUNT]   COUNT matrices per class and shape (default 20000)
//
// For each matrix the count is the largest number of steps any of its
// indices needed: the least bound b for which the phases, run with the step
// bound b, report no unconverged index (with a bound at or above that count
// the run is the unbounded one, below it some index stops short). The steps
// do not depend on U and V, so the phases run without them. Prints, per
// precision and class, the mean, the largest and the distribution.
//
//   qr_steps lanes [COUNT [REPEAT [ONLY]]]
//
// The lane engine's batches instead: CSVDXBatch and ZSVDXBatch with U and
// V on one thread over COUNT matrices (default 4096) of random and mixed
// (random, graded over 1e-6..1e6, repeated columns, in turn) 5-by-5 and
// 3-by-3 inputs, each batch run REPEAT times (default 1; for instruction
// counts under callgrind; ONLY, such as "single 5x5 random", runs the one
// batch whose label it is). Where the engine is built with
// VORNALT_LANE_COUNTS, prints each batch's lane-slot ratio: the lane slots
// of the sweep positions its lane groups ran over the positions its
// matrices' own sweeps have.
#include "csvd_internal.h"
#include "hard_cases.h"
#include "lanes/lanes.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using vornalt::dcomplex;
using vornalt::MaxDim;
using Mat = dcomplex[MaxDim][MaxDim];

template <class Real>
int stepsOf(const Mat a, int m, int n)
{
    const vornalt::internal::ValueEnvironment environment;
    for (int bound = 0;; ++bound) {
        // As CSVDX (ZSVDX) runs the phases: inside the working window.
        Mat scaled;
        std::memcpy(scaled, a, sizeof scaled);
        Real s[MaxDim];
        vornalt::internal::scaleIntoWindow<Real>(scaled, m, n, 0);
        if (vornalt::internal::decompose(scaled, m, n, 0, 0, 0, s, nullptr, nullptr, bound) < 0) return bound;
    }
}

// One input of a class, rows 0..m-1, columns 0..n-1.
void fill(Mat a, int m, int n, const std::string& kind, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> digit(-2, 2);
    for (int i = 0; i < MaxDim; ++i)
        for (int j = 0; j < MaxDim; ++j) a[i][j] = {0.0, 0.0};
    if (kind == "bidiagonal 3-8 decades") {
        std::uniform_real_distribution<double> decades(3.0, 8.0);
        const double d = decades(rng);
        std::uniform_real_distribution<double> e(-d, 0.0);
        for (int i = 0; i < n; ++i) {
            a[i][i] = {std::pow(10.0, e(rng)), 0.0};
            if (i + 1 < n) a[i][i + 1] = {std::pow(10.0, e(rng)), 0.0};
        }
        return;
    }
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            dcomplex& x = a[i][j];
            if (kind == "uniform complex") x = {u(rng), u(rng)};
            else if (kind == "integer") x = {double(digit(rng)), double(digit(rng))};
            else if (kind == "real") x = {u(rng), 0.0};
            else if (kind == "graded 3 decades") x = {u(rng) * std::pow(10.0, -3.0 * j / 4), u(rng) * std::pow(10.0, -3.0 * j / 4)};
            else if (kind == "graded 6 decades") x = {u(rng) * std::pow(10.0, -6.0 * (i + j) / 8), u(rng) * std::pow(10.0, -6.0 * (i + j) / 8)};
            else if (kind == "graded 12 decades") x = {u(rng) * std::pow(10.0, -12.0 * (i + j) / 8), 0.0};
        }
}

template <class Real>
void measure(const char* name, int count)
{
    const char* kinds[] = {"uniform complex", "integer", "real", "graded 3 decades", "graded 6 decades",
                           "graded 12 decades", "bidiagonal 3-8 decades"};
    std::mt19937_64 rng(20261230);
    for (const char* kind : kinds) {
        std::map<int, long> histogram;
        long total = 0, matrices = 0;
        int largest = 0;
        for (int m = 2; m <= MaxDim; ++m)
            for (int n = 2; n <= m; ++n) {
                if (std::string(kind).rfind("bidiagonal", 0) == 0 && n != m) continue;
                for (int k = 0; k < count; ++k) {
                    Mat a;
                    fill(a, m, n, kind, rng);
                    const int steps = stepsOf<Real>(a, m, n);
                    ++histogram[steps];
                    total += steps;
                    ++matrices;
                    if (steps > largest) largest = steps;
                }
            }
        std::printf("%s %-24s mean %.2f largest %2d  ", name, kind, double(total) / double(matrices), largest);
        for (const auto& [steps, times] : histogram) std::printf(" %d:%ld", steps, times);
        std::printf("\n");
    }
    Mat a;
    hard_cases::elevenSteps(a);
    std::printf("%s %-24s steps %d\n", name, "elevenSteps", stepsOf<Real>(a, 5, 5));
    hard_cases::negativeAtConvergence(a);
    std::printf("%s %-24s steps %d\n", name, "negativeAtConvergence", stepsOf<Real>(a, 5, 5));
}

// A batch of the lanes mode: count m-by-n matrices, random (parts uniform
// in [-1, 1]) or mixed: random, graded (rows and columns scaled by
// 10^[-3, 3] each, so the elements span 1e-6..1e6) and with its last two
// columns (3-by-3: its last column) repeating column 1 (column 0), in turn.
using Stack = std::vector<std::array<dcomplex, MaxDim * MaxDim>>;

dcomplex (*blocks(Stack& x))[MaxDim][MaxDim] { return reinterpret_cast<dcomplex(*)[MaxDim][MaxDim]>(x.data()); }

Stack batchInputs(int m, int n, bool mixed, int count)
{
    std::mt19937_64 rng(4096 + 10 * m + n + (mixed ? 1 : 0));
    std::uniform_real_distribution<double> part(-1.0, 1.0), exponent(-3.0, 3.0);
    Stack in(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        Mat& x = blocks(in)[k];
        for (int i = 0; i < MaxDim; ++i)
            for (int j = 0; j < MaxDim; ++j) x[i][j] = {0.0, 0.0};
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) x[i][j] = {part(rng), part(rng)};
        if (!mixed || k % 3 == 0) continue;
        if (k % 3 == 1) {
            double row[MaxDim], col[MaxDim];
            for (int i = 0; i < MaxDim; ++i) row[i] = std::pow(10.0, exponent(rng)), col[i] = std::pow(10.0, exponent(rng));
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) x[i][j] = x[i][j] * (row[i] * col[j]);
        } else {
            for (int i = 0; i < m; ++i)
                for (int j = n == MaxDim ? 3 : n - 1; j < n; ++j) x[i][j] = x[i][n == MaxDim ? 1 : 0];
        }
    }
    return in;
}

template <class Real>
void measureLanes(const char* name, int count, int repeat, const std::string& only)
{
    namespace vi = vornalt::internal;
    for (const int mn : {5, 3})
        for (const bool mixed : {false, true}) {
            const std::string label = std::string(name) + " " + std::to_string(mn) + "x" + std::to_string(mn) +
                                      (mixed ? " mixed" : " random");
            if (!only.empty() && label != only) continue;
            const Stack in = batchInputs(mn, mn, mixed, count);
            Stack a(in.size()), u(in.size()), v(in.size());
            std::vector<std::array<Real, MaxDim>> s(in.size());
            std::vector<vornalt::CSVDResult> status(in.size());
            vi::laneSweepCounts() = {};
            int failed = 0;
            for (int r = 0; r < repeat; ++r) {
                a = in;
                failed += vi::decomposeBatch<Real>(count, blocks(a), mn, mn, 0, mn, mn,
                                                   reinterpret_cast<Real(*)[MaxDim]>(s.data()), blocks(u), blocks(v),
                                                   status.data(), 1, vi::Arithmetic<Real>::maxQRSteps);
            }
            const vi::LaneSweepCounts counts = vi::laneSweepCounts();
            std::printf("%s %s %dx%d U,V %s W %d: ", name, vi::laneTargetName(), mn, mn, mixed ? "mixed " : "random",
                        vi::laneWidthFor(mn, mn, mn, mn));
            if (!vi::laneSweepCountsBuilt())
                std::printf("(no counts: build the engine with VORNALT_LANE_COUNTS)");
            else if (counts.needed == 0)
                std::printf("(no lane group ran: the portable path)");
            else
                std::printf("lane slots %lld / sweep positions %lld = %.3f; %.2f sweeps, %.2f positions per matrix",
                            static_cast<long long>(counts.executed), static_cast<long long>(counts.needed),
                            double(counts.executed) / double(counts.needed),
                            double(counts.sweeps) / double(count * repeat), double(counts.needed) / double(count * repeat));
            std::printf("%s\n", failed ? "  (some matrices failed)" : "");
        }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "lanes") == 0) {
        const int count = argc > 2 ? std::atoi(argv[2]) : 4096;
        const int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
        const std::string only = argc > 4 ? argv[4] : "";
        measureLanes<float>("single", count, repeat, only);
        measureLanes<double>("double", count, repeat, only);
        return 0;
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    measure<float>("single", count);
    measure<double>("double", count);
    return 0;
}
