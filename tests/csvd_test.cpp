// Tests of the routine: the program's two matrices, an independent oracle
// over the whole contract space, the edge cases and the status entry.
#include "csvd.h"
#include "csvd_internal.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace support;

namespace {

// Tolerances, in units of single-precision epsilon. The routine rounds every
// real scalar, every rotation and every element of U and V read by a
// rotation to float; an element passes through O(n) reflections and O(n)
// rotation sweeps, each contributing about one rounding, so errors of a few
// n * epsF are expected. 4 * MaxDim is five times the largest values
// measured (about 4 epsF, see the printed summary) and still far below the
// error of an O(1) fault such as a lost conjugate or a wrong rounding point.
constexpr double tolSingular = 4.0 * MaxDim * epsF;       // times s[0]
constexpr double tolReconstruct = 4.0 * MaxDim * epsF;    // times max |a|
constexpr double tolUnitary = 4.0 * MaxDim * epsF;
constexpr double tolExtra = 4.0 * MaxDim * epsF;          // times max |b|

// Checks that every element outside the blocks that a call may write still
// holds the guard.
void expectGuardsIntact(const Arrays& x, const Shape& sh)
{
    const int np = sh.n + sh.p;
    for (int i = 0; i < MaxDim; ++i)
        for (int j = 0; j < MaxDim; ++j) {
            if (i >= sh.m || j >= np) {
                EXPECT_EQ(x.a[i][j].re, guard) << "a[" << i << "][" << j << "]";
                EXPECT_EQ(x.a[i][j].im, guard) << "a[" << i << "][" << j << "]";
            }
            if (!(sh.nu > 0 && i < sh.m && j < sh.nu)) {
                EXPECT_EQ(x.u[i][j].re, guard) << "u[" << i << "][" << j << "]";
                EXPECT_EQ(x.u[i][j].im, guard) << "u[" << i << "][" << j << "]";
            }
            if (!(sh.nv > 0 && i < sh.n && j < sh.n)) {
                EXPECT_EQ(x.v[i][j].re, guard) << "v[" << i << "][" << j << "]";
                EXPECT_EQ(x.v[i][j].im, guard) << "v[" << i << "][" << j << "]";
            }
        }
    for (int k = sh.n; k < MaxDim; ++k) EXPECT_EQ(x.s[k], float(guard)) << "s[" << k << "]";
}

CSVDResult call(Arrays& x, const Shape& sh)
{
    return CSVDX(x.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, x.s, x.u, x.v);
}

std::string describe(const Shape& sh)
{
    char text[80];
    std::snprintf(text, sizeof text, "m=%d n=%d p=%d nu=%d nv=%d", sh.m, sh.n, sh.p, sh.nu, sh.nv);
    return text;
}

// The measures of one decomposition against the oracle, largest so far.
struct Errors {
    double singular = 0, reconstruct = 0, unitary = 0, extra = 0;
};

// Decomposes the matrix in x (A and B already set) with shape sh and checks
// it against LAPACK and against the definition; returns the errors measured.
Errors checkDecomposition(const Arrays& input, const Shape& sh)
{
    Errors e;
    const int np = sh.n + sh.p;
    Arrays x = input;
    const CSVDResult res = call(x, sh);
    EXPECT_EQ(res.status, CSVDStatus::Success);
    expectGuardsIntact(x, sh);

    const std::vector<double> ref = referenceSingularValues(input.a, sh.m, sh.n);
    for (int k = 0; k < sh.n; ++k) {
        EXPECT_GE(x.s[k], 0.0f);
        if (k > 0) {
            EXPECT_GE(x.s[k - 1], x.s[k]) << "order at " << k;
        }
        e.singular = std::max(e.singular, std::fabs(double(x.s[k]) - ref[std::size_t(k)]) / std::max(ref[0], 1e-300));
    }
    EXPECT_LE(e.singular, tolSingular);

    if (sh.nu > 0) {
        e.unitary = unitarityError(x.u, sh.m, sh.nu);
        EXPECT_LE(e.unitary, tolUnitary) << "U";
    }
    if (sh.nv > 0) {
        const double ev = unitarityError(x.v, sh.n, sh.n);
        EXPECT_LE(ev, tolUnitary) << "V";
        e.unitary = std::max(e.unitary, ev);
    }
    if (sh.nu > 0 && sh.nv > 0) {
        const double scale = std::max(maxAbs(input.a, sh.m, sh.n), 1e-300);
        e.reconstruct = reconstructionError(input.a, sh.m, sh.n, x.s, x.u, x.v) / scale;
        EXPECT_LE(e.reconstruct, tolReconstruct);
    }
    // The extra columns come back as U^H * B, with U the full m-by-m factor.
    if (sh.nu == sh.m && sh.p > 0) {
        double scale = 1e-300;
        for (int i = 0; i < sh.m; ++i)
            for (int j = sh.n; j < np; ++j) scale = std::max(scale, std::hypot(input.a[i][j].re, input.a[i][j].im));
        for (int k = 0; k < sh.m; ++k)
            for (int j = sh.n; j < np; ++j) {
                std::complex<double> sum = 0.0;
                for (int i = 0; i < sh.m; ++i)
                    sum += std::conj(std::complex<double>(x.u[i][k].re, x.u[i][k].im)) *
                           std::complex<double>(input.a[i][j].re, input.a[i][j].im);
                e.extra = std::max(e.extra, std::abs(sum - std::complex<double>(x.a[k][j].re, x.a[k][j].im)) / scale);
            }
        EXPECT_LE(e.extra, tolExtra);
    }

    // Without U and V, s and the extra columns have the same bits.
    Arrays y = input;
    EXPECT_EQ(CSVDX(y.a, sh.m, sh.n, sh.p, 0, 0, y.s, y.u, y.v).status, CSVDStatus::Success);
    EXPECT_EQ(std::memcmp(x.s, y.s, sizeof x.s), 0) << "s differs without U and V";
    for (int i = 0; i < sh.m; ++i)
        for (int j = sh.n; j < np; ++j)
            EXPECT_EQ(std::memcmp(&x.a[i][j], &y.a[i][j], sizeof(dcomplex)), 0) << "extra column differs without U and V";

    // CSVD and CSVDX compute the same bits.
    Arrays z = input;
    CSVD(z.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, z.s, z.u, z.v);
    EXPECT_TRUE(z.sameBits(x)) << "CSVD and CSVDX differ";
    return e;
}

// The program's test matrix: the float nearest each four-place decimal.
Arrays programMatrix()
{
    static const float data[MaxDim][MaxDim][2] = {
        {{0.4499f, -0.1267f}, {-0.2361f, 0.0775f}, {0.5008f, -0.7799f}, {-0.7702f, -0.3143f}, {-0.5084f, 0.5621f}},
        {{-0.8432f, -0.3443f}, {0.0186f, -0.6332f}, {0.3505f, 0.0166f}, {-0.8892f, 0.2657f}, {-0.5066f, 0.6005f}},
        {{0.5896f, 0.2601f}, {0.8928f, 0.0103f}, {0.4350f, -0.2666f}, {-0.7799f, -0.5512f}, {-0.1022f, -0.4500f}},
        {{0.3911f, 0.3234f}, {-0.5605f, 0.7638f}, {-0.2009f, 0.2707f}, {0.0314f, -0.4336f}, {-0.1046f, 0.3267f}},
        {{-0.1395f, -0.1561f}, {0.3064f, 0.0263f}, {-0.0975f, 0.9019f}, {0.2491f, 0.5787f}, {0.4106f, -0.8102f}},
    };
    Arrays x;
    for (int i = 0; i < MaxDim; ++i)
        for (int j = 0; j < MaxDim; ++j) x.a[i][j] = {double(data[i][j][0]), double(data[i][j][1])};
    return x;
}

TEST(ProgramMatrices, SingularValuesAndFactors)
{
    struct Case {
        int n;
        std::vector<double> s;
    };
    const Case cases[] = {
        {5, {2.432877, 1.943467, 1.157077, 0.705787, 0.248402}},
        {4, {2.255753, 1.660681, 0.976216, 0.669357}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        Arrays x = programMatrix();
        const Arrays input = x;
        CSVD(x.a, 5, c.n, 0, 5, c.n, x.s, x.u, x.v);
        for (int k = 0; k < c.n; ++k) EXPECT_NEAR(x.s[k], c.s[std::size_t(k)], 1e-6) << k;
        EXPECT_LE(reconstructionError(input.a, 5, c.n, x.s, x.u, x.v), tolReconstruct);
        EXPECT_LE(unitarityError(x.u, 5, 5), tolUnitary);
        EXPECT_LE(unitarityError(x.v, c.n, c.n), tolUnitary);
        // Column 4 is outside A in the 5-by-4 case and is not touched.
        if (c.n == 4) {
            for (int i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(&x.a[i][4], &input.a[i][4], sizeof(dcomplex)), 0);
        }
    }
}

// Random matrices over every shape within the limits, against LAPACK's
// zgesvd in double and against the definition.
TEST(Oracle, RandomMatricesOverEveryShape)
{
    Errors worst;
    std::mt19937_64 rng(358);
    int count = 0;
    for (const Shape& sh : allShapes()) {
        for (int rep = 0; rep < 2; ++rep) {
            SCOPED_TRACE(describe(sh) + " rep " + std::to_string(rep) + " seed 358");
            Arrays x;
            fillRandom(x.a, sh.m, sh.n + sh.p, rng);
            // The second matrix of each shape has a repeated column, so it is
            // rank-deficient when n >= 2.
            if (rep == 1 && sh.n >= 2)
                for (int i = 0; i < sh.m; ++i) x.a[i][sh.n - 1] = x.a[i][0];
            const Errors e = checkDecomposition(x, sh);
            worst.singular = std::max(worst.singular, e.singular);
            worst.reconstruct = std::max(worst.reconstruct, e.reconstruct);
            worst.unitary = std::max(worst.unitary, e.unitary);
            worst.extra = std::max(worst.extra, e.extra);
            ++count;
            if (HasFailure()) return;
        }
    }
    std::printf("largest errors over %d matrices, in units of FLT_EPSILON: singular values %.2f, "
                "reconstruction %.2f, unitarity %.2f, U^H*B %.2f\n",
                count, worst.singular / epsF, worst.reconstruct / epsF, worst.unitary / epsF, worst.extra / epsF);
}

}  // namespace
