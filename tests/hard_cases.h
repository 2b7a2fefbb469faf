// hard_cases.h -- matrices that take rare paths of the routine, found by
// search; used by the tests and by the digest tool.
#ifndef VORNALT_HARD_CASES_H
#define VORNALT_HARD_CASES_H

#include "csvd.h"

namespace hard_cases {

// Writes the real upper bidiagonal 5-by-5 with diagonal d and superdiagonal
// e into a (rows and columns 0..4). The Householder phase leaves such a
// matrix as it is (up to the phases, which are 1 for positive elements), so
// it reaches the QR phase unchanged.
inline void bidiagonal(dcomplex a[][MaxDim], const double (&d)[5], const double (&e)[4])
{
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) a[i][j] = {j == i ? d[i] : j == i + 1 ? e[i] : 0.0, 0.0};
}

// Index 4 converges to a negative value, so the QR phase negates s[4] and
// column 4 of v; the value ends as s[2], at 5.2e-4 of s[0]. Without the
// negation of v that column misses A v_k = s_k u_k by 2 s_k, 1.0e-3 of |A|,
// which no element-wise check of U S V^H at single precision can tell from
// rounding. Found by hill-climbing over bidiagonal matrices; random matrices
// rarely take this path (about 1 in 2,700 bidiagonal ones graded over
// 8 decades, none of 3.6e7 dense ones).
inline void negativeAtConvergence(dcomplex a[][MaxDim])
{
    bidiagonal(a,
               {0x1.b9ba9543db4e8p-32, 0x1.34d984ce4d477p-26, 0x1.138dc27a8237cp-26, 0x1.117990209d9c2p-21,
                0x1.11c1aae90684bp-21},
               {0x1.12868feb1ec37p-14, 0x1.01c924830e94ap-10, 0x1.47d3a2174dbf2p-33, 0x1.88173f5a220dcp-28});
}

// Index 4 needs 11 QR steps, the most any search found (random matrices need
// at most 8).
inline void elevenSteps(dcomplex a[][MaxDim])
{
    bidiagonal(a,
               {0x1.5e655706a9ba8p-18, 0x1.522f38c7535fp-18, 0x1.8015e413982f9p-7, 0x1.74430603fa65ep-4,
                0x1.55c8169bd82e3p-24},
               {0x1.837e5c1815c64p-23, 0x1.d81079ad2ad4ap-18, 0x1.09581fb1d80ccp-6, 0x1.6f1e6bd5d215ap-4});
}

// Parts from 2^933 down to the subnormal (found by the fuzzer): scaled into
// ZSVDX's window, the QR sweeps rotate pairs whose squares underflow.
inline void partsFrom2To933ToSubnormal(dcomplex a[][MaxDim])
{
    const double p = 0x1.93e5939a08ceap+99, q = -0x1.6293e5939a08cp+933;
    const dcomplex found[5][5] = {
        {{0x1.64e4p-11, 0}, {0, p}, {p, p}, {0x1.93e5934a08ceap+99, p}, {p, p}},
        {{0x0.00000000006p-1022, 0}, {0, -0x1.6e8p-21}, {0, 0}, {-0x1.629465939a08cp+933, q}, {0x0.101p-1022, 0}},
        {{0, 0}, {0, 0}, {0, 0}, {0, 0x1.18a4p-17}, {0, 0}},
        {{p, 0x1.93e5939687315p+99}, {0x1.4a3p-17, 0x1.9a08ceafa4629p+404}, {0, 0}, {p, 0x1.93e5939a08c46p+99}, {0, 0}},
        {{-0x1.403fa46293e59p+129, 0}, {q, q}, {q, -0x1.6293e5939a5a5p+933}, {0, 0}, {0x1.01p-23, 0x1.64p-5}}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) a[i][j] = found[i][j];
}

}  // namespace hard_cases

#endif
