// eigh_test.cpp -- the Hermitian eigensolver CEIGHX and ZEIGHX: accuracy in
// LAPACK's units against zheev and cheev (black-box references), the
// statuses, the working window, and the batches and the strided core
// against the single call, bit for bit.
#include "eigh_internal.h"
#include "entries/eigh_strided.h"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using zcomplex = std::complex<double>;
using ccomplex = std::complex<float>;

extern "C" void zheev_(const char* jobz, const char* uplo, const int* n, zcomplex* a, const int* lda, double* w,
                       zcomplex* work, const int* lwork, double* rwork, int* info, std::size_t, std::size_t);
extern "C" void cheev_(const char* jobz, const char* uplo, const int* n, ccomplex* a, const int* lda, float* w,
                       ccomplex* work, const int* lwork, float* rwork, int* info, std::size_t, std::size_t);

namespace {

using vornalt::CSVDResult;
using vornalt::CSVDStatus;
using vornalt::dcomplex;
using vornalt::MaxDim;
using Block = dcomplex[MaxDim][MaxDim];

// The units of LAPACK's tests: eps is the relative machine precision of
// the routine's real scalars, xLAMCH('P') = 2^-23 (FLT_EPSILON) for CEIGHX,
// whose every real scalar is a float rounded to nearest (unit roundoff
// 2^-24, so a few roundings per element cost a few 2^-23), and 2^-52 for
// ZEIGHX. LAPACK's own tests pass at a ratio below 30.
constexpr double epsF = FLT_EPSILON;
constexpr double epsD = DBL_EPSILON;
constexpr double threshold = 30.0;

// A value no computation produces, in every element the routine must leave
// alone.
constexpr double guard = -7777.125;

zcomplex z(dcomplex x) { return {x.re, x.im}; }
dcomplex d(zcomplex x) { return {x.real(), x.imag()}; }

// A full Hermitian matrix (both triangles) of order n in a MaxDim block,
// guards outside.
struct Hermitian {
    int n = 0;
    Block a;
    Hermitian()
    {
        for (auto& row : a)
            for (auto& x : row) x = {guard, guard};
    }
    void set(int i, int j, zcomplex x)
    {
        a[i][j] = d(x);
        a[j][i] = d(std::conj(x));
        if (i == j) a[i][i].im = 0.0;
    }
};

// A random unitary n-by-n (Gram-Schmidt, twice, on a random complex matrix).
std::vector<zcomplex> randomUnitary(int n, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<zcomplex> q(static_cast<std::size_t>(n * n));  // column j at q[j*n ...]
    for (auto& x : q) x = {u(rng), u(rng)};
    for (int j = 0; j < n; ++j)
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < j; ++k) {
                zcomplex dot = 0.0;
                for (int i = 0; i < n; ++i) dot += std::conj(q[std::size_t(k * n + i)]) * q[std::size_t(j * n + i)];
                for (int i = 0; i < n; ++i) q[std::size_t(j * n + i)] -= dot * q[std::size_t(k * n + i)];
            }
            double nrm = 0.0;
            for (int i = 0; i < n; ++i) nrm += std::norm(q[std::size_t(j * n + i)]);
            for (int i = 0; i < n; ++i) q[std::size_t(j * n + i)] /= std::sqrt(nrm);
        }
    return q;
}

// Q diag(lambda) Q^H for a random unitary Q.
Hermitian withEigenvalues(const std::vector<double>& lambda, int n, std::mt19937_64& rng)
{
    const std::vector<zcomplex> q = randomUnitary(n, rng);
    Hermitian h;
    h.n = n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            zcomplex s = 0.0;
            for (int k = 0; k < n; ++k)
                s += q[std::size_t(k * n + i)] * lambda[std::size_t(k)] * std::conj(q[std::size_t(k * n + j)]);
            h.set(i, j, s);
        }
    return h;
}

Hermitian randomHermitian(int n, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Hermitian h;
    h.n = n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) h.set(i, j, {u(rng), u(rng)});
    return h;
}

// The named cases of the accuracy table: each makes a Hermitian matrix of
// order n from a seeded generator.
struct Case {
    const char* name;
    std::function<Hermitian(int, std::mt19937_64&)> make;
};

const std::vector<Case>& accuracyCases()
{
    static const std::vector<Case> cases = {
        {"random", randomHermitian},
        {"plus_minus_pairs",
         [](int n, std::mt19937_64& rng) { return withEigenvalues({1.0, -1.0, 0.5, -0.5, 1.0}, n, rng); }},
        {"repeated", [](int n, std::mt19937_64& rng) { return withEigenvalues({2.0, 2.0, 2.0, -1.0, -1.0}, n, rng); }},
        {"graded_1_to_1e-6",
         [](int n, std::mt19937_64& rng) {
             // D B D with D = diag(1 .. 1e-3): elements from 1 down to 1e-6.
             Hermitian h = randomHermitian(n, rng);
             for (int i = 0; i < n; ++i)
                 for (int j = 0; j <= i; ++j) {
                     const double di = n > 1 ? std::pow(1e-3, double(i) / (n - 1)) : 1.0;
                     const double dj = n > 1 ? std::pow(1e-3, double(j) / (n - 1)) : 1.0;
                     h.set(i, j, z(h.a[i][j]) * di * dj);
                 }
             return h;
         }},
        {"coherency_psd",
         [](int n, std::mt19937_64& rng) {
             // Sum of three outer products x x^H: positive semidefinite, rank
             // min(3, n), as a coherency matrix is.
             std::normal_distribution<double> g;
             std::vector<zcomplex> s(std::size_t(n * n), 0.0);
             for (int t = 0; t < 3; ++t) {
                 std::vector<zcomplex> x(static_cast<std::size_t>(n));
                 for (auto& xi : x) xi = {g(rng), g(rng)};
                 for (int i = 0; i < n; ++i)
                     for (int j = 0; j < n; ++j) s[std::size_t(i * n + j)] += x[std::size_t(i)] * std::conj(x[std::size_t(j)]);
             }
             Hermitian h;
             h.n = n;
             for (int i = 0; i < n; ++i)
                 for (int j = 0; j <= i; ++j) h.set(i, j, s[std::size_t(i * n + j)]);
             return h;
         }},
        {"diagonal",
         [](int n, std::mt19937_64& rng) {
             std::uniform_real_distribution<double> u(-1.0, 1.0);
             Hermitian h;
             h.n = n;
             for (int i = 0; i < n; ++i)
                 for (int j = 0; j <= i; ++j) h.set(i, j, i == j ? zcomplex(u(rng)) : zcomplex(0.0));
             return h;
         }},
        {"zero",
         [](int n, std::mt19937_64&) {
             Hermitian h;
             h.n = n;
             for (int i = 0; i < n; ++i)
                 for (int j = 0; j <= i; ++j) h.set(i, j, 0.0);
             return h;
         }},
    };
    return cases;
}

double norm1(const std::vector<zcomplex>& x, int n)  // column-major n-by-n
{
    double best = 0.0;
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += std::abs(x[std::size_t(j * n + i)]);
        best = std::max(best, s);
    }
    return best;
}

// The power of two that brings h's largest part into [0.5, 1) (0 for a zero
// h). The references run on 2^k h, their eigenvalues scaled back exactly,
// so that LAPACK's own scaling does not enter; and with jobz 'V' (the
// implicit QL/QR of xSTEQR), since the values-only path (the root-free QL
// of xSTERF) lost 7 digits on a matrix with parts from 1e-193 to 1e176.
int referenceScale(const Hermitian& h)
{
    double big = 0.0;
    for (int i = 0; i < h.n; ++i)
        for (int j = 0; j < h.n; ++j) big = std::max({big, std::fabs(h.a[i][j].re), std::fabs(h.a[i][j].im)});
    int e = 0;
    if (big > 0.0) std::frexp(big, &e);
    return -e;
}

std::vector<double> zheevValues(const Hermitian& h)
{
    const int n = h.n, lwork = 64, k = referenceScale(h);
    std::vector<zcomplex> a(static_cast<std::size_t>(n * n)), work(lwork);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[std::size_t(j * n + i)] = z(h.a[i][j]) * std::ldexp(1.0, k);
    std::vector<double> w(static_cast<std::size_t>(n)), rwork(static_cast<std::size_t>(3 * n));
    int info = 0;
    zheev_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, rwork.data(), &info, 1, 1);
    EXPECT_EQ(info, 0);
    for (double& x : w) x = std::ldexp(x, -k);
    return w;
}

std::vector<double> cheevValues(const Hermitian& h)
{
    const int n = h.n, lwork = 64, k = referenceScale(h);
    std::vector<ccomplex> a(static_cast<std::size_t>(n * n)), work(lwork);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[std::size_t(j * n + i)] =
                ccomplex(float(std::ldexp(h.a[i][j].re, k)), float(std::ldexp(h.a[i][j].im, k)));
    std::vector<float> w(static_cast<std::size_t>(n)), rwork(static_cast<std::size_t>(3 * n));
    int info = 0;
    cheev_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, rwork.data(), &info, 1, 1);
    EXPECT_EQ(info, 0);
    std::vector<double> wd(w.begin(), w.end());
    for (double& x : wd) x = std::ldexp(x, -k);
    return wd;
}

// LAPACK's three ratios for one result (w ascending, V in v): residual
// ||A V - V W||_1 / (||A||_1 n eps), orthogonality ||V^H V - I||_1 /
// (n eps), eigenvalues max |w - w_ref| / (||A||_1 n eps). A zero A must
// give a zero residual and zero eigenvalues exactly (ratio 0 or infinity).
struct Ratios {
    double residual, orthogonality, values;
};

template <class Real>
Ratios ratiosOf(const Hermitian& h, const Real w[], const Block& v, const std::vector<double>& ref, double eps)
{
    const int n = h.n;
    std::vector<zcomplex> A(static_cast<std::size_t>(n * n)), R(std::size_t(n * n)), O(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) A[std::size_t(j * n + i)] = z(h.a[i][j]);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            zcomplex av = 0.0, vv = 0.0;
            for (int k = 0; k < n; ++k) {
                av += z(h.a[i][k]) * z(v[k][j]);
                vv += std::conj(z(v[k][i])) * z(v[k][j]);
            }
            R[std::size_t(j * n + i)] = av - z(v[i][j]) * double(w[j]);
            O[std::size_t(j * n + i)] = vv - (i == j ? 1.0 : 0.0);
        }
    const double anorm = norm1(A, n), scale = anorm * n * eps;
    double dw = 0.0;
    for (int i = 0; i < n; ++i) dw = std::max(dw, std::fabs(double(w[i]) - ref[std::size_t(i)]));
    auto ratio = [&](double x) { return anorm == 0.0 ? (x == 0.0 ? 0.0 : INFINITY) : x / scale; };
    return {ratio(norm1(R, n)), norm1(O, n) / (n * eps), ratio(dw)};
}

// The entry of one precision, with its eps and LAPACK reference.
template <class Real>
struct Precision;
template <>
struct Precision<float> {
    static constexpr double eps = epsF;
    static CSVDResult call(const Block& a, int n, char uplo, float w[], dcomplex v[][MaxDim])
    {
        return vornalt::CEIGHX(a, n, uplo, w, v);
    }
    static void plain(const Block& a, int n, char uplo, float w[], dcomplex v[][MaxDim])
    {
        vornalt::CEIGH(a, n, uplo, w, v);
    }
    static int batch(int count, const Block a[], int n, char uplo, float w[][MaxDim], Block v[], CSVDResult st[],
                     int threads)
    {
        return vornalt::CEIGHXBatch(count, a, n, uplo, w, v, st, threads);
    }
};
template <>
struct Precision<double> {
    static constexpr double eps = epsD;
    static CSVDResult call(const Block& a, int n, char uplo, double w[], dcomplex v[][MaxDim])
    {
        return vornalt::ZEIGHX(a, n, uplo, w, v);
    }
    static void plain(const Block& a, int n, char uplo, double w[], dcomplex v[][MaxDim])
    {
        vornalt::ZEIGH(a, n, uplo, w, v);
    }
    static int batch(int count, const Block a[], int n, char uplo, double w[][MaxDim], Block v[], CSVDResult st[],
                     int threads)
    {
        return vornalt::ZEIGHXBatch(count, a, n, uplo, w, v, st, threads);
    }
};

template <class Real>
class EighTyped : public ::testing::Test {};
using Reals = ::testing::Types<float, double>;
TYPED_TEST_SUITE(EighTyped, Reals);

// Every case of the table, n = 1..5, three seeds, both triangles; the other
// triangle holds NaN, which must not be read. Values only, and the call
// without a status (CEIGH, ZEIGH), must give the same bits.
TYPED_TEST(EighTyped, AccuracyTableAgainstLapack)
{
    using Real = TypeParam;
    const double eps = Precision<Real>::eps;
    for (const Case& c : accuracyCases()) {
        double worst[3] = {0, 0, 0};
        for (int n = 1; n <= MaxDim; ++n)
            for (unsigned seed = 1; seed <= 3; ++seed)
                for (char uplo : {'L', 'U'}) {
                    std::mt19937_64 rng(seed * 1000 + unsigned(n));
                    const Hermitian h = c.make(n, rng);
                    Hermitian stored = h;
                    for (int i = 0; i < n; ++i)
                        for (int j = 0; j < n; ++j)
                            if (uplo == 'L' ? j > i : j < i) stored.a[i][j] = {NAN, NAN};
                    for (int i = 0; i < n; ++i) stored.a[i][i].im = NAN;
                    const std::string what = std::string(c.name) + " n=" + std::to_string(n) +
                                             " seed=" + std::to_string(seed) + " uplo=" + uplo;
                    Real w[MaxDim], w2[MaxDim];
                    Block v;
                    const CSVDResult r = Precision<Real>::call(stored.a, n, uplo, w, v);
                    ASSERT_EQ(r.status, CSVDStatus::Success) << what;
                    ASSERT_EQ(Precision<Real>::call(stored.a, n, uplo, w2, nullptr).status, CSVDStatus::Success);
                    EXPECT_EQ(std::memcmp(w, w2, sizeof(Real) * std::size_t(n)), 0) << what << ": values only";
                    Real w3[MaxDim];
                    Block v3;
                    Precision<Real>::plain(stored.a, n, uplo, w3, v3);
                    EXPECT_EQ(std::memcmp(w, w3, sizeof(Real) * std::size_t(n)), 0) << what << ": without status";
                    for (int i = 0; i < n; ++i)
                        EXPECT_EQ(std::memcmp(v[i], v3[i], sizeof(dcomplex) * std::size_t(n)), 0) << what;
                    for (int i = 1; i < n; ++i) EXPECT_LE(w[i - 1], w[i]) << what;
                    const Ratios q = ratiosOf(h, w, v, zheevValues(h), eps);
                    EXPECT_LT(q.residual, threshold) << what;
                    EXPECT_LT(q.orthogonality, threshold) << what;
                    EXPECT_LT(q.values, threshold) << what << ": against zheev";
                    worst[0] = std::max(worst[0], q.residual);
                    worst[1] = std::max(worst[1], q.orthogonality);
                    worst[2] = std::max(worst[2], q.values);
                    if (std::is_same_v<Real, float>) {
                        const Ratios qc = ratiosOf(h, w, v, cheevValues(h), eps);
                        EXPECT_LT(qc.values, threshold) << what << ": against cheev";
                    }
                }
        std::printf("%-18s worst ratios: residual %5.2f, orthogonality %5.2f, eigenvalues %5.2f\n", c.name,
                    worst[0], worst[1], worst[2]);
    }
}

// Arguments outside the limits: the number of the first, nothing written.
TYPED_TEST(EighTyped, BadArguments)
{
    using Real = TypeParam;
    struct Bad {
        int n;
        char uplo;
        int index;
    };
    const Bad table[] = {{0, 'L', 2}, {-1, 'U', 2}, {6, 'L', 2}, {INT32_MIN, 'L', 2}, {0, 'X', 2},
                         {3, 'X', 3}, {3, '\0', 3}, {5, 'A', 3}};
    Block a;
    for (auto& row : a)
        for (auto& x : row) x = {1.0, 0.0};
    for (const Bad& b : table) {
        Real w[MaxDim];
        Block v;
        for (int i = 0; i < MaxDim; ++i) {
            w[i] = Real(guard);
            for (int j = 0; j < MaxDim; ++j) v[i][j] = {guard, guard};
        }
        const CSVDResult r = Precision<Real>::call(a, b.n, b.uplo, w, v);
        EXPECT_EQ(r.status, CSVDStatus::BadArgument) << b.n << " " << b.uplo;
        EXPECT_EQ(r.index, b.index) << b.n << " " << b.uplo;
        for (int i = 0; i < MaxDim; ++i) {
            EXPECT_EQ(w[i], Real(guard));
            for (int j = 0; j < MaxDim; ++j) EXPECT_EQ(v[i][j].re, guard);
        }
    }
}

// A NaN or an infinity in the triangle read: its row-major position (the
// first one), nothing written; in the other triangle or in a diagonal's
// imaginary part: ignored.
TYPED_TEST(EighTyped, NotFiniteIndex)
{
    using Real = TypeParam;
    struct Poison {
        char uplo;
        int i, j;
        bool imag;
        int index;  // -1: not read, Success
    };
    const double inf = INFINITY;
    const Poison table[] = {{'L', 3, 1, false, 3 * MaxDim + 1}, {'L', 1, 3, false, -1}, {'U', 1, 3, true, 1 * MaxDim + 3},
                            {'U', 3, 1, false, -1},              {'L', 2, 2, false, 2 * MaxDim + 2},
                            {'L', 2, 2, true, -1},               {'U', 0, 0, false, 0}};
    std::mt19937_64 rng(7);
    const Hermitian h = randomHermitian(4, rng);
    for (const Poison& p : table)
        for (double bad : {double(NAN), inf}) {
            Hermitian x = h;
            (p.imag ? x.a[p.i][p.j].im : x.a[p.i][p.j].re) = bad;
            // A second one later in row-major order must not be the one
            // reported.
            x.a[3][3].re = p.index >= 0 ? bad : x.a[3][3].re;
            Real w[MaxDim] = {Real(guard), Real(guard), Real(guard), Real(guard), Real(guard)};
            Block v;
            v[0][0] = {guard, guard};
            const CSVDResult r = Precision<Real>::call(x.a, 4, p.uplo, w, v);
            if (p.index < 0) {
                EXPECT_EQ(r.status, CSVDStatus::Success) << p.uplo << p.i << p.j;
                continue;
            }
            EXPECT_EQ(r.status, CSVDStatus::NotFinite) << p.uplo << p.i << p.j;
            EXPECT_EQ(r.index, p.index) << p.uplo << p.i << p.j;
            EXPECT_EQ(w[0], Real(guard));
            EXPECT_EQ(v[0][0].re, guard);
        }
}

// An eigenvalue beyond the range: Overflow. Just inside: Success.
TYPED_TEST(EighTyped, Overflow)
{
    using Real = TypeParam;
    const double big = double(std::numeric_limits<Real>::max());
    Hermitian h;
    h.n = 2;
    h.set(0, 0, 0.75 * big);
    h.set(1, 1, 0.75 * big);
    h.set(1, 0, 0.5 * big);  // eigenvalues 0.25 big and 1.25 big
    Real w[MaxDim];
    Block v;
    CSVDResult r = Precision<Real>::call(h.a, 2, 'L', w, v);
    EXPECT_EQ(r.status, CSVDStatus::Overflow);
    h.set(1, 0, 0.25 * big);  // 0.5 big and big
    r = Precision<Real>::call(h.a, 2, 'L', w, v);
    EXPECT_EQ(r.status, CSVDStatus::Success);
    EXPECT_LE(std::fabs(double(w[1]) - big), 4 * Precision<Real>::eps * big);
    EXPECT_LE(std::fabs(double(w[0]) - 0.5 * big), 4 * Precision<Real>::eps * big);
}

// The step bound: 0 steps leave the first unreduced position (0) with
// NoConvergence; with the library's bound the same matrix converges. The
// number of steps a random 5-by-5 needs lies far below the bound.
TYPED_TEST(EighTyped, NoConvergenceAtTheStepBound)
{
    using Real = TypeParam;
    std::mt19937_64 rng(11);
    const Hermitian h = randomHermitian(5, rng);
    Real w[MaxDim];
    Block v;
    CSVDResult r = vornalt::internal::eighWithStatus(h.a, 5, 'L', w, v, 0);
    EXPECT_EQ(r.status, CSVDStatus::NoConvergence);
    EXPECT_EQ(r.index, 0);
    r = vornalt::internal::eighWithStatus(h.a, 5, 'L', w, v, 1);
    EXPECT_EQ(r.status, CSVDStatus::NoConvergence);
    int least = -1;
    for (int steps = 0; steps <= vornalt::EIGHMaxQLSteps && least < 0; ++steps)
        if (vornalt::internal::eighWithStatus(h.a, 5, 'L', w, v, steps).status == CSVDStatus::Success) least = steps;
    EXPECT_GE(least, 2);
    EXPECT_LE(least, 8);
    // Diagonal: nothing to reduce, no step needed.
    Hermitian dg;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j <= i; ++j) dg.set(i, j, i == j ? zcomplex(5 - i) : zcomplex(0.0));
    r = vornalt::internal::eighWithStatus(dg.a, 5, 'L', w, v, 0);
    EXPECT_EQ(r.status, CSVDStatus::Success);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w[i], Real(i + 1));
}

// Parts of every magnitude: each element's scale 10^x with x uniform in
// [-200, 200] (double) or [-25, 25] (single), 2000 matrices of orders 1..5:
// every one Success, within LAPACK's units of ||A||. (Column parts of 1e-107
// beside a trailing matrix of 1e130 overflowed the reflection's products
// before its vector was normalized.)
TYPED_TEST(EighTyped, PartsOfEveryMagnitude)
{
    using Real = TypeParam;
    const double range = std::is_same_v<Real, float> ? 25 : 200;
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> u(-1.0, 1.0), x(-range, range);
    double worst[3] = {0, 0, 0};
    for (int k = 0; k < 2000; ++k) {
        const int n = 1 + k % 5;
        Hermitian h;
        h.n = n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                const double s = std::pow(10.0, x(rng));
                h.set(i, j, {s * u(rng), s * u(rng)});
            }
        Real w[MaxDim];
        Block v;
        const CSVDResult r = Precision<Real>::call(h.a, n, 'L', w, v);
        ASSERT_EQ(r.status, CSVDStatus::Success) << "matrix " << k << " index " << r.index;
        const Ratios q = ratiosOf(h, w, v, zheevValues(h), Precision<Real>::eps);
        worst[0] = std::max(worst[0], q.residual);
        worst[1] = std::max(worst[1], q.orthogonality);
        worst[2] = std::max(worst[2], q.values);
    }
    EXPECT_LT(worst[0], threshold);
    EXPECT_LT(worst[1], threshold);
    EXPECT_LT(worst[2], threshold);
}

// Equal eigenvalues keep the order of their positions: diag(2, 1, 2, 1)
// gives w = (1, 1, 2, 2) with V's columns e1, e3, e0, e2 exactly (a
// selection sort by exchanges would give e1, e3, e2, e0).
TYPED_TEST(EighTyped, SortIsStableForTies)
{
    using Real = TypeParam;
    Hermitian h;
    const double diag[4] = {2, 1, 2, 1};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j <= i; ++j) h.set(i, j, i == j ? zcomplex(diag[i]) : zcomplex(0.0));
    Real w[MaxDim];
    Block v;
    ASSERT_EQ(Precision<Real>::call(h.a, 4, 'L', w, v).status, CSVDStatus::Success);
    const int column[4] = {1, 3, 0, 2};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(w[j], Real(j < 2 ? 1 : 2));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i][j].re, i == column[j] ? 1.0 : 0.0) << i << " " << j;
    }
}

// Couplings far below the norm of the tridiagonal form but above eta times
// their own (zero or tiny) diagonal: the regression cases of two stalls.
// The zero-diagonal form with off-diagonal (0.87, 4e-257, 1e-138, 2e-128)
// (4e-30, 1e-20, 2e-15 in single) reached the step bound at position 0,
// and 4 % of random Hermitian blocks of subnormal-scale elements (up to
// 5e-38 in single, 5e-308 in double) beside 1 at position 1, while eta times
// their diagonal underflowed. Each must converge, within LAPACK's units.
TYPED_TEST(EighTyped, FarSmallerCouplingsConverge)
{
    using Real = TypeParam;
    const double t = std::is_same_v<Real, float> ? 1e-39 : 1e-309;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        Hermitian h;
        h.n = 5;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j <= i; ++j) {
                const double s = i == 0 || j == 0 ? 0.0 : t * (1 + 50 * std::fabs(u(rng)));
                h.set(i, j, {s * u(rng), s * u(rng)});
            }
        h.set(0, 0, 1.0);
        Real w[MaxDim];
        Block v;
        const CSVDResult r = Precision<Real>::call(h.a, 5, 'L', w, v);
        ASSERT_EQ(r.status, CSVDStatus::Success) << "seed " << seed << " index " << r.index;
        const Ratios q = ratiosOf(h, w, v, zheevValues(h), Precision<Real>::eps);
        EXPECT_LT(q.residual, threshold) << seed;
        EXPECT_LT(q.orthogonality, threshold) << seed;
        EXPECT_LT(q.values, threshold) << seed;
    }
    const bool single = std::is_same_v<Real, float>;
    const double e[4] = {0.87, single ? 4e-30 : 4e-257, single ? 1e-20 : 1e-138, single ? 2e-15 : 2e-128};
    Hermitian h;
    h.n = 5;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j <= i; ++j) h.set(i, j, i == j + 1 ? zcomplex(e[j]) : zcomplex(0.0));
    Real w[MaxDim];
    Block v;
    const CSVDResult r = Precision<Real>::call(h.a, 5, 'L', w, v);
    ASSERT_EQ(r.status, CSVDStatus::Success) << "index " << r.index;
    const Ratios q = ratiosOf(h, w, v, zheevValues(h), Precision<Real>::eps);
    EXPECT_LT(q.residual, threshold);
    EXPECT_LT(q.orthogonality, threshold);
    EXPECT_LT(q.values, threshold);
}

// The working window: A and 2^k A give the same V and the eigenvalues
// scaled by exactly 2^k, for k far outside the window in both directions
// (A's largest part in [0.5, 1), so that both runs reach the same scaled
// matrix); and tiny diagonal matrices come back exact.
TYPED_TEST(EighTyped, WindowExtremes)
{
    using Real = TypeParam;
    const bool single = std::is_same_v<Real, float>;
    const int ks[] = {single ? -100 : -1000, single ? 120 : 1000, single ? -60 : -500, single ? 90 : 600};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937_64 rng(seed);
        Hermitian h = randomHermitian(5, rng);
        h.set(2, 1, {0.875, -0.25});
        Real w[MaxDim], ws[MaxDim];
        Block v, vs;
        ASSERT_EQ(Precision<Real>::call(h.a, 5, 'L', w, v).status, CSVDStatus::Success);
        for (int k : ks) {
            Hermitian s = h;
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) s.a[i][j] = {std::ldexp(h.a[i][j].re, k), std::ldexp(h.a[i][j].im, k)};
            ASSERT_EQ(Precision<Real>::call(s.a, 5, 'L', ws, vs).status, CSVDStatus::Success) << k;
            for (int i = 0; i < 5; ++i) EXPECT_EQ(ws[i], Real(std::ldexp(double(w[i]), k))) << k;
            EXPECT_EQ(std::memcmp(v, vs, sizeof v), 0) << k;
        }
    }
    // diag(1e-300, 2e-300) (double) and diag(1e-38, 2e-38) (single):
    // exact; and 1e38-scale entries in single, within the accuracy.
    const double tiny = single ? 1e-38 : 1e-300;
    Hermitian dg;
    dg.set(0, 0, 2 * tiny);
    dg.set(1, 1, tiny);
    dg.set(1, 0, 0.0);
    Real w[MaxDim];
    Block v;
    ASSERT_EQ(Precision<Real>::call(dg.a, 2, 'L', w, v).status, CSVDStatus::Success);
    EXPECT_EQ(w[0], Real(tiny));
    EXPECT_EQ(w[1], Real(2 * tiny));
    const double huge = single ? 1e38 : 1e307;
    std::mt19937_64 rng(3);
    Hermitian hh = randomHermitian(4, rng);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) hh.a[i][j] = {hh.a[i][j].re * huge / 4, hh.a[i][j].im * huge / 4};
    ASSERT_EQ(Precision<Real>::call(hh.a, 4, 'U', w, v).status, CSVDStatus::Success);
    hh.n = 4;
    const Ratios q = ratiosOf(hh, w, v, zheevValues(hh), Precision<Real>::eps);
    EXPECT_LT(q.residual, threshold);
    EXPECT_LT(q.orthogonality, threshold);
    EXPECT_LT(q.values, threshold);
}

// A mixed batch (random, a NaN in the triangle read, one beyond the window,
// one beyond the range) against the single call, bit for bit, at several
// thread counts, with and without vectors; and the argument checks.
TYPED_TEST(EighTyped, BatchIsTheSingleCall)
{
    using Real = TypeParam;
    const int count = 301;
    for (int n : {3, 5})
        for (char uplo : {'L', 'u'}) {
            std::vector<Hermitian> hs;
            std::mt19937_64 rng(unsigned(n) * 31u + unsigned(uplo));
            for (int k = 0; k < count; ++k) {
                Hermitian h = randomHermitian(n, rng);
                if (k % 50 == 7) h.a[n - 1][0].re = NAN;  // read for 'L' only
                if (k % 50 == 8) h.a[0][n - 1].im = INFINITY;  // read for 'U' only
                if (k % 50 == 9)
                    for (auto& row : h.a)
                        for (auto& x : row) x = {std::ldexp(x.re, 200), std::ldexp(x.im, 200)};
                hs.push_back(h);
            }
            std::vector<Block> a(count);
            for (int k = 0; k < count; ++k) std::memcpy(a[std::size_t(k)], hs[std::size_t(k)].a, sizeof(Block));
            std::vector<Real> w1(std::size_t(count) * MaxDim);
            std::vector<Block> v1(count);
            std::vector<CSVDResult> s1(count);
            int failed = 0;
            for (int k = 0; k < count; ++k) {
                for (int i = 0; i < MaxDim; ++i) {
                    w1[std::size_t(k) * MaxDim + std::size_t(i)] = Real(guard);
                    for (int j = 0; j < MaxDim; ++j) v1[std::size_t(k)][i][j] = {guard, guard};
                }
                s1[std::size_t(k)] = Precision<Real>::call(a[std::size_t(k)], n, uplo, &w1[std::size_t(k) * MaxDim],
                                                           v1[std::size_t(k)]);
                failed += s1[std::size_t(k)].status != CSVDStatus::Success;
            }
            EXPECT_GT(failed, 0);
            for (bool vectors : {true, false})
                for (int threads : {1, 2, 3, 0}) {
                    std::vector<Real> w(std::size_t(count) * MaxDim, Real(guard));
                    std::vector<Block> v(count);
                    for (auto& b : v)
                        for (auto& row : b)
                            for (auto& x : row) x = {guard, guard};
                    std::vector<CSVDResult> st(count);
                    const int f = Precision<Real>::batch(count, a.data(), n, uplo,
                                                         reinterpret_cast<Real(*)[MaxDim]>(w.data()),
                                                         vectors ? v.data() : nullptr, st.data(), threads);
                    EXPECT_EQ(f, failed);
                    for (int k = 0; k < count; ++k) {
                        EXPECT_EQ(st[std::size_t(k)].status, s1[std::size_t(k)].status) << k;
                        EXPECT_EQ(st[std::size_t(k)].index, s1[std::size_t(k)].index) << k;
                        EXPECT_EQ(std::memcmp(&w[std::size_t(k) * MaxDim], &w1[std::size_t(k) * MaxDim],
                                              sizeof(Real) * MaxDim),
                                  0)
                            << "w " << k << " threads " << threads;
                        if (vectors)
                            EXPECT_EQ(std::memcmp(v[std::size_t(k)], v1[std::size_t(k)], sizeof(Block)), 0)
                                << "v " << k << " threads " << threads;
                        else
                            EXPECT_EQ(v[std::size_t(k)][0][0].re, guard);
                    }
                }
        }
    Real w[1][MaxDim];
    Block a[1] = {};
    CSVDResult st[1];
    EXPECT_EQ(Precision<Real>::batch(-1, a, 2, 'L', w, nullptr, st, 1), -1);
    EXPECT_EQ(Precision<Real>::batch(1, a, 2, 'L', w, nullptr, st, -1), -1);
    EXPECT_EQ(Precision<Real>::batch(1, nullptr, 2, 'L', w, nullptr, st, 1), -1);
    EXPECT_EQ(Precision<Real>::batch(1, a, 2, 'L', nullptr, nullptr, st, 1), -1);
    EXPECT_EQ(Precision<Real>::batch(0, nullptr, 2, 'L', nullptr, nullptr, nullptr, 1), 0);
    EXPECT_EQ(Precision<Real>::batch(1, a, 2, 'Q', w, nullptr, st, 1), 1);
    EXPECT_EQ(st[0].status, CSVDStatus::BadArgument);
    EXPECT_EQ(st[0].index, 3);
}

#if defined(__x86_64__)
// The caller's floating-point state: flush to zero, denormals as zero,
// rounding upward, every exception unmasked and the inexact flag already
// raised. CEIGHX on each matrix and ZEIGHXBatch on 4 threads give the bits
// of the default state (a signalling NaN in the triangle read is NotFinite,
// without a trap; a block of subnormal-scale elements computes as under
// gradual underflow), and leave MXCSR exactly as it was.
TEST(EighEnvironment, TheCallersStateIsKeptAndIgnored)
{
    const int count = 64, n = 5;
    std::vector<Block> a(count);
    std::mt19937_64 rng(17);
    for (int k = 0; k < count; ++k) {
        Hermitian h = randomHermitian(n, rng);
        if (k == 3) h.a[4][2].im = std::numeric_limits<double>::signaling_NaN();
        if (k % 8 == 5)
            for (int i = 1; i < n; ++i)
                for (int j = 1; j <= i; ++j) h.set(i, j, z(h.a[i][j]) * 1e-310);
        std::memcpy(a[std::size_t(k)], h.a, sizeof(Block));
    }
    auto run = [&](std::vector<float>& ws, std::vector<Block>& vs, std::vector<CSVDResult>& rs,
                   std::vector<double>& wd, std::vector<Block>& vd, std::vector<CSVDResult>& rd) {
        for (int k = 0; k < count; ++k)
            rs[std::size_t(k)] = vornalt::CEIGHX(a[std::size_t(k)], n, 'L', &ws[std::size_t(k) * MaxDim], vs[std::size_t(k)]);
        vornalt::ZEIGHXBatch(count, a.data(), n, 'L', reinterpret_cast<double(*)[MaxDim]>(wd.data()), vd.data(),
                             rd.data(), 4);
    };
    std::vector<float> ws0(count * MaxDim, 0.0f), ws1 = ws0;
    std::vector<double> wd0(count * MaxDim, 0.0), wd1 = wd0;
    std::vector<Block> vs0(count), vs1(count), vd0(count), vd1(count);
    for (std::vector<Block>* x : {&vs0, &vs1, &vd0, &vd1}) std::memset(x->data(), 0, sizeof(Block) * count);
    std::vector<CSVDResult> rs0(count), rs1(count), rd0(count), rd1(count);
    run(ws0, vs0, rs0, wd0, vd0, rd0);
    EXPECT_EQ(rs0[3].status, CSVDStatus::NotFinite);
    EXPECT_EQ(rd0[3].index, 4 * MaxDim + 2);

    const unsigned normal = _mm_getcsr();
    const unsigned caller = 0x8000u | 0x4000u | 0x0040u | 0x0020u;  // FTZ, round up, DAZ, inexact raised
    _mm_setcsr(caller);
    run(ws1, vs1, rs1, wd1, vd1, rd1);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(normal);

    EXPECT_EQ(after, caller) << std::hex << "MXCSR not as before";
    EXPECT_EQ(std::memcmp(ws0.data(), ws1.data(), ws0.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(wd0.data(), wd1.data(), wd0.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(vs0.data(), vs1.data(), sizeof(Block) * count), 0);
    EXPECT_EQ(std::memcmp(vd0.data(), vd1.data(), sizeof(Block) * count), 0);
    for (int k = 0; k < count; ++k) {
        EXPECT_EQ(rs1[std::size_t(k)].status, rs0[std::size_t(k)].status) << k;
        EXPECT_EQ(rd1[std::size_t(k)].status, rd0[std::size_t(k)].status) << k;
    }
}
#endif

// The strided core: matrices in other layouts and element types (column
// major with padding, conjugated, single-precision complex, real), outputs
// in other types and strides, at several thread counts, against the single
// call on the matrix as read; nanFill for a failed matrix.
TYPED_TEST(EighTyped, StridedLayoutsAndTypes)
{
    using Real = TypeParam;
    namespace in = vornalt::internal;
    const int count = 97, n = 4, ld = 6;  // column-major, leading dimension 6
    const in::Precision precision = std::is_same_v<Real, float> ? in::Precision::Single : in::Precision::Double;
    for (in::Element type : {in::Element::Complex128, in::Element::Complex64, in::Element::Real64, in::Element::Real32})
        for (bool conj : {false, true})
            for (int threads : {1, 4}) {
                const bool complexType = type == in::Element::Complex128 || type == in::Element::Complex64;
                const bool singleType = type == in::Element::Complex64 || type == in::Element::Real32;
                const std::size_t part = singleType ? 4 : 8, element = complexType ? 2 * part : part;
                std::vector<unsigned char> store(std::size_t(count) * ld * n * element + 64);
                std::vector<Block> asRead(count);
                std::mt19937_64 rng(unsigned(type) * 2 + conj);
                for (int k = 0; k < count; ++k) {
                    Hermitian h = randomHermitian(n, rng);
                    if (k == 13) h.a[2][1].re = NAN;
                    for (int i = 0; i < n; ++i)
                        for (int j = 0; j < n; ++j) {
                            dcomplex x = h.a[i][j];
                            if (!complexType) x.im = 0.0;
                            // (Through volatile floats: g++'s vectoriser can drop a
                            // double -> float -> double rounding at -O3.)
                            if (singleType) {
                                const volatile float re = float(x.re), im = float(x.im);
                                x = {double(re), double(im)};
                            }
                            asRead[std::size_t(k)][i][j] = x;
                            // Stored: the conjugate where the stack says conj.
                            const double re = x.re, im = conj ? -x.im : x.im;
                            unsigned char* p = &store[(std::size_t(k) * ld * n + std::size_t(j) * ld + std::size_t(i)) * element];
                            if (singleType) {
                                const float f[2] = {float(re), float(im)};
                                std::memcpy(p, f, element);
                            } else {
                                const double g[2] = {re, im};
                                std::memcpy(p, g, element);
                            }
                        }
                }
                // Outputs: w as doubles with a stride of 7, v row-major
                // complex64 with its own padding.
                std::vector<double> w(std::size_t(count) * 7, guard);
                std::vector<float> v(std::size_t(count) * 2 * 5 * 5, float(guard));
                std::vector<std::int32_t> status(std::size_t(count), -9), index(std::size_t(count), -9);
                in::EighCall call;
                call.precision = precision;
                call.count = count;
                call.n = n;
                call.uplo = 'L';
                call.a.base = store.data();
                call.a.matrix = std::ptrdiff_t(ld * n * element);
                call.a.row = std::ptrdiff_t(element);
                call.a.col = std::ptrdiff_t(ld * element);
                call.a.type = type;
                call.a.conj = conj;
                call.w.base = w.data();
                call.w.matrix = 7 * 8;
                call.w.step = 8;
                call.w.type = in::Element::Real64;
                call.v.base = v.data();
                call.v.matrix = 2 * 5 * 5 * 4;
                call.v.row = 2 * 5 * 4;
                call.v.col = 2 * 4;
                call.v.type = in::Element::Complex64;
                call.status.status = status.data();
                call.status.statusStep = 4;
                call.status.index = index.data();
                call.status.indexStep = 4;
                call.nanFill = true;
                call.threads = threads;
                EXPECT_EQ(in::eighStrided(call, vornalt::EIGHMaxQLSteps), 1);
                const std::string what = "type " + std::to_string(int(type)) + " conj " + std::to_string(conj) +
                                         " threads " + std::to_string(threads) + " matrix ";
                for (int k = 0; k < count; ++k) {
                    Real w1[MaxDim];
                    Block v1;
                    const CSVDResult r = Precision<Real>::call(asRead[std::size_t(k)], n, 'L', w1, v1);
                    ASSERT_EQ(status[std::size_t(k)], int(r.status)) << k;
                    ASSERT_EQ(index[std::size_t(k)], r.index) << k;
                    for (int i = 0; i < n; ++i) {
                        const double got = w[std::size_t(k) * 7 + std::size_t(i)];
                        if (r.status != CSVDStatus::Success) {
                            EXPECT_TRUE(std::isnan(got));
                            continue;
                        }
                        EXPECT_EQ(got, double(w1[i])) << what << k;
                        for (int j = 0; j < n; ++j) {
                            const float* p = &v[std::size_t(k) * 50 + std::size_t(i) * 10 + std::size_t(j) * 2];
                            EXPECT_EQ(p[0], float(v1[i][j].re)) << what << k;
                            EXPECT_EQ(p[1], float(v1[i][j].im)) << what << k;
                        }
                    }
                    EXPECT_EQ(w[std::size_t(k) * 7 + 4], guard);
                }
            }
    // The calls that give -1 and touch nothing.
    in::EighCall call;
    call.count = -1;
    EXPECT_EQ(in::eighStrided(call, 30), -1);
    call.count = 2;
    EXPECT_EQ(in::eighStrided(call, 30), -1);
}

}  // namespace
