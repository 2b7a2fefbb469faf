// Tests of the double-precision routine ZSVD and its status entry ZSVDX:
// accuracy against LAPACK's zgesvd in LAPACK's own units over classes of
// matrices and every shape, the range of double and the statuses, and the
// bits of ZSVDX against those of ZSVD inside and outside its working window.
#include "csvd.h"
#include "csvd_internal.h"
#include "hard_cases.h"
#include "report.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace support;
using vornalt::ZSVD;
using vornalt::ZSVDMaxQRSteps;
using vornalt::ZSVDX;

namespace {

namespace internal = vornalt::internal;
using Mat = dcomplex[MaxDim][MaxDim];

// ---- the measures, in LAPACK's units -----------------------------------------
//
// As LAPACK's tests of zgesvd (zdrvbd) state them, with eps = DBL_EPSILON
// (DLAMCH('P')):
//   residual  ||A - U S V^H||_F / (||A||_F n eps), with U's first n columns
//   U         ||U^H U - I||_1 / (m eps), over the nu columns of U
//   V         ||V^H V - I||_1 / (n eps)
//   U^H B     ||U^H B - C||_F / (||B||_F m eps), C the extra columns returned
//   S         max_k |s_k - s_k(zgesvd)| / (n eps s_0(zgesvd))
// LAPACK's tests accept a ratio up to 30 (their THRESH). The products are
// formed in long double, so that the ratios measure the factors returned and
// not the rounding of the test's own sums.

constexpr double thresh = 30.0;

// The bound on S. Each routine returns the exact singular values of a
// nearby matrix A + E (both are backward stable: Householder reflections
// and plane rotations, each applied with an error of a few eps times the
// norm), and by Weyl's theorem |s_k(A + E) - s_k(A)| <= ||E||_2 for every
// k. So |s_k - s_k(zgesvd)| <= ||E_ZSVD||_2 + ||E_zgesvd||_2, and c is the
// sum of the two routines' constants in units of n eps s_0. Measured
// against singular values computed in quadruple precision (200,000 graded
// m-by-2 matrices, the class with the largest differences here), ZSVD's
// error reaches 3.9 n eps s_0 and zgesvd's 2.4; c = 8 is their sum with a
// little room. An O(1) fault (a singular value wrong in its leading bits,
// or out of order) gives a ratio near 1 / (n eps), about 1e15.
constexpr double cS = 8.0;

using lc = std::complex<long double>;
lc L(dcomplex z) { return {z.re, z.im}; }

// The power of two e with the largest part of the rows x cols block at
// column j0 in [0.5, 1) * 2^e, or 0 where its squares and products are
// normal doubles anyway (parts in [2^-500, 2^500]); so the measures scale
// by 2^-e exactly, and only where they must.
int normalising(const dcomplex a[][MaxDim], int rows, int j0, int cols)
{
    double big = 0.0;
    for (int i = 0; i < rows; ++i)
        for (int j = j0; j < j0 + cols; ++j) big = std::max({big, std::fabs(a[i][j].re), std::fabs(a[i][j].im)});
    if (big == 0.0 || (big >= 0x1p-500 && big <= 0x1p500)) return 0;
    int e;
    std::frexp(big, &e);
    return e;
}

lc scaled(dcomplex z, int e) { return {std::ldexp((long double)z.re, -e), std::ldexp((long double)z.im, -e)}; }

double residualRatio(const dcomplex a[][MaxDim], int m, int n, const double s[], const dcomplex u[][MaxDim],
                     const dcomplex v[][MaxDim])
{
    const int e = normalising(a, m, 0, n);
    long double r = 0, na = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            lc sum = 0;
            for (int k = 0; k < n; ++k) sum += L(u[i][k]) * std::ldexp((long double)s[k], -e) * std::conj(L(v[j][k]));
            r += std::norm(scaled(a[i][j], e) - sum);
            na += std::norm(scaled(a[i][j], e));
        }
    if (na == 0) return r == 0 ? 0.0 : INFINITY;
    return double(std::sqrt(r / na) / (n * epsD));
}

double orthoRatio(const dcomplex x[][MaxDim], int rows, int cols)
{
    long double worst = 0;
    for (int j = 0; j < cols; ++j) {
        long double column = 0;
        for (int i = 0; i < cols; ++i) {
            lc sum = 0;
            for (int k = 0; k < rows; ++k) sum += std::conj(L(x[k][i])) * L(x[k][j]);
            column += std::abs(sum - lc(i == j ? 1 : 0));
        }
        worst = std::max(worst, column);
    }
    return double(worst / (rows * epsD));
}

// C against U^H B, with B the extra columns of the input (U is m by m).
double extraRatio(const dcomplex in[][MaxDim], const dcomplex out[][MaxDim], int m, int n, int p,
                  const dcomplex u[][MaxDim])
{
    const int e = normalising(in, m, n, p);
    long double r = 0, nb = 0;
    for (int k = 0; k < m; ++k)
        for (int j = n; j < n + p; ++j) {
            lc sum = 0;
            for (int i = 0; i < m; ++i) sum += std::conj(L(u[i][k])) * scaled(in[i][j], e);
            r += std::norm(sum - scaled(out[k][j], e));
            nb += std::norm(scaled(in[k][j], e));
        }
    if (nb == 0) return r == 0 ? 0.0 : INFINITY;
    return double(std::sqrt(r / nb) / (m * epsD));
}

double singularRatio(const double s[], const std::vector<double>& ref, int n)
{
    double worst = 0;
    for (int k = 0; k < n; ++k) {
        const double d = std::fabs(s[k] - ref[std::size_t(k)]);
        if (d == 0) continue;
        worst = std::max(worst, ref[0] > 0 ? d / (n * epsD * ref[0]) : INFINITY);
    }
    return worst;
}

// The largest ratios seen.
struct Ratios {
    double residual = 0, u = 0, v = 0, extra = 0, s = 0;
    int matrices = 0;
    void take(const Ratios& o)
    {
        residual = std::max(residual, o.residual);
        u = std::max(u, o.u);
        v = std::max(v, o.v);
        extra = std::max(extra, o.extra);
        s = std::max(s, o.s);
        matrices += o.matrices;
    }
};

std::string describe(const Shape& sh)
{
    char text[80];
    std::snprintf(text, sizeof text, "m=%d n=%d p=%d nu=%d nv=%d", sh.m, sh.n, sh.p, sh.nu, sh.nv);
    return text;
}

// Every element outside the blocks that a call may write still holds the
// guard.
bool guardsIntact(const ZArrays& x, const Shape& sh)
{
    bool ok = true;
    const auto isGuard = [](dcomplex z) { return z.re == guard && z.im == guard; };
    for (int i = 0; i < MaxDim; ++i) {
        for (int j = 0; j < MaxDim; ++j) {
            if (i >= sh.m || j >= sh.n + sh.p) ok = ok && isGuard(x.a[i][j]);
            if (!(sh.nu > 0 && i < sh.m && j < sh.nu)) ok = ok && isGuard(x.u[i][j]);
            if (!(sh.nv > 0 && i < sh.n && j < sh.n)) ok = ok && isGuard(x.v[i][j]);
        }
        if (i >= sh.n) ok = ok && x.s[i] == guard;
    }
    return ok;
}

// ZSVDX on input with shape sh, checked against zgesvd and the definition:
// Success, guards intact, s non-negative and non-increasing, every ratio
// within its bound; without U and V the same s and extra columns; inside the
// working window the bits of ZSVD. Returns the ratios.
Ratios checkDecomposition(const ZArrays& input, const Shape& sh)
{
    Ratios r;
    r.matrices = 1;
    ZArrays x = input;
    const CSVDResult res = ZSVDX(x.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, x.s, x.u, x.v);
    EXPECT_EQ(res.status, CSVDStatus::Success);
    EXPECT_TRUE(guardsIntact(x, sh)) << "guard overwritten";
    for (int k = 0; k < sh.n; ++k) {
        EXPECT_GE(x.s[k], 0.0) << k;
        if (k > 0) {
            EXPECT_GE(x.s[k - 1], x.s[k]) << "order at " << k;
        }
    }
    r.s = singularRatio(x.s, referenceSingularValues(input.a, sh.m, sh.n), sh.n);
    EXPECT_LE(r.s, cS) << "S";
    if (sh.nu > 0) {
        r.u = orthoRatio(x.u, sh.m, sh.nu);
        EXPECT_LE(r.u, thresh) << "U";
    }
    if (sh.nv > 0) {
        r.v = orthoRatio(x.v, sh.n, sh.n);
        EXPECT_LE(r.v, thresh) << "V";
    }
    if (sh.nu > 0 && sh.nv > 0) {
        r.residual = residualRatio(input.a, sh.m, sh.n, x.s, x.u, x.v);
        EXPECT_LE(r.residual, thresh) << "A - U S V^H";
    }
    if (sh.nu == sh.m && sh.p > 0) {
        r.extra = extraRatio(input.a, x.a, sh.m, sh.n, sh.p, x.u);
        EXPECT_LE(r.extra, thresh) << "U^H B";
    }

    ZArrays y = input;
    EXPECT_EQ(ZSVDX(y.a, sh.m, sh.n, sh.p, 0, 0, y.s, y.u, y.v).status, CSVDStatus::Success);
    EXPECT_EQ(std::memcmp(x.s, y.s, sizeof x.s), 0) << "s differs without U and V";
    for (int i = 0; i < sh.m; ++i)
        for (int j = sh.n; j < sh.n + sh.p; ++j)
            EXPECT_EQ(std::memcmp(&x.a[i][j], &y.a[i][j], sizeof(dcomplex)), 0) << "U^H B differs without U and V";

    if (internal::insideWindow<double>(input.a, sh.m, sh.n, sh.p)) {
        ZArrays z = input;
        ZSVD(z.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, z.s, z.u, z.v);
        EXPECT_TRUE(z.sameBits(x)) << "ZSVD and ZSVDX differ inside the window";
    }
    return r;
}

ZArrays diagonal(std::initializer_list<double> d);

// ---- classes of matrices -------------------------------------------------------

void fillScaled(Mat a, const Shape& sh, std::mt19937_64& rng, double f)
{
    fillRandom(a, sh.m, sh.n + sh.p, rng);
    for (int i = 0; i < sh.m; ++i)
        for (int j = 0; j < sh.n; ++j) a[i][j] = a[i][j] * f;
}

// Rows and columns scaled by 10^x, x uniform in [-d/2, d/2] for each: the
// elements spread over about 2d decades.
void fillGraded(Mat a, const Shape& sh, std::mt19937_64& rng, double d)
{
    std::uniform_real_distribution<double> x(-d / 2, d / 2);
    fillRandom(a, sh.m, sh.n + sh.p, rng);
    double row[MaxDim], col[MaxDim];
    for (int i = 0; i < MaxDim; ++i) {
        row[i] = std::pow(10.0, x(rng));
        col[i] = std::pow(10.0, x(rng));
    }
    for (int i = 0; i < sh.m; ++i)
        for (int j = 0; j < sh.n; ++j) a[i][j] = a[i][j] * (row[i] * col[j]);
}

// Q1 diag(d) Q2^H with Q1, Q2 products of two random Householder
// reflections and d = (2, 2, 2, 1, 1): singular values repeated, to within
// eps, in every shape with n >= 2.
void reflect(std::complex<double> q[MaxDim][MaxDim], int size, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    std::complex<double> w[MaxDim];
    double ww = 0;
    for (int i = 0; i < size; ++i) {
        w[i] = {part(rng), part(rng)};
        ww += std::norm(w[i]);
    }
    for (int j = 0; j < size; ++j) {  // q := (I - 2 w w^H / w^H w) q
        std::complex<double> dot = 0;
        for (int i = 0; i < size; ++i) dot += std::conj(w[i]) * q[i][j];
        for (int i = 0; i < size; ++i) q[i][j] -= 2.0 / ww * w[i] * dot;
    }
}

void fillRepeatedValues(Mat a, const Shape& sh, std::mt19937_64& rng)
{
    fillRandom(a, sh.m, sh.n + sh.p, rng);
    std::complex<double> q1[MaxDim][MaxDim] = {}, q2[MaxDim][MaxDim] = {};
    for (int i = 0; i < MaxDim; ++i) q1[i][i] = q2[i][i] = 1.0;
    for (int r = 0; r < 2; ++r) {
        reflect(q1, sh.m, rng);
        reflect(q2, sh.n, rng);
    }
    const double d[MaxDim] = {2, 2, 2, 1, 1};
    for (int i = 0; i < sh.m; ++i)
        for (int j = 0; j < sh.n; ++j) {
            std::complex<double> sum = 0;
            for (int k = 0; k < sh.n; ++k) sum += q1[i][k] * d[k] * std::conj(q2[j][k]);
            a[i][j] = {sum.real(), sum.imag()};
        }
}

struct Class {
    const char* name;
    void (*fill)(Mat a, const Shape& sh, std::mt19937_64& rng);
};

const Class classes[] = {
    {"random", [](Mat a, const Shape& sh, std::mt19937_64& rng) { fillRandom(a, sh.m, sh.n + sh.p, rng); }},
    {"graded, 6 decades", [](Mat a, const Shape& sh, std::mt19937_64& rng) { fillGraded(a, sh, rng, 3.0); }},
    {"graded, 12 decades", [](Mat a, const Shape& sh, std::mt19937_64& rng) { fillGraded(a, sh, rng, 6.0); }},
    {"repeated singular values", fillRepeatedValues},
    {"repeated columns", [](Mat a, const Shape& sh, std::mt19937_64& rng) {
         fillRandom(a, sh.m, sh.n + sh.p, rng);
         for (int j = 1; j < sh.n; ++j)
             for (int i = 0; i < sh.m; ++i) a[i][j] = a[i][j % 2 ? 0 : j - 1];
     }},
    {"rank n - 2 (rank 1 for n <= 2)", [](Mat a, const Shape& sh, std::mt19937_64& rng) {
         Mat x, y;
         const int r = std::max(1, sh.n - 2);
         fillRandom(a, sh.m, sh.n + sh.p, rng);
         fillRandom(x, sh.m, r, rng);
         fillRandom(y, r, sh.n, rng);
         for (int i = 0; i < sh.m; ++i)
             for (int j = 0; j < sh.n; ++j) {
                 dcomplex sum{0, 0};
                 for (int k = 0; k < r; ++k) sum = sum + x[i][k] * y[k][j];
                 a[i][j] = sum;
             }
     }},
    {"integer", [](Mat a, const Shape& sh, std::mt19937_64& rng) {
         std::uniform_int_distribution<int> k(-3, 3);
         for (int i = 0; i < sh.m; ++i)
             for (int j = 0; j < sh.n + sh.p; ++j) a[i][j] = {double(k(rng)), double(k(rng))};
     }},
    {"real", [](Mat a, const Shape& sh, std::mt19937_64& rng) {
         fillRandom(a, sh.m, sh.n + sh.p, rng);
         for (int i = 0; i < sh.m; ++i)
             for (int j = 0; j < sh.n + sh.p; ++j) a[i][j].im = 0.0;
     }},
    {"small, 1e-100 (inside the window)", [](Mat a, const Shape& sh, std::mt19937_64& rng) { fillScaled(a, sh, rng, 1e-100); }},
    {"large, 1e100 (inside the window)", [](Mat a, const Shape& sh, std::mt19937_64& rng) { fillScaled(a, sh, rng, 1e100); }},
    {"tiny, 1e-200", [](Mat a, const Shape& sh, std::mt19937_64& rng) { fillScaled(a, sh, rng, 1e-200); }},
    {"huge, 1e200", [](Mat a, const Shape& sh, std::mt19937_64& rng) { fillScaled(a, sh, rng, 1e200); }},
};

// Every class over every shape within the limits, five matrices each.
TEST(ZSVDAccuracy, EveryClassAndShapeAgainstZgesvd)
{
    std::mt19937_64 rng(3582);
    Ratios all;
    std::printf("largest ratios in LAPACK's units (thresholds: %.0f; S: %.0f)\n%-34s %9s %9s %9s %9s %9s %9s\n",
                thresh, cS, "class", "matrices", "residual", "U", "V", "U^H B", "S");
    for (const Class& c : classes) {
        Ratios worst;
        for (const Shape& sh : allShapes())
            for (int rep = 0; rep < 5; ++rep) {
                SCOPED_TRACE(std::string(c.name) + ", " + describe(sh) + ", rep " + std::to_string(rep));
                ZArrays x;
                c.fill(x.a, sh, rng);
                worst.take(checkDecomposition(x, sh));
                if (HasFailure()) return;
            }
        std::printf("%-34s %9d %9.3f %9.3f %9.3f %9.3f %9.3f\n", c.name, worst.matrices, worst.residual, worst.u,
                    worst.v, worst.extra, worst.s);
        all.take(worst);
    }
    std::printf("ZSVDX over %d matrices of %zu classes, worst: residual %.3f, U %.3f, V %.3f, U^H B %.3f, S %.3f "
                "(LAPACK's units)\n",
                all.matrices, std::size(classes), all.residual, all.u, all.v, all.extra, all.s);
}

// The program's matrix, 5 by 5 and 5 by 4, the matrices of the hard cases,
// and leading elements whose squared magnitude is a subnormal double (below
// sqrt(DBL_MIN), 1.5e-154) in a column or row of ordinary norm, which the
// Householder steps divide by their magnitude: the unit factor they give
// must be of unit magnitude, or the stored reflection is not unitary
// (x = 3e-162 in column 0 gave |U^H U - I| = 3e-3, in row 0 beyond the
// diagonal |V^H V - I| = 2e-3).
TEST(ZSVDAccuracy, NamedMatrices)
{
    for (int n : {5, 4}) {
        SCOPED_TRACE("program matrix, n = " + std::to_string(n));
        ZArrays x;
        SetTestMatrix(x.a);
        for (int i = 0; i < MaxDim; ++i)
            for (int j = n; j < MaxDim; ++j) x.a[i][j] = {guard, guard};
        checkDecomposition(x, {5, n, 0, 5, n});
    }
    for (void (*hard)(dcomplex[][MaxDim]) : {hard_cases::negativeAtConvergence, hard_cases::elevenSteps}) {
        ZArrays x;
        hard(x.a);
        checkDecomposition(x, {5, 5, 0, 5, 5});
    }
    for (double tiny : {1e-150, 1e-160, 3e-162, 4.9e-324}) {
        char name[40];
        std::snprintf(name, sizeof name, "leading element %g", tiny);
        SCOPED_TRACE(name);
        ZArrays column;
        column.a[0][0] = {tiny, 0.0};
        column.a[0][1] = {0.5, 0.25};
        column.a[1][0] = {1.0, 0.0};
        column.a[1][1] = {-0.25, 0.0};
        checkDecomposition(column, {2, 2, 0, 2, 2});
        ZArrays row = diagonal({1.0, 1.0, 1.0});
        row.a[0][1] = {tiny, -tiny};
        row.a[0][2] = {1.0, 0.0};
        checkDecomposition(row, {3, 3, 0, 3, 3});
    }
    // One element far above the rest, as the fuzzer found it (largest part
    // 2^465): its bidiagonal form has s[1] just above eps beside a t[2] of
    // |A|, so the first shift of that sweep is about |A| / eta, and its
    // square must stay finite. ZSVDX scales this matrix (its window ends at
    // 2^440); scaled by 2^-25 it lies on that edge and is taken as it is.
    // With the window up to 2^500 the sweep's rotation had length infinity
    // and the largest singular values came back as 0, with Success.
    for (int e : {0, -25}) {
        SCOPED_TRACE("one element 2^(465 + " + std::to_string(e) + ") beside parts of 1e-6");
        const double t = 0x1p-1074, c = -0x1.8p-20, d = -0x1.8p-21;
        const dcomplex found[5][5] = {{{t, t}, {-0x1.0000000000001p+465, t}, {t, t}, {t, t}, {t, t}},
                                      {{257 * t, 0}, {t, t}, {t, 250 * t}, {0, d}, {0, 0}},
                                      {{c, 0}, {0, c}, {0, 0}, {c, 0}, {0, c}},
                                      {{0, 0}, {d, 0}, {0, c}, {0, 0x1p-29}, {0, 0}},
                                      {{0, c}, {0, 0}, {0, 0x1.fap-23}, {0, 0}, {0x1p-31, t}}};
        ZArrays x;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) x.a[i][j] = {std::ldexp(found[i][j].re, e), std::ldexp(found[i][j].im, e)};
        checkDecomposition(x, {5, 5, 0, 5, 5});
    }
    // Parts from 2^933 down to the subnormal (found by the fuzzer): scaled
    // into the window, the QR sweeps rotate pairs near 2^-530, whose squares
    // underflow; the rotation's cosine and sine come from the pair scaled
    // (they had cos^2 + sin^2 = 1 - 1.2e-5, and U missed unitarity by that).
    {
        SCOPED_TRACE("parts from 2^933 to subnormal");
        ZArrays x;
        hard_cases::partsFrom2To933ToSubnormal(x.a);
        checkDecomposition(x, {5, 5, 0, 5, 5});
    }
}

// ---- range and statuses ----------------------------------------------------------

ZArrays diagonal(std::initializer_list<double> d)
{
    ZArrays x;
    const int n = int(d.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) x.a[i][j] = {i == j ? d.begin()[i] : 0.0, 0.0};
    return x;
}

ZArrays randomTimes(const Shape& sh, double f, unsigned seed)
{
    std::mt19937_64 rng(seed);
    ZArrays x;
    fillScaled(x.a, sh, rng, f);
    return x;
}

ZArrays programMatrix()
{
    ZArrays x;
    SetTestMatrix(x.a);
    return x;
}

// Singular values within a unit in the last place of the values given.
void expectValues(const double s[], std::initializer_list<double> want)
{
    int k = 0;
    for (double w : want) {
        EXPECT_LE(std::fabs(s[k] - w), std::nextafter(w, INFINITY) - w) << "s[" << k << "] = " << s[k];
        ++k;
    }
}

// A call of ZSVDX (through the internal entry where the step bound is not
// ZSVD's), its status and what it leaves: a successful call is checked
// against zgesvd; a failing one leaves every array as it was (BadArgument,
// NotFinite, also through ZSVD for BadArgument) or the guards intact
// (Overflow, NoConvergence: with s finite, non-negative, and U and V
// unitary).
TEST(ZSVDStatus, Table)
{
    struct Case {
        const char* name;
        Shape shape;
        ZArrays (*build)(const Shape& sh);
        CSVDStatus status;
        int index;
        int maxSteps = ZSVDMaxQRSteps;
        void (*expect)(const ZArrays& out) = nullptr;  // exact expectations beyond the oracle's
    };
    const Case cases[] = {
        {"elements of 1e300", {5, 5, 0, 5, 5}, [](const Shape& sh) { return randomTimes(sh, 1e300, 1); },
         CSVDStatus::Success, 0},
        {"elements of 1e-300", {5, 3, 2, 5, 3}, [](const Shape& sh) { return randomTimes(sh, 1e-300, 2); },
         CSVDStatus::Success, 0},
        {"elements of 1e39, beyond float", {4, 4, 1, 4, 4}, [](const Shape& sh) { return randomTimes(sh, 1e39, 3); },
         CSVDStatus::Success, 0},
        {"elements of 1e-46, below float", {4, 2, 0, 4, 2}, [](const Shape& sh) { return randomTimes(sh, 1e-46, 4); },
         CSVDStatus::Success, 0},
        {"subnormal elements (4.9e-324) among ones", {4, 3, 1, 4, 3},
         [](const Shape&) {
             ZArrays x;
             for (int i = 0; i < 4; ++i)
                 for (int j = 0; j < 4; ++j) x.a[i][j] = (i + j) % 2 ? dcomplex{4.9e-324, -4.9e-324} : dcomplex{1.0, 0.0};
             return x;
         },
         CSVDStatus::Success, 0},
        // Singular values below the float range, and subnormal ones, come
        // back as the doubles given. Beside 1e-46, inside the window, the
        // column of 1e-300 has a squared norm (1e-600) that underflows, below
        // tol: it counts as zero, 1e-254 of s[0], as the window allows.
        {"diag(1e-46, 1e-300)", {2, 2, 0, 2, 2}, [](const Shape&) { return diagonal({1e-46, 1e-300}); },
         CSVDStatus::Success, 0, ZSVDMaxQRSteps,
         [](const ZArrays& out) {
             expectValues(out.s, {1e-46});
             EXPECT_TRUE(out.s[1] >= 0.0 && out.s[1] <= 1e-300) << out.s[1];
         }},
        {"diag(1e-50, 1e-46)", {2, 2, 0, 2, 2}, [](const Shape&) { return diagonal({1e-50, 1e-46}); },
         CSVDStatus::Success, 0, ZSVDMaxQRSteps, [](const ZArrays& out) { expectValues(out.s, {1e-46, 1e-50}); }},
        {"diag(0.5e-300, 1e-300, 3e-301), below the window", {3, 3, 0, 3, 3},
         [](const Shape&) { return diagonal({0.5e-300, 1e-300, 3e-301}); }, CSVDStatus::Success, 0, ZSVDMaxQRSteps,
         [](const ZArrays& out) { expectValues(out.s, {1e-300, 0.5e-300, 3e-301}); }},
        {"diag(1e-320, 1e-310): subnormal singular values", {2, 2, 0, 2, 2},
         [](const Shape&) { return diagonal({1e-320, 1e-310}); }, CSVDStatus::Success, 0, ZSVDMaxQRSteps,
         [](const ZArrays& out) { expectValues(out.s, {1e-310, 1e-320}); }},
        {"diag(1e300, 1e-300)", {2, 2, 0, 2, 2}, [](const Shape&) { return diagonal({1e300, 1e-300}); },
         CSVDStatus::Success, 0},
        {"s[0] just below the largest double", {2, 1, 0, 2, 1},
         [](const Shape&) {
             ZArrays x;
             x.a[0][0] = {DBL_MAX / 2, 0.0};
             x.a[1][0] = {0.0, DBL_MAX / 2};
             return x;
         },
         CSVDStatus::Success, 0, ZSVDMaxQRSteps,
         [](const ZArrays& out) { expectValues(out.s, {DBL_MAX / 2 * std::sqrt(2.0)}); }},
        {"every element 1.5e308: s above the largest double", {5, 5, 0, 5, 5},
         [](const Shape&) {
             ZArrays x;
             for (int i = 0; i < 5; ++i)
                 for (int j = 0; j < 5; ++j) x.a[i][j] = {1.5e308, 1.5e308};
             return x;
         },
         CSVDStatus::Overflow, 0},
        {"U^H B beyond the double range", {3, 2, 1, 3, 2},
         [](const Shape& sh) {
             ZArrays x = randomTimes(sh, 1.0, 5);
             for (int i = 0; i < 3; ++i) x.a[i][2] = {1.5e308, -1.5e308};
             return x;
         },
         CSVDStatus::Overflow, 0},
        {"NaN in A", {4, 3, 1, 4, 3},
         [](const Shape& sh) {
             ZArrays x = randomTimes(sh, 1.0, 6);
             x.a[1][2].re = std::numeric_limits<double>::quiet_NaN();
             return x;
         },
         CSVDStatus::NotFinite, 1 * MaxDim + 2},
        {"infinity in B", {4, 2, 2, 4, 2},
         [](const Shape& sh) {
             ZArrays x = randomTimes(sh, 1.0, 7);
             x.a[3][3].im = -std::numeric_limits<double>::infinity();
             return x;
         },
         CSVDStatus::NotFinite, 3 * MaxDim + 3},
        {"several non-finite elements: the first in row-major order", {4, 2, 2, 4, 2},
         [](const Shape& sh) {
             ZArrays x = randomTimes(sh, 1e300, 8);
             x.a[3][0].re = std::numeric_limits<double>::quiet_NaN();
             x.a[1][3].im = std::numeric_limits<double>::infinity();
             x.a[2][1].im = std::numeric_limits<double>::quiet_NaN();
             return x;
         },
         CSVDStatus::NotFinite, 1 * MaxDim + 3},
        {"m = 0", {0, 0, 0, 0, 0}, nullptr, CSVDStatus::BadArgument, 2},
        {"m > MaxDim", {6, 2, 0, 6, 2}, nullptr, CSVDStatus::BadArgument, 2},
        {"n > m", {2, 3, 0, 2, 3}, nullptr, CSVDStatus::BadArgument, 3},
        {"p < 0", {3, 3, -1, 3, 3}, nullptr, CSVDStatus::BadArgument, 4},
        {"n + p > MaxDim", {5, 3, 3, 5, 3}, nullptr, CSVDStatus::BadArgument, 4},
        {"0 < nu < n", {4, 3, 0, 2, 3}, nullptr, CSVDStatus::BadArgument, 5},
        {"nu > m", {3, 2, 0, 4, 2}, nullptr, CSVDStatus::BadArgument, 5},
        {"nv not n", {4, 3, 0, 4, 2}, nullptr, CSVDStatus::BadArgument, 6},
        {"step bound 0", {5, 5, 0, 5, 5}, [](const Shape&) { return programMatrix(); }, CSVDStatus::NoConvergence, 4,
         0},
        {"step bound 1", {5, 5, 0, 5, 5}, [](const Shape&) { return programMatrix(); }, CSVDStatus::NoConvergence, 4,
         1},
        {"step bound 1, A and B scaled", {5, 4, 1, 5, 4},
         [](const Shape&) {
             ZArrays x = programMatrix();
             for (int i = 0; i < 5; ++i)
                 for (int j = 0; j < 5; ++j) x.a[i][j] = x.a[i][j] * 1e-250;
             return x;
         },
         CSVDStatus::NoConvergence, 3, 1},
        // The matrix that needs the most QR steps: 10 on index 4 in double.
        {"most steps found, bound 9", {5, 5, 0, 5, 5},
         [](const Shape&) {
             ZArrays x;
             hard_cases::elevenSteps(x.a);
             return x;
         },
         CSVDStatus::NoConvergence, 4, 9},
        {"most steps found, bound 10", {5, 5, 0, 5, 5},
         [](const Shape&) {
             ZArrays x;
             hard_cases::elevenSteps(x.a);
             return x;
         },
         CSVDStatus::Success, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shape& sh = c.shape;
        ZArrays in;
        if (c.build) {
            in = c.build(sh);
        } else {
            std::mt19937_64 rng(21);
            fillRandom(in.a, MaxDim, MaxDim, rng);
        }
        ZArrays x = in;
        const CSVDResult res =
            c.maxSteps == ZSVDMaxQRSteps
                ? ZSVDX(x.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, x.s, x.u, x.v)
                : internal::decomposeWithStatus(x.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, x.s, x.u, x.v, c.maxSteps);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.index, c.index);
        switch (c.status) {
        case CSVDStatus::Success:
            if (c.maxSteps == ZSVDMaxQRSteps) checkDecomposition(in, sh);
            break;
        case CSVDStatus::BadArgument: {
            EXPECT_TRUE(x.sameBits(in)) << "ZSVDX wrote";
            ZArrays y = in;
            ZSVD(y.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, y.s, y.u, y.v);
            EXPECT_TRUE(y.sameBits(in)) << "ZSVD wrote";
            break;
        }
        case CSVDStatus::NotFinite:
            EXPECT_TRUE(x.sameBits(in)) << "ZSVDX wrote";
            break;
        case CSVDStatus::Overflow:
            EXPECT_TRUE(guardsIntact(x, sh));
            break;
        case CSVDStatus::NoConvergence:
            EXPECT_TRUE(guardsIntact(x, sh));
            for (int k = 0; k < sh.n; ++k) EXPECT_TRUE(std::isfinite(x.s[k]) && x.s[k] >= 0.0) << k;
            EXPECT_LE(orthoRatio(x.u, sh.m, sh.nu), thresh);
            EXPECT_LE(orthoRatio(x.v, sh.n, sh.n), thresh);
            break;
        }
        if (c.expect) c.expect(x);
    }
}

// The step bound of the void entry is ZSVD's: the program's matrix gives the
// bits of the internal call with ZSVDMaxQRSteps.
TEST(ZSVDStatus, StepBoundOfZSVD)
{
    ZArrays x = programMatrix(), y = programMatrix();
    EXPECT_EQ(internal::decompose(x.a, 5, 5, 0, 5, 5, x.s, x.u, x.v, ZSVDMaxQRSteps), -1);
    ZSVD(y.a, 5, 5, 0, 5, 5, y.s, y.u, y.v);
    EXPECT_TRUE(x.sameBits(y));
}

// ---- ZSVDX against ZSVD --------------------------------------------------------

// A block scaled by 2^t, t chosen so that its largest part (in [0.5, 1)
// before) lands inside the window, on its edges, or outside on either
// side. Inside ZSVDX's window ZSVDX gives ZSVD's bits. Outside it ZSVDX
// runs ZSVD's phases on 2^k A with the largest part in [0.5, 1), so its U,
// V and Householder vectors are those of ZSVD on that matrix, bit for bit,
// and s is ZSVD's s times 2^-k exactly; B alike with its own power of two,
// U^H B scaled back by it.
TEST(ZSVDWindow, ZSVDXIsZSVDInsideAndOnTheScaledMatrixOutside)
{
    struct Scale {
        int a, b;  // A's largest part 2^a times [0.5, 1); B's 2^b
        bool insideA, insideB;
    };
    // ZSVDX's windows: A [2^-400, 2^440], B [2^-500, 2^500]. A largest part
    // in [0.5, 1) times 2^t lies in [2^(t-1), 2^t).
    const Scale scales[] = {
        {0, 0, true, true},         {-399, 0, true, true},      {-400, 0, false, true},
        {440, 0, true, true},       {441, 0, false, true},      {-600, 0, false, true},
        {-1000, 0, false, true},    {-1060, 0, false, true},    {700, 0, false, true},
        {1020, 0, false, true},     {0, -499, true, true},      {0, -500, true, false},
        {0, 501, true, false},      {0, -1000, true, false},    {0, 1000, true, false},
        {-300, 300, true, true},    {-800, 900, false, false},  {200, -700, true, false},
    };
    const Shape shapes[] = {{5, 5, 0, 5, 5}, {5, 3, 2, 5, 3}, {4, 2, 2, 4, 0}, {3, 1, 2, 3, 1}, {4, 4, 1, 0, 4}};
    std::mt19937_64 rng(400);
    int inside = 0, outside = 0;
    for (const Shape& sh : shapes)
        for (int rep = 0; rep < 3; ++rep) {
            ZArrays base;
            fillRandom(base.a, sh.m, sh.n + sh.p, rng);
            // Largest parts in [0.5, 1) for A and for B.
            base.a[0][0].re = 0.75;
            if (sh.p > 0) base.a[sh.m - 1][sh.n].im = -0.875;
            for (const Scale& sc : scales) {
                if (sc.b != 0 && sh.p == 0) continue;
                SCOPED_TRACE(describe(sh) + " rep " + std::to_string(rep) + " A 2^" + std::to_string(sc.a) + " B 2^" +
                             std::to_string(sc.b));
                ZArrays in = base;
                for (int i = 0; i < sh.m; ++i)
                    for (int j = 0; j < sh.n + sh.p; ++j) {
                        const int t = j < sh.n ? sc.a : sc.b;
                        in.a[i][j] = {std::ldexp(base.a[i][j].re, t), std::ldexp(base.a[i][j].im, t)};
                    }
                ZArrays x = in;
                ASSERT_EQ(ZSVDX(x.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, x.s, x.u, x.v).status, CSVDStatus::Success);
                EXPECT_EQ(internal::insideWindow<double>(in.a, sh.m, sh.n, sh.p), sc.insideA && sc.insideB);
                // ZSVD on the matrix ZSVDX decomposes: A and B each as they
                // are inside their windows, else scaled into [0.5, 1).
                const int ka = sc.insideA ? 0 : -sc.a, kb = sc.insideB ? 0 : -sc.b;
                ZArrays z = in;
                for (int i = 0; i < sh.m; ++i)
                    for (int j = 0; j < sh.n + sh.p; ++j) {
                        const int k = j < sh.n ? ka : kb;
                        z.a[i][j] = {std::ldexp(in.a[i][j].re, k), std::ldexp(in.a[i][j].im, k)};
                    }
                ZSVD(z.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, z.s, z.u, z.v);
                if (ka == 0 && kb == 0) {
                    ++inside;
                    EXPECT_TRUE(x.sameBits(z)) << "ZSVDX differs from ZSVD inside the window";
                    continue;
                }
                ++outside;
                EXPECT_EQ(std::memcmp(x.u, z.u, sizeof x.u), 0) << "U";
                EXPECT_EQ(std::memcmp(x.v, z.v, sizeof x.v), 0) << "V";
                int differ = 0;
                for (int k = 0; k < MaxDim; ++k) {
                    const double want = k < sh.n ? std::ldexp(z.s[k], -ka) : z.s[k];
                    differ += std::memcmp(&x.s[k], &want, sizeof want) != 0;
                }
                EXPECT_EQ(differ, 0) << "s is not 2^-k times ZSVD's";
                differ = 0;
                for (int i = 0; i < MaxDim; ++i)
                    for (int j = 0; j < MaxDim; ++j) {
                        dcomplex want = z.a[i][j];
                        if (i < sh.m && j >= sh.n && j < sh.n + sh.p)
                            want = {std::ldexp(want.re, -kb), std::ldexp(want.im, -kb)};
                        differ += std::memcmp(&x.a[i][j], &want, sizeof want) != 0;
                    }
                EXPECT_EQ(differ, 0) << "a: Householder vectors or U^H B";
                // Below 2^-1000 the singular values come back rounded to
                // subnormal doubles, beyond what the ratios allow.
                if (sc.a >= -1000) checkDecomposition(in, sh);
                if (HasFailure()) return;
            }
        }
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
}

}  // namespace
