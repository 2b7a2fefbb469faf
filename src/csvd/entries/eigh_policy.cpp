// eigh_policy.cpp -- what CEIGHX (ZEIGHX) does around the phases of
// eigh.cpp: the limits of the call, the scan of the triangle read for
// non-finite elements, the scaling into the working window
// (eigh_internal.h), the scaling back and the status.

#include "../eigh_internal.h"

#include <cmath>

namespace vornalt::internal {
namespace {

bool finite(dcomplex x) { return std::isfinite(x.re) && std::isfinite(x.im); }

// The element (i, j) of the triangle read is at a[i][j] for j <= i (lower)
// or j >= i (upper); of the diagonal only the real part is read.
bool inTriangle(bool lower, int i, int j) { return lower ? j <= i : j >= i; }

// The largest magnitude of a part of h's lower triangle. Comparisons rather
// than fmax, as in policy.cpp: the parts are finite here.
double largestPart(const dcomplex h[][MaxDim], int n)
{
    double big = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const double re = std::fabs(h[i][j].re), im = std::fabs(h[i][j].im);
            if (re > big) big = re;
            if (im > big) big = im;
        }
    return big;
}

}  // namespace

int eighBadArgument(int n, char uplo)
{
    if (n < 1 || n > MaxDim) return 2;
    if (uplo != 'L' && uplo != 'l' && uplo != 'U' && uplo != 'u') return 3;
    return 0;
}

int firstNotFiniteOfTriangle(const dcomplex a[][MaxDim], int n, bool lower)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (!inTriangle(lower, i, j)) continue;
            if (i == j ? !std::isfinite(a[i][i].re) : !finite(a[i][j])) return i * MaxDim + j;
        }
    return -1;
}

template <class Real>
int loadIntoWindow(const dcomplex a[][MaxDim], int n, bool lower, dcomplex h[][MaxDim])
{
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < i; ++j) h[i][j] = lower ? a[i][j] : conj(a[j][i]);
        h[i][i] = {a[i][i].re, 0.0};
    }
    const int k = scaleExponent(largestPart(h, n), EighWindow<Real>::lo, EighWindow<Real>::hi);
    if (k != 0)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) h[i][j] = {std::ldexp(h[i][j].re, k), std::ldexp(h[i][j].im, k)};
    return k;
}

template <class Real>
CSVDResult eighFinish(int n, Real w[], const dcomplex v[][MaxDim], int scale, int unconverged)
{
    if (scale != 0)
        for (int i = 0; i < n; ++i) w[i] = Real(std::ldexp(double(w[i]), -scale));
    bool ok = true;
    for (int i = 0; i < n; ++i) ok = ok && std::isfinite(w[i]);
    if (v)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) ok = ok && finite(v[i][j]);
    if (!ok) return {CSVDStatus::Overflow, 0};
    if (unconverged >= 0) return {CSVDStatus::NoConvergence, unconverged};
    return {CSVDStatus::Success, 0};
}

// The scaling is exact, and every rounding of the scaled run is the scaled
// rounding of the unscaled one (outside tol and the range of Real): V does
// not depend on the scale of A, and w scales with it.
template <class Real>
CSVDResult eighWithinLimits(const dcomplex a[][MaxDim], int n, char uplo, Real w[], dcomplex v[][MaxDim],
                            int maxSteps)
{
    const bool lower = eighLower(uplo);
    if (const int at = firstNotFiniteOfTriangle(a, n, lower); at >= 0) return {CSVDStatus::NotFinite, at};
    dcomplex h[MaxDim][MaxDim];
    const int scale = loadIntoWindow<Real>(a, n, lower, h);
    const int unconverged = eighPhases(h, n, w, v, maxSteps);
    return eighFinish(n, w, v, scale, unconverged);
}

// The two instances: CEIGHX's (float) and ZEIGHX's (double).
template int loadIntoWindow<float>(const dcomplex[][MaxDim], int, bool, dcomplex[][MaxDim]);
template int loadIntoWindow<double>(const dcomplex[][MaxDim], int, bool, dcomplex[][MaxDim]);
template CSVDResult eighFinish<float>(int, float[], const dcomplex[][MaxDim], int, int);
template CSVDResult eighFinish<double>(int, double[], const dcomplex[][MaxDim], int, int);
template CSVDResult eighWithinLimits<float>(const dcomplex[][MaxDim], int, char, float[], dcomplex[][MaxDim], int);
template CSVDResult eighWithinLimits<double>(const dcomplex[][MaxDim], int, char, double[], dcomplex[][MaxDim],
                                             int);

}  // namespace vornalt::internal
