// CSVDXBatch and the strided batch core against CSVDX, bit for bit: every
// matrix of a batch, whatever the count, its position, its neighbours, the
// layout of the caller's arrays, the thread count and the instruction set,
// gets exactly what CSVDX gives it alone; and the status table of the batch.
// The same for the double instance, ZSVDXBatch and the core with precision
// Double against ZSVDX: each test below runs for both precisions (typed
// tests over the type of s, float or double).
#include "csvd.h"
#include "csvd_internal.h"
#include "entries/strided.h"
#include "hard_cases.h"
#include "lanes/lanes.h"
#include "support.h"
#include "forced_target.h"

#include <gtest/gtest.h>

#if defined(VORNALT_TEST_HWY)
#include <hwy/targets.h>
#endif

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using namespace support;
namespace internal = vornalt::internal;
using vornalt::ZSVDMaxQRSteps;
using vornalt::ZSVDX;
using vornalt::ZSVDXBatch;
using Mat = dcomplex[MaxDim][MaxDim];

// ---- the batch's arrays -------------------------------------------------

// ---- the two precisions -------------------------------------------------

// The public entries of each precision, chosen by the type of s.
CSVDResult entryX(Mat a, int m, int n, int p, int nu, int nv, float s[], Mat u, Mat v)
{
    return CSVDX(a, m, n, p, nu, nv, s, u, v);
}
CSVDResult entryX(Mat a, int m, int n, int p, int nu, int nv, double s[], Mat u, Mat v)
{
    return ZSVDX(a, m, n, p, nu, nv, s, u, v);
}
int entryBatch(int count, Mat a[], int m, int n, int p, int nu, int nv, float s[][MaxDim], Mat u[], Mat v[],
               CSVDResult status[], int threads)
{
    return CSVDXBatch(count, a, m, n, p, nu, nv, s, u, v, status, threads);
}
int entryBatch(int count, Mat a[], int m, int n, int p, int nu, int nv, double s[][MaxDim], Mat u[], Mat v[],
               CSVDResult status[], int threads)
{
    return ZSVDXBatch(count, a, m, n, p, nu, nv, s, u, v, status, threads);
}

// What the inputs of each precision need: the scales of the Tiny, Huge
// and Overflow kinds (outside the working window, and singular values
// beyond the range of s), and a matrix whose singular values overflow.
template <class Real>
struct Magnitudes;

template <>
struct Magnitudes<float> {
    static constexpr int maxSteps = CSVDMaxQRSteps;
    static double tiny(std::mt19937_64&) { return 1e-30; }
    static double huge(std::mt19937_64&) { return 1e30; }
    static constexpr double overflow = 1e38;
    // Every part times 1e39: s[0] about 1e39, above the largest float.
    static void overflowing(Mat a, int m, int n)
    {
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) a[i][j] = a[i][j] * 1e39;
    }
};

// ZSVDX's window for A is [2^-400, 2^440] (3.9e-121 to 2.8e132): Tiny and
// Huge fall on either side of it, so that scaled and unscaled lanes mix.
template <>
struct Magnitudes<double> {
    static constexpr int maxSteps = ZSVDMaxQRSteps;
    static double tiny(std::mt19937_64& rng) { return rng() % 2 ? 1e-100 : 1e-200; }
    static double huge(std::mt19937_64& rng) { return rng() % 2 ? 1e100 : 1e200; }
    static constexpr double overflow = 1e308;
    // Each part at 1.5e308: s[0] = sqrt(2 m n) 1.5e308, above the largest double.
    static void overflowing(Mat a, int m, int n)
    {
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) a[i][j] = {1.5e308, -1.5e308};
    }
};

template <class Real>
class Lanes : public ::testing::Test {};
template <class Real>
class BatchStatus : public ::testing::Test {};
template <class Real>
class BatchThreads : public ::testing::Test {};

struct PrecisionName {
    template <class Real>
    static std::string GetName(int)
    {
        return std::is_same_v<Real, float> ? "CSVDX" : "ZSVDX";
    }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Lanes, Precisions, PrecisionName);
TYPED_TEST_SUITE(BatchStatus, Precisions, PrecisionName);
TYPED_TEST_SUITE(BatchThreads, Precisions, PrecisionName);

// ---- the batch's arrays -------------------------------------------------

// count matrices with their s (of type Real), u, v and status, every
// element a guard.
template <class Real>
struct Batch {
    int count;
    std::unique_ptr<Mat[]> a, u, v;
    std::unique_ptr<Real[][MaxDim]> s;
    std::unique_ptr<CSVDResult[]> status;

    explicit Batch(int c)
        : count(c), a(new Mat[std::size_t(c)]), u(new Mat[std::size_t(c)]), v(new Mat[std::size_t(c)]),
          s(new Real[std::size_t(c)][MaxDim]), status(new CSVDResult[std::size_t(c)])
    {
        for (int k = 0; k < c; ++k) {
            for (int i = 0; i < MaxDim; ++i) {
                for (int j = 0; j < MaxDim; ++j) a[k][i][j] = u[k][i][j] = v[k][i][j] = {guard, guard};
                s[k][i] = Real(guard);
            }
            status[k] = {CSVDStatus(77), 77};
        }
    }
};

bool sameBits(const void* x, const void* y, std::size_t bytes) { return std::memcmp(x, y, bytes) == 0; }

bool isGuard(dcomplex x) { return x.re == guard && x.im == guard; }

// Every element outside the blocks CSVDX may write is still a guard.
template <class Real>
bool guardsIntact(const Mat a, const Real s[], const Mat u, const Mat v, const Shape& sh)
{
    bool ok = true;
    for (int i = 0; i < MaxDim; ++i) {
        for (int j = 0; j < MaxDim; ++j) {
            if (i >= sh.m || j >= sh.n + sh.p) ok = ok && isGuard(a[i][j]);
            if (i >= sh.m || j >= std::max(sh.nu, 0)) ok = ok && isGuard(u[i][j]);
            if (i >= (sh.nv > 0 ? sh.n : 0) || j >= (sh.nv > 0 ? sh.n : 0)) ok = ok && isGuard(v[i][j]);
        }
        if (i >= sh.n) ok = ok && s[i] == Real(guard);
    }
    return ok;
}

// ---- matrices of many kinds, so that the lanes diverge -------------------

enum class Kind {
    Random,
    Graded,         // elements graded over 1e-6..1e6
    RankDeficient,  // repeated columns, or rank one
    ZeroLines,      // a zero row and a zero column, or all zero
    NotFinite,      // one NaN or infinite part in A or B
    Tiny,           // A of parts about 1e-30 (double: 1e-100 or 1e-200)
    Huge,           // A of parts about 1e30 (double: 1e100 or 1e200)
    HugeB,          // B of parts about 1e300
    TinyB,          // B of parts about 1e-300
    Overflow,       // A of parts about 1e38 (double: 1e308): singular values beyond the range of s
    Bidiagonal,     // graded bidiagonal: many QR steps
    Integer,        // small integers: exact zeros, ties among singular values
    Count
};

template <class Real>
void fillKind(Mat a, const Shape& sh, Kind kind, std::mt19937_64& rng)
{
    const int m = sh.m, n = sh.n, np = sh.n + sh.p;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto pick = [&](int below) { return int(std::uniform_int_distribution<int>(0, below - 1)(rng)); };
    fillRandom(a, m, np, rng);
    switch (kind) {
    case Kind::Random:
    case Kind::Count:
        break;
    case Kind::Graded: {
        double row[MaxDim], col[MaxDim];
        for (int i = 0; i < MaxDim; ++i) {
            row[i] = std::pow(10.0, -3.0 + 6.0 * unit(rng));
            col[i] = std::pow(10.0, -3.0 + 6.0 * unit(rng));
        }
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) a[i][j] = a[i][j] * (row[i] * col[j]);
        break;
    }
    case Kind::RankDeficient:
        if (pick(2) == 0) {
            for (int j = 1; j < n; ++j)
                for (int i = 0; i < m; ++i) a[i][j] = pick(2) ? a[i][j - 1] : a[i][0] * 0.5;
        } else {
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) a[i][j] = a[i][0] * a[0][j];
        }
        break;
    case Kind::ZeroLines:
        if (pick(4) == 0) {
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) a[i][j] = {0.0, 0.0};
        } else {
            const int r = pick(m), c = pick(n);
            for (int j = 0; j < n; ++j) a[r][j] = {0.0, 0.0};
            for (int i = 0; i < m; ++i) a[i][c] = {0.0, 0.0};
        }
        break;
    case Kind::NotFinite: {
        const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
        dcomplex& x = a[pick(m)][pick(np)];
        (pick(2) ? x.re : x.im) = bad[pick(3)];
        break;
    }
    case Kind::Tiny:
    case Kind::Huge:
    case Kind::Overflow: {
        using M = Magnitudes<Real>;
        const double f = kind == Kind::Tiny ? M::tiny(rng) : kind == Kind::Huge ? M::huge(rng) : M::overflow;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) a[i][j] = a[i][j] * f;
        break;
    }
    case Kind::HugeB:
    case Kind::TinyB: {
        const double f = kind == Kind::HugeB ? 1e300 : 1e-300;
        for (int i = 0; i < m; ++i)
            for (int j = n; j < np; ++j) a[i][j] = a[i][j] * f;
        break;
    }
    case Kind::Bidiagonal: {
        const double step = std::pow(10.0, -1.0 - 3.0 * unit(rng));
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                if (j != i && j != i + 1)
                    a[i][j] = {0.0, 0.0};
                else
                    a[i][j] = a[i][j] * std::pow(step, double(i));
            }
        break;
    }
    case Kind::Integer:
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < np; ++j) a[i][j] = {double(pick(5) - 2), double(pick(3) - 1)};
        break;
    }
}

Kind randomKind(std::mt19937_64& rng)
{
    return Kind(std::uniform_int_distribution<int>(0, int(Kind::Count) - 1)(rng));
}

// The matrices of one shape in random order of kinds, with CSVDX's result
// for each (reference; ZSVDX's for Real = double) and the input (input).
template <class Real>
struct Case {
    Shape sh;
    Batch<Real> input, reference;

    Case(const Shape& shape, int count, std::mt19937_64& rng, int maxSteps)
        : Case(shape, count, maxSteps, [&](Mat a, int) { fillKind<Real>(a, shape, randomKind(rng), rng); })
    {
    }
    // Matrix k made by fill(a, k).
    Case(const Shape& shape, int count, int maxSteps, const std::function<void(Mat, int)>& fill)
        : sh(shape), input(count), reference(count)
    {
        for (int k = 0; k < count; ++k) {
            fill(input.a[k], k);
            std::memcpy(reference.a[k], input.a[k], sizeof(Mat));
            reference.status[k] = internal::decomposeWithStatus(reference.a[k], sh.m, sh.n, sh.p, sh.nu, sh.nv,
                                                                reference.s[k], reference.u[k], reference.v[k],
                                                                maxSteps);
        }
    }
};

// Runs matrices first..first+count-1 of c through the batch and compares
// every array of every matrix with CSVDX's, bit for bit, and the guards.
// u (v) is passed as a guard-filled array, or null, where it is not wanted.
// FNV-1a over bytes, for a digest of the outputs that builds with other
// compilers and flags can be compared by.
void hashBytes(std::uint64_t& h, const void* p, std::size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
}

template <class Real>
void runAndCompare(const Case<Real>& c, int first, int count, int threads, int maxSteps, bool nullUnwanted,
                   const std::string& where, std::uint64_t* digest = nullptr)
{
    const Shape& sh = c.sh;
    Batch<Real> out(count);
    for (int k = 0; k < count; ++k) std::memcpy(out.a[k], c.input.a[first + k], sizeof(Mat));
    const bool uNull = nullUnwanted && sh.nu <= 0, vNull = nullUnwanted && sh.nv <= 0;
    const int failed = internal::decomposeBatch(count, out.a.get(), sh.m, sh.n, sh.p, sh.nu, sh.nv, out.s.get(),
                                                uNull ? nullptr : out.u.get(), vNull ? nullptr : out.v.get(),
                                                out.status.get(), threads, maxSteps);
    int expectFailed = 0;
    for (int k = 0; k < count; ++k) {
        const int r = first + k;
        const bool same = sameBits(out.a[k], c.reference.a[r], sizeof(Mat)) &&
                          sameBits(out.s[k], c.reference.s[r], sizeof out.s[k]) &&
                          sameBits(out.u[k], c.reference.u[r], sizeof(Mat)) &&
                          sameBits(out.v[k], c.reference.v[r], sizeof(Mat)) &&
                          sameBits(&out.status[k], &c.reference.status[r], sizeof(CSVDResult));
        const bool guards = guardsIntact(out.a[k], out.s[k], out.u[k], out.v[k], sh);
        ASSERT_TRUE(same && guards) << where << ": shape m=" << sh.m << " n=" << sh.n << " p=" << sh.p
                                    << " nu=" << sh.nu << " nv=" << sh.nv << ", matrix " << k << " of " << count
                                    << ", threads " << threads << (same ? ": guard overwritten" : ": bits differ");
        if (c.reference.status[r].status != CSVDStatus::Success) ++expectFailed;
        if (digest) {
            hashBytes(*digest, out.a[k], sizeof(Mat));
            hashBytes(*digest, out.s[k], sizeof out.s[k]);
            hashBytes(*digest, out.u[k], sizeof(Mat));
            hashBytes(*digest, out.v[k], sizeof(Mat));
            hashBytes(*digest, &out.status[k], sizeof(CSVDResult));
        }
    }
    ASSERT_EQ(failed, expectFailed) << where;
}

// ---- the instruction sets ----------------------------------------------

// laneTargets (forced_target.h): each instruction set to force; selecting
// one makes decomposeLanes use it.

std::string targetName(std::int64_t target)
{
#if defined(VORNALT_TEST_HWY)
    return hwy::TargetName(target);
#else
    return target == 0 ? "one at a time" : "?";
#endif
}

TEST(Lanes, EveryTargetIsReachable)
{
    const std::vector<std::int64_t> targets = laneTargets();
#if defined(VORNALT_TEST_HWY)
    // The portable path is built and can be forced; so is AVX2 where the
    // processor has it.
    bool portable = false, avx2 = false;
    for (std::int64_t t : targets) {
        portable = portable || t == HWY_EMU128 || t == HWY_SCALAR;
        avx2 = avx2 || t == HWY_AVX2;
    }
    EXPECT_TRUE(portable);
    if (hwy::SupportedTargets() & HWY_AVX2) {
        EXPECT_TRUE(avx2);
    }
#endif
    for (std::int64_t t : targets) {
        ForcedTarget forced(t);
        std::printf("instruction set %s: %d lanes\n", targetName(t).c_str(), internal::laneWidth());
        EXPECT_EQ(internal::laneTarget(), t) << targetName(t);
        EXPECT_GE(internal::laneWidth(), 1);
        EXPECT_EQ(internal::maxLaneTask % internal::laneWidth(), 0);
    }
}

// ---- the differential test -----------------------------------------------

// Every shape, 260 matrices each (101,400 in all), through every
// instruction set: per shape three batches of 1..2W+1 matrices and one of
// the rest (over 150, on 1, 2 or the hardware's threads).
TYPED_TEST(Lanes, BitForBitEveryShapeTargetCountAndThreads)
{
    using Real = TypeParam;
    constexpr int maxSteps = Magnitudes<Real>::maxSteps;
    const std::vector<Shape> shapes = allShapes();
    const std::vector<std::int64_t> targets = laneTargets();
    constexpr int perShape = 260;
    std::mt19937_64 rng(358);
    long matrices = 0;
    int call = 0;
    std::uint64_t digest = 0xcbf29ce484222325ull;
    for (std::size_t si = 0; si < shapes.size(); ++si) {
        const Case<Real> c(shapes[si], perShape, rng, maxSteps);
        matrices += perShape;
        for (std::int64_t target : targets) {
            ForcedTarget forced(target);
            const int W = internal::laneWidth();
            const std::string where = "target " + targetName(target);
            int first = 0;
            for (int i = 0; i < 3; ++i, ++call) {
                const int count = 1 + int((si * 3 + std::size_t(i)) % std::size_t(2 * W + 1));
                runAndCompare(c, first, count, 1 + call % 2, maxSteps, call % 2 == 0, where,
                              target == targets.front() ? &digest : nullptr);
                if (this->HasFatalFailure()) return;
                first += count;
            }
            const int threads[] = {1, 2, 0};
            runAndCompare(c, first, perShape - first, threads[call % 3], maxSteps, call % 2 == 1, where,
                          target == targets.front() ? &digest : nullptr);
            if (this->HasFatalFailure()) return;
            ++call;
        }
    }
    EXPECT_GE(matrices, 100000);
    // The same for every compiler and flag set (the inputs come from the
    // standard library's generators, so with the same library).
    std::printf("digest of every output: %016llx (%ld matrices)\n", (unsigned long long)digest, matrices);
}

// One large batch of full 5-by-5 decompositions with extra columns, on the
// hardware's threads and on more threads than the hardware has.
TYPED_TEST(Lanes, LargeBatchOnManyThreads)
{
    using Real = TypeParam;
    constexpr int maxSteps = Magnitudes<Real>::maxSteps;
    std::mt19937_64 rng(2024);
    const Case<Real> c({5, 5, 0, 5, 5}, 6000, rng, maxSteps);
    runAndCompare(c, 0, 6000, 0, maxSteps, false, "threads 0");
    runAndCompare(c, 0, 6000, 40, maxSteps, false, "threads 40");
    const Case<Real> b({5, 3, 2, 5, 3}, 3000, rng, maxSteps);
    runAndCompare(b, 0, 3000, 7, maxSteps, false, "threads 7");
}

// The QR step bound, reached in some lanes and not in others: the lanes
// that reach it take their index as it stands and report the first such
// index, as CSVDX does with the same bound.
TYPED_TEST(Lanes, StepBoundInSomeLanes)
{
    using Real = TypeParam;
    std::mt19937_64 rng(75);
    for (int maxSteps : {0, 1, 2}) {
        for (const Shape& sh : {Shape{5, 5, 0, 5, 5}, Shape{5, 3, 2, 4, 3}, Shape{4, 4, 1, 0, 4}, Shape{3, 2, 0, 3, 0}}) {
            if (maxSteps == 2 && sh.n == 2) continue;  // two columns converge within two steps
            const Case<Real> c(sh, 200, rng, maxSteps);
            int bounded = 0, converged = 0;
            for (int k = 0; k < 200; ++k) {
                bounded += c.reference.status[k].status == CSVDStatus::NoConvergence;
                converged += c.reference.status[k].status == CSVDStatus::Success;
            }
            // The batch mixes both outcomes, so the lanes diverge on the bound.
            EXPECT_GT(bounded, 0) << "bound " << maxSteps << ", m=" << sh.m << " n=" << sh.n;
            EXPECT_GT(converged, 0) << "bound " << maxSteps << ", m=" << sh.m << " n=" << sh.n;
            for (std::int64_t target : laneTargets()) {
                ForcedTarget forced(target);
                runAndCompare(c, 0, 200, 1, maxSteps, false, "bound " + std::to_string(maxSteps) + ", target " + targetName(target));
                if (this->HasFatalFailure()) return;
            }
        }
    }
}

// ---- named cases in every lane position, among hostile neighbours ---------

// A named matrix for the m-by-n block (and B beside it), in every lane
// position of a batch whose other matrices are of every kind (not finite,
// huge, overflowing, graded, many QR steps, ...): each must get CSVDX's bits
// wherever it sits and whatever its neighbours do.
struct NamedCase {
    const char* name;
    void (*fill)(Mat a, const Shape& sh, std::mt19937_64& rng);
};

void scaleA(Mat a, const Shape& sh, double f)
{
    for (int i = 0; i < sh.m; ++i)
        for (int j = 0; j < sh.n; ++j) a[i][j] = a[i][j] * f;
}

const NamedCase namedCases[] = {
    {"zero", [](Mat a, const Shape& sh, std::mt19937_64&) {
         for (int i = 0; i < sh.m; ++i)
             for (int j = 0; j < sh.n + sh.p; ++j) a[i][j] = {0.0, 0.0};
     }},
    {"identity", [](Mat a, const Shape& sh, std::mt19937_64&) {
         for (int i = 0; i < sh.m; ++i)
             for (int j = 0; j < sh.n; ++j) a[i][j] = {i == j ? 1.0 : 0.0, 0.0};
     }},
    {"minus identity", [](Mat a, const Shape& sh, std::mt19937_64&) {
         for (int i = 0; i < sh.m; ++i)
             for (int j = 0; j < sh.n; ++j) a[i][j] = {i == j ? -1.0 : 0.0, 0.0};
     }},
    {"scaled unitary (Fourier columns times 3)", [](Mat a, const Shape& sh, std::mt19937_64&) {
         const double pi = std::acos(-1.0);
         for (int i = 0; i < sh.m; ++i)
             for (int j = 0; j < sh.n; ++j) {
                 const double t = 2.0 * pi * i * j / sh.m;
                 a[i][j] = {3.0 * std::cos(t) / std::sqrt(double(sh.m)), 3.0 * std::sin(t) / std::sqrt(double(sh.m))};
             }
     }},
    {"repeated singular values", [](Mat a, const Shape& sh, std::mt19937_64&) {
         const double d[MaxDim] = {2.0, 2.0, 0.5, 2.0, 0.5};
         for (int i = 0; i < sh.m; ++i)
             for (int j = 0; j < sh.n; ++j) a[i][j] = {i == j ? d[i] : 0.0, i == j ? -d[i] : 0.0};
     }},
    {"rank one", [](Mat a, const Shape& sh, std::mt19937_64&) {
         for (int i = 0; i < sh.m; ++i)
             for (int j = 0; j < sh.n; ++j) a[i][j] = a[i][0] * a[0][j];
     }},
    {"parts of 1e30", [](Mat a, const Shape& sh, std::mt19937_64&) { scaleA(a, sh, 1e30); }},
    {"parts of 1e-30", [](Mat a, const Shape& sh, std::mt19937_64&) { scaleA(a, sh, 1e-30); }},
    {"subnormal parts", [](Mat a, const Shape& sh, std::mt19937_64&) { scaleA(a, sh, 1e-310); }},
    {"B of 1e300", [](Mat a, const Shape& sh, std::mt19937_64&) {
         for (int i = 0; i < sh.m; ++i)
             for (int j = sh.n; j < sh.n + sh.p; ++j) a[i][j] = a[i][j] * 1e300;
     }},
    {"NaN in the last element", [](Mat a, const Shape& sh, std::mt19937_64&) {
         a[sh.m - 1][sh.n + sh.p - 1].im = std::numeric_limits<double>::quiet_NaN();
     }},
    {"infinity first", [](Mat a, const Shape&, std::mt19937_64&) {
         a[0][0].re = -std::numeric_limits<double>::infinity();
     }},
    {"two non-finite, the first in row order at the end of row 0", [](Mat a, const Shape& sh, std::mt19937_64&) {
         a[1][0].re = std::numeric_limits<double>::quiet_NaN();
         a[0][sh.n + sh.p - 1].im = std::numeric_limits<double>::infinity();
     }},
    {"s above the float range", [](Mat a, const Shape& sh, std::mt19937_64&) { scaleA(a, sh, 1e39); }},
    {"parts of 1e-130, below ZSVDX's window", [](Mat a, const Shape& sh, std::mt19937_64&) { scaleA(a, sh, 1e-130); }},
    {"parts of 1e-200", [](Mat a, const Shape& sh, std::mt19937_64&) { scaleA(a, sh, 1e-200); }},
    {"parts of 1e200", [](Mat a, const Shape& sh, std::mt19937_64&) { scaleA(a, sh, 1e200); }},
    {"largest part 2^440, ZSVDX's upper edge", [](Mat a, const Shape& sh, std::mt19937_64&) {
         a[0][0].re = -1.0;
         scaleA(a, sh, 0x1p440);
     }},
    {"largest part 2^-401, just below ZSVDX's lower edge", [](Mat a, const Shape& sh, std::mt19937_64&) {
         a[0][0].im = 1.0;
         scaleA(a, sh, 0x1p-401);
     }},
    {"s above the double range: each part at 1.5e308", [](Mat a, const Shape& sh, std::mt19937_64&) {
         for (int i = 0; i < sh.m; ++i)
             for (int j = 0; j < sh.n; ++j) a[i][j] = {1.5e308, -1.5e308};
     }},
    // Leading elements of the Householder steps whose parts are below
    // 2^-511 in columns and rows of ordinary size: their magnitude and unit
    // factor are taken from the element scaled (a subnormal one too).
    {"tiny leading elements: a[0][0] = 3e-162 - 1e-170i, a[0][1] = 5e-324", [](Mat a, const Shape& sh, std::mt19937_64&) {
         a[0][0] = {3e-162, -1e-170};
         if (sh.n > 1) a[0][1] = {0.0, 5e-324};
     }},
    {"tiny leading elements: a[0][0] = (5e-324, 5e-324)", [](Mat a, const Shape&, std::mt19937_64&) {
         a[0][0] = {5e-324, 5e-324};
     }},
    // Parts from 2^933 down to the subnormal: scaled into the window, the
    // QR sweeps rotate pairs whose squares underflow (their lengths and
    // cosines come from the pairs scaled).
    {"parts from 2^933 to subnormal", [](Mat a, const Shape& sh, std::mt19937_64&) {
         if (sh.m != 5 || sh.n != 5) return;
         hard_cases::partsFrom2To933ToSubnormal(a);
     }},
    {"negative value at convergence", [](Mat a, const Shape& sh, std::mt19937_64&) {
         if (sh.m == 5 && sh.n == 5) hard_cases::negativeAtConvergence(a);
     }},
    {"eleven QR steps", [](Mat a, const Shape& sh, std::mt19937_64&) {
         if (sh.m == 5 && sh.n == 5) hard_cases::elevenSteps(a);
     }},
};

TYPED_TEST(Lanes, NamedCasesInEveryLanePositionAmongHostileNeighbours)
{
    using Real = TypeParam;
    constexpr int maxSteps = Magnitudes<Real>::maxSteps;
    std::mt19937_64 rng(1717);
    for (const Shape& sh : {Shape{5, 5, 0, 5, 5}, Shape{4, 3, 2, 4, 3}, Shape{3, 3, 0, 0, 0}}) {
        for (std::int64_t target : laneTargets()) {
            ForcedTarget forced(target);
            // Two whole groups of the widest kind and a partial one.
            const int count = 2 * internal::laneWidth() + 3;
            for (const NamedCase& nc : namedCases) {
                for (int position = 0; position < count; ++position) {
                    const Case<Real> c(sh, count, maxSteps, [&](Mat a, int k) {
                        fillKind<Real>(a, sh, randomKind(rng), rng);
                        if (k == position) nc.fill(a, sh, rng);
                    });
                    runAndCompare(c, 0, count, 1, maxSteps, false,
                                  std::string(nc.name) + " at " + std::to_string(position) + ", target " +
                                      targetName(target));
                    if (this->HasFatalFailure()) return;
                }
            }
        }
    }
}

// ---- strided layouts: the core read and written through any strides --------

// A stack's layout in the test's own terms (strided.h's definition, written
// out independently of the library): element (i, j) of matrix k at
// base + k * matrix + i * row + j * col, with base inside a buffer of
// guard bytes.
struct Stack {
    std::vector<unsigned char> bytes;
    internal::MatrixStack st;
};

std::size_t elementBytes(internal::Element e)
{
    switch (e) {
    case internal::Element::Complex128: return 16;
    case internal::Element::Complex64:
    case internal::Element::Real64: return 8;
    case internal::Element::Real32: return 4;
    }
    return 0;
}

// How a layout arranges each matrix.
enum class Arrangement { Compact, Padded, ColumnMajor, Reversed, Gapped };

constexpr unsigned char guardByte = 0xA7;

Stack makeStack(int count, int rows, int cols, internal::Element type, Arrangement arr, bool conj)
{
    const std::ptrdiff_t es = std::ptrdiff_t(elementBytes(type));
    std::ptrdiff_t row = cols * es, col = es, matrix = rows * cols * es;
    if (arr == Arrangement::Padded) {  // gaps between elements, rows and matrices
        col = 2 * es;
        row = (2 * cols + 1) * es;
        matrix = rows * row + 3 * es;
    } else if (arr == Arrangement::ColumnMajor) {
        row = es;
        col = rows * es;
    } else if (arr == Arrangement::Gapped) {  // compact matrices, a gap after each
        matrix += 2 * es;
    }
    Stack x;
    const std::ptrdiff_t span = std::ptrdiff_t(count) * matrix + 64;
    x.bytes.assign(std::size_t(span), guardByte);
    std::ptrdiff_t origin = 16;
    if (arr == Arrangement::Reversed) {  // matrices, rows and columns in reverse order
        origin += (count - 1) * matrix + (rows - 1) * row + (cols - 1) * col;
        matrix = -matrix;
        row = -row;
        col = -col;
    }
    x.st.base = x.bytes.data() + origin;
    x.st.matrix = matrix;
    x.st.row = row;
    x.st.col = col;
    x.st.type = type;
    x.st.conj = conj;
    return x;
}

unsigned char* address(const internal::MatrixStack& st, int k, int i, int j)
{
    return static_cast<unsigned char*>(st.base) + k * st.matrix + i * st.row + j * st.col;
}

// The stored element as the operand it stands for (conj applied).
dcomplex readStored(const internal::MatrixStack& st, int k, int i, int j)
{
    const unsigned char* p = address(st, k, i, j);
    dcomplex z{0.0, 0.0};
    double d;
    float f;
    switch (st.type) {
    case internal::Element::Complex128:
        std::memcpy(&z.re, p, 8);
        std::memcpy(&z.im, p + 8, 8);
        break;
    case internal::Element::Complex64:
        std::memcpy(&f, p, 4);
        z.re = f;
        std::memcpy(&f, p + 4, 4);
        z.im = f;
        break;
    case internal::Element::Real64:
        std::memcpy(&d, p, 8);
        z.re = d;
        break;
    case internal::Element::Real32:
        std::memcpy(&f, p, 4);
        z.re = f;
        break;
    }
    if (st.conj) z.im = -z.im;
    return z;
}

// Stores the operand's element z (conj applied), rounded to the type.
void writeStored(const internal::MatrixStack& st, int k, int i, int j, dcomplex z)
{
    unsigned char* p = address(st, k, i, j);
    if (st.conj) z.im = -z.im;
    float f;
    switch (st.type) {
    case internal::Element::Complex128:
        std::memcpy(p, &z.re, 8);
        std::memcpy(p + 8, &z.im, 8);
        break;
    case internal::Element::Complex64:
        f = float(z.re);
        std::memcpy(p, &f, 4);
        f = float(z.im);
        std::memcpy(p + 4, &f, 4);
        break;
    case internal::Element::Real64: std::memcpy(p, &z.re, 8); break;
    case internal::Element::Real32:
        f = float(z.re);
        std::memcpy(p, &f, 4);
        break;
    }
}

struct Layout {
    const char* name;
    internal::Element in, out;  // A and B; bOut, aOut, U and V
    Arrangement arr;
    bool conjIn, conjOut, nanFill, aOut;
    internal::Element sType;
    bool sScale = false;  // s of the scaled matrix, and its exponent
};

using E = internal::Element;
const Layout layouts[] = {
    {"compact complex128", E::Complex128, E::Complex128, Arrangement::Compact, false, false, false, true, E::Real32},
    {"padded complex64 in, complex128 out", E::Complex64, E::Complex128, Arrangement::Padded, false, false, false,
     true, E::Real64},
    {"column-major, conjugated in and out", E::Complex128, E::Complex128, Arrangement::ColumnMajor, true, true,
     false, false, E::Real32},
    {"reversed strides, complex64 out", E::Complex128, E::Complex64, Arrangement::Reversed, false, false, false, true,
     E::Real32},
    {"real64 in and out, padded", E::Real64, E::Real64, Arrangement::Padded, false, false, false, false, E::Real64},
    {"real32 in, real32 out, reversed", E::Real32, E::Real32, Arrangement::Reversed, false, false, false, true,
     E::Real32},
    {"NaN fill, reversed, conjugated out", E::Complex64, E::Complex128, Arrangement::Reversed, false, true, true,
     false, E::Real64},
    {"s of the scaled matrix, padded", E::Complex128, E::Complex128, Arrangement::Padded, false, false, false, true,
     E::Real64, true},
    {"s of the scaled matrix, NaN fill, real32 s", E::Complex128, E::Complex64, Arrangement::Compact, false, false,
     true, false, E::Real32, true},
    {"compact matrices with gaps between them", E::Complex128, E::Complex128, Arrangement::Gapped, false, false, false,
     true, E::Real64},
};

// The power of two by which CSVDX (ZSVDX) scales A, from the rule it
// states: none when the largest part lies in the working window [lo, hi]
// or A is zero, else the one that brings it into [0.5, 1).
template <class Real>
int exponentOfA(const Mat a, int m, int n)
{
    double big = 0.0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) big = std::max({big, std::fabs(a[i][j].re), std::fabs(a[i][j].im)});
    using A = internal::Arithmetic<Real>;
    if (big == 0.0 || (big >= A::windowLo && big <= A::windowHi)) return 0;
    int e;
    std::frexp(big, &e);
    return -e;
}

// Runs count matrices of every kind, stored in the layout's input type (a
// real type keeps the real parts: a real matrix), through decomposeStrided
// in the precision of Real and compares every output byte, guards included,
// with CSVDX's (ZSVDX's) results on the matrices as stored, written through
// the same layout by the test. With sScale the expected results are those
// of the matrix scaled by its exponent (inside the window, so not scaled
// again): the values before they are scaled back.
template <class Real>
void stridedCompare(const Layout& lay, const Shape& sh, int count, int threads, std::mt19937_64& rng,
                    const std::string& where)
{
    constexpr int maxSteps = Magnitudes<Real>::maxSteps;
    const int m = sh.m, n = sh.n, p = sh.p;
    Stack a = makeStack(count, m, n, lay.in, lay.arr, lay.conjIn);
    Stack b = makeStack(count, m, std::max(p, 1), lay.in, lay.arr, lay.conjIn);
    for (int k = 0; k < count; ++k) {
        Mat x;
        fillKind<Real>(x, sh, randomKind(rng), rng);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) writeStored(a.st, k, i, j, x[i][j]);
            for (int j = 0; j < p; ++j) writeStored(b.st, k, i, j, x[i][n + j]);
        }
    }
    const auto outStack = [&](int rows, int cols, bool wanted) {
        return makeStack(count, std::max(rows, 1), std::max(cols, 1), lay.out, lay.arr, lay.conjOut && wanted);
    };
    Stack aOut = outStack(m, n, true), bOut = outStack(m, p, true), u = outStack(m, sh.nu, true),
          v = outStack(n, n, true);
    const std::size_t sb = lay.sType == E::Real64 ? 8 : 4;
    std::vector<unsigned char> sBytes(std::size_t(count) * MaxDim * sb + 32, guardByte);
    std::vector<CSVDResult> results(std::size_t(count), CSVDResult{CSVDStatus(77), 77});
    std::vector<std::int32_t> codes(std::size_t(2 * count), 77), exponents(std::size_t(count), 77);

    internal::StridedCall call;
    call.precision = internal::Arithmetic<Real>::precision;
    call.count = count;
    call.m = m;
    call.n = n;
    call.p = p;
    call.nu = sh.nu;
    call.nv = sh.nv;
    call.a = a.st;
    if (p > 0) call.b = b.st;
    if (lay.aOut) call.aOut = aOut.st;
    if (p > 0) call.bOut = bOut.st;
    call.s.base = sBytes.data() + 8;
    call.s.matrix = std::ptrdiff_t(MaxDim * sb);
    call.s.step = std::ptrdiff_t(sb);
    call.s.type = lay.sType;
    if (sh.nu > 0) call.u = u.st;
    if (sh.nv > 0) call.v = v.st;
    call.status.results = results.data();
    call.status.status = codes.data();
    call.status.statusStep = 2 * sizeof(std::int32_t);
    call.status.index = codes.data() + 1;
    call.status.indexStep = 2 * sizeof(std::int32_t);
    call.nanFill = lay.nanFill;
    call.threads = threads;
    if (lay.sScale) {
        call.sScale.base = exponents.data();
        call.sScale.step = sizeof(std::int32_t);
    }

    // The expected bytes: CSVDX on each matrix as read, written by the test.
    Stack aX = aOut, bX = bOut, uX = u, vX = v;
    std::vector<unsigned char> sX = sBytes;
    std::vector<CSVDResult> resultsX = results;
    std::vector<std::int32_t> codesX = codes, exponentsX = exponents;
    int failedX = 0;
    const auto retarget = [](Stack& x, const Stack& like) {
        x.st.base = x.bytes.data() + (static_cast<unsigned char*>(like.st.base) - like.bytes.data());
    };
    retarget(aX, aOut);
    retarget(bX, bOut);
    retarget(uX, u);
    retarget(vX, v);
    for (int k = 0; k < count; ++k) {
        ArraysOf<Real> r;
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) r.a[i][j] = readStored(a.st, k, i, j);
            for (int j = 0; j < p; ++j) r.a[i][n + j] = readStored(b.st, k, i, j);
        }
        int e = 0;
        if (lay.sScale && internal::firstNotFinite(r.a, m, n + p) < 0) {
            e = exponentOfA<Real>(r.a, m, n);
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) r.a[i][j] = {std::ldexp(r.a[i][j].re, e), std::ldexp(r.a[i][j].im, e)};
        }
        const CSVDResult res = internal::decomposeWithStatus(r.a, m, n, p, sh.nu, sh.nv, r.s, r.u, r.v, maxSteps);
        resultsX[std::size_t(k)] = res;
        codesX[std::size_t(2 * k)] = std::int32_t(res.status);
        codesX[std::size_t(2 * k + 1)] = res.index;
        const bool ok = res.status == CSVDStatus::Success;
        failedX += !ok;
        if (res.status == CSVDStatus::NotFinite && !lay.nanFill) continue;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const bool fillNaN = lay.nanFill && !ok;
        if (lay.sScale && !fillNaN) exponentsX[std::size_t(k)] = e;
        for (int i = 0; i < n; ++i) {
            const double value = fillNaN ? nan : double(r.s[i]);
            unsigned char* q = sX.data() + 8 + std::size_t(k) * MaxDim * sb + std::size_t(i) * sb;
            if (sb == 8) {
                std::memcpy(q, &value, 8);
            } else {
                const float f = float(value);
                std::memcpy(q, &f, 4);
            }
        }
        for (int i = 0; i < m; ++i) {
            if (lay.aOut && !fillNaN)
                for (int j = 0; j < n; ++j) writeStored(aX.st, k, i, j, r.a[i][j]);
            for (int j = 0; j < p; ++j) writeStored(bX.st, k, i, j, fillNaN ? dcomplex{nan, nan} : r.a[i][n + j]);
            for (int j = 0; j < sh.nu; ++j) writeStored(uX.st, k, i, j, fillNaN ? dcomplex{nan, nan} : r.u[i][j]);
        }
        if (sh.nv > 0)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) writeStored(vX.st, k, i, j, fillNaN ? dcomplex{nan, nan} : r.v[i][j]);
    }

    const std::ptrdiff_t failed = internal::decomposeStrided(call, maxSteps);
    const std::string at = where + ", layout " + lay.name + ", m=" + std::to_string(m) + " n=" + std::to_string(n) +
                           " p=" + std::to_string(p) + " nu=" + std::to_string(sh.nu) + " nv=" +
                           std::to_string(sh.nv) + ", count " + std::to_string(count);
    ASSERT_EQ(failed, failedX) << at;
    ASSERT_TRUE(aOut.bytes == aX.bytes) << at << ": aOut";
    ASSERT_TRUE(bOut.bytes == bX.bytes) << at << ": bOut";
    ASSERT_TRUE(u.bytes == uX.bytes) << at << ": u";
    ASSERT_TRUE(v.bytes == vX.bytes) << at << ": v";
    ASSERT_TRUE(sBytes == sX) << at << ": s";
    ASSERT_TRUE(codes == codesX) << at << ": status codes";
    ASSERT_TRUE(exponents == exponentsX) << at << ": exponents of the scaling";
    ASSERT_TRUE(sameBits(results.data(), resultsX.data(), results.size() * sizeof(CSVDResult))) << at << ": results";
}

// Every layout on a few shapes, every shape in the compact layout, on every
// instruction set; counts that fill whole lane groups and leave a tail.
TYPED_TEST(Lanes, StridedLayoutsBitForBit)
{
    using Real = TypeParam;
    std::mt19937_64 rng(4242);
    for (std::int64_t target : laneTargets()) {
        ForcedTarget forced(target);
        const int W = internal::laneWidth();
        const std::string where = "target " + targetName(target);
        for (const Layout& lay : layouts) {
            for (Shape sh : {Shape{5, 5, 0, 5, 5}, Shape{4, 2, 2, 3, 2}, Shape{5, 3, 1, 5, 0}, Shape{2, 1, 3, 0, 1}}) {
                stridedCompare<Real>(lay, sh, 2 * W + 3, 1, rng, where);
                if (this->HasFatalFailure()) return;
            }
        }
        for (const Shape& sh : allShapes()) {
            stridedCompare<Real>(layouts[0], sh, W + 1 + (sh.p + sh.nu) % 3, 1, rng, where);
            if (this->HasFatalFailure()) return;
        }
        stridedCompare<Real>(layouts[3], {5, 4, 1, 5, 4}, 700, 3, rng, where + ", 3 threads");
        if (this->HasFatalFailure()) return;
    }
}

// A call whose U and V take more bytes than the caches hold streams them to
// memory where a lane group's matrices are back to back (the compact and
// column-major layouts, complex128 and complex64, the base not on a line),
// through a buffer of the group's own, and by plain stores where they are
// not (gaps between the matrices): the same bytes either way, on several
// threads, whose ranges meet inside lines.
TYPED_TEST(Lanes, LargeCallsStreamTheirVectorsBitForBit)
{
    using Real = TypeParam;
    std::mt19937_64 rng(8080);
    for (std::int64_t target : laneTargets()) {
        ForcedTarget forced(target);
        const int W = internal::laneWidth();
        const std::string where = "target " + targetName(target);
        for (const Layout& lay : {layouts[0], layouts[2], layouts[8], layouts[9]}) {
            for (Shape sh : {Shape{5, 5, 0, 5, 5}, Shape{3, 3, 1, 3, 0}}) {
                const std::ptrdiff_t perMatrix =
                    std::ptrdiff_t(elementBytes(lay.out)) * (sh.m * sh.nu + (sh.nv > 0 ? sh.n * sh.n : 0));
                const int count = int(internal::streamedOutputBytes / perMatrix) + 2 * W + 5;
                stridedCompare<Real>(lay, sh, count, 3, rng, where + ", 3 threads");
                if (this->HasFatalFailure()) return;
            }
        }
    }
}

// ---- the status table ------------------------------------------------------

TYPED_TEST(BatchStatus, Table)
{
    using Real = TypeParam;
    struct Row {
        const char* name;
        int count, m, n, p, nu, nv, threads;
        bool nullA, nullS, nullU, nullV, nullStatus;
        int result;         // the return value
        int badArgument;    // > 0: every status is BadArgument with this index
    };
    const Row rows[] = {
        {"m below 1", 3, 0, 1, 0, 0, 0, 1, false, false, false, false, false, 3, 2},
        {"m above MaxDim", 3, 6, 1, 0, 0, 0, 1, false, false, false, false, false, 3, 2},
        {"n above m", 3, 3, 4, 0, 0, 0, 1, false, false, false, false, false, 3, 3},
        {"n below 1", 3, 3, 0, 0, 0, 0, 1, false, false, false, false, false, 3, 3},
        {"p negative", 3, 3, 2, -1, 0, 0, 1, false, false, false, false, false, 3, 4},
        {"n + p above MaxDim", 3, 5, 3, 3, 0, 0, 1, false, false, false, false, false, 3, 4},
        {"nu below n", 3, 5, 3, 0, 2, 0, 1, false, false, false, false, false, 3, 5},
        {"nu above m", 3, 4, 3, 0, 5, 0, 1, false, false, false, false, false, 3, 5},
        {"nv not n", 3, 4, 3, 0, 0, 2, 1, false, false, false, false, false, 3, 6},
        {"bad shape on many threads", 300, 4, 3, 0, 0, 2, 0, false, false, false, false, false, 300, 6},
        {"count negative", -1, 3, 3, 0, 3, 3, 1, false, false, false, false, false, -1, 0},
        {"threads negative", 3, 3, 3, 0, 3, 3, -2, false, false, false, false, false, -1, 0},
        {"threads negative, count 0", 0, 3, 3, 0, 3, 3, -1, false, false, false, false, false, -1, 0},
        {"a null", 3, 3, 3, 0, 3, 3, 1, true, false, false, false, false, -1, 0},
        {"s null", 3, 3, 3, 0, 3, 3, 1, false, true, false, false, false, -1, 0},
        {"status null", 3, 3, 3, 0, 3, 3, 1, false, false, false, false, true, -1, 0},
        {"a null, bad shape", 3, 0, 3, 0, 3, 3, 1, true, false, false, false, false, -1, 0},
        {"u null but wanted", 3, 3, 3, 0, 3, 3, 1, false, false, true, false, false, -1, 0},
        {"v null but wanted", 3, 3, 3, 0, 3, 3, 1, false, false, false, true, false, -1, 0},
        {"count 0", 0, 3, 3, 0, 3, 3, 1, false, false, false, false, false, 0, 0},
        {"count 0, every array null", 0, 3, 3, 0, 3, 3, 1, true, true, true, true, true, 0, 0},
        {"count 0, bad shape", 0, 0, 3, 0, 3, 3, 1, false, false, false, false, false, 0, 0},
        {"u and v null, not wanted", 3, 4, 3, 1, 0, 0, 1, false, false, true, true, false, 0, 0},
        {"u and v null, negative nu and nv", 3, 4, 3, 1, -3, -3, 2, false, false, true, true, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int c = std::max(row.count, 1);
        Batch<Real> in(c);
        std::mt19937_64 rng(7);
        for (int k = 0; k < c; ++k) fillRandom(in.a[k], 3, 3, rng);
        Batch<Real> out(c);
        for (int k = 0; k < c; ++k) std::memcpy(out.a[k], in.a[k], sizeof(Mat));
        const int got = entryBatch(row.count, row.nullA ? nullptr : out.a.get(), row.m, row.n, row.p, row.nu, row.nv,
                                   row.nullS ? nullptr : out.s.get(), row.nullU ? nullptr : out.u.get(),
                                   row.nullV ? nullptr : out.v.get(), row.nullStatus ? nullptr : out.status.get(),
                                   row.threads);
        EXPECT_EQ(got, row.result);
        const Batch<Real> untouched(c);
        for (int k = 0; k < c; ++k) {
            if (row.result >= 0) {
                // A bad shape: the status only. A good call: CSVDX's bits.
                if (row.badArgument > 0) {
                    EXPECT_EQ(out.status[k].status, CSVDStatus::BadArgument);
                    EXPECT_EQ(out.status[k].index, row.badArgument);
                    EXPECT_TRUE(sameBits(out.a[k], in.a[k], sizeof(Mat)));
                    EXPECT_TRUE(sameBits(out.s[k], untouched.s[k], sizeof out.s[k]));
                    EXPECT_TRUE(sameBits(out.u[k], untouched.u[k], sizeof(Mat)));
                    EXPECT_TRUE(sameBits(out.v[k], untouched.v[k], sizeof(Mat)));
                } else if (row.count > 0) {
                    ArraysOf<Real> ref;
                    std::memcpy(ref.a, in.a[k], sizeof(Mat));
                    const CSVDResult r = entryX(ref.a, row.m, row.n, row.p, row.nu, row.nv, ref.s, ref.u, ref.v);
                    EXPECT_TRUE(sameBits(&out.status[k], &r, sizeof r));
                    EXPECT_TRUE(sameBits(out.a[k], ref.a, sizeof(Mat)));
                    EXPECT_TRUE(sameBits(out.s[k], ref.s, sizeof ref.s));
                    EXPECT_TRUE(sameBits(out.u[k], ref.u, sizeof(Mat)));
                    EXPECT_TRUE(sameBits(out.v[k], ref.v, sizeof(Mat)));
                }
            }
            if (row.result < 0 || row.count == 0) {
                // Nothing read or written.
                EXPECT_TRUE(sameBits(out.a[k], in.a[k], sizeof(Mat)));
                EXPECT_TRUE(sameBits(out.s[k], untouched.s[k], sizeof out.s[k]));
                EXPECT_TRUE(sameBits(out.u[k], untouched.u[k], sizeof(Mat)));
                EXPECT_TRUE(sameBits(out.v[k], untouched.v[k], sizeof(Mat)));
                EXPECT_TRUE(sameBits(&out.status[k], &untouched.status[k], sizeof(CSVDResult)));
            }
        }
    }
}

// Failures among good matrices: only those fail, each with CSVDX's status
// and index, and the return value counts them.
TYPED_TEST(BatchStatus, FailuresAmongGoodMatrices)
{
    using Real = TypeParam;
    constexpr int count = 150;
    Batch<Real> in(count);
    std::mt19937_64 rng(11);
    for (int k = 0; k < count; ++k) fillRandom(in.a[k], 4, 5, rng);
    in.a[37][2][4].im = std::numeric_limits<double>::quiet_NaN();     // B: index 2 * 5 + 4
    in.a[101][0][1].re = -std::numeric_limits<double>::infinity();    // A: index 1
    Magnitudes<Real>::overflowing(in.a[64], 4, 3);  // s overflows
    for (int threads : {1, 3}) {
        Batch<Real> out(count);
        for (int k = 0; k < count; ++k) std::memcpy(out.a[k], in.a[k], sizeof(Mat));
        EXPECT_EQ(entryBatch(count, out.a.get(), 4, 3, 2, 4, 3, out.s.get(), out.u.get(), out.v.get(),
                             out.status.get(), threads),
                  3);
        for (int k = 0; k < count; ++k) {
            const CSVDStatus want = k == 37 || k == 101 ? CSVDStatus::NotFinite
                                    : k == 64           ? CSVDStatus::Overflow
                                                        : CSVDStatus::Success;
            EXPECT_EQ(out.status[k].status, want) << k;
        }
        EXPECT_EQ(out.status[37].index, 14);
        EXPECT_EQ(out.status[101].index, 1);
        // A matrix that is not finite is left as it was.
        EXPECT_TRUE(sameBits(out.a[37], in.a[37], sizeof(Mat)));
        const Batch<Real> untouched(1);
        EXPECT_TRUE(sameBits(out.s[101], untouched.s[0], sizeof out.s[0]));
    }
}

// A thread that cannot be started loses no matrix: its chunk runs on the
// caller. In a child process whose address space has no room for another
// thread's stack, a batch on 8 threads gives CSVDX's bits.
#if defined(__SANITIZE_ADDRESS__)
#define VORNALT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNALT_TEST_ASAN 1
#endif
#endif
#if !defined(VORNALT_TEST_ASAN)
long addressSpaceBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

// The child: limits its address space, checks that a thread can no longer
// start, runs the batch on 8 threads and exits 0 when every bit is CSVDX's.
template <class Real>
[[noreturn]] void batchWithoutThreads(const Case<Real>& c)
{
    const int count = c.input.count;
    Batch<Real> out(count);
    for (int k = 0; k < count; ++k) std::memcpy(out.a[k], c.input.a[k], sizeof(Mat));
    const rlimit lim{rlim_t(addressSpaceBytes() + (4 << 20)), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
    try {
        std::thread t([] {});
        t.join();
        _exit(3);  // the limit did not stop a thread
    } catch (const std::system_error&) {
    }
    const int failed = entryBatch(count, out.a.get(), 5, 5, 0, 5, 5, out.s.get(), out.u.get(), out.v.get(),
                                  out.status.get(), 8);
    int expectFailed = 0;
    for (int k = 0; k < count; ++k) expectFailed += c.reference.status[k].status != CSVDStatus::Success;
    bool same = failed == expectFailed;
    for (int k = 0; k < count; ++k)
        same = same && sameBits(out.a[k], c.reference.a[k], sizeof(Mat)) &&
               sameBits(out.s[k], c.reference.s[k], sizeof out.s[k]) &&
               sameBits(out.u[k], c.reference.u[k], sizeof(Mat)) && sameBits(out.v[k], c.reference.v[k], sizeof(Mat)) &&
               sameBits(&out.status[k], &c.reference.status[k], sizeof(CSVDResult));
    _exit(same ? 0 : 1);
}

TYPED_TEST(BatchThreads, ThreadsThatCannotStartLoseNothing)
{
    using Real = TypeParam;
    std::mt19937_64 rng(5);
    const Case<Real> c({5, 5, 0, 5, 5}, 640, rng, Magnitudes<Real>::maxSteps);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(batchWithoutThreads(c), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
