// csvd_internal.h -- the routine's pieces that its entries, its lane engine
// and its own tests share; not installed.
#ifndef VORNALT_CSVD_INTERNAL_H
#define VORNALT_CSVD_INTERNAL_H

#include "vornalt/csvd.hpp"
#include "value_safe.h"

#include <cfenv>

namespace vornalt::internal {

// Constants of the phases, defined once for the scalar routine and the lanes.
// eta: the relative precision of single precision (bit pattern 34210FB0).
// tol: a squared column or row norm not above it counts as zero (0C42B60D).
constexpr float eta = 1.5e-7f;
constexpr float tol = 1.5e-31f;

// The five phases of CSVD for a call within the limits, with the QR step
// bound as a parameter so that the bound's path can be reached from a test.
// Returns the first index that reached the bound (in the order n-1 down
// to 0), or -1 when every index converged.
int decompose(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
              float s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim],
              int maxSteps);

// ---- The policy of the entries: limits, non-finite scan, scaling, status.

// The number of the first argument outside the limits (LAPACK's numbering,
// a = 1: 2 = m, 3 = n, 4 = p, 5 = nu, 6 = nv), or 0. Every int value of
// every argument is classified; nothing overflows.
int badArgument(int m, int n, int p, int nu, int nv);

// The first non-finite element of the m-by-np block in row-major order, as
// row * MaxDim + column, or -1.
int firstNotFinite(const dcomplex a[][MaxDim], int m, int np);

// CSVDX's working window: a block whose largest part (real or imaginary) is
// in [windowLo, windowHi], or that is zero, is taken as it stands; outside
// it, it is scaled by a power of two into [0.5, 1). A for the phases' single
// precision sums of squares; B (the extra columns) for the double precision
// products with A's Householder vectors.
constexpr double windowLo = 0x1p-20;
constexpr double windowHi = 0x1p60;
constexpr double windowLoB = 0x1p-900;
constexpr double windowHiB = 0x1p900;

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
bool insideWindow(const dcomplex a[][MaxDim], int m, int n, int p);

// Chooses the scaling of A and of B and applies it to a.
Scaling scaleIntoWindow(dcomplex a[][MaxDim], int m, int n, int p);

// After the phases: scales s and the extra columns back, and classifies
// the outcome (Overflow when a result is not finite, NoConvergence when
// unconverged >= 0, else Success).
CSVDResult finish(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
                  float s[], const dcomplex u[][MaxDim], const dcomplex v[][MaxDim],
                  Scaling scale, int unconverged);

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

// CSVDX with the QR step bound as a parameter.
CSVDResult decomposeWithStatus(dcomplex a[][MaxDim], int m, int n, int p,
                               int nu, int nv, float s[], dcomplex u[][MaxDim],
                               dcomplex v[][MaxDim], int maxSteps);

// CSVDXBatch with the QR step bound as a parameter.
int decomposeBatch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p, int nu, int nv,
                   float s[][MaxDim], dcomplex u[][MaxDim][MaxDim], dcomplex v[][MaxDim][MaxDim],
                   CSVDResult status[], int threads, int maxSteps);

}  // namespace vornalt::internal

#endif
