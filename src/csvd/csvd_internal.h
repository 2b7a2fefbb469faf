// csvd_internal.h -- the routine's pieces that its entries, its lane engine
// and its own tests share; not installed.
#ifndef VORNALT_CSVD_INTERNAL_H
#define VORNALT_CSVD_INTERNAL_H

#include "vornalt/csvd.hpp"
#include "value_safe.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace vornalt::internal {

// The routine is written once over the type of its real scalars and work
// vectors, Real: float for CSVD (the published design: matrix elements
// double, real scalars single, each rounded where it is stored) and double
// for ZSVD (every value double). Arithmetic<Real> holds what depends on it,
// defined once for the scalar routine, the policy and the lanes.
template <class Real>
struct Arithmetic;

// Which of the two instances a call of the strided core runs.
enum class Precision : unsigned char { Single, Double };

template <>
struct Arithmetic<float> {
    static constexpr Precision precision = Precision::Single;
    // eta: the relative precision of single precision, 1.5e-7 (bit pattern
    // 34210FB0), a little above FLT_EPSILON = 2^-23 = 1.19e-7.
    static constexpr float eta = 1.5e-7f;
    // tol: a squared column or row norm not above it counts as zero; the
    // published constant 1.5e-31 (0C42B60D), of the order of the smallest
    // normal float (2^-126 = 1.2e-38) divided by eta (7.8e-32).
    static constexpr float tol = 1.5e-31f;
    // CSVDX's working window for A and for B (the extra columns); see
    // policy.cpp for the derivation.
    static constexpr double windowLo = 0x1p-20;
    static constexpr double windowHi = 0x1p60;
    static constexpr double windowLoB = 0x1p-900;
    static constexpr double windowHiB = 0x1p900;
    // The QR steps allowed for one index.
    static constexpr int maxQRSteps = CSVDMaxQRSteps;
};

template <>
struct Arithmetic<double> {
    static constexpr Precision precision = Precision::Double;
    // eta: the relative precision of double precision, DBL_EPSILON = 2^-52
    // (2.2e-16), the spacing of the doubles in [1, 2).
    static constexpr double eta = 0x1p-52;
    // tol: the smallest normal double (2^-1022 = 2.2e-308) divided by eta,
    // 2^-970 (1.0e-292), exactly.
    static constexpr double tol = 0x1p-970;
    static constexpr double windowLo = 0x1p-400;
    static constexpr double windowHi = 0x1p440;
    static constexpr double windowLoB = 0x1p-500;
    static constexpr double windowHiB = 0x1p500;
    static constexpr int maxQRSteps = ZSVDMaxQRSteps;
};

// The magnitude of a leading element x of a Householder step, and the
// length of the pair of a plane rotation of the QR phase (the w of the
// phases), with the rotation's cosine and sine: abs(x), sqrt(re^2 + im^2),
// and the quotients by it, except where both parts are below
// magnitudeTiny = 2^-511, whose squares lose digits to gradual underflow
// (and vanish below 2^-537): such an x is scaled by magnitudeScale = 2^600
// first, exactly, and its magnitude by 2^-600 after. For double (ZSVD) that
// keeps the reflection unitary where a column or row of ordinary size has a
// leading element below 1.5e-154 (abs gave |U^H U - I| = 3e-3 for a leading
// 3e-162 beside 1; a rotation of a pair near 2^-530 had cos^2 + sin^2 =
// 1 - 1.2e-5). For float (CSVD) no pair of nonzero floats is that small,
// and every such magnitude of a leading element rounds to 0, as abs's did,
// so nothing changes there.
constexpr double magnitudeTiny = 0x1p-511;
constexpr double magnitudeScale = 0x1p600;
constexpr double magnitudeUnscale = 0x1p-600;

// The pieces of those magnitudes that the scalar routines (csvd.cpp,
// eigh.cpp) share; the lanes have their own, lane by lane (lanes/phases-inl.h).

// A leading element x with both parts tiny (below magnitudeTiny), not zero.
inline bool tiny(dcomplex x)
{
    const double re = std::fabs(x.re), im = std::fabs(x.im);
    return re < magnitudeTiny && im < magnitudeTiny && (re != 0.0 || im != 0.0);
}

// x scaled exactly by magnitudeScale.
inline dcomplex lifted(dcomplex x) { return {x.re * magnitudeScale, x.im * magnitudeScale}; }

// The magnitude w of a leading element x: abs(x), or where both parts are
// tiny, that of x scaled, scaled back.
inline double magnitude(dcomplex x) { return tiny(x) ? abs(lifted(x)) * magnitudeUnscale : abs(x); }

// x / |x| for x not zero, of unit magnitude also where x is tiny (the
// quotient of x scaled by its magnitude).
inline dcomplex unit(dcomplex x)
{
    const dcomplex y = tiny(x) ? lifted(x) : x;
    return y / abs(y);
}

// The quotients of the parts of a pair x by its magnitude w rounded to Real
// (the cosine and sine of a plane rotation of length w): x / w, or where
// both parts are tiny, unit(x), whose parts form a unit pair where those of
// x / w would not (w keeps few bits when the squares underflow).
template <class Real>
dcomplex ratios(dcomplex x, Real w)
{
    return tiny(x) ? unit(x) : x / double(w);
}

// The unit factor q of a leading element x whose magnitude, rounded to
// Real, is w: x / w, or (1, 0) when w is 0. Below the smallest normal Real,
// w keeps only a few bits and x / w would be far from unit magnitude, which
// makes the stored reflection far from unitary (in CSVD the column
// (1e-45, 1) gave a U that missed unitarity by 0.16); there the double
// magnitude of x is the divisor (unit(x)). Every w that is 0 or a normal
// Real gives the quotient by w itself. (For double, w is magnitude(x)
// itself; below the smallest normal double it keeps only a few bits, and
// unit(x) divides x scaled instead.)
template <class Real>
dcomplex unitFactor(dcomplex x, Real w)
{
    if (w == Real(0)) return {1.0, 0.0};
    if (w < std::numeric_limits<Real>::min()) return unit(x);
    return x / double(w);
}

// The five phases for a call within the limits, with the QR step bound as
// a parameter so that the bound's path can be reached from a test. Returns
// the first index that reached the bound (in the order n-1 down to 0), or
// -1 when every index converged. Real is float (CSVD) or double (ZSVD).
template <class Real>
int decompose(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
              Real s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim],
              int maxSteps);

// ---- The policy of the entries: limits, non-finite scan, scaling, status.

// The number of the first argument outside the limits (LAPACK's numbering,
// a = 1: 2 = m, 3 = n, 4 = p, 5 = nu, 6 = nv), or 0. Every int value of
// every argument is classified; nothing overflows.
int badArgument(int m, int n, int p, int nu, int nv);

// The first non-finite element of the m-by-np block in row-major order, as
// row * MaxDim + column, or -1.
int firstNotFinite(const dcomplex a[][MaxDim], int m, int np);

// CSVDX's (ZSVDX's) working window: a block whose largest part (real or
// imaginary) is in [windowLo, windowHi] of Arithmetic<Real>, or that is
// zero, is taken as it stands; outside it, it is scaled by a power of two
// into [0.5, 1). A for the phases' sums of squares in Real; B (the extra
// columns, windowLoB and windowHiB) for the double products with A's
// Householder vectors.

// The power of two k for which 2^k times a block whose largest part is big
// lies inside [lo, hi]: 0 when it is already there (or the block is zero),
// else the k that brings the largest part into [0.5, 1).
int scaleExponent(double big, double lo, double hi);

// The powers of two by which CSVDX scales A and B.
struct Scaling {
    int a;
    int b;
};

// Whether CSVDX takes a (m rows, n columns of A and p of B) as it stands,
// and so computes CSVD's bits.
template <class Real>
bool insideWindow(const dcomplex a[][MaxDim], int m, int n, int p);

// Chooses the scaling of A and of B and applies it to a.
template <class Real>
Scaling scaleIntoWindow(dcomplex a[][MaxDim], int m, int n, int p);

// After the phases: scales s and the extra columns back, and classifies
// the outcome (Overflow when a result is not finite, NoConvergence when
// unconverged >= 0, else Success).
// With keepScaled, s is left as the phases computed it for 2^scale.a * A
// (for a caller that needs values below Real's range, the solver), and its
// finiteness is that of the scaled values.
template <class Real>
CSVDResult finish(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
                  Real s[], const dcomplex u[][MaxDim], const dcomplex v[][MaxDim],
                  Scaling scale, int unconverged, bool keepScaled = false);

// The floating-point environment the phases need, for the lifetime of the
// object: round to nearest, gradual underflow (no flush to zero, no
// denormals as zero), every exception masked, no flag raised. At the end
// the caller's environment comes back whole: its modes, its masks and its
// exception flags as they were, so that nothing done in between (a
// signalling NaN compared, a masked-off lane's 0/0) traps or leaves a flag.
// Every value the library touches must be touched inside one, in a function
// of another translation unit (no inlining across the mode change).
class ValueEnvironment {
public:
    ValueEnvironment();
    ~ValueEnvironment();
    ValueEnvironment(const ValueEnvironment&) = delete;
    ValueEnvironment& operator=(const ValueEnvironment&) = delete;

private:
#if defined(__x86_64__)
    unsigned saved_;  // MXCSR
#else
    std::fenv_t saved_;
#endif
};

// CSVDX (ZSVDX for double s) with the QR step bound as a parameter.
template <class Real>
CSVDResult decomposeWithStatus(dcomplex a[][MaxDim], int m, int n, int p,
                               int nu, int nv, Real s[], dcomplex u[][MaxDim],
                               dcomplex v[][MaxDim], int maxSteps);

// CSVDXBatch (ZSVDXBatch) with the QR step bound as a parameter.
template <class Real>
int decomposeBatch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p, int nu, int nv,
                   Real s[][MaxDim], dcomplex u[][MaxDim][MaxDim], dcomplex v[][MaxDim][MaxDim],
                   CSVDResult status[], int threads, int maxSteps);

}  // namespace vornalt::internal

#endif
