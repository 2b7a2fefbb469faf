// The least-squares example against LAPACK's zgelss in double.
#include "least_squares.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

using zcomplex = std::complex<double>;

// LAPACK's Fortran interface: every argument goes by address, matrices are column-major, and the
// call overwrites both a and b, leaving the solution in the first n rows of b.
extern "C" void zgelss_(const int* m, const int* n, const int* nrhs, zcomplex* a, const int* lda,
                        zcomplex* b, const int* ldb, double* s, const double* rcond, int* rank,
                        zcomplex* work, const int* lwork, double* rwork, int* info);

namespace {

using namespace support;

struct Reference {
    std::vector<zcomplex> x;  // n by nrhs, column-major
    std::vector<double> s;
    int rank = 0;
};

// Solves a copy of the problem, since zgelss destroys its inputs. Both copies have leading
// dimension m, so element (i, j) sits at i + j * m. This needs m >= n, as b must have room for the
// n rows of x; the result is then repacked with leading dimension n.
Reference zgelss(const dcomplex A[][MaxDim], int m, int n, const dcomplex B[][MaxDim], int nrhs)
{
    std::vector<zcomplex> a(std::size_t(m * n)), b(std::size_t(m * nrhs));
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) a[std::size_t(i + j * m)] = {A[i][j].re, A[i][j].im};
        for (int j = 0; j < nrhs; ++j) b[std::size_t(i + j * m)] = {B[i][j].re, B[i][j].im};
    }
    Reference r;
    r.s.resize(std::size_t(n));
    std::vector<double> rwork(std::size_t(5 * n));
    // zgelss needs at least 2 * min(m, n) + max(m, n, nrhs) elements here; the 5x3 case with two
    // right-hand sides needs 2 * 3 + 5 = 11.
    zcomplex work[256];
    const int lwork = 256;
    int info = 0;
    // Singular values at or below lsRcond * s[0] count as zero, which decides the rank compared
    // later.
    zgelss_(&m, &n, &nrhs, a.data(), &m, b.data(), &m, r.s.data(), &lsRcond, &r.rank, work, &lwork,
            rwork.data(), &info);
    EXPECT_EQ(info, 0);
    r.x.resize(std::size_t(n * nrhs));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < nrhs; ++j) r.x[std::size_t(i + j * n)] = b[std::size_t(i + j * m)];
    return r;
}

TEST(LeastSquares, AgreesWithZgelss)
{
    struct Case {
        const char* name;
        int m, n, nrhs;
        bool equalColumns;
    };
    const Case cases[] = {
        {"full rank 5x3", 5, 3, 1, false},
        {"rank-deficient: two equal columns", 5, 3, 2, true},
        {"several right-hand sides", 4, 2, 3, false},
        {"m = n + 1", 4, 3, 2, false},
        {"m = 5, n = 1", 5, 1, 4, false},
        {"rank-deficient square-ish 3x2", 3, 2, 1, true},
    };
    double worst = 0.0;
    // The fixed seed makes runs repeatable. One generator serves all cases in turn, so inserting
    // or reordering cases changes the matrices of those after them.
    std::mt19937_64 rng(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dcomplex A[MaxDim][MaxDim], B[MaxDim][MaxDim], x[MaxDim][MaxDim];
        fillRandom(A, c.m, c.n, rng);
        fillRandom(B, c.m, c.nrhs, rng);
        // Repeating the first column as the last lowers the rank by one: 5x3 gives 2, 3x2 gives 1.
        if (c.equalColumns)
            for (int i = 0; i < c.m; ++i) A[i][c.n - 1] = A[i][0];
        float s[MaxDim];
        const int rank = leastSquares(A, c.m, c.n, B, c.nrhs, x, s);
        const Reference ref = zgelss(A, c.m, c.n, B, c.nrhs);
        EXPECT_EQ(rank, ref.rank);
        EXPECT_EQ(rank, c.equalColumns ? c.n - 1 : c.n);

        // Perturbation bound of a least-squares solution: an error of order
        // eps in A and b moves x by about eps * (kappa + kappa^2 * |r| / (|A| |x|))
        // relative to |x|, kappa = s[0] / s[rank-1]. The routine's eps is
        // single precision with the factor 4 * MaxDim of its own tests.
        const double kappa = ref.s[0] / ref.s[std::size_t(ref.rank - 1)];
        // Each right-hand side gets its own bound, because the residual term differs by column.
        // Errors and |x| are largest-element norms; r2 is the squared 2-norm of the reference's
        // residual.
        for (int j = 0; j < c.nrhs; ++j) {
            double xnorm = 0.0, r2 = 0.0, err = 0.0;
            for (int i = 0; i < c.n; ++i) xnorm = std::max(xnorm, std::abs(ref.x[std::size_t(i + j * c.n)]));
            for (int i = 0; i < c.m; ++i) {
                zcomplex ax = 0.0;
                for (int k = 0; k < c.n; ++k)
                    ax += zcomplex(A[i][k].re, A[i][k].im) * ref.x[std::size_t(k + j * c.n)];
                r2 += std::norm(ax - zcomplex(B[i][j].re, B[i][j].im));
            }
            for (int i = 0; i < c.n; ++i)
                err = std::max(err, std::abs(zcomplex(x[i][j].re, x[i][j].im) - ref.x[std::size_t(i + j * c.n)]));
            const double rel = err / xnorm;
            const double bound =
                4.0 * MaxDim * epsF * (kappa + kappa * kappa * std::sqrt(r2) / (ref.s[0] * xnorm));
            EXPECT_LE(rel, bound) << "column " << j;
            // Scaled without the residual term, so the printed figure can exceed 4 * MaxDim while
            // the check above still passes.
            worst = std::max(worst, rel / (epsF * kappa));
        }
    }
    std::printf("largest least-squares error: %.2f FLT_EPSILON * kappa relative to |x|\n", worst);
}

}  // namespace

// Sizes outside the limits are refused before anything is copied: n + nrhs
// above MaxDim once wrote past the work array (AddressSanitizer saw it).
TEST(LeastSquares, RefusesSizesOutsideTheLimits)
{
    struct Case {
        const char* name;
        int m, n, nrhs;
    };
    // With nrhs = INT_MAX, computing n + nrhs in int would overflow, so a plain comparison of the
    // sum with MaxDim could not be relied on to refuse it.
    const Case cases[] = {
        {"n + nrhs > MaxDim", 5, 3, 3}, {"n = MaxDim with a right-hand side", 5, 5, 1},
        {"nrhs < 0", 3, 2, -1},         {"n > m", 2, 3, 1},
        {"m > MaxDim", 6, 2, 1},        {"nrhs = INT_MAX", 3, 2, 2147483647},
    };
    dcomplex A[MaxDim][MaxDim] = {}, B[MaxDim][MaxDim] = {};
    for (int i = 0; i < MaxDim; ++i) A[i][i % 3] = B[i][0] = {1.0, 0.5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dcomplex x[MaxDim][MaxDim];
        float s[MaxDim];
        // Fills both outputs with a marker, so that a refused call which still wrote an element is
        // noticed. For s the marker is converted to float here and in the comparison, which keeps
        // the equality exact.
        for (auto& row : x)
            for (auto& e : row) e = {support::guard, support::guard};
        for (float& e : s) e = float(support::guard);
        EXPECT_EQ(leastSquares(A, c.m, c.n, B, c.nrhs, x, s), -1);
        for (auto& row : x)
            for (auto& e : row) EXPECT_TRUE(e.re == support::guard && e.im == support::guard);
        for (float e : s) EXPECT_EQ(e, float(support::guard));
    }
}
