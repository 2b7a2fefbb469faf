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

// The window of magnitudes in which CSVDX runs the phases on A as it is;
// outside it, A is scaled by a power of two into [0.5, 1).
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

int scaleOfA(const dcomplex a[][MaxDim], int m, int n) { return scaleExponent(largestPart(a, m, 0, n), windowLo, windowHi); }

int scaleOfB(const dcomplex a[][MaxDim], int m, int n, int p)
{
    return scaleExponent(largestPart(a, m, n, n + p), windowLoB, windowHiB);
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

bool insideWindow(const dcomplex a[][MaxDim], int m, int n, int p)
{
    return scaleOfA(a, m, n) == 0 && scaleOfB(a, m, n, p) == 0;
}

Scaling scaleIntoWindow(dcomplex a[][MaxDim], int m, int n, int p)
{
    const Scaling scale{scaleOfA(a, m, n), scaleOfB(a, m, n, p)};
    scaleBlock(a, m, 0, n, scale.a);
    scaleBlock(a, m, n, n + p, scale.b);
    return scale;
}

// The scalings are exact, and every rounding of the scaled run is the scaled
// rounding of the unscaled one (outside tol and the float range): U and V do
// not depend on the scale of A, U^H * B scales with B alone, and s with A
// alone.
CSVDResult finish(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
                  float s[], const dcomplex u[][MaxDim], const dcomplex v[][MaxDim],
                  Scaling scale, int unconverged)
{
    const int np = n + p;
    if (scale.a != 0)
        for (int i = 0; i < n; ++i) s[i] = float(std::ldexp(double(s[i]), -scale.a));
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
