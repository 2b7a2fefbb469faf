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
#include "csvd_internal.h"
#include "hard_cases.h"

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

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    measure<float>("single", count);
    measure<double>("double", count);
    return 0;
}
