// Tests of the routine: the program's two matrices, an independent oracle
// over the whole contract space, the edge cases and the status entry.
#include "csvd.h"
#include "csvd_internal.h"
#include "hard_cases.h"
#include "report.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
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
constexpr double tolColumn = 4.0 * MaxDim * epsF;         // times |A|_F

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
    double singular = 0, reconstruct = 0, unitary = 0, extra = 0, column = 0;
};

// Decomposes input (A and B already set) with shape sh through CSVDX and
// checks it against LAPACK and against the definition; returns the errors
// measured.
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
        e.column = columnResidual(input.a, sh.m, sh.n, x.s, x.u, x.v) / std::max(frobenius(input.a, sh.m, sh.n), 1e-300);
        EXPECT_LE(e.column, tolColumn) << "A v_k - s_k u_k";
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

    // Inside CSVDX's working window, CSVD computes the same bits.
    if (vornalt::internal::insideWindow<float>(input.a, sh.m, sh.n, sh.p)) {
        Arrays z = input;
        CSVD(z.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, z.s, z.u, z.v);
        EXPECT_TRUE(z.sameBits(x)) << "CSVD and CSVDX differ";
    }
    return e;
}

// The program's test matrix, guards around it.
Arrays programMatrix()
{
    Arrays x;
    SetTestMatrix(x.a);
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
            worst.column = std::max(worst.column, e.column);
            ++count;
            if (HasFailure()) return;
        }
    }
    std::printf("largest errors over %d matrices, in units of FLT_EPSILON: singular values %.2f, "
                "reconstruction %.2f, unitarity %.2f, U^H*B %.2f, columns |A v_k - s_k u_k| %.2f\n",
                count, worst.singular / epsF, worst.reconstruct / epsF, worst.unitary / epsF, worst.extra / epsF,
                worst.column / epsF);
}

}  // namespace

namespace {

// Sets a[i][i] = d[i] for a real diagonal matrix.
Arrays diagonal(std::initializer_list<double> d)
{
    Arrays x;
    const int n = int(d.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) x.a[i][j] = {i == j ? d.begin()[i] : 0.0, 0.0};
    return x;
}

// The leading cols columns of u (rows rows) are those of the identity.
void expectIdentityColumns(const dcomplex x[][MaxDim], int rows, int cols)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            EXPECT_EQ(x[i][j].re, i == j ? 1.0 : 0.0) << i << "," << j;
            EXPECT_EQ(x[i][j].im, 0.0) << i << "," << j;
        }
}

void expectSingularValues(const float s[], std::initializer_list<float> want)
{
    int k = 0;
    for (float w : want) {
        EXPECT_EQ(s[k], w) << "s[" << k << "]";
        ++k;
    }
}

// The matrices of hard_cases.h, guards around them.
Arrays hardCase(void (*fill)(dcomplex[][MaxDim]))
{
    Arrays x;
    fill(x.a);
    return x;
}
Arrays negativeAtConvergence() { return hardCase(hard_cases::negativeAtConvergence); }
Arrays elevenSteps() { return hardCase(hard_cases::elevenSteps); }

struct EdgeCase {
    const char* name;
    Shape shape;
    Arrays (*build)();
    bool oracle;  // false where the result differs from the exact SVD by design
    // Exact expectations beyond the oracle's checks, given input and output.
    void (*expect)(const Arrays& in, const Arrays& out);
};

const EdgeCase edgeCases[] = {
    {"zero matrix with an extra column", {3, 2, 1, 3, 2},
     [] {
         Arrays x;
         for (int i = 0; i < 3; ++i) x.a[i][0] = x.a[i][1] = {0.0, 0.0};
         for (int i = 0; i < 3; ++i) x.a[i][2] = {1.0 + i, -0.5 * i};
         return x;
     }, true,
     [](const Arrays& in, const Arrays& out) {
         expectSingularValues(out.s, {0.0f, 0.0f});
         expectIdentityColumns(out.u, 3, 3);
         expectIdentityColumns(out.v, 2, 2);
         EXPECT_EQ(std::memcmp(in.a, out.a, sizeof in.a), 0) << "a changed";
     }},
    {"identity", {4, 4, 0, 4, 4},
     [] { return diagonal({1, 1, 1, 1}); }, true,
     [](const Arrays&, const Arrays& out) {
         expectSingularValues(out.s, {1.0f, 1.0f, 1.0f, 1.0f});
         expectIdentityColumns(out.u, 4, 4);
         expectIdentityColumns(out.v, 4, 4);
     }},
    {"one column", {4, 1, 0, 4, 1},
     [] {
         Arrays x;
         for (int i = 0; i < 4; ++i) x.a[i][0] = {0.1 * (i + 1), -0.3 + 0.2 * i};
         return x;
     }, true,
     [](const Arrays& in, const Arrays& out) {
         float z = 0.0f;
         for (int i = 0; i < 4; ++i) z = float(norm(in.a[i][0]) + double(z));
         EXPECT_EQ(out.s[0], float(std::sqrt(double(z))));
         EXPECT_EQ(out.v[0][0].re, 1.0);
         EXPECT_EQ(out.v[0][0].im, 0.0);
     }},
    // CSVD counts them as zero; CSVDX scales them into its window.
    {"elements of 1e-16", {5, 5, 0, 5, 5},
     [] {
         std::mt19937_64 rng(14);
         Arrays x;
         fillRandom(x.a, 5, 5, rng);
         for (int i = 0; i < 5; ++i)
             for (int j = 0; j < 5; ++j) x.a[i][j] = x.a[i][j] * 1e-16;
         return x;
     }, true,
     [](const Arrays& in, const Arrays&) {
         Arrays y = in;
         CSVD(y.a, 5, 5, 0, 5, 5, y.s, y.u, y.v);
         expectSingularValues(y.s, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
         expectIdentityColumns(y.u, 5, 5);
         EXPECT_EQ(std::memcmp(in.a, y.a, sizeof in.a), 0) << "a changed";
     }},
    {"zero first column", {4, 3, 1, 4, 3},
     [] {
         std::mt19937_64 rng(11);
         Arrays x;
         fillRandom(x.a, 4, 4, rng);
         for (int i = 0; i < 4; ++i) x.a[i][0] = {0.0, 0.0};
         return x;
     }, true,
     [](const Arrays&, const Arrays& out) { EXPECT_EQ(out.s[2], 0.0f); }},
    {"zero leading element under a non-zero column", {3, 3, 0, 3, 3},
     [] {
         std::mt19937_64 rng(12);
         Arrays x;
         fillRandom(x.a, 3, 3, rng);
         x.a[0][0] = {0.0, 0.0};
         x.a[0][1] = {0.0, 0.0};
         return x;
     }, true,
     nullptr},
    {"ties: s = (1, 1, 2)", {3, 3, 0, 3, 3},
     [] { return diagonal({1, 1, 2}); }, true,
     [](const Arrays&, const Arrays& out) {
         expectSingularValues(out.s, {2.0f, 1.0f, 1.0f});
         // The 2 moved to the front with column 2 of U; the 1 from position 0
         // ended behind the equal value from position 1.
         EXPECT_EQ(std::fabs(out.u[2][0].re), 1.0);
         EXPECT_EQ(std::fabs(out.u[1][1].re), 1.0);
         EXPECT_EQ(std::fabs(out.u[0][2].re), 1.0);
     }},
    {"ties: s = (2, 1, 2)", {3, 3, 0, 3, 3},
     [] { return diagonal({2, 1, 2}); }, true,
     [](const Arrays&, const Arrays& out) {
         expectSingularValues(out.s, {2.0f, 2.0f, 1.0f});
         EXPECT_EQ(std::fabs(out.u[0][0].re), 1.0);
         EXPECT_EQ(std::fabs(out.u[2][1].re), 1.0);
         EXPECT_EQ(std::fabs(out.u[1][2].re), 1.0);
     }},
    // The magnitude of a leading element below the smallest normal float
    // keeps only a few bits when rounded; dividing by it made the stored
    // reflection far from unitary (U missed by 0.16).
    {"leading element of a column below the float range", {3, 2, 0, 3, 2},
     [] {
         Arrays x;
         x.a[0][0] = {1e-45, 0.0};
         x.a[1][0] = {1.0, 0.0};
         x.a[2][0] = {0.0, 0.0};
         x.a[0][1] = {0.5, 0.25};
         x.a[1][1] = {-0.25, 0.0};
         x.a[2][1] = {0.0, 1.0};
         return x;
     }, true,
     nullptr},
    {"leading element of a row below the float range", {3, 3, 0, 3, 3},
     [] {
         Arrays x = diagonal({1, 1, 1});
         x.a[0][0] = {2.0, 0.0};
         x.a[0][1] = {3e-40, -3e-40};
         x.a[0][2] = {0.0, 1.5};
         return x;
     }, true,
     nullptr},
    // The column of v is negated with its value. Row 0 of V leaves the back
    // transformation as the QR phase left it, where rotations write real
    // parts only: a negated column has imaginary part -0.0 there, which
    // shows that the matrix still takes this path.
    {"negative value at convergence", {5, 5, 0, 5, 5}, negativeAtConvergence, true,
     [](const Arrays&, const Arrays& out) { EXPECT_TRUE(std::signbit(out.v[0][2].im)) << "path not taken"; }},
    {"U only, nu between n and m", {5, 2, 1, 4, 0},
     [] {
         std::mt19937_64 rng(13);
         Arrays x;
         fillRandom(x.a, 5, 3, rng);
         return x;
     }, true,
     nullptr},
};

TEST(EdgeCases, Table)
{
    for (const EdgeCase& c : edgeCases) {
        SCOPED_TRACE(c.name);
        const Arrays in = c.build();
        if (c.oracle) checkDecomposition(in, c.shape);
        if (c.expect) {
            Arrays out = in;
            ASSERT_EQ(call(out, c.shape).status, CSVDStatus::Success);
            c.expect(in, out);
        }
    }
}

// A zero pair in the QR sweep is rotated by the identity instead of 0/0.
// [[1, 2], [0, 0]] gave s = (0, NaN) without that; its kin must also come
// out right.
TEST(EdgeCases, ZeroPairInQRStep)
{
    struct Case {
        const char* name;
        Shape shape;
        dcomplex r0, r1;  // the two non-zero elements of row 0
        int row, col;     // where the 2-by-2 block [[r0, r1], [0, 0]] sits
    };
    const double c = std::cos(0.7), sn = std::sin(0.7);
    const Case cases[] = {
        {"[[1, 2], [0, 0]]", {2, 2, 0, 2, 2}, {1, 0}, {2, 0}, 0, 0},
        {"scaled by 3", {2, 2, 0, 2, 2}, {3, 0}, {6, 0}, 0, 0},
        {"scaled by 2^-10", {2, 2, 0, 2, 2}, {1.0 / 1024, 0}, {2.0 / 1024, 0}, 0, 0},
        {"complex phases", {2, 2, 0, 2, 2}, {c, sn}, {2 * sn, -2 * c}, 0, 0},
        {"with an extra column", {2, 2, 1, 2, 2}, {1, 0}, {2, 0}, 0, 0},
        {"embedded in 3-by-3", {3, 3, 0, 3, 3}, {1, 0}, {2, 0}, 1, 1},
        {"embedded in 4-by-3", {4, 3, 1, 4, 3}, {1, 0}, {2, 0}, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Arrays x;
        const Shape& sh = k.shape;
        for (int i = 0; i < sh.m; ++i)
            for (int j = 0; j < sh.n + sh.p; ++j) x.a[i][j] = {j >= sh.n ? 0.5 * (i + 1) : 0.0, 0.0};
        x.a[k.row][k.col] = k.r0;
        x.a[k.row][k.col + 1] = k.r1;
        checkDecomposition(x, sh);
        Arrays y = x;
        call(y, sh);
        const double scale = std::hypot(std::hypot(k.r0.re, k.r0.im), std::hypot(k.r1.re, k.r1.im));
        EXPECT_NEAR(y.s[0], scale, tolSingular * scale);
        for (int i = 1; i < sh.n; ++i) EXPECT_EQ(y.s[i], 0.0f) << i;
    }
}

// The status of CSVDX, and what each failing call leaves in the arrays.
TEST(Status, Table)
{
    struct Case {
        const char* name;
        Shape shape;
        void (*poke)(Arrays&);  // applied after a random fill of the block
        CSVDStatus status;
        int index;
    };
    const Case cases[] = {
        {"NaN in A", {4, 3, 1, 4, 3}, [](Arrays& x) { x.a[1][2].re = NAN; }, CSVDStatus::NotFinite, 1 * MaxDim + 2},
        {"infinity in A", {3, 3, 0, 3, 3}, [](Arrays& x) { x.a[2][0].im = -INFINITY; }, CSVDStatus::NotFinite, 2 * MaxDim},
        {"infinity in an extra column", {4, 2, 2, 4, 2}, [](Arrays& x) { x.a[3][3].im = INFINITY; }, CSVDStatus::NotFinite, 3 * MaxDim + 3},
        {"several non-finite elements: the first in row-major order", {4, 2, 2, 4, 2},
         [](Arrays& x) {
             x.a[3][0].re = NAN;
             x.a[1][3].im = INFINITY;
             x.a[2][1].im = NAN;
         },
         CSVDStatus::NotFinite, 1 * MaxDim + 3},
        {"singular values above the float range overflow", {5, 5, 0, 5, 5},
         [](Arrays& x) {
             for (int i = 0; i < 5; ++i)
                 for (int j = 0; j < 5; ++j) x.a[i][j] = x.a[i][j] * 1e39;
         },
         CSVDStatus::Overflow, 0},
        {"U^H * B beyond the double range overflows", {3, 2, 1, 3, 2},
         [](Arrays& x) {
             for (int i = 0; i < 3; ++i) x.a[i][2] = {1.5e308, -1.5e308};
         },
         CSVDStatus::Overflow, 0},
        {"m = 0", {0, 0, 0, 0, 0}, nullptr, CSVDStatus::BadArgument, 2},
        {"m > MaxDim", {6, 2, 0, 6, 2}, nullptr, CSVDStatus::BadArgument, 2},
        {"n = 0", {3, 0, 1, 3, 0}, nullptr, CSVDStatus::BadArgument, 3},
        {"n > m", {2, 3, 0, 2, 3}, nullptr, CSVDStatus::BadArgument, 3},
        {"p < 0", {3, 3, -1, 3, 3}, nullptr, CSVDStatus::BadArgument, 4},
        {"n + p > MaxDim", {5, 3, 3, 5, 3}, nullptr, CSVDStatus::BadArgument, 4},
        {"0 < nu < n", {4, 3, 0, 2, 3}, nullptr, CSVDStatus::BadArgument, 5},
        {"nu > m", {3, 2, 0, 4, 2}, nullptr, CSVDStatus::BadArgument, 5},
        {"0 < nv < n", {4, 3, 0, 4, 2}, nullptr, CSVDStatus::BadArgument, 6},
        {"nv > n", {4, 3, 0, 4, 4}, nullptr, CSVDStatus::BadArgument, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shape& sh = c.shape;
        std::mt19937_64 rng(21);
        Arrays in;
        fillRandom(in.a, std::min(sh.m, MaxDim), std::clamp(sh.n + sh.p, 0, MaxDim), rng);
        if (c.poke) c.poke(in);

        Arrays x = in;
        const CSVDResult res = call(x, sh);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.index, c.index);
        if (c.status == CSVDStatus::Overflow) {
            expectGuardsIntact(x, sh);
        } else {
            // Nothing read or written: every array as it was, also through CSVD.
            EXPECT_TRUE(x.sameBits(in)) << "CSVDX wrote";
            if (c.status == CSVDStatus::BadArgument) {
                Arrays y = in;
                CSVD(y.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, y.s, y.u, y.v);
                EXPECT_TRUE(y.sameBits(in)) << "CSVD wrote";
            }
        }
    }
}

// Negative nu and nv mean that factor is not computed: u and v untouched,
// the rest as with nu = nv = 0. The matrix is a graded bidiagonal one whose
// index 3 converges to a negative value, the one place where the QR phase
// negates a column of v; it must not do so when V is not wanted.
TEST(Status, NegativeCountsComputeNoFactor)
{
    const double d[4] = {0.31445388135122104, 15.582237197374722, 406881.21644727775, 2.9303551380388196e-06};
    const double e[3] = {845605.82181051874, 509.80494840733735, 52.006499262579176};
    Arrays in;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) in.a[i][j] = {0.0, 0.0};
        in.a[i][i] = {d[i], 0.0};
        if (i < 3) in.a[i][i + 1] = {e[i], 0.0};
        in.a[i][4] = {1.0 + i, 0.5};
    }
    checkDecomposition(in, {4, 4, 1, 4, 4});
    Arrays x = in, y = in;
    EXPECT_EQ(CSVDX(x.a, 4, 4, 1, -1, -3, x.s, x.u, x.v).status, CSVDStatus::Success);
    EXPECT_EQ(CSVDX(y.a, 4, 4, 1, 0, 0, y.s, y.u, y.v).status, CSVDStatus::Success);
    EXPECT_TRUE(x.sameBits(y));
    expectGuardsIntact(x, {4, 4, 1, 0, 0});
}

// The QR step bound: lowered from the test, it is reached, reported with the
// first index that did not converge, and the routine still returns a
// decomposition with every guard intact.
TEST(Status, IterationBound)
{
    const Shape sh{5, 5, 0, 5, 5};
    for (int bound : {0, 1}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        Arrays x = programMatrix();
        const CSVDResult res =
            vornalt::internal::decomposeWithStatus(x.a, 5, 5, 0, 5, 5, x.s, x.u, x.v, bound);
        EXPECT_EQ(res.status, CSVDStatus::NoConvergence);
        EXPECT_EQ(res.index, 4);
        expectGuardsIntact(x, sh);
        for (int k = 0; k < 5; ++k) EXPECT_TRUE(std::isfinite(x.s[k]) && x.s[k] >= 0.0f) << k;
        EXPECT_LE(unitarityError(x.u, 5, 5), tolUnitary);
        EXPECT_LE(unitarityError(x.v, 5, 5), tolUnitary);
    }
    // The matrix that needs the most steps: 11 on index 4.
    for (int bound : {10, 11}) {
        Arrays y = elevenSteps();
        EXPECT_EQ(vornalt::internal::decompose(y.a, 5, 5, 0, 5, 5, y.s, y.u, y.v, bound), bound == 10 ? 4 : -1)
            << "bound " << bound;
    }
    checkDecomposition(elevenSteps(), sh);
    // The bound the routine ships with is not reached by the program's matrix,
    // and the bound of the void entry is the same.
    Arrays x = programMatrix(), y = programMatrix();
    EXPECT_EQ(vornalt::internal::decompose(x.a, 5, 5, 0, 5, 5, x.s, x.u, x.v, CSVDMaxQRSteps), -1);
    CSVD(y.a, 5, 5, 0, 5, 5, y.s, y.u, y.v);
    EXPECT_TRUE(x.sameBits(y));
}

// CSVD itself runs on NaN and infinite elements as its phases say, and
// returns with every guard intact.
TEST(Status, NonFiniteInputThroughCSVDReturns)
{
    for (double bad : {double(NAN), double(INFINITY)}) {
        Arrays x = programMatrix();
        for (int i = 0; i < MaxDim; ++i) x.a[i][4] = {guard, guard};
        x.a[1][1].re = bad;
        for (int i = 0; i < 5; ++i) x.u[i][4] = {guard, guard};
        CSVD(x.a, 5, 4, 0, 4, 4, x.s, x.u, x.v);
        expectGuardsIntact(x, {5, 4, 0, 4, 4});
    }
}

}  // namespace

namespace {

// A matrix scaled by a power of two is decomposed exactly as the unscaled
// one: s scaled exactly, U, V and U^H * B identical bit for bit. At decimal
// scales the results agree with LAPACK like those at scale 1.
TEST(Scaling, SameMatricesAcrossScales)
{
    struct Scale {
        const char* name;
        int twos;      // the power of two nearest the decade
        double tens;   // the decade itself
    };
    const Scale scales[] = {
        {"1e-30", -100, 1e-30}, {"1e-20", -66, 1e-20}, {"1e-15", -50, 1e-15},
        {"1e-10", -33, 1e-10},  {"1", 0, 1.0},          {"1e10", 33, 1e10},
        {"1e18", 60, 1e18},     {"1e25", 83, 1e25},     {"1e30", 100, 1e30},
    };
    const Shape shapes[] = {{5, 5, 0, 5, 5}, {5, 3, 2, 5, 3}, {4, 4, 1, 4, 4}, {3, 2, 0, 0, 2}};
    Errors worst[std::size(scales)];
    std::mt19937_64 rng(7);
    for (const Shape& sh : shapes) {
        for (int rep = 0; rep < 4; ++rep) {
            Arrays base;
            fillRandom(base.a, sh.m, sh.n + sh.p, rng);
            Arrays xb = base;
            ASSERT_EQ(call(xb, sh).status, CSVDStatus::Success);
            for (const Scale& sc : scales) {
                SCOPED_TRACE(describe(sh) + " rep " + std::to_string(rep) + " scale " + sc.name + " seed 7");
                Arrays in2 = base, in10 = base;
                for (int i = 0; i < sh.m; ++i)
                    for (int j = 0; j < sh.n; ++j) {
                        in2.a[i][j] = {std::ldexp(base.a[i][j].re, sc.twos), std::ldexp(base.a[i][j].im, sc.twos)};
                        in10.a[i][j] = base.a[i][j] * sc.tens;
                    }
                Arrays x = in2;
                ASSERT_EQ(call(x, sh).status, CSVDStatus::Success);
                for (int k = 0; k < sh.n; ++k) EXPECT_EQ(x.s[k], std::ldexp(xb.s[k], sc.twos)) << "s[" << k << "]";
                EXPECT_EQ(std::memcmp(x.u, xb.u, sizeof x.u), 0) << "U differs";
                EXPECT_EQ(std::memcmp(x.v, xb.v, sizeof x.v), 0) << "V differs";
                for (int i = 0; i < sh.m; ++i)
                    for (int j = sh.n; j < sh.n + sh.p; ++j)
                        EXPECT_EQ(std::memcmp(&x.a[i][j], &xb.a[i][j], sizeof(dcomplex)), 0) << "U^H*B differs";
                const Errors e = checkDecomposition(in10, sh);
                Errors& w = worst[std::size_t(&sc - scales)];
                w.singular = std::max(w.singular, e.singular);
                w.reconstruct = std::max(w.reconstruct, e.reconstruct);
                w.unitary = std::max(w.unitary, e.unitary);
                if (HasFailure()) return;
            }
        }
    }
    for (const Scale& sc : scales) {
        const Errors& w = worst[std::size_t(&sc - scales)];
        std::printf("scale %-6s largest errors in FLT_EPSILON: singular values %.2f, reconstruction %.2f, "
                    "unitarity %.2f\n", sc.name, w.singular / epsF, w.reconstruct / epsF, w.unitary / epsF);
    }
}

// The edges of the window and of the single-precision range.
TEST(Scaling, Edges)
{
    std::mt19937_64 rng(8);
    const Shape sh{5, 5, 0, 5, 5};
    auto randomWithUnitPart = [&](int twos) {
        Arrays x;
        fillRandom(x.a, 5, 5, rng);
        x.a[1][2].re = -1.0;  // the largest part, exactly 1
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) x.a[i][j] = {std::ldexp(x.a[i][j].re, twos), std::ldexp(x.a[i][j].im, twos)};
        return x;
    };
    // Largest part at lo, just below, at hi and just above: accurate, and the
    // same bits as CSVD inside the window (checkDecomposition checks both).
    for (int twos : {-20, -21, 60, 61}) {
        SCOPED_TRACE("largest part 2^" + std::to_string(twos));
        checkDecomposition(randomWithUnitPart(twos), sh);
    }
    {
        SCOPED_TRACE("every part at hi");
        Arrays x;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                const double hi = vornalt::internal::Arithmetic<float>::windowHi;
                x.a[i][j] = {rng() % 2 ? hi : -hi, rng() % 2 ? hi : -hi};
            }
        checkDecomposition(x, sh);
    }
    {
        SCOPED_TRACE("one huge element among ordinary ones");
        Arrays x = randomWithUnitPart(0);
        x.a[3][1] = {1e25, -3e24};
        checkDecomposition(x, sh);
    }
    {
        SCOPED_TRACE("one tiny element among ordinary ones");
        Arrays x = randomWithUnitPart(0);
        x.a[0][0] = {1e-300, 0.0};
        checkDecomposition(x, sh);
    }
    {
        SCOPED_TRACE("one element of 2e19 among zeros");
        Arrays x;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) x.a[i][j] = {i == 2 && j == 3 ? 2e19 : 0.0, 0.0};
        checkDecomposition(x, sh);
    }
    {
        // Singular values 1e30, 1 and 1e-30 span more than the float range:
        // status success, and the two below s[0]'s accuracy come back as 0.
        SCOPED_TRACE("singular values spanning more than the float range");
        Arrays x = diagonal({1.0, 1e30, 1e-30});
        ASSERT_EQ(call(x, {3, 3, 0, 3, 3}).status, CSVDStatus::Success);
        EXPECT_NEAR(x.s[0], 1e30, tolSingular * 1e30);
        EXPECT_EQ(x.s[1], 0.0f);
        EXPECT_EQ(x.s[2], 0.0f);
        EXPECT_LE(unitarityError(x.u, 3, 3), tolUnitary);
    }
    {
        // Every singular value below the float range: success, and zeros where
        // the range ends; 1e-42 is a float subnormal.
        SCOPED_TRACE("singular values below the float range");
        Arrays x = diagonal({1e-50, 1e-42, 1e-60});
        ASSERT_EQ(call(x, {3, 3, 0, 3, 3}).status, CSVDStatus::Success);
        EXPECT_EQ(x.s[0], 1e-42f);
        EXPECT_EQ(x.s[1], 0.0f);
        EXPECT_EQ(x.s[2], 0.0f);
    }
}

}  // namespace

namespace {

// Every int value of every argument, alone and combined, is classified as
// the limits say. The reference works in 64 bits, where n + p cannot wrap;
// the routine must reach the same verdict in int. p = INT_MAX once passed as
// n + p < 0 and ran the phases outside the documented blocks.
TEST(Status, EveryIntArgument)
{
    const int values[] = {INT_MIN, INT_MIN + 1, -1000000007, -6, -1, 0, 1, 2, 3, 4, 5, 6, 7,
                          1 << 30, INT_MAX - 4, INT_MAX - 1, INT_MAX};
    auto expected = [](long long m, long long n, long long p, long long nu, long long nv) {
        if (m < 1 || m > MaxDim) return 2;
        if (n < 1 || n > m) return 3;
        if (p < 0 || n + p > MaxDim) return 4;
        if (nu > 0 && (nu < n || nu > m)) return 5;
        if (nv > 0 && nv != n) return 6;
        return 0;
    };
    std::mt19937_64 rng(31);
    Arrays in;
    fillRandom(in.a, MaxDim, MaxDim, rng);
    int failures = 0, within = 0, outside = 0;
    for (int m : values)
        for (int n : values)
            for (int p : values)
                for (int nu : values)
                    for (int nv : values) {
                        const int want = expected(m, n, p, nu, nv);
                        Arrays x = in;
                        const CSVDResult r = CSVDX(x.a, m, n, p, nu, nv, x.s, x.u, x.v);
                        const bool ok = want ? r.status == CSVDStatus::BadArgument && r.index == want && x.sameBits(in)
                                             : r.status == CSVDStatus::Success;
                        bool csvdOk = true;
                        if (want) {
                            Arrays y = in;
                            CSVD(y.a, m, n, p, nu, nv, y.s, y.u, y.v);
                            csvdOk = y.sameBits(in);
                        }
                        (want ? outside : within)++;
                        if (!ok || !csvdOk) {
                            ADD_FAILURE() << "m=" << m << " n=" << n << " p=" << p << " nu=" << nu << " nv=" << nv
                                          << ": CSVDX status " << int(r.status) << " index " << r.index
                                          << ", expected argument " << want << (csvdOk ? "" : "; CSVD wrote");
                            if (++failures == 10) return;
                        }
                    }
    std::printf("%d calls within the limits, %d outside\n", within, outside);
}

// The case that was reported: [[1, 2], [3, 4], [5, 6]] with p = INT_MAX.
TEST(Status, HugeExtraColumnCount)
{
    Arrays in;
    const double rows[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) in.a[i][j] = {rows[i][j], 0.0};
    Arrays x = in;
    const CSVDResult r = CSVDX(x.a, 3, 2, INT_MAX, 3, 2, x.s, x.u, x.v);
    EXPECT_EQ(r.status, CSVDStatus::BadArgument);
    EXPECT_EQ(r.index, 4);
    EXPECT_TRUE(x.sameBits(in));
    CSVD(x.a, 3, 2, INT_MAX, 3, 2, x.s, x.u, x.v);
    EXPECT_TRUE(x.sameBits(in));
}

// The extra columns are scaled apart from A, so U^H * B comes out wherever it
// is representable: 1-by-1 A = 1e18 with B = 1e290 gave Overflow, as the
// product of A's Householder vector with B left the double range, while
// A = 2.3e18 (scaled) succeeded at 1e291. Outside B's window the result is
// 2^k U^H * B for 2^k B, bit for bit, and inside it CSVD's bits.
TEST(Scaling, ExtraColumnsOfAnySize)
{
    for (double a : {1e18, 2.3e18, 1.0, 1e-30, 1e30})
        for (double b : {1e-300, 1e-280, 1e270, 1e290, 1e291, 1e300, 1e307}) {
            SCOPED_TRACE("A = " + std::to_string(a) + ", B = " + std::to_string(b));
            Arrays x;
            x.a[0][0] = {a, 0.0};
            x.a[0][1] = {b, -b / 4};
            const Arrays in = x;
            ASSERT_EQ(call(x, {1, 1, 1, 1, 1}).status, CSVDStatus::Success);
            // U is the unit phase of a: |U^H b| = |b|.
            EXPECT_NEAR(std::hypot(x.a[0][1].re, x.a[0][1].im), std::hypot(b, b / 4), tolExtra * std::hypot(b, b / 4));
            checkDecomposition(in, {1, 1, 1, 1, 1});
        }

    std::mt19937_64 rng(9);
    const Shape shapes[] = {{4, 2, 2, 4, 2}, {5, 3, 2, 5, 3}, {3, 1, 4, 3, 1}};
    for (const Shape& sh : shapes) {
        Arrays base;
        fillRandom(base.a, sh.m, sh.n + sh.p, rng);
        base.a[0][sh.n].re = 0.75;  // B's largest part in [0.5, 1)
        for (int i = 0; i < sh.m; ++i)
            for (int j = sh.n; j < sh.n + sh.p; ++j) base.a[i][j] = base.a[i][j] * 0.75;
        Arrays xb = base;
        ASSERT_EQ(call(xb, sh).status, CSVDStatus::Success);
        for (int twos : {-1000, -950, -901, 901, 950, 1000, 1021}) {
            SCOPED_TRACE(describe(sh) + " B scaled by 2^" + std::to_string(twos) + " seed 9");
            Arrays in = base;
            for (int i = 0; i < sh.m; ++i)
                for (int j = sh.n; j < sh.n + sh.p; ++j)
                    in.a[i][j] = {std::ldexp(base.a[i][j].re, twos), std::ldexp(base.a[i][j].im, twos)};
            checkDecomposition(in, sh);
            Arrays x = in;
            ASSERT_EQ(call(x, sh).status, CSVDStatus::Success);
            EXPECT_TRUE(std::memcmp(x.s, xb.s, sizeof x.s) == 0 && std::memcmp(x.u, xb.u, sizeof x.u) == 0 &&
                        std::memcmp(x.v, xb.v, sizeof x.v) == 0);
            for (int i = 0; i < sh.m; ++i)
                for (int j = sh.n; j < sh.n + sh.p; ++j) {
                    EXPECT_EQ(x.a[i][j].re, std::ldexp(xb.a[i][j].re, twos)) << i << "," << j;
                    EXPECT_EQ(x.a[i][j].im, std::ldexp(xb.a[i][j].im, twos)) << i << "," << j;
                }
        }
    }
}

// The caller's floating-point state (every entry, every mode, the flags):
// tests/environment_test.cpp.

}  // namespace
