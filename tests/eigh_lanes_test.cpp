// eigh_lanes_test.cpp -- the Hermitian eigensolver's lane engine
// (lanes/eigh_engine.cpp) against the scalar routine, bit for bit: on every
// instruction set the engine is built for and the processor runs, mixed
// batches of the case table in both precisions, with and without
// eigenvectors, n = 1..5, on one thread and on three, each matrix in two
// lane positions, the status included.
#include "eigh_internal.h"
#include "lanes/eigh_lanes.h"
#include "lanes/lanes.h"
#include "forced_target.h"

#include <gtest/gtest.h>

#if defined(VORNALT_TEST_HWY)
#include <hwy/targets.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace in = vornalt::internal;
using vornalt::CSVDResult;
using vornalt::dcomplex;
using vornalt::MaxDim;
using Block = dcomplex[MaxDim][MaxDim];

// Each instruction set to force (forced_target.h).
std::vector<std::int64_t> targets() { return laneTargets(); }

std::string nameOf(std::int64_t target)
{
#if defined(VORNALT_TEST_HWY)
    return hwy::TargetName(target);
#else
    return target == 0 ? "no Highway" : "?";
#endif
}

bool portable(std::int64_t target)
{
#if defined(VORNALT_TEST_HWY)
    return target == 0 || target == HWY_EMU128 || target == HWY_SCALAR;
#else
    return target == 0;
#endif
}

// A test selects a target, and the engine runs on it with lanes wherever
// the target has vectors (the portable ones run the scalar routine).
TEST(EighLanes, EveryTargetIsReached)
{
    for (std::int64_t t : targets()) {
        const ForcedTarget forced(t);
        if (t != 0) {
            EXPECT_EQ(in::eighLaneTarget(), t) << nameOf(t);
        }
        for (in::Precision precision : {in::Precision::Single, in::Precision::Double})
            for (bool vectors : {true, false}) {
                if (portable(t))
                    EXPECT_EQ(in::eighLaneWidth(precision, vectors), 1) << nameOf(t);
                else
                    EXPECT_GE(in::eighLaneWidth(precision, vectors), 4) << nameOf(t);
            }
    }
}

// For the test below, in a process of its own: the instruction sets of the
// eigensolver's lanes and of the SVD's.
TEST(EighLanes, DISABLED_PrintTargets)
{
    std::printf("eigh %s svd %s\n", nameOf(in::eighLaneTarget()).c_str(), nameOf(in::laneTarget()).c_str());
}

// This test program with VORNALT_SIMD = name, printing its targets.
std::string targetsUnder(const std::string& name)
{
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return {};
    const std::string cmd = "VORNALT_SIMD='" + name + "' '" + std::string(self, std::size_t(len)) +
                            "' --gtest_also_run_disabled_tests --gtest_filter=EighLanes.DISABLED_PrintTargets";
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    const std::size_t at = out.find("eigh ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// VORNALT_SIMD caps the eigensolver's lanes as it caps the SVD's: each
// vector instruction set by name, the portable path for SCALAR.
TEST(EighLanes, VornaltSimdCapsTheTarget)
{
    for (std::int64_t t : targets()) {
        if (portable(t)) continue;
        const std::string name = nameOf(t);
        EXPECT_EQ(targetsUnder(name), "eigh " + name + " svd " + name);
    }
    const std::string scalar = targetsUnder("SCALAR");
    ASSERT_FALSE(scalar.empty());
    const std::string eigh = scalar.substr(5, scalar.find(' ', 5) - 5);
    EXPECT_EQ(scalar, "eigh " + eigh + " svd " + eigh);
}

// The full Hermitian matrix (both triangles) of order n from the lower
// triangle l; the diagonal real.
void fill(Block& a, int n, const std::function<dcomplex(int, int)>& l)
{
    for (auto& row : a)
        for (auto& x : row) x = {-7.5, 7.5};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const dcomplex x = l(i, j);
            a[i][j] = x;
            a[j][i] = {x.re, -x.im};
            if (i == j) a[i][i].im = 0.0;
        }
}

// The cases: each a lower triangle from a seeded generator. They reach
// the lanes' masked branches (no reflection where a column part is zero,
// the lifted magnitudes of tiny pairs, a bulge that vanishes, the sort's
// moves, the step bound) and the matrices the lanes leave to the scalar
// routine (scaling into the window, non-finite elements read).
struct Case {
    const char* name;
    std::function<dcomplex(int, int, std::mt19937_64&)> element;
};

double u(std::mt19937_64& rng) { return std::uniform_real_distribution<double>(-1.0, 1.0)(rng); }

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"random", [](int, int, std::mt19937_64& r) { return dcomplex{u(r), u(r)}; }},
        // Real with a zero diagonal: eigenvalues in +- pairs for a
        // bipartite pattern, here the off-diagonal next to the diagonal.
        {"plus_minus_pairs",
         [](int i, int j, std::mt19937_64& r) { return i == j + 1 ? dcomplex{u(r), 0.0} : dcomplex{0.0, 0.0}; }},
        // All ones: one eigenvalue n, the others 0 repeated.
        {"repeated", [](int, int, std::mt19937_64&) { return dcomplex{1.0, 0.0}; }},
        {"graded",
         [](int i, int j, std::mt19937_64& r) {
             return dcomplex{u(r) * std::pow(1e-3, i + j), u(r) * std::pow(1e-3, i + j)};
         }},
        // x x^H for x_i = (1 + i, i / 2): positive semidefinite of rank
        // one, n - 1 eigenvalues zero.
        {"psd_rank_one",
         [](int i, int j, std::mt19937_64&) {
             const double ai = 1.0 + i, bi = 0.5 * i, aj = 1.0 + j, bj = 0.5 * j;
             return dcomplex{ai * aj + bi * bj, bi * aj - ai * bj};
         }},
        {"diagonal",
         [](int i, int j, std::mt19937_64& r) { return i == j ? dcomplex{u(r), 0.0} : dcomplex{0.0, 0.0}; }},
        {"zero", [](int, int, std::mt19937_64&) { return dcomplex{0.0, 0.0}; }},
        // A first column part of zero below the subdiagonal: no reflection
        // at step 0 while other steps reflect.
        {"column_part_zero",
         [](int i, int j, std::mt19937_64& r) { return j == 0 && i > 1 ? dcomplex{0.0, 0.0} : dcomplex{u(r), u(r)}; }},
        // Pairs below 2^-511 beside elements of order 1: the lifted
        // magnitudes in double; couplings far below the norm.
        {"tiny_beside_one",
         [](int i, int j, std::mt19937_64& r) {
             return i == j ? dcomplex{u(r), 0.0} : dcomplex{u(r) * 1e-170, u(r) * 1e-170};
         }},
        // Outside both windows, low and high: scaled, the scalar routine.
        {"tiny_scale", [](int, int, std::mt19937_64& r) { return dcomplex{u(r) * 1e-200, u(r) * 1e-200}; }},
        {"huge_scale", [](int, int, std::mt19937_64& r) { return dcomplex{u(r) * 1e200, u(r) * 1e200}; }},
        // Inside the double window, outside the float one.
        {"small_scale", [](int, int, std::mt19937_64& r) { return dcomplex{u(r) * 1e-30, u(r) * 1e-30}; }},
        {"nan_read",
         [](int i, int j, std::mt19937_64& r) {
             return i == j && i > 0 ? dcomplex{std::nan(""), 0.0} : dcomplex{u(r), u(r)};
         }},
        {"infinity_read",
         [](int i, int j, std::mt19937_64& r) {
             return i == 0 && j == 0 ? dcomplex{-std::numeric_limits<double>::infinity(), 0.0} : dcomplex{u(r), u(r)};
         }},
    };
    return table;
}

// A batch of `count` matrices of order n whose case varies from one matrix
// to the next, so that every lane group mixes cases; in every third one
// the triangle that is not read holds NaN (the lanes must still take it).
std::vector<Block> batch(int count, int n, char uplo, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::vector<Block> a(static_cast<std::size_t>(count));
    const bool lower = in::eighLower(uplo);
    for (int k = 0; k < count; ++k) {
        const Case& c = cases()[std::size_t(k * 5 + k / 7) % cases().size()];
        fill(a[std::size_t(k)], n, [&](int i, int j) { return c.element(i, j, rng); });
        if (k % 3 == 1)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (lower ? j > i : j < i) a[std::size_t(k)][i][j] = {std::nan(""), std::nan("")};
    }
    return a;
}

bool sameResult(const CSVDResult& x, const CSVDResult& y) { return x.status == y.status && x.index == y.index; }

// The batch core on `a` and the single call on each matrix give the same
// bits of w and v and the same status.
template <class Real>
void expectTheSingleCall(const std::vector<Block>& a, int n, char uplo, bool vectors, int threads, int maxSteps,
                         const std::string& what)
{
    const int count = int(a.size());
    std::vector<Real> w(std::size_t(count) * MaxDim, Real(-3)), w1(MaxDim);
    std::vector<Block> v(vectors ? a.size() : 0);
    Block v1;
    std::vector<CSVDResult> st(a.size());
    in::eighBatch(count, a.data(), n, uplo, reinterpret_cast<Real(*)[MaxDim]>(w.data()),
                  vectors ? v.data() : nullptr, st.data(), threads, maxSteps);
    int differ = 0;
    for (int k = 0; k < count && differ < 3; ++k) {
        std::fill(w1.begin(), w1.end(), Real(-3));
        const CSVDResult r = in::eighWithStatus(a[std::size_t(k)], n, uplo, w1.data(), vectors ? v1 : nullptr, maxSteps);
        bool same = sameResult(r, st[std::size_t(k)]);
        if (r.status != vornalt::CSVDStatus::NotFinite) {
            same = same && std::memcmp(&w[std::size_t(k) * MaxDim], w1.data(), sizeof(Real) * std::size_t(n)) == 0;
            if (vectors)
                for (int i = 0; i < n; ++i)
                    same = same && std::memcmp(v[std::size_t(k)][i], v1[i], sizeof(dcomplex) * std::size_t(n)) == 0;
        }
        if (!same) ++differ;
        EXPECT_TRUE(same) << what << " matrix " << k << " status " << int(st[std::size_t(k)].status) << " vs "
                          << int(r.status);
    }
}

template <class Real>
void everyShapeAndMode(std::int64_t target, int maxSteps)
{
    for (int n = 1; n <= MaxDim; ++n)
        for (char uplo : {'L', 'U'}) {
            // 209 matrices: whole groups of every width (4 to 32) and a
            // rest of one, which takes the scalar phases; enough for three
            // threads of the pool (eighStrided gives a thread 64 matrices
            // at least). Rotated by one, every matrix in another lane.
            std::vector<Block> a = batch(209, n, uplo, unsigned(100 * n + uplo));
            std::vector<Block> rotated(a.size());
            for (std::size_t k = 0; k < a.size(); ++k) std::memcpy(rotated[(k + 1) % a.size()], a[k], sizeof(Block));
            for (bool vectors : {false, true})
                for (int threads : {1, 3}) {
                    const std::string what = nameOf(target) + " n=" + std::to_string(n) + " uplo=" + uplo +
                                             (vectors ? " V" : " values") + " threads=" + std::to_string(threads) +
                                             " maxSteps=" + std::to_string(maxSteps);
                    expectTheSingleCall<Real>(a, n, uplo, vectors, threads, maxSteps, what);
                    expectTheSingleCall<Real>(rotated, n, uplo, vectors, threads, maxSteps, what + " rotated");
                }
        }
}

TEST(EighLanes, CeighxBatchIsTheSingleCallOnEveryTarget)
{
    for (std::int64_t t : targets()) {
        const ForcedTarget forced(t);
        everyShapeAndMode<float>(t, vornalt::EIGHMaxQLSteps);
    }
}

TEST(EighLanes, ZeighxBatchIsTheSingleCallOnEveryTarget)
{
    for (std::int64_t t : targets()) {
        const ForcedTarget forced(t);
        everyShapeAndMode<double>(t, vornalt::EIGHMaxQLSteps);
    }
}

// With a bound of one or two steps most matrices stop there: the lanes'
// bound and the first unconverged position per lane.
TEST(EighLanes, TheStepBoundIsTheSingleCallsOnEveryTarget)
{
    for (std::int64_t t : targets()) {
        const ForcedTarget forced(t);
        for (int maxSteps : {1, 2}) {
            everyShapeAndMode<float>(t, maxSteps);
            everyShapeAndMode<double>(t, maxSteps);
        }
    }
}

}  // namespace
