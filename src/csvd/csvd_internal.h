// csvd_internal.h -- entry points of the routine that only its own tests use.
#ifndef VORNALT_CSVD_INTERNAL_H
#define VORNALT_CSVD_INTERNAL_H

#include "csvd.h"

namespace csvd_internal {

// The five phases of CSVD for a call within the limits, with the QR step
// bound as a parameter so that the bound's path can be reached from a test.
// Returns the first index that reached the bound (in the order n-1 down
// to 0), or -1 when every index converged.
int decompose(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv,
              float s[], dcomplex u[][MaxDim], dcomplex v[][MaxDim],
              int maxSteps);

// Whether the m-by-n block of a lies inside CSVDX's working window: its
// largest part (real or imaginary) in [windowLo, windowHi], or a zero block.
// Inside it CSVDX runs the phases on A as it is, and computes CSVD's bits.
constexpr double windowLo = 0x1p-20;
constexpr double windowHi = 0x1p60;
bool insideWindow(const dcomplex a[][MaxDim], int m, int n);

// CSVDX with the QR step bound as a parameter.
CSVDResult decomposeWithStatus(dcomplex a[][MaxDim], int m, int n, int p,
                               int nu, int nv, float s[], dcomplex u[][MaxDim],
                               dcomplex v[][MaxDim], int maxSteps);

}  // namespace csvd_internal

#endif
