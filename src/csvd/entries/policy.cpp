// policy.cpp -- what CSVDX does around the five phases: the limits of the
// call, the scan for non-finite elements, the scaling into the working
// window, the floating-point environment and the status.

#include "../csvd_internal.h"

#include <cfenv>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vornalt::internal {
namespace {

// The window of magnitudes in which CSVDX (ZSVDX) runs the phases on A as it
// is; outside it, A is scaled by a power of two into [0.5, 1). The windows
// are Arithmetic<Real>'s (csvd_internal.h).
//
// Single precision (CSVDX).
//
// windowLo: tol counts a column or row part of squared norm up to 1.5e-31,
// that is of norm up to 3.9e-16, as zero. With the largest part of A at
// least 2^-20 (about 9.5e-7), each such part is below 4.1e-10 of |A|, and
// the at most 2n - 1 of them below 4e-9 of |A|: far below the
// single-precision accuracy (about 6e-8 of |A|) that the result has anyway.
//
// windowHi: the largest sum of squares that the phases store in single
// precision is the squared norm of a column or row part, at most the
// squared Frobenius norm of A, 50 big^2 for a 5-by-5 A whose parts are at
// most big. With big <= 2^60 that is at most 50 * 2^120, about 6.6e37,
// below the largest float (3.4e38), and every other float of the phases (the
// bidiagonal elements, the rotations' lengths, the shifted values) is of the
// order of |A| or a ratio of such values.
//
// The window of B. The extra columns meet A only in double precision: the
// Householder steps form sums of at most 5 products conj(a[i][k]) * a[i][j]
// with |a[i][k]| <= z + w <= 2 |A| < 2^64 (A inside its window, or scaled
// to below 1), and the rotations keep each column's norm, at most
// sqrt(10) big for parts up to big. Every intermediate is so below
// 2^70 big, finite for big <= windowHiB = 2^900. Below windowLoB = 2^-900 the
// products with A's vectors (|A| >= 2^-20) could fall to the subnormal
// range; above it they cannot. Outside [2^-900, 2^900] B is scaled, like
// A, into [0.5, 1), and U^H * B scaled back.
//
// Double precision (ZSVDX). The same three conditions, for phases whose
// sums of squares and products are all double.
//
// windowLo = 2^-400: tol = 2^-970 counts a column or row part of norm up to
// sqrt(tol) = 2^-485 as zero, below 2^-85 (2.6e-26) of the largest part and
// the at most 2n - 1 of them below 2.4e-25 of |A|: far below the double
// accuracy (about 1e-16 of |A|). It also keeps the products of the QR phase
// normal: every element that is not negligible is at least eps, about
// eta * |A| / 9 >= 2^-456, so the products of two such values (the squares
// in the rotations' lengths, the shift's h * y) are at least 2^-912, and
// the smallest first element of a sweep after a cancellation, about
// eps * eta / 2.3 >= 2^-510, still has a normal square (2^-1020; the
// smallest normal double is 2^-1022): none loses digits to gradual
// underflow. Products with a negligible factor may underflow; they are
// below the accuracy of the result.
//
// windowHi = 2^440: the largest square is not a sum of squares of A's
// parts but that of the shift's f in the first rotation of a QR sweep,
// f = ((x - w)(x + w) + (y / (f + g) - h) h) / x with x = s[L] > eps: with
// every element at most |A|_F <= sqrt(50) big, |f + g| >= 1, and
// x > eps >= eta |A|_F / 3 (the split test leaves s[L..k-1] above eps, and
// some s[k] + t[k] is at least |A|_F / 3), |f| < 12 |A|_F / eta, about
// 2^59 big, whose square with h^2 beside it is below 2^118 big^2: below
// the largest double (2^1024) for big <= 2^440 with 2^26 to spare. (At 2^465
// it overflowed: the sweep's rotation had length infinity, cs = sn = 0, and
// the largest singular values came back as 0.) The sums of squares
// (50 big^2), the Householder products (2 big^2) and the shift's own
// products are far below. For float the same f is below 2^90, inside
// float's range (2^128), so CSVDX's window needs nothing more.
//
// The window of B, [2^-500, 2^500]: the products conj(a[i][k]) * a[i][j]
// with B have |a[i][k]| < 2^502 (A inside its window, or scaled to below 1),
// at most 5 terms of up to 2^502 * 2^500 each, finite; from below, with
// |A| >= 2^-400 they are at least 2^-900, normal. The quotients by
// z * (z + w) and the rotations keep U^H * B of the order of B.

// The largest magnitude of a real or imaginary part of rows 0..m-1,
// columns j0..j1-1. Comparisons rather than fmax (a library call per part):
// the same value, since the parts are finite here (the scan for non-finite
// elements comes first) and a comparison would skip a NaN as fmax does.
double largestPart(const dcomplex a[][MaxDim], int m, int j0, int j1)
{
    double big = 0.0;
    for (int i = 0; i < m; ++i)
        for (int j = j0; j < j1; ++j) {
            const double re = std::fabs(a[i][j].re), im = std::fabs(a[i][j].im);
            if (re > big) big = re;
            if (im > big) big = im;
        }
    return big;
}

}  // namespace

int scaleExponent(double big, double lo, double hi)
{
    if (big == 0.0 || (big >= lo && big <= hi)) return 0;
    int e;
    std::frexp(big, &e);
    return -e;
}

namespace {

template <class Real>
int scaleOfA(const dcomplex a[][MaxDim], int m, int n)
{
    return scaleExponent(largestPart(a, m, 0, n), Arithmetic<Real>::windowLo, Arithmetic<Real>::windowHi);
}

template <class Real>
int scaleOfB(const dcomplex a[][MaxDim], int m, int n, int p)
{
    return scaleExponent(largestPart(a, m, n, n + p), Arithmetic<Real>::windowLoB, Arithmetic<Real>::windowHiB);
}

void scaleBlock(dcomplex a[][MaxDim], int m, int j0, int j1, int k)
{
    if (k == 0) return;
    for (int i = 0; i < m; ++i)
        for (int j = j0; j < j1; ++j) a[i][j] = {std::ldexp(a[i][j].re, k), std::ldexp(a[i][j].im, k)};
}

bool finite(dcomplex x) { return std::isfinite(x.re) && std::isfinite(x.im); }

}  // namespace

// Each test compares with a bound that is itself inside the limits tested
// before it, so no sum is formed: n + p > MaxDim is written p > MaxDim - n,
// where 1 <= n <= MaxDim.
int badArgument(int m, int n, int p, int nu, int nv)
{
    if (m < 1 || m > MaxDim) return 2;
    if (n < 1 || n > m) return 3;
    if (p < 0 || p > MaxDim - n) return 4;
    if (nu > 0 && (nu < n || nu > m)) return 5;
    if (nv > 0 && nv != n) return 6;
    return 0;
}

int firstNotFinite(const dcomplex a[][MaxDim], int m, int np)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < np; ++j)
            if (!finite(a[i][j])) return i * MaxDim + j;
    return -1;
}

template <class Real>
bool insideWindow(const dcomplex a[][MaxDim], int m, int n, int p)
{
    return scaleOfA<Real>(a, m, n) == 0 && scaleOfB<Real>(a, m, n, p) == 0;
}

template <class Real>
Scaling scaleIntoWindow(dcomplex a[][MaxDim], int m, int n, int p)
{
    const Scaling scale{scaleOfA<Real>(a, m, n), scaleOfB<Real>(a, m, n, p)};
    scaleBlock(a, m, 0, n, scale.a);
    scaleBlock(a, m, n, n + p, scale.b);
    return scale;
}

// The scalings are exact, and every rounding of the scaled run is the scaled
// rounding of the unscaled one (outside tol and the range of Real): U and V do
// not depend on the scale of A, U^H * B scales with B alone, and s with A
// alone.
template <class Real>
CSVDResult finish(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
                  Real s[], const dcomplex u[][MaxDim], const dcomplex v[][MaxDim],
                  Scaling scale, int unconverged, bool keepScaled)
{
    const int np = n + p;
    if (scale.a != 0 && !keepScaled)
        for (int i = 0; i < n; ++i) s[i] = Real(std::ldexp(double(s[i]), -scale.a));
    scaleBlock(a, m, n, np, -scale.b);

    bool ok = true;
    for (int i = 0; i < n; ++i) ok = ok && std::isfinite(s[i]);
    for (int i = 0; i < m; ++i)
        for (int j = n; j < np; ++j) ok = ok && finite(a[i][j]);
    if (nu > 0)
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < nu; ++j) ok = ok && finite(u[i][j]);
    if (nv > 0)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) ok = ok && finite(v[i][j]);
    if (!ok) return {CSVDStatus::Overflow, 0};
    if (unconverged >= 0) return {CSVDStatus::NoConvergence, unconverged};
    return {CSVDStatus::Success, 0};
}

// The two instances of the policy: CSVDX's (float) and ZSVDX's (double).
template bool insideWindow<float>(const dcomplex[][MaxDim], int, int, int);
template bool insideWindow<double>(const dcomplex[][MaxDim], int, int, int);
template Scaling scaleIntoWindow<float>(dcomplex[][MaxDim], int, int, int);
template Scaling scaleIntoWindow<double>(dcomplex[][MaxDim], int, int, int);
template CSVDResult finish<float>(dcomplex[][MaxDim], int, int, int, int, int, float[], const dcomplex[][MaxDim],
                                  const dcomplex[][MaxDim], Scaling, int, bool);
template CSVDResult finish<double>(dcomplex[][MaxDim], int, int, int, int, int, double[],
                                   const dcomplex[][MaxDim], const dcomplex[][MaxDim], Scaling, int, bool);

// x86-64: the SSE control and status register holds every mode and flag
// of the library's arithmetic (no x87 instruction runs). It is saved whole,
// set to 0x1F80 (all exceptions masked, no flag, round to nearest, gradual
// underflow) and restored whole: two stores of the register and a read,
// where the C environment's functions also save and restore the x87 state.
// Elsewhere (32-bit x86, whose calling convention returns values through the
// x87 stack; other processors) the C environment: saved, set to its default
// (round to nearest, exceptions masked, no flag; on AArch64 also no flush
// to zero), restored.
#if defined(__x86_64__)
namespace {
constexpr unsigned defaultCSR = 0x1F80;
}  // namespace

ValueEnvironment::ValueEnvironment() : saved_(_mm_getcsr())
{
    if (saved_ != defaultCSR) _mm_setcsr(defaultCSR);
}

ValueEnvironment::~ValueEnvironment()
{
    if (_mm_getcsr() != saved_) _mm_setcsr(saved_);
}
#else
ValueEnvironment::ValueEnvironment() : saved_()
{
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
}

ValueEnvironment::~ValueEnvironment() { std::fesetenv(&saved_); }
#endif

}  // namespace vornalt::internal
