// least_squares.h -- small complex least-squares problems solved with the
// extra columns of CSVD.
#ifndef VORNALT_LEAST_SQUARES_H
#define VORNALT_LEAST_SQUARES_H

#include "csvd.h"

// Singular values at or below rcond * s[0] count as zero. CSVD's singular
// values carry absolute errors of a few n * FLT_EPSILON * s[0] (measured:
// about 4 FLT_EPSILON); 4 * MaxDim * FLT_EPSILON is the bound the routine's
// tests hold it to, so a value below it cannot be told from zero.
constexpr double lsRcond = 4.0 * MaxDim * 1.1920928955078125e-07;

// Minimum-norm least-squares solution of min ||A x - B|| for the m-by-n A
// (n <= m) and the m-by-nrhs right-hand sides B, n + nrhs <= MaxDim:
//   x = V * S^+ * (U^H B)[0..n-1],
// with U^H B taken from CSVD's extra columns, so U itself is not formed.
// Returns the effective rank (singular values above lsRcond * s[0]), or -1,
// with x and s untouched, when the sizes are outside those limits or CSVDX
// reports anything but success. x receives n rows of nrhs
// columns; s the n singular values.
int leastSquares(const dcomplex A[][MaxDim], int m, int n, const dcomplex B[][MaxDim], int nrhs,
                 dcomplex x[][MaxDim], float s[]);

#endif
