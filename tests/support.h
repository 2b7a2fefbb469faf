// support.h -- helpers of the CSVD tests: the LAPACK oracle, seeded random
// matrices, guard-filled arrays and the measures of a decomposition.
#ifndef VORNALT_TEST_SUPPORT_H
#define VORNALT_TEST_SUPPORT_H

#include "csvd.h"

#include <cfloat>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace support {

// Single-precision epsilon, the unit in which CSVD's errors are stated.
constexpr double epsF = FLT_EPSILON;
// Double-precision epsilon (LAPACK's DLAMCH('P')), the unit of ZSVD's.
constexpr double epsD = DBL_EPSILON;

// A value no computation produces, put in every element the routine must
// leave alone.
constexpr double guard = -7777.125;

// The four arrays of one call, filled with guards; Real is the type of s:
// float for CSVD, double for ZSVD.
template <class Real>
struct ArraysOf {
    dcomplex a[MaxDim][MaxDim];
    dcomplex u[MaxDim][MaxDim];
    dcomplex v[MaxDim][MaxDim];
    Real s[MaxDim];

    ArraysOf()
    {
        for (int i = 0; i < MaxDim; ++i) {
            for (int j = 0; j < MaxDim; ++j) {
                a[i][j] = u[i][j] = v[i][j] = {guard, guard};
            }
            s[i] = Real(guard);
        }
    }
    // Bitwise equality of the four arrays (the struct may have padding).
    bool sameBits(const ArraysOf& o) const
    {
        return std::memcmp(a, o.a, sizeof a) == 0 && std::memcmp(u, o.u, sizeof u) == 0 &&
               std::memcmp(v, o.v, sizeof v) == 0 && std::memcmp(s, o.s, sizeof s) == 0;
    }
};
using Arrays = ArraysOf<float>;
using ZArrays = ArraysOf<double>;

// One call's shape.
struct Shape {
    int m, n, p, nu, nv;
};

// Every shape within the limits: m = 1..5, n = 1..m, p = 0..5-n,
// nu in {0, n..m}, nv in {0, n}.
std::vector<Shape> allShapes();

// Uniform parts in [-1, 1) for rows 0..m-1, columns 0..cols-1.
void fillRandom(dcomplex a[][MaxDim], int m, int cols, std::mt19937_64& rng);

// Singular values of the m-by-n block of a by LAPACK's zgesvd in double,
// largest first.
std::vector<double> referenceSingularValues(const dcomplex a[][MaxDim], int m, int n);

// max |A - U S V^H| over the m-by-n block, with U's first n columns. Real
// is float or double, the type of s.
template <class Real>
double reconstructionError(const dcomplex a[][MaxDim], int m, int n, const Real s[],
                           const dcomplex u[][MaxDim], const dcomplex v[][MaxDim]);

// max over k < n of |A v_k - s_k u_k| (2-norm), column by column: a column of
// V or U with the wrong sign gives 2 s_k, however small s_k is beside |A|.
template <class Real>
double columnResidual(const dcomplex a[][MaxDim], int m, int n, const Real s[],
                      const dcomplex u[][MaxDim], const dcomplex v[][MaxDim]);

// Frobenius norm of the m-by-n block.
double frobenius(const dcomplex a[][MaxDim], int m, int n);

// max |X^H X - I| over the first cols columns of the rows-by-cols block of x.
double unitarityError(const dcomplex x[][MaxDim], int rows, int cols);

// max |a| over the m-by-n block.
double maxAbs(const dcomplex a[][MaxDim], int m, int n);

}  // namespace support

#endif
