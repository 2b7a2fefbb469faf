// polar_test.cpp -- the polar decomposition and the nearest rotation
// (entries/polar.h, <vornalt/polar.hpp>, the C face's vornalt_*polar* and
// vornalt_*rotation*): the factors bit for bit against their assembly from
// ZSVDX's (CSVDX's) decomposition of the same matrix with the sums of
// polar.h, their defining properties, the statuses, the batches against the
// single calls for any thread count, and the C entries against the C++ ones
// in both layouts.

#include <vornalt/polar.hpp>
#include <vornalt/vornalt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace vornalt;
using Block = dcomplex[MaxDim][MaxDim];

// Marks the elements outside the matrix under test as well as the bad inputs, so a routine that
// strayed beyond m by n would carry NaN into its results.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Fills the whole block, so nothing is left over from an earlier use of a. A real matrix takes one
// draw per element and a complex one two, so changing the order of calls or the shapes changes
// every later matrix of the same seed.
void randomBlock(Block& a, int m, int n, std::mt19937_64& rng, bool real)
{
    std::normal_distribution<double> g;
    for (int i = 0; i < MaxDim; ++i)
        for (int j = 0; j < MaxDim; ++j) a[i][j] = {nan, nan};  // outside A: never read
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) a[i][j] = {g(rng), real ? 0.0 : g(rng)};
}

// Compares representations, not values: +0.0 and -0.0 differ, and equal NaN patterns match. The
// comparison stops at rows by cols because callers leave the rest of their blocks unset.
bool sameBits(const Block& x, const Block& y, int rows, int cols)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            if (std::memcmp(&x[i][j], &y[i][j], sizeof(dcomplex)) != 0) return false;
    return true;
}

// The reference: the decomposition of A (or A^H for m < n) by ZSVDX
// (CSVDX), then U = W V^H, P = Z S Z^H and R = U + (c - 1) w v^H with the
// sums in the order polar.h gives.
struct Reference {
    // u has A's shape and p is square, of order N or M by side; r is filled for square A alone.
    Block u, p, r;
    double s[MaxDim];
    CSVDResult status;
};

// Determinant by Gaussian elimination with partial pivoting: the product of the pivots, negated at
// each row swap. For {{0, 1}, {1, 0}} the rows swap, d becomes -1, both pivots are 1 and the
// result is -1. Block is an array type, so q arrives as a pointer and the elimination overwrites
// the caller's block: pass a copy if it is still needed. q must be nonsingular, since a zero pivot
// before the last step turns inv into NaN.
dcomplex det(Block q, int n)
{
    dcomplex d{1.0, 0.0};
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        for (int i = k + 1; i < n; ++i)
            if (norm(q[i][k]) > norm(q[pivot][k])) pivot = i;
        if (pivot != k) {
            // The swap can start at column k, as the columns to its left are not read again.
            for (int j = k; j < n; ++j) std::swap(q[k][j], q[pivot][j]);
            d = -d;
        }
        const dcomplex x = q[k][k];
        d = d * x;
        const double xx = norm(x);
        // 1/x as conj(x) / |x|^2: x = 2i gives xx = 4 and inv = -0.5i.
        const dcomplex inv{x.re / xx, -x.im / xx};
        for (int i = k + 1; i < n; ++i) {
            const dcomplex f = q[i][k] * inv;
            // Column k below the pivot is left as it is instead of being zeroed, because later
            // steps read from column k + 1 on.
            for (int j = k + 1; j < n; ++j) q[i][j] = q[i][j] - f * q[k][j];
        }
    }
    return d;
}

// Real selects both the routine and the type of s; real affects just how the phase c is formed.
// right selects P of order N with A = U P, otherwise P has order M and A = P U.
template <class Real>
Reference reference(const Block& a, int M, int N, bool right, bool real)
{
    // The decomposition is given the tall orientation: a 2 by 5 A is passed as its 5 by 2
    // conjugate transpose, with n = 2 singular values.
    const bool flip = M < N;
    const int m = flip ? N : M, n = flip ? M : N;
    Block work, uu, vv;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) work[i][j] = flip ? conj(a[j][i]) : a[i][j];
    Real s[MaxDim];
    Reference ref;
    // Both branches are compiled for either Real, hence the casts; in the branch that runs the
    // cast leaves the pointer type unchanged.
    ref.status = sizeof(Real) == sizeof(float)
                     ? CSVDX(work, m, n, 0, n, n, reinterpret_cast<float*>(s), uu, vv)
                     : ZSVDX(work, m, n, 0, n, n, reinterpret_cast<double*>(s), uu, vv);
    // From A^H = uu S vv^H follows A = vv S uu^H, so the two factors trade places when flipped.
    // Below, W always has M rows and V has N.
    const Block& W = flip ? vv : uu;
    const Block& V = flip ? uu : vv;
    for (int q = 0; q < n; ++q) ref.s[q] = double(s[q]);
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j) {
            // Rounding depends on the order of the additions, so the sum starts at zero and runs
            // up in q; any regrouping could break the bit comparison.
            dcomplex sum{0.0, 0.0};
            for (int q = 0; q < n; ++q) sum = sum + W[i][q] * conj(V[j][q]);
            ref.u[i][j] = sum;
        }
    // A = W S V^H = (W V^H)(V S V^H) = (W S W^H)(W V^H), so the right factor is built from V and
    // the left one from W.
    const Block& Z = right ? V : W;
    const int k = right ? N : M;
    for (int i = 0; i < k; ++i)
        for (int j = i; j < k; ++j) {
            dcomplex sum{0.0, 0.0};
            // The singular value multiplies Z[i][q] first; scaling the product instead could round
            // differently.
            for (int q = 0; q < n; ++q) sum = sum + (Z[i][q] * ref.s[q]) * conj(Z[j][q]);
            // Rounding may leave a small imaginary part on the diagonal, which a Hermitian matrix
            // cannot have. For i == j the second store below wins, so the element ends as the
            // conjugate of sum, and sameBits sees the sign of that zero.
            if (i == j) sum.im = 0.0;
            ref.p[i][j] = sum;
            ref.p[j][i] = conj(sum);
        }
    if (M == N) {
        Block q;
        // det overwrites its argument, and ref.u is still needed for R.
        std::memcpy(q, ref.u, sizeof q);
        const dcomplex d = det(q, N);
        dcomplex c{1.0, 0.0};
        // c is the conjugate phase of det U, so scaling one singular direction by it brings the
        // determinant to 1: d = i gives c = -i, and c d = 1. For a real matrix c is set to exactly
        // 1 or -1, which keeps rounding in d out of R.
        if (real)
            c = d.re < 0.0 ? dcomplex{-1.0, 0.0} : dcomplex{1.0, 0.0};
        else
            c = {d.re / abs(d), -d.im / abs(d)};
        const dcomplex f = c - dcomplex{1.0, 0.0};
        // Replaces the last term w v^H of U by c w v^H. With d = -1, c is -1 and f is -2, so that
        // direction is reversed; with c = 1, f is zero and R equals U in value.
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) ref.r[i][j] = ref.u[i][j] + f * (W[i][N - 1] * conj(V[j][N - 1]));
    }
    return ref;
}

struct Shape {
    int m, n;
};
// Square, tall and wide shapes; the wide ones go through the conjugate transpose.
const Shape shapes[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {3, 1}, {5, 2}, {4, 3}, {1, 4}, {2, 5}, {3, 5}};

TEST(Polar, FactorsAreTheirAssemblyFromTheDecomposition)
{
    std::mt19937_64 rng(31);
    for (const Shape& sh : shapes)
        for (int trial = 0; trial < 20; ++trial)
            for (const bool real : {false, true})
                for (const char side : {'R', 'L'}) {
                    Block a, u, p, r;
                    double zs[MaxDim];
                    float cs[MaxDim];
                    randomBlock(a, sh.m, sh.n, rng, real);
                    const bool right = side == 'R';
                    // Order of P, which depends on the side and not on the smaller dimension.
                    const int k = right ? sh.n : sh.m;
                    const Reference z = reference<double>(a, sh.m, sh.n, right, real);
                    ASSERT_EQ(ZPOLARX(a, sh.m, sh.n, side, u, p, zs).status, CSVDStatus::Success);
                    EXPECT_TRUE(sameBits(u, z.u, sh.m, sh.n)) << sh.m << "x" << sh.n;
                    EXPECT_TRUE(sameBits(p, z.p, k, k)) << sh.m << "x" << sh.n << side;
                    for (int q = 0; q < std::min(sh.m, sh.n); ++q) EXPECT_EQ(zs[q], z.s[q]);
                    // The single-precision calls reuse u and p, so the double-precision
                    // comparisons must come before this point.
                    const Reference c = reference<float>(a, sh.m, sh.n, right, real);
                    ASSERT_EQ(CPOLARX(a, sh.m, sh.n, side, u, p, cs).status, CSVDStatus::Success);
                    EXPECT_TRUE(sameBits(u, c.u, sh.m, sh.n));
                    EXPECT_TRUE(sameBits(p, c.p, k, k));
                    // Both sides are floats widened to double, which is exact, so equality is the
                    // right test.
                    for (int q = 0; q < std::min(sh.m, sh.n); ++q) EXPECT_EQ(double(cs[q]), c.s[q]);
                    // The rotation takes no side, so the 'R' pass is enough; the reference fills r
                    // just for square A.
                    if (sh.m == sh.n && right) {
                        ASSERT_EQ(ZROTATIONX(a, sh.n, r).status, CSVDStatus::Success);
                        EXPECT_TRUE(sameBits(r, z.r, sh.n, sh.n));
                        ASSERT_EQ(CROTATIONX(a, sh.n, r).status, CSVDStatus::Success);
                        EXPECT_TRUE(sameBits(r, c.r, sh.n, sh.n));
                    }
                }
}

// U P = A, U unitary (orthonormal columns or rows), R real orthogonal with
// det +1 for real A, all to a few units of double precision.
TEST(Polar, FactorsHaveTheirProperties)
{
    std::mt19937_64 rng(32);
    for (const Shape& sh : shapes)
        for (int trial = 0; trial < 50; ++trial) {
            Block a, u, p, r;
            randomBlock(a, sh.m, sh.n, rng, trial % 2 == 0);
            ASSERT_EQ(ZPOLARX(a, sh.m, sh.n, 'R', u, p, nullptr).status, CSVDStatus::Success);
            double anorm = 0.0, err = 0.0, orth = 0.0;
            for (int i = 0; i < sh.m; ++i)
                for (int j = 0; j < sh.n; ++j) {
                    // P is the right factor here, n by n, so the inner sum runs over n.
                    dcomplex sum{0.0, 0.0};
                    for (int q = 0; q < sh.n; ++q) sum = sum + u[i][q] * p[q][j];
                    err = std::max(err, abs(sum - a[i][j]));
                    anorm = std::max(anorm, abs(a[i][j]));
                }
            // Orthonormality can hold only along the shorter dimension: for 3 by 5 the three rows
            // are checked, each product summing five terms.
            const int k = std::min(sh.m, sh.n);
            for (int i = 0; i < k; ++i)
                for (int j = 0; j < k; ++j) {
                    dcomplex sum{0.0, 0.0};  // U^H U (m >= n) or U U^H
                    for (int q = 0; q < std::max(sh.m, sh.n); ++q)
                        sum = sum + (sh.m >= sh.n ? conj(u[q][i]) * u[q][j] : u[i][q] * conj(u[j][q]));
                    orth = std::max(orth, abs(sum - dcomplex{i == j ? 1.0 : 0.0, 0.0}));
                }
            // The product's error grows with the size of A, so its bound is scaled by the largest
            // element; U has unit columns or rows and needs no such scale.
            EXPECT_LE(err, 32 * DBL_EPSILON * anorm * MaxDim);
            EXPECT_LE(orth, 32 * DBL_EPSILON);
            // Even trials are the real matrices, for which a determinant of +1 and zero imaginary
            // parts are expected.
            if (sh.m == sh.n && trial % 2 == 0) {
                ASSERT_EQ(ZROTATIONX(a, sh.n, r).status, CSVDStatus::Success);
                Block q;
                std::memcpy(q, r, sizeof q);
                const dcomplex d = det(q, sh.n);
                EXPECT_NEAR(d.re, 1.0, 32 * DBL_EPSILON);
                for (int i = 0; i < sh.n; ++i)
                    for (int j = 0; j < sh.n; ++j) EXPECT_EQ(r[i][j].im, 0.0);
            }
        }
}

TEST(Polar, StatusesAndBadArguments)
{
    std::mt19937_64 rng(33);
    Block a, u, p, r;
    float s[MaxDim];
    randomBlock(a, 2, 4, rng, false);
    // One NaN part is enough to refuse the matrix. The index is row * MaxDim + column.
    a[1][3] = {nan, 0.0};
    CSVDResult st = CPOLARX(a, 2, 4, 'L', u, p, s);
    EXPECT_EQ(st.status, CSVDStatus::NotFinite);
    EXPECT_EQ(st.index, 1 * MaxDim + 3);  // A's element, though A^H is decomposed
    // After NotFinite the outputs hold NaN, so a caller that ignores the status cannot take old
    // contents for a result.
    EXPECT_TRUE(std::isnan(u[1][2].re) && std::isnan(p[0][1].im) && std::isnan(s[1]));
    randomBlock(a, 3, 3, rng, false);
    a[2][0] = {0.0, HUGE_VAL};
    EXPECT_EQ(ZROTATIONX(a, 3, r).status, CSVDStatus::NotFinite);
    EXPECT_EQ(ZROTATIONX(a, 3, r).index, 2 * MaxDim + 0);
    EXPECT_TRUE(std::isnan(r[1][1].re));
    // For BadArgument the index is the argument's position counted from 1: a is 1, m is 2, n is 3
    // and side is 4.
    const struct {
        int m, n;
        char side;
        int index;
    } bad[] = {{0, 2, 'R', 2}, {6, 2, 'R', 2}, {2, 0, 'R', 3}, {2, 6, 'L', 3}, {2, 2, 'X', 4}};
    for (const auto& b : bad) {
        st = ZPOLARX(a, b.m, b.n, b.side, u, p, nullptr);
        EXPECT_EQ(st.status, CSVDStatus::BadArgument);
        EXPECT_EQ(st.index, b.index);
    }
    EXPECT_EQ(CROTATIONX(a, 6, r).index, 2);
    EXPECT_EQ(CROTATIONX(a, 3, nullptr).index, 3);
}

TEST(Polar, BatchIsTheSingleCallForAnyThreads)
{
    std::mt19937_64 rng(34);
    const int count = 300;
    std::vector<Block> a(count), u(count), p(count), r(count), u4(count), p4(count), r4(count);
    std::vector<double[MaxDim]> s(count), s4(count);
    std::vector<CSVDResult> status(count), status4(count);
    for (int k = 0; k < count; ++k) randomBlock(a[k], 4, 4, rng, k % 3 == 0);
    // One bad matrix in the middle: each batch must return 1, the number of failures, and still
    // finish the others.
    a[123][2][1] = {nan, nan};
    // The lower-case side must act as 'R', which the single calls below use.
    EXPECT_EQ(ZPOLARXBatch(count, a.data(), 4, 4, 'r', u.data(), p.data(), s.data(), status.data(), 1), 1);
    EXPECT_EQ(ZPOLARXBatch(count, a.data(), 4, 4, 'r', u4.data(), p4.data(), s4.data(), status4.data(), 4), 1);
    EXPECT_EQ(ZROTATIONXBatch(count, a.data(), 4, r.data(), status.data(), 1), 1);
    EXPECT_EQ(ZROTATIONXBatch(count, a.data(), 4, r4.data(), status4.data(), 4), 1);
    for (int k = 0; k < count; ++k) {
        Block u1, p1, r1;
        double s1[MaxDim];
        const CSVDResult one = ZPOLARX(a[k], 4, 4, 'R', u1, p1, s1);
        EXPECT_EQ(status[k].status, one.status);
        EXPECT_EQ(status4[k].index, one.index);
        // The failed matrix has no factors to compare.
        if (one.status != CSVDStatus::Success) continue;
        ZROTATIONX(a[k], 4, r1);
        EXPECT_TRUE(sameBits(u[k], u1, 4, 4) && sameBits(u4[k], u1, 4, 4)) << k;
        EXPECT_TRUE(sameBits(p[k], p1, 4, 4) && sameBits(p4[k], p1, 4, 4)) << k;
        EXPECT_TRUE(sameBits(r[k], r1, 4, 4) && sameBits(r4[k], r1, 4, 4)) << k;
        EXPECT_EQ(std::memcmp(s[k], s1, sizeof(double) * 4), 0);
    }
    EXPECT_EQ(status[123].status, CSVDStatus::NotFinite);
    // A negative count or a missing output array gives -1. A bad side is charged to each matrix
    // instead, so the return equals the count, and the index is 5 because count comes first in the
    // batch's arguments.
    EXPECT_EQ(ZPOLARXBatch(-1, a.data(), 4, 4, 'R', u.data(), p.data(), s.data(), status.data(), 1), -1);
    EXPECT_EQ(ZROTATIONXBatch(count, a.data(), 4, nullptr, status.data(), 1), -1);
    EXPECT_EQ(ZPOLARXBatch(2, a.data(), 4, 4, 'Q', u.data(), p.data(), s.data(), status.data(), 1), 2);
    EXPECT_EQ(status[1].index, 5);
}

// The C entries: both layouts with padded leading dimensions and strides,
// against the C++ entries' bits; the argument numbers and returns.
TEST(Polar, CEntriesAreTheCppOnes)
{
    std::mt19937_64 rng(35);
    // ld and stride count complex elements, each two doubles. A matrix spans at most n * ld = 30
    // elements, so a stride of 40 leaves a gap between matrices.
    const int m = 3, n = 5, count = 7, ld = 6, stride = 40;
    for (const int layout : {VORNALT_ROW_MAJOR, VORNALT_COL_MAJOR}) {
        const bool row = layout == VORNALT_ROW_MAJOR;
        // The padding of a stays NaN, so reading past a row, a column or a matrix would spoil the
        // results.
        std::vector<double> a(2 * stride * count, nan), u(a.size(), 0.0), p(a.size(), 0.0), s(8 * count);
        std::vector<Block> blocks(count);
        for (int k = 0; k < count; ++k) {
            randomBlock(blocks[k], m, n, rng, false);
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) {
                    // For k = 1, i = 1, j = 2 this is 40 + 6 + 2 = 48 by rows and 40 + 1 + 12 = 53
                    // by columns.
                    const int at = k * stride + (row ? i * ld + j : i + j * ld);
                    a[2 * at] = blocks[k][i][j].re;
                    a[2 * at + 1] = blocks[k][i][j].im;
                }
        }
        std::vector<int> status(count), index(count);
        EXPECT_EQ(vornalt_zpolar_batch(layout, count, m, n, 'L', a.data(), ld, stride, u.data(), ld, stride,
                                       p.data(), ld, stride, s.data(), 8, status.data(), index.data(), 3),
                  0);
        for (int k = 0; k < count; ++k) {
            Block uu, pp;
            double ss[MaxDim];
            ASSERT_EQ(ZPOLARX(blocks[k], m, n, 'L', uu, pp, ss).status, CSVDStatus::Success);
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) {
                    const int at = k * stride + (row ? i * ld + j : i + j * ld);
                    EXPECT_EQ(std::memcmp(&u[2 * at], &uu[i][j], sizeof(dcomplex)), 0);
                    // With side 'L' P is m by m, so the columns from m on exist in U alone.
                    if (j < m) {
                        const int pat = k * stride + (row ? i * ld + j : i + j * ld);
                        EXPECT_EQ(std::memcmp(&p[2 * pat], &pp[i][j], sizeof(dcomplex)), 0);
                    }
                }
            for (int q = 0; q < m; ++q) EXPECT_EQ(s[8 * k + q], ss[q]);
        }
        // One matrix: vornalt_zpolar and the rotation of the first 3 by 3.
        int idx = -1;
        std::vector<double> r(2 * MaxDim * ld);
        // The leading 3 by 3 of the first matrix is addressed with the same ld in either layout,
        // so a can be passed without repacking.
        EXPECT_EQ(vornalt_zrotation(layout, 3, a.data(), ld, r.data(), ld, &idx), VORNALT_SUCCESS);
        Block sq, rr;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) sq[i][j] = blocks[0][i][j];
        ASSERT_EQ(ZROTATIONX(sq, 3, rr).status, CSVDStatus::Success);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(std::memcmp(&r[2 * (row ? i * ld + j : i + j * ld)], &rr[i][j], sizeof(dcomplex)), 0);
        float fs[MaxDim];
        // P may be left out: NULL with a leading dimension of 0 is accepted.
        EXPECT_EQ(vornalt_cpolar(layout, m, n, 'R', a.data(), ld, u.data(), ld, nullptr, 0, fs, &idx),
                  VORNALT_SUCCESS);
    }
    // The calls from here on are all refused; the index gives the position of the offending
    // argument in the C signature, where layout is 1.
    int idx = 0;
    std::vector<double> a(2 * 25, 1.0), out(2 * 25);
    EXPECT_EQ(vornalt_zpolar(0, 2, 2, 'R', a.data(), 5, out.data(), 5, nullptr, 0, nullptr, &idx),
              VORNALT_BAD_ARGUMENT);
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(vornalt_zpolar(VORNALT_ROW_MAJOR, 2, 3, 'R', a.data(), 2, out.data(), 5, nullptr, 0, nullptr, &idx),
              VORNALT_BAD_ARGUMENT);
    EXPECT_EQ(idx, 6);  // lda < n
    EXPECT_EQ(vornalt_zpolar(VORNALT_ROW_MAJOR, 3, 3, 'R', a.data(), 5, out.data(), 5, out.data(), 2, nullptr,
                             &idx),
              VORNALT_BAD_ARGUMENT);
    EXPECT_EQ(idx, 10);  // ldp < n
    EXPECT_EQ(vornalt_zrotation(VORNALT_COL_MAJOR, 3, a.data(), 5, out.data(), 2, &idx), VORNALT_BAD_ARGUMENT);
    EXPECT_EQ(idx, 6);  // ldr < n
    int status[2], index[2];
    EXPECT_EQ(vornalt_zrotation_batch(VORNALT_ROW_MAJOR, 2, 3, a.data(), 3, 9, nullptr, 3, 9, status, index, 1), 2);
    EXPECT_EQ(index[0], 7);  // r NULL
    // Without the index array the fault cannot be reported per matrix, so the return itself
    // carries the argument's position, negated.
    EXPECT_EQ(vornalt_zrotation_batch(VORNALT_ROW_MAJOR, 2, 3, a.data(), 3, 9, out.data(), 3, 9, status, nullptr, 1),
              -11);
    EXPECT_EQ(vornalt_zpolar_batch(VORNALT_ROW_MAJOR, 1, 3, 3, 'R', a.data(), 3, 8, nullptr, 0, 0, nullptr, 0, 0,
                                   nullptr, 0, status, index, 1),
              1);
    // Three rows of lda = 3 need 9 elements, and the stride is 8.
    EXPECT_EQ(index[0], 8);  // stridea < m * lda
}

}  // namespace
