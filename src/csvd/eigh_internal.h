// eigh_internal.h -- the Hermitian eigensolver's pieces that its entries,
// its strided core and its own tests share; not installed.
#ifndef VORNALT_EIGH_INTERNAL_H
#define VORNALT_EIGH_INTERNAL_H

#include "csvd_internal.h"
#include "vornalt/eigh.hpp"

#include <cstdint>

namespace vornalt::internal {

// What depends on the real type of the eigensolver beyond Arithmetic<Real>
// (whose eta and tol it uses as the SVD does): the working window of CEIGHX
// (float) and ZEIGHX (double). A whose largest part (real or imaginary, of
// the triangle read) lies in [windowLo, windowHi], or that is zero, is taken
// as it stands; outside, it is scaled by a power of two into [0.5, 1).
//
// Single precision. windowLo = 2^-20: the reduction counts a column part of
// squared norm up to tol = 1.5e-31 (norm 3.9e-16) as zero. With the largest
// part at least 2^-20 (9.5e-7), each such part is below 4.1e-10 of |A|, and
// the at most n - 2 of them below 1.3e-9 of |A|: far below the single
// accuracy (about 6e-8 of |A|) that the eigenvalues have anyway. (The QL
// phase's own test, eta times the norm of the tridiagonal form, is relative
// and needs no window.)
// windowHi = 2^60: the largest sum of squares stored in float is that of a
// column part in the reduction. Every element of A, and of each reflected
// trailing matrix (unitarily similar to a block of A), is at most
// |A|_F <= sqrt(50) big for parts up to big, and a column part has squared
// norm at most |A|_F^2 = 50 big^2, 6.6e37 for big = 2^60: below the largest
// float (3.4e38). Every other float (the tridiagonal elements, the
// rotations' lengths, the shifted diagonal, the QL phase's
// r = (d[i] - g) s + 2 c b, at most a few |A|_F) is of the order of |A|_F,
// far inside the range; the shift's quotient g = (d[l+1] - d[l]) / (2 e[l])
// is at most 1 / (2 eta) in magnitude where e[l] is not negligible.
//
// Double precision. windowLo = 2^-400: tol = 2^-970 counts a column part of
// norm up to 2^-485 as zero, below 2^-85 of |A|. Every off-diagonal element
// that the QL phase keeps is above eta times the norm of the tridiagonal
// form (which is at least a fifth of the largest part: above 2^-455), and
// the rotations' lengths are formed as magnitudes of pairs with the tiny
// pairs lifted (csvd_internal.h's magnitudeTiny), so no square loses
// digits to gradual underflow where it matters. windowHi = 2^440:
// squares of values up to 4 |A|_F <= 4 sqrt(50) 2^440 < 2^444 are below
// 2^888, and the sums of squares of the reduction below 50 * 2^880: far
// inside the double range (2^1024), as ZSVDX's window (the same bounds) is.
template <class Real>
struct EighWindow;

template <>
struct EighWindow<float> {
    static constexpr double lo = 0x1p-20;
    static constexpr double hi = 0x1p60;
};

template <>
struct EighWindow<double> {
    static constexpr double lo = 0x1p-400;
    static constexpr double hi = 0x1p440;
};

// The phases for a Hermitian matrix whose lower triangle (column <= row,
// real diagonal) h holds, within the window: reduction, QL, sort, back
// transformation. Leaves w[0..n-1] ascending and, when v is not null, the
// eigenvectors in v's columns; h is overwritten with the Householder
// vectors. Returns the first tridiagonal position that reached maxSteps
// (in the order 0 up to n-1), or -1. Real is float (CEIGH) or double
// (ZEIGH).
template <class Real>
int eighPhases(dcomplex h[][MaxDim], int n, Real w[], dcomplex v[][MaxDim], int maxSteps);

// The number of the first argument outside the limits (2 = n, 3 = uplo),
// or 0.
int eighBadArgument(int n, char uplo);

// Whether uplo names the lower triangle ('L' or 'l'); call after
// eighBadArgument.
inline bool eighLower(char uplo) { return uplo == 'L' || uplo == 'l'; }

// The policy's steps around the phases, in their order; eighWithinLimits
// is the four in turn, and the lane path (eigh_entries.cpp) takes each
// matrix through the same ones.
// The first non-finite element of the triangle read of a (of the diagonal
// its real part), in row-major order, as row * MaxDim + column, or -1.
int firstNotFiniteOfTriangle(const dcomplex a[][MaxDim], int n, bool lower);
// The lower triangle of A into h (column <= row: a's own for 'L', the
// conjugates of a's upper triangle for 'U'; the diagonal real), scaled by
// 2^k into the window when it lies outside it; returns k (0: as it stands).
// a's triangle read must be finite; h may be a itself (the triangle is
// then loaded in place).
template <class Real>
int loadIntoWindow(const dcomplex a[][MaxDim], int n, bool lower, dcomplex h[][MaxDim]);
// After the phases: w scaled back by 2^-scale, and the status: Overflow
// where an eigenvalue or (v not null) an element of V is not finite,
// NoConvergence where unconverged >= 0, else Success.
template <class Real>
CSVDResult eighFinish(int n, Real w[], const dcomplex v[][MaxDim], int scale, int unconverged);

// CEIGHX (ZEIGHX) for a call within the limits, in the library's
// floating-point environment: the scan of the triangle read, the scaling
// into the window, the phases, the scaling back and the status. v null:
// values only. Reads only the triangle uplo of a (and of its diagonal the
// real parts).
template <class Real>
CSVDResult eighWithinLimits(const dcomplex a[][MaxDim], int n, char uplo, Real w[], dcomplex v[][MaxDim],
                            int maxSteps);

// CEIGHX (ZEIGHX) with the step bound as a parameter: the argument check,
// then eighWithinLimits under ValueEnvironment.
template <class Real>
CSVDResult eighWithStatus(const dcomplex a[][MaxDim], int n, char uplo, Real w[], dcomplex v[][MaxDim],
                          int maxSteps);

// CEIGHXBatch (ZEIGHXBatch) with the step bound as a parameter.
template <class Real>
int eighBatch(int count, const dcomplex a[][MaxDim][MaxDim], int n, char uplo, Real w[][MaxDim],
              dcomplex v[][MaxDim][MaxDim], CSVDResult status[], int threads, int maxSteps);

}  // namespace vornalt::internal

#endif
