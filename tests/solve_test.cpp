// solve_test.cpp -- least squares over the strided core (entries/solve.h):
// solveStrided against examples/least_squares.cpp's solver (the extra
// columns) and against CSVDX with the same sums (U or A^H's factors formed),
// bit for bit, in any layout; per-problem failures; and the same bits
// whatever rounding and flush-to-zero modes the caller has set.

#include "entries/solve.h"

#include "least_squares.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

using namespace vornalt;
using internal::Element;
using internal::MatrixStack;
using internal::SolveCall;
using internal::VectorStack;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int maxSteps = CSVDMaxQRSteps;  // CSVDX's own bound

// ---- Layouts of the caller's stacks.

enum class Layout { Packed, Columns, Reversed };

const char* layoutName(Layout l)
{
    switch (l) {
    case Layout::Packed: return "packed";
    case Layout::Columns: return "columns";
    case Layout::Reversed: return "reversed";
    }
    return "?";
}

// A complex128 stack of count rows-by-cols matrices. Packed: row-major,
// contiguous. Columns: column-major, a padded leading dimension and a gap
// between matrices. Reversed: matrices and rows in decreasing addresses
// (negative strides).
struct Stack {
    std::vector<double> store;
    MatrixStack m;

    Stack(Layout layout, std::ptrdiff_t count, int rows, std::ptrdiff_t cols)
    {
        const std::ptrdiff_t z = 16;
        std::ptrdiff_t matrix = rows * cols * z, row = cols * z, col = z, origin = 0;
        if (layout == Layout::Columns) {
            row = z;
            col = (rows + 1) * z;
            matrix = cols * col + 2 * z;
        } else if (layout == Layout::Reversed) {
            origin = (count - 1) * matrix + (rows - 1) * row;
            matrix = -matrix;
            row = -row;
        }
        const std::ptrdiff_t bytes = count * std::abs(matrix) + 2 * z;
        store.assign(std::size_t(bytes / 8), -7.0);  // a sentinel: not a result
        m.base = reinterpret_cast<char*>(store.data()) + origin;
        m.matrix = matrix;
        m.row = row;
        m.col = col;
    }
    double* at(std::ptrdiff_t k, int i, std::ptrdiff_t j) const
    {
        return reinterpret_cast<double*>(static_cast<char*>(m.base) + k * m.matrix + i * m.row + j * m.col);
    }
    dcomplex get(std::ptrdiff_t k, int i, std::ptrdiff_t j) const { return {at(k, i, j)[0], at(k, i, j)[1]}; }
    void set(std::ptrdiff_t k, int i, std::ptrdiff_t j, dcomplex z) const
    {
        at(k, i, j)[0] = z.re;
        at(k, i, j)[1] = z.im;
    }
};

// count vectors of n values of type T, Reversed: in decreasing addresses.
template <class T>
struct Values {
    std::vector<T> store;
    std::ptrdiff_t first = 0, step = 1;

    Values(Layout layout, std::ptrdiff_t count, std::ptrdiff_t n) : store(std::size_t(count * n + 1), T(-7))
    {
        if (layout == Layout::Reversed) {
            first = (count - 1) * n;
            step = -n;
        } else {
            step = n;
        }
    }
    T& at(std::ptrdiff_t k, std::ptrdiff_t i) { return store[std::size_t(first + k * step + i)]; }
    VectorStack vector(Element type)
    {
        return {&at(0, 0), step * std::ptrdiff_t(sizeof(T)), std::ptrdiff_t(sizeof(T)), type};
    }
};

// ---- The problems.

struct Shape {
    int M, N;
    std::ptrdiff_t K;
};

std::string shapeName(Shape s)
{
    return std::to_string(s.M) + "x" + std::to_string(s.N) + "_K" + std::to_string(s.K);
}

// One problem in the routine's layout: A and b as full arrays.
struct Problem {
    dcomplex a[MaxDim][MaxDim];
    std::vector<dcomplex> b;  // M by K, row-major
    dcomplex& bAt(int i, std::ptrdiff_t j, std::ptrdiff_t K) { return b[std::size_t(i * K + j)]; }
};

// What a problem's solution is.
struct Solution {
    CSVDStatus status = CSVDStatus::Success;
    int rank = 0;
    float s[MaxDim] = {};
    std::vector<dcomplex> x;     // N by K, row-major
    std::vector<double> resid;   // K
};

// Seeded problems: parts uniform in [-1, 1); every fifth has A's last
// column a copy of its first (rank N - 1 where N <= M, so no residual), and
// every seventh a b of subnormal size (1e-310: its U^H b and x are
// subnormal, which flush-to-zero would lose).
std::vector<Problem> makeProblems(Shape sh, std::ptrdiff_t count, unsigned seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Problem> p(static_cast<std::size_t>(count));
    for (std::ptrdiff_t k = 0; k < count; ++k) {
        Problem& q = p[std::size_t(k)];
        for (auto& row : q.a)
            for (dcomplex& z : row) z = {0.0, 0.0};
        for (int i = 0; i < sh.M; ++i)
            for (int j = 0; j < sh.N; ++j) q.a[i][j] = {u(gen), u(gen)};
        if (k % 5 == 3 && sh.N > 1)
            for (int i = 0; i < sh.M; ++i) q.a[i][sh.N - 1] = q.a[i][0];
        const double scale = k % 7 == 5 ? 1e-310 : 1.0;
        q.b.resize(std::size_t(sh.M * sh.K));
        for (dcomplex& z : q.b) z = {u(gen) * scale, u(gen) * scale};
    }
    return p;
}

// ---- The references.

// M >= N, N < 5: leastSquares on each group of 5 - N columns gives x, s and
// the rank; CSVDX on the same [A | group] gives U^H b for the residuals.
Solution referenceExtra(const Problem& q, Shape sh)
{
    const int M = sh.M, N = sh.N, per = MaxDim - N;
    Solution r;
    r.x.assign(std::size_t(N * sh.K), {nan, nan});
    r.resid.assign(std::size_t(sh.K), nan);
    const std::ptrdiff_t calls = std::max<std::ptrdiff_t>(1, (sh.K + per - 1) / per);
    for (std::ptrdiff_t call = 0; call < calls; ++call) {
        const std::ptrdiff_t j0 = call * per;
        const int p = int(std::min<std::ptrdiff_t>(per, sh.K - j0));
        dcomplex bg[MaxDim][MaxDim] = {}, xg[MaxDim][MaxDim] = {};
        for (int i = 0; i < M; ++i)
            for (int j = 0; j < p; ++j) bg[i][j] = q.b[std::size_t(i * sh.K + j0 + j)];
        float s[MaxDim];
        const int rank = leastSquares(q.a, M, N, bg, p, xg, s);
        if (rank < 0) {
            r.status = CSVDStatus::Overflow;
            return r;
        }
        if (call == 0) {
            r.rank = rank;
            std::copy(s, s + N, r.s);
        }
        dcomplex w[MaxDim][MaxDim] = {};
        for (int i = 0; i < M; ++i) {
            for (int j = 0; j < N; ++j) w[i][j] = q.a[i][j];
            for (int j = 0; j < p; ++j) w[i][N + j] = bg[i][j];
        }
        EXPECT_EQ(CSVDX(w, M, N, p, 0, 0, s, nullptr, nullptr).status, CSVDStatus::Success);
        for (int j = 0; j < p; ++j) {
            for (int i = 0; i < N; ++i) r.x[std::size_t(i * sh.K + j0 + j)] = xg[i][j];
            if (r.rank == N && M > N) {
                double sum = 0.0;
                for (int i = N; i < M; ++i) sum = sum + norm(w[i][N + j]);
                r.resid[std::size_t(j0 + j)] = sum;
            }
        }
    }
    return r;
}

// N = 5 or M < N: CSVDX with the factors formed (of A^H where M < N), then
// W^H b and x = Z S^+ W^H b with the sums in the order of leastSquares.
Solution referenceFormed(const Problem& q, Shape sh, double rcond)
{
    const int M = sh.M, N = sh.N;
    const bool flip = M < N;
    const int m = flip ? N : M, n = flip ? M : N;
    Solution r;
    r.x.assign(std::size_t(N * sh.K), {nan, nan});
    r.resid.assign(std::size_t(sh.K), nan);
    dcomplex a[MaxDim][MaxDim] = {}, u[MaxDim][MaxDim], v[MaxDim][MaxDim];
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) a[i][j] = flip ? conj(q.a[j][i]) : q.a[i][j];
    if (CSVDX(a, m, n, 0, flip ? n : m, n, r.s, u, v).status != CSVDStatus::Success) {
        r.status = CSVDStatus::Overflow;
        return r;
    }
    while (r.rank < n && double(r.s[r.rank]) > rcond * double(r.s[0])) ++r.rank;
    const auto& w = flip ? v : u;
    const auto& z = flip ? u : v;
    for (std::ptrdiff_t j = 0; j < sh.K; ++j) {
        dcomplex c[MaxDim];
        for (int q2 = 0; q2 < r.rank; ++q2) {
            dcomplex sum{0.0, 0.0};
            for (int i = 0; i < M; ++i) sum = sum + conj(w[i][q2]) * q.b[std::size_t(i * sh.K + j)];
            c[q2] = sum;
        }
        for (int i = 0; i < N; ++i) {
            dcomplex sum{0.0, 0.0};
            for (int k = 0; k < r.rank; ++k) sum = sum + z[i][k] * (c[k] / double(r.s[k]));
            r.x[std::size_t(i * sh.K + j)] = sum;
        }
    }
    return r;
}

Solution reference(const Problem& q, Shape sh)
{
    return sh.M >= sh.N && sh.N < MaxDim ? referenceExtra(q, sh) : referenceFormed(q, sh, lsRcond);
}

// ---- One call of solveStrided over a stack in a layout.

struct SolveRun {
    Shape sh;
    std::ptrdiff_t count;
    Stack a, b, x;
    Values<float> s;
    Values<double> resid;
    Values<std::int64_t> rank;
    Values<std::int32_t> status, index;
    std::ptrdiff_t failed = 0;

    SolveRun(Shape shape, const std::vector<Problem>& p, Layout l)
        : sh(shape), count(std::ptrdiff_t(p.size())), a(l, count, sh.M, sh.N), b(l, count, sh.M, sh.K),
          x(l, count, sh.N, sh.K), s(l, count, std::min(sh.M, sh.N)), resid(l, count, sh.K), rank(l, count, 1),
          status(l, count, 1), index(l, count, 1)
    {
        for (std::ptrdiff_t k = 0; k < count; ++k) {
            const Problem& q = p[std::size_t(k)];
            for (int i = 0; i < sh.M; ++i) {
                for (int j = 0; j < sh.N; ++j) a.set(k, i, j, q.a[i][j]);
                for (std::ptrdiff_t j = 0; j < sh.K; ++j) b.set(k, i, j, q.b[std::size_t(i * sh.K + j)]);
            }
        }
    }

    SolveCall call(int threads, double rcond = lsRcond)
    {
        SolveCall c;
        c.count = count;
        c.M = sh.M;
        c.N = sh.N;
        c.K = sh.K;
        c.a = a.m;
        c.b = b.m;
        c.x = x.m;
        c.s = s.vector(Element::Real32);
        c.residuals = resid.vector(Element::Real64);
        c.rank = {&rank.at(0, 0), rank.step * 8};
        c.status.status = &status.at(0, 0);
        c.status.statusStep = status.step * 4;
        c.status.index = &index.at(0, 0);
        c.status.indexStep = index.step * 4;
        c.rcond = rcond;
        c.threads = threads;
        return c;
    }
    void solve(int threads) { failed = internal::solveStrided(call(threads), maxSteps); }
};

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }
bool sameBits(dcomplex x, dcomplex y) { return sameBits(x.re, y.re) && sameBits(x.im, y.im); }
bool sameBits(float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Problem k of the run equals the reference solution, bit for bit.
void expectSolution(SolveRun& r, std::ptrdiff_t k, const Solution& want, const std::string& what)
{
    const Shape sh = r.sh;
    SCOPED_TRACE(what + " problem " + std::to_string(k));
    ASSERT_EQ(want.status, CSVDStatus::Success);
    EXPECT_EQ(r.status.at(k, 0), 0);
    EXPECT_EQ(r.rank.at(k, 0), want.rank);
    for (int i = 0; i < std::min(sh.M, sh.N); ++i) EXPECT_TRUE(sameBits(r.s.at(k, i), want.s[i])) << "s " << i;
    int differ = 0;
    for (int i = 0; i < sh.N; ++i)
        for (std::ptrdiff_t j = 0; j < sh.K; ++j)
            differ += !sameBits(r.x.get(k, i, j), want.x[std::size_t(i * sh.K + j)]);
    EXPECT_EQ(differ, 0) << "elements of x differ";
    for (std::ptrdiff_t j = 0; j < sh.K; ++j)
        EXPECT_TRUE(sameBits(r.resid.at(k, j), want.resid[std::size_t(j)])) << "residual " << j;
}

// Problem k failed: status and index, NaN in x, s and the residuals, rank 0.
void expectFailed(SolveRun& r, std::ptrdiff_t k, CSVDStatus st, int index)
{
    const Shape sh = r.sh;
    SCOPED_TRACE("failed problem " + std::to_string(k));
    EXPECT_EQ(r.status.at(k, 0), int(st));
    EXPECT_EQ(r.index.at(k, 0), index);
    EXPECT_EQ(r.rank.at(k, 0), 0);
    for (int i = 0; i < std::min(sh.M, sh.N); ++i) EXPECT_TRUE(std::isnan(r.s.at(k, i)));
    for (int i = 0; i < sh.N; ++i)
        for (std::ptrdiff_t j = 0; j < sh.K; ++j) {
            EXPECT_TRUE(std::isnan(r.x.get(k, i, j).re));
            EXPECT_TRUE(std::isnan(r.x.get(k, i, j).im));
        }
    for (std::ptrdiff_t j = 0; j < sh.K; ++j) EXPECT_TRUE(std::isnan(r.resid.at(k, j)));
}

// The shapes: each path, K up to several calls of extra columns, K = 0.
const Shape shapes[] = {
    {5, 1, 1}, {5, 1, 9},   // 4 columns per call: 3 calls
    {4, 2, 7},              // 3 per call, the last call 1 column
    {3, 3, 2},              // M = N < 5: extra columns, no residual
    {5, 4, 3},              // 1 per call: 3 calls
    {2, 1, 0}, {5, 5, 0},   // s and rank only
    {5, 5, 3},              // N = 5: U formed
    {2, 4, 3}, {1, 5, 2},   // M < N: A^H decomposed
    {4, 5, 6},
};

// 70 problems: two chunks of a thread, the second short.
constexpr std::ptrdiff_t stackSize = 70;

TEST(Solve, BitsOfTheReferenceInEveryLayout)
{
    for (const Shape sh : shapes) {
        const std::vector<Problem> p = makeProblems(sh, stackSize, unsigned(sh.M * 100 + sh.N * 10 + sh.K));
        for (const Layout l : {Layout::Packed, Layout::Columns, Layout::Reversed}) {
            for (const int threads : {1, 3}) {
                SolveRun r(sh, p, l);
                r.solve(threads);
                const std::string what = shapeName(sh) + " " + layoutName(l) + " threads " + std::to_string(threads);
                EXPECT_EQ(r.failed, 0) << what;
                for (std::ptrdiff_t k = 0; k < stackSize; ++k) expectSolution(r, k, reference(p[std::size_t(k)], sh), what);
            }
        }
    }
}

// Independently of the references: x solves the problem. Full rank with
// M >= N: the residual A^H (A x - b) vanishes and the residuals are
// |A x - b|^2; M < N: A x = b. The bound: single-precision singular values
// and vectors, so errors of a few FLT_EPSILON times |A| |x| (k = 64 for the
// at most 5-term sums and the conditioning of random 5-by-5 matrices).
TEST(Solve, SolvesTheProblem)
{
    for (const Shape sh : shapes) {
        if (sh.K == 0) continue;
        const std::vector<Problem> p = makeProblems(sh, 20, 7u);
        SolveRun r(sh, p, Layout::Packed);
        r.solve(1);
        for (std::ptrdiff_t k = 0; k < 20; ++k) {
            const Problem& q = p[std::size_t(k)];
            if (r.rank.at(k, 0) < std::min(sh.M, sh.N) || k % 7 == 5) continue;
            SCOPED_TRACE(shapeName(sh) + " problem " + std::to_string(k));
            for (std::ptrdiff_t j = 0; j < sh.K; ++j) {
                dcomplex e[MaxDim];
                double bound = 0.0;
                for (int i = 0; i < sh.M; ++i) {
                    dcomplex sum = -q.b[std::size_t(i * sh.K + j)];
                    for (int l = 0; l < sh.N; ++l) sum = sum + q.a[i][l] * r.x.get(k, l, j);
                    e[i] = sum;
                    bound += abs(q.b[std::size_t(i * sh.K + j)]);
                }
                bound *= 64 * 1.1920928955078125e-07 * MaxDim;
                if (sh.M > sh.N) {
                    double rr = 0.0;
                    for (int i = 0; i < sh.M; ++i) rr += norm(e[i]);
                    EXPECT_NEAR(r.resid.at(k, j), rr, bound * bound + 64 * 1.2e-7 * rr);
                    for (int l = 0; l < sh.N; ++l) {
                        dcomplex g{0.0, 0.0};
                        for (int i = 0; i < sh.M; ++i) g = g + conj(q.a[i][l]) * e[i];
                        EXPECT_LT(abs(g), bound) << "column " << j;
                    }
                } else {
                    for (int i = 0; i < sh.M; ++i) EXPECT_LT(abs(e[i]), bound) << "row " << i << " column " << j;
                }
            }
        }
    }
}

// A non-finite element fails its own problem alone: the status names it
// (solve.h's index) and the problem's outputs are NaN; its neighbours keep
// the reference's bits.
struct NotFiniteCase {
    const char* name;
    Shape sh;
    bool inB;
    int row;
    int col;
    double value;
};

const NotFiniteCase notFiniteCases[] = {
    {"extra_a", {4, 2, 7}, false, 3, 1, nan},
    {"extra_b_first_call", {4, 2, 7}, true, 2, 1, nan},
    {"extra_b_last_call", {4, 2, 7}, true, 1, 6, HUGE_VAL},
    {"extra_b_second_of_three", {5, 4, 3}, true, 4, 1, nan},
    {"formed_a", {5, 5, 3}, false, 2, 4, -HUGE_VAL},
    {"formed_b", {5, 5, 3}, true, 4, 2, nan},
    {"wide_a", {2, 4, 3}, false, 1, 3, nan},
    {"wide_b", {2, 4, 3}, true, 1, 2, nan},
};

TEST(Solve, NotFiniteFailsItsProblemAlone)
{
    for (const NotFiniteCase& tc : notFiniteCases) {
        SCOPED_TRACE(tc.name);
        const Shape sh = tc.sh;
        std::vector<Problem> p = makeProblems(sh, stackSize, 11u);
        const std::ptrdiff_t bad = 66;  // in the second chunk
        if (tc.inB)
            p[bad].bAt(tc.row, tc.col, sh.K).im = tc.value;
        else
            p[bad].a[tc.row][tc.col].re = tc.value;
        for (const Layout l : {Layout::Packed, Layout::Reversed}) {
            SolveRun r(sh, p, l);
            r.solve(2);
            EXPECT_EQ(r.failed, 1);
            const int index = tc.inB ? internal::solveBIndex + tc.col * MaxDim + tc.row : tc.row * MaxDim + tc.col;
            expectFailed(r, bad, CSVDStatus::NotFinite, index);
            const internal::SolveElement e = internal::solveElement(r.index.at(bad, 0));
            EXPECT_EQ(e.inB, tc.inB);
            EXPECT_EQ(e.row, tc.row);
            EXPECT_EQ(e.column, tc.col);
            for (const std::ptrdiff_t k : {std::ptrdiff_t(0), bad - 1, bad + 1})
                expectSolution(r, k, reference(p[std::size_t(k)], sh), layoutName(l));
        }
    }
}

// A solution or a residual beyond the double range is Overflow: A's
// smallest singular value 1e-5 (above the cut) against a b of 1e305 gives
// an x of 1e310; a b of 1e200 outside A's range a residual of 1e400.
TEST(Solve, ResultsBeyondTheDoubleRangeAreOverflow)
{
    struct Case {
        const char* name;
        Shape sh;
        int row;
        double b;
    };
    const Case cases[] = {
        {"x_extra", {3, 2, 2}, 1, 1e305},
        {"x_formed", {5, 5, 2}, 4, 1e305},
        {"residual", {3, 2, 2}, 2, 1e200},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<Problem> p = makeProblems(tc.sh, 3, 5u);
        Problem& q = p[1];
        for (int i = 0; i < tc.sh.M; ++i)
            for (int j = 0; j < tc.sh.N; ++j) q.a[i][j] = {i == j ? (i == tc.sh.N - 1 ? 1e-5 : 1.0) : 0.0, 0.0};
        for (dcomplex& z : q.b) z = {0.0, 0.0};
        q.bAt(tc.row, 1, tc.sh.K) = {tc.b, 0.0};
        SolveRun r(tc.sh, p, Layout::Packed);
        r.solve(1);
        EXPECT_EQ(r.failed, 1);
        expectFailed(r, 1, CSVDStatus::Overflow, 0);
        expectSolution(r, 0, reference(p[0], tc.sh), "neighbour");
        expectSolution(r, 2, reference(p[2], tc.sh), "neighbour");
    }
}

// A scaled by 2^k outside the working window: the decomposition runs on the
// scaled matrix, which is A itself when A's largest part lies in [0.5, 1)
// (the matrices here: parts j/8 with |j| <= 7, one of them 7/8), so x must
// be exactly 2^-k times A's x, the rank A's, on every path, in both
// precisions, even where the singular values of 2^k A lie below the range
// of the precision (single: 2^-160, about 7e-49 times A's; double: 2^-1070,
// where A's elements are subnormal, exact, and its smaller singular values
// too; there b is 2^-60 times the others, so that x stays finite). Solving
// from the unscaled values gave x = 0 and rank 0 for the first. Above the
// range (single, 2^130: s near 1e39) the singular values cannot be written:
// Overflow.
TEST(Solve, SolvesFromTheScaledSingularValues)
{
    struct Case {
        const char* name;
        internal::Precision precision;
        int k, kb;
        CSVDStatus status;
    };
    const Case cases[] = {
        {"single_2^-160", internal::Precision::Single, -160, 0, CSVDStatus::Success},
        {"single_2^130", internal::Precision::Single, 130, 0, CSVDStatus::Overflow},
        {"double_2^-1040", internal::Precision::Double, -1040, -60, CSVDStatus::Success},
        {"double_2^-600", internal::Precision::Double, -600, 0, CSVDStatus::Success},
    };
    std::mt19937_64 gen(11);
    std::uniform_int_distribution<int> part(-7, 7);
    for (const Shape sh : {Shape{3, 2, 2}, Shape{5, 5, 2}, Shape{2, 4, 1}, Shape{4, 1, 3}}) {
        std::vector<Problem> p = makeProblems(sh, 2, 17u);
        for (int i = 0; i < sh.M; ++i)
            for (int j = 0; j < sh.N; ++j) p[0].a[i][j] = {part(gen) / 8.0, part(gen) / 8.0};
        p[0].a[0][0] = {7.0 / 8.0, 0.0};
        for (const Case& tc : cases) {
            SCOPED_TRACE(shapeName(sh) + " " + tc.name);
            std::vector<Problem> q = p;
            for (dcomplex& z : q[0].b) z = {std::ldexp(z.re, tc.kb), std::ldexp(z.im, tc.kb)};
            q[1] = q[0];
            for (int i = 0; i < sh.M; ++i)
                for (int j = 0; j < sh.N; ++j)
                    q[1].a[i][j] = {std::ldexp(q[0].a[i][j].re, tc.k), std::ldexp(q[0].a[i][j].im, tc.k)};
            SolveRun r(sh, q, Layout::Packed);
            SolveCall c = r.call(1);
            c.precision = tc.precision;
            r.failed = internal::solveStrided(c, maxSteps);
            ASSERT_EQ(r.status.at(0, 0), 0);
            ASSERT_EQ(r.status.at(1, 0), int(tc.status));
            if (tc.status != CSVDStatus::Success) {
                expectFailed(r, 1, tc.status, 0);
                continue;
            }
            EXPECT_EQ(r.rank.at(1, 0), r.rank.at(0, 0));
            EXPECT_EQ(r.rank.at(0, 0), std::min(sh.M, sh.N));
            int differ = 0;
            for (int i = 0; i < sh.N; ++i)
                for (std::ptrdiff_t j = 0; j < sh.K; ++j) {
                    const dcomplex x0 = r.x.get(0, i, j), x1 = r.x.get(1, i, j);
                    differ += !sameBits(x1, {std::ldexp(x0.re, -tc.k), std::ldexp(x0.im, -tc.k)});
                }
            EXPECT_EQ(differ, 0) << "elements of x differ from 2^-k times A's";
        }
    }
}

// The rank counts the singular values above rcond * s[0], the product in
// double: with rcond at the least value for which rcond * s[0] reaches
// s[1], s[1] is cut and the rank is 1; one double below it, it counts. A
// zero column gives a zero singular value, which rcond = 0 cuts too (a
// division by it would make x infinite). On every path, against the
// reference's sums over the ranks so found.
TEST(Solve, RankCutsAtRcondTimesTheLargest)
{
    for (const Shape sh : {Shape{3, 2, 2}, Shape{5, 5, 2}, Shape{2, 4, 2}}) {
        SCOPED_TRACE(shapeName(sh));
        std::vector<Problem> p = makeProblems(sh, 2, 17u);
        const int n = std::min(sh.M, sh.N);
        for (int i = 0; i < MaxDim; ++i)
            for (int j = 0; j < MaxDim; ++j) p[0].a[i][j] = {0.0, 0.0};
        p[0].a[0][0] = {1.0, 0.0};
        p[0].a[1][1] = {0.0, 0.5};
        for (int i = 2; i < n; ++i) p[0].a[i][i] = {0.25, 0.0};
        SolveRun first(sh, p, Layout::Packed);
        first.solve(1);
        ASSERT_EQ(first.failed, 0);
        const double s0 = double(first.s.at(0, 0)), s1 = double(first.s.at(0, 1));
        double cut = s1 / s0;
        while (cut * s0 < s1) cut = std::nextafter(cut, 2.0);
        while (std::nextafter(cut, 0.0) * s0 >= s1) cut = std::nextafter(cut, 0.0);
        struct Case {
            double rcond;
            int rank;
        };
        const Case cases[] = {{cut, 1}, {std::nextafter(cut, 0.0), 2}, {0.0, n}};
        for (const Case tc : cases) {
            SolveRun r(sh, p, Layout::Packed);
            r.failed = internal::solveStrided(r.call(1, tc.rcond), maxSteps);
            EXPECT_EQ(r.failed, 0);
            EXPECT_EQ(r.rank.at(0, 0), tc.rank) << "rcond " << tc.rcond;
            if (sh.M < sh.N || sh.N == MaxDim) expectSolution(r, 0, referenceFormed(p[0], sh, tc.rcond), "rcond");
        }
        // A zero column (for M < N a zero row): the rank without it, rcond 0.
        if (sh.M < sh.N)
            for (int j = 0; j < sh.N; ++j) p[1].a[sh.M - 1][j] = {0.0, 0.0};
        else
            for (int i = 0; i < sh.M; ++i) p[1].a[i][sh.N - 1] = {0.0, 0.0};
        SolveRun z(sh, p, Layout::Packed);
        z.failed = internal::solveStrided(z.call(1, 0.0), maxSteps);
        EXPECT_EQ(z.failed, 0);
        EXPECT_EQ(z.rank.at(1, 0), n - 1);
    }
}

// The call's limits: every problem BadArgument with the argument's number,
// nothing else written; and the calls that read nothing at all.
TEST(Solve, BadArguments)
{
    struct Case {
        const char* name;
        int M, N;
        std::ptrdiff_t K;
        double rcond;
        int index;
    };
    const Case cases[] = {
        {"M_0", 0, 2, 1, lsRcond, 1},        {"M_6", 6, 2, 1, lsRcond, 1},
        {"N_0", 3, 0, 1, lsRcond, 2},        {"N_6", 3, 6, 1, lsRcond, 2},
        {"K_negative", 3, 2, -1, lsRcond, 3}, {"K_too_large", 3, 2, internal::solveMaxK + 1, lsRcond, 3},
        {"rcond_negative", 3, 2, 1, -1e-3, 4}, {"rcond_nan", 3, 2, 1, nan, 4},
        {"rcond_infinite", 3, 2, 1, HUGE_VAL, 4},
    };
    const Shape sh{3, 2, 1};
    const std::vector<Problem> p = makeProblems(sh, 4, 3u);
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        SolveRun r(sh, p, Layout::Packed);
        SolveCall c = r.call(1, tc.rcond);
        c.M = tc.M;
        c.N = tc.N;
        c.K = tc.K;
        EXPECT_EQ(internal::solveStrided(c, maxSteps), 4);
        for (std::ptrdiff_t k = 0; k < 4; ++k) {
            EXPECT_EQ(r.status.at(k, 0), int(CSVDStatus::BadArgument));
            EXPECT_EQ(r.index.at(k, 0), tc.index);
            EXPECT_EQ(r.rank.at(k, 0), -7);
            EXPECT_EQ(r.x.get(k, 0, 0).re, -7.0);
            EXPECT_EQ(r.s.at(k, 0), -7.0f);
        }
    }
    SolveRun r(sh, p, Layout::Packed);
    SolveCall c = r.call(1);
    c.count = -1;
    EXPECT_EQ(internal::solveStrided(c, maxSteps), -1);
    c = r.call(1);
    c.a.base = nullptr;
    EXPECT_EQ(internal::solveStrided(c, maxSteps), -1);
    c = r.call(1);
    c.b.base = nullptr;
    EXPECT_EQ(internal::solveStrided(c, maxSteps), -1);
    EXPECT_EQ(r.status.at(0, 0), -7);
}

// The caller's floating-point modes change no bit, on one thread and on
// several, and are the caller's again on return.
struct Modes {
    const char* name;
    int rounding;         // for fesetround
    unsigned ftzDaz;      // MXCSR bits: flush-to-zero 0x8000, denormals-are-zero 0x0040
};

class CallerModes {
public:
    explicit CallerModes(const Modes& m) : round_(std::fegetround())
    {
        std::fesetround(m.rounding);
#if defined(__x86_64__) || defined(__i386__)
        csr_ = _mm_getcsr();
        _mm_setcsr(csr_ | m.ftzDaz);
#endif
    }
    ~CallerModes()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(csr_);
#endif
        std::fesetround(round_);
    }
    CallerModes(const CallerModes&) = delete;
    CallerModes& operator=(const CallerModes&) = delete;

private:
    int round_;
    unsigned csr_ = 0;
};

unsigned controlBits()
{
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr() & ~0x3Fu;  // without the sticky exception flags
#else
    return unsigned(std::fegetround());
#endif
}

TEST(Solve, CallerModesChangeNoBit)
{
    const Modes modes[] = {
        {"upward", FE_UPWARD, 0},
        {"downward", FE_DOWNWARD, 0},
        {"toward_zero", FE_TOWARDZERO, 0},
        {"ftz_daz", FE_TONEAREST, 0x8040},
        {"ftz_daz_upward", FE_UPWARD, 0x8040},
    };
    for (const Shape sh : {Shape{5, 1, 9}, Shape{4, 2, 7}, Shape{5, 5, 3}, Shape{2, 4, 3}}) {
        const std::vector<Problem> p = makeProblems(sh, stackSize, 23u);
        SolveRun want(sh, p, Layout::Packed);
        want.solve(1);
        ASSERT_EQ(want.failed, 0);
        // The subnormal problems have a non-zero x, which flushing would zero.
        EXPECT_NE(want.x.get(5, 0, 0).re, 0.0);
        EXPECT_LT(std::fabs(want.x.get(5, 0, 0).re), 1e-300);
        for (const Modes& m : modes) {
            for (const int threads : {1, 4}) {
                SCOPED_TRACE(shapeName(sh) + " " + m.name + " threads " + std::to_string(threads));
                SolveRun r(sh, p, Layout::Packed);
                unsigned before = 0, after = 0;
                int roundAfter = 0;
                {
                    const CallerModes set(m);
                    before = controlBits();
                    r.solve(threads);
                    after = controlBits();
                    roundAfter = std::fegetround();
                }
                EXPECT_EQ(after, before) << "the caller's control bits";
                EXPECT_EQ(roundAfter, m.rounding);
                EXPECT_EQ(r.failed, 0);
                EXPECT_EQ(r.x.store, want.x.store) << "x";
                EXPECT_EQ(std::memcmp(r.resid.store.data(), want.resid.store.data(), r.resid.store.size() * 8), 0)
                    << "residuals";
                EXPECT_EQ(r.s.store, want.s.store) << "s";
                EXPECT_EQ(r.rank.store, want.rank.store) << "rank";
            }
        }
    }
}

}  // namespace
