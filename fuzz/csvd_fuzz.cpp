// csvd_fuzz -- libFuzzer target for CSVDX and CSVDXBatch, and for the
// double routine's ZSVDX and ZSVDXBatch on the same input.
//
// The input bytes choose m, n, p, nu, nv (mostly inside the limits,
// sometimes anywhere in the int range: small values, values near INT_MIN and
// INT_MAX, and any 32-bit pattern) and the parts of A and the extra columns
// (mostly ordinary values, sometimes any double: NaN, infinities, subnormals,
// huge values, negative zero). Every element of the arrays outside the named
// blocks, and all of u, v and s, start as guards. The target aborts when:
//   - a guard changed;
//   - a call outside the limits, or with a non-finite element, changed
//     anything, or did not report it;
//   - inside CSVDX's working window, CSVD and CSVDX computed different bits;
//   - CSVDXBatch, on a batch of three holding the input twice, gave other
//     bits or another status than CSVDX for any of them;
//   - with finite elements no larger than 1e36 in magnitude (so also those
//     up to 1e15): the status is not success, s is negative or increasing,
//     U or V is not unitary, U*S*V^H misses A by more than
//     c * (epsF * |A| + 4e-16), or a column misses: |A v_k - s_k u_k| above
//     the same bound (a column of V or U with the wrong sign misses by
//     2 s_k, which the element-wise test cannot see when s_k is small).
// The same for ZSVD, ZSVDX and ZSVDXBatch, in units of DBL_EPSILON and up to
// parts of 1e307, with the error measured on A scaled by the power of two
// that brings its largest part into [0.5, 1) (exactly, and only in the
// check): there the parts that ZSVDX may drop (beside a largest part of at
// least 2^-400, a column or row part of squared norm up to 2^-970) weigh
// below 2^-80, and a singular value rounded to a subnormal double on return
// weighs 2^-1074 times the scale.
#include "csvd.h"
#include "csvd_internal.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The error bound's constant. The measured errors of random and structured
// inputs are about 4 epsF (singular values, reconstruction, unitarity); c = 32
// leaves room for adversarial inputs without admitting an O(1) fault. The
// absolute term 4e-16 is the norm of the largest column or row part,
// of squared norm 1.5e-31, that the routine's tolerance counts as zero.
// ZSVD's errors in units of DBL_EPSILON are of the same size (at most about
// 8 eps measured), so the same c serves it.
constexpr double c = 32.0;

constexpr double guardPart = -7777.125;

// What depends on the precision: the entries, epsilon, the largest part
// whose matrices must decompose (|A| below the largest value of s), and the
// measure of the error (CSVD's as it is, with the dropped parts absolute;
// ZSVD's on A scaled into [0.5, 1), see above).
template <class Real>
struct Routine;

template <>
struct Routine<float> {
    static constexpr const char* name = "CSVDX";
    static constexpr double eps = FLT_EPSILON;
    // Parts up to 1e36 give |A| below 7.1e36, below the largest float.
    static constexpr double largest = 1e36;
    static constexpr bool normalise = false;
    static constexpr double dropped = 4e-16;
    static void plain(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv, float s[], dcomplex u[][MaxDim],
                      dcomplex v[][MaxDim])
    {
        CSVD(a, m, n, p, nu, nv, s, u, v);
    }
    static CSVDResult x(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv, float s[], dcomplex u[][MaxDim],
                        dcomplex v[][MaxDim])
    {
        return CSVDX(a, m, n, p, nu, nv, s, u, v);
    }
    static int batch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p, int nu, int nv,
                     float s[][MaxDim], dcomplex u[][MaxDim][MaxDim], dcomplex v[][MaxDim][MaxDim],
                     CSVDResult r[], int threads)
    {
        return CSVDXBatch(count, a, m, n, p, nu, nv, s, u, v, r, threads);
    }
};

template <>
struct Routine<double> {
    static constexpr const char* name = "ZSVDX";
    static constexpr double eps = DBL_EPSILON;
    // Parts up to 1e307 give |A| below 7.1e307, below the largest double.
    static constexpr double largest = 1e307;
    static constexpr bool normalise = true;
    static constexpr double dropped = 0x1p-80;
    static void plain(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv, double s[], dcomplex u[][MaxDim],
                      dcomplex v[][MaxDim])
    {
        vornalt::ZSVD(a, m, n, p, nu, nv, s, u, v);
    }
    static CSVDResult x(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv, double s[],
                        dcomplex u[][MaxDim], dcomplex v[][MaxDim])
    {
        return vornalt::ZSVDX(a, m, n, p, nu, nv, s, u, v);
    }
    static int batch(int count, dcomplex a[][MaxDim][MaxDim], int m, int n, int p, int nu, int nv,
                     double s[][MaxDim], dcomplex u[][MaxDim][MaxDim], dcomplex v[][MaxDim][MaxDim],
                     CSVDResult r[], int threads)
    {
        return vornalt::ZSVDXBatch(count, a, m, n, p, nu, nv, s, u, v, r, threads);
    }
};

struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte()
    {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    double raw()
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    // Mostly ordinary values of various scales; one part in eight is any
    // double at all.
    double part()
    {
        const std::uint8_t tag = byte();
        if (tag >= 224) return raw();
        const int mant = int(std::int16_t(std::uint16_t(byte() << 8 | byte())));
        const int exp = (tag & 31) - 16;  // scales 2^-16 .. 2^15
        if (tag & 32) return 0.0;
        return std::ldexp(double(mant), exp - 15);
    }
    // An int argument: small values most often, then values near the ends
    // of the int range, then any 32-bit pattern.
    int argument()
    {
        const std::uint8_t tag = byte();
        if (tag < 160) return int(tag % 16) - 8;
        if (tag < 208) return tag & 1 ? INT_MAX - int(byte() % 8) : INT_MIN + int(byte() % 8);
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
        std::int32_t x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
};

template <class Real>
struct Arrays {
    dcomplex a[MaxDim][MaxDim];
    dcomplex u[MaxDim][MaxDim];
    dcomplex v[MaxDim][MaxDim];
    Real s[MaxDim];
};

template <class Real>
bool same(const Arrays<Real>& x, const Arrays<Real>& y)
{
    return std::memcmp(x.a, y.a, sizeof x.a) == 0 && std::memcmp(x.u, y.u, sizeof x.u) == 0 &&
           std::memcmp(x.v, y.v, sizeof x.v) == 0 && std::memcmp(x.s, y.s, sizeof x.s) == 0;
}

bool isGuard(dcomplex x)
{
    return std::memcmp(&x.re, &guardPart, sizeof x.re) == 0 && std::memcmp(&x.im, &guardPart, sizeof x.im) == 0;
}

template <class Real>
bool isGuard(Real x)
{
    const Real g = Real(guardPart);
    return std::memcmp(&x, &g, sizeof x) == 0;
}

[[noreturn]] void breach(const char* routine, const char* what, int m, int n, int p, int nu, int nv)
{
    std::fprintf(stderr, "breach: %s: %s (m=%d n=%d p=%d nu=%d nv=%d)\n", routine, what, m, n, p, nu, nv);
    std::abort();
}

using zc = std::complex<double>;
zc z(dcomplex x) { return {x.re, x.im}; }

// One call's arguments and the a it starts from (guards outside the
// blocks).
struct Call {
    int m, n, p, nu, nv;
    bool within, finite;
    int rows, np;
    double big;  // the largest magnitude of a part
    dcomplex a[MaxDim][MaxDim];
};

// Every invariant above for the routine of Real.
template <class Real>
void check(const Call& call)
{
    using R = Routine<Real>;
    const int m = call.m, n = call.n, p = call.p, nu = call.nu, nv = call.nv, rows = call.rows;
    const auto fail = [&](const char* what) { breach(R::name, what, m, n, p, nu, nv); };
    Arrays<Real> x;
    std::memcpy(x.a, call.a, sizeof x.a);
    for (int i = 0; i < MaxDim; ++i) {
        for (int j = 0; j < MaxDim; ++j) x.u[i][j] = x.v[i][j] = {guardPart, guardPart};
        x.s[i] = Real(guardPart);
    }
    const Arrays<Real> input = x;

    const CSVDResult r = R::x(x.a, m, n, p, nu, nv, x.s, x.u, x.v);

    // The same call through the batch, at positions 0 and 2 of a batch of
    // three whose middle matrix is another one (the input with its rows in
    // reverse order and one element cleared), so that lanes diverge: every
    // bit and the status as the single call gives them.
    {
        Arrays<Real> other = input;
        for (int i = 0; i < rows / 2; ++i)
            for (int j = 0; j < MaxDim; ++j) std::swap(other.a[i][j], other.a[rows - 1 - i][j]);
        other.a[0][0] = {0.0, 0.0};
        Arrays<Real> one = other;
        const CSVDResult rOther = R::x(one.a, m, n, p, nu, nv, one.s, one.u, one.v);
        Arrays<Real> batch[3] = {input, other, input};
        dcomplex a3[3][MaxDim][MaxDim], u3[3][MaxDim][MaxDim], v3[3][MaxDim][MaxDim];
        Real s3[3][MaxDim];
        CSVDResult r3[3];
        for (int k = 0; k < 3; ++k) {
            std::memcpy(a3[k], batch[k].a, sizeof a3[k]);
            std::memcpy(u3[k], batch[k].u, sizeof u3[k]);
            std::memcpy(v3[k], batch[k].v, sizeof v3[k]);
            std::memcpy(s3[k], batch[k].s, sizeof s3[k]);
        }
        const int failed = R::batch(3, a3, m, n, p, nu, nv, s3, u3, v3, r3, 1);
        for (int k = 0; k < 3; ++k) {
            std::memcpy(batch[k].a, a3[k], sizeof a3[k]);
            std::memcpy(batch[k].u, u3[k], sizeof u3[k]);
            std::memcpy(batch[k].v, v3[k], sizeof v3[k]);
            std::memcpy(batch[k].s, s3[k], sizeof s3[k]);
        }
        const CSVDResult want[3] = {r, rOther, r};
        const Arrays<Real>* wantArrays[3] = {&x, &one, &x};
        int wantFailed = 0;
        for (int k = 0; k < 3; ++k) {
            if (r3[k].status != want[k].status || r3[k].index != want[k].index) fail("batch status differs");
            if (!same(batch[k], *wantArrays[k])) fail("batch bits differ");
            wantFailed += want[k].status != CSVDStatus::Success;
        }
        if (failed != wantFailed) fail("batch miscounts its failures");
    }

    if (!call.within) {
        if (r.status != CSVDStatus::BadArgument) fail("call outside the limits not reported");
        if (!same(x, input)) fail("call outside the limits changed the arrays");
        Arrays<Real> y = input;
        R::plain(y.a, m, n, p, nu, nv, y.s, y.u, y.v);
        if (!same(y, input)) fail("the void entry outside the limits changed the arrays");
        return;
    }
    if (!call.finite) {
        if (r.status != CSVDStatus::NotFinite) fail("non-finite element not reported");
        if (!same(x, input)) fail("non-finite element: arrays changed");
        return;
    }

    // Guards outside the blocks.
    for (int i = 0; i < MaxDim; ++i)
        for (int j = 0; j < MaxDim; ++j) {
            if ((i >= m || j >= n + p) && std::memcmp(&x.a[i][j], &input.a[i][j], sizeof(dcomplex)) != 0)
                fail("a changed outside its block");
            if (!(nu > 0 && i < m && j < nu) && !isGuard(x.u[i][j])) fail("u changed outside its block");
            if (!(nv > 0 && i < n && j < n) && !isGuard(x.v[i][j])) fail("v changed outside its block");
        }
    for (int k = n; k < MaxDim; ++k)
        if (!isGuard(x.s[k])) fail("s changed beyond n");

    // Inside the working window (CSVDX: largest part of A in [2^-20, 2^60];
    // ZSVDX: in [2^-400, 2^440]; or A zero), the same bits through the void
    // entry; outside it the status entry scales.
    if (vornalt::internal::insideWindow<Real>(input.a, m, n, p)) {
        Arrays<Real> y = input;
        R::plain(y.a, m, n, p, nu, nv, y.s, y.u, y.v);
        if (!same(x, y)) fail("the void entry and the status entry differ inside the window");
    }

    // The status entry scales A into its working window, so every finite
    // matrix whose norm stays below the largest value of s decomposes.
    if (call.big > R::largest) return;

    if (r.status != CSVDStatus::Success) fail("status is not success");
    for (int k = 0; k < n; ++k) {
        if (!(x.s[k] >= Real(0))) fail("negative singular value");
        if (k > 0 && x.s[k] > x.s[k - 1]) fail("singular values not ordered");
    }
    auto unitary = [&](const dcomplex q[][MaxDim], int rowsQ, int cols) {
        for (int i = 0; i < cols; ++i)
            for (int j = 0; j < cols; ++j) {
                zc sum = 0.0;
                for (int k = 0; k < rowsQ; ++k) sum += std::conj(z(q[k][i])) * z(q[k][j]);
                if (!(std::abs(sum - (i == j ? 1.0 : 0.0)) <= c * R::eps)) return false;
            }
        return true;
    };
    if (nu > 0 && !unitary(x.u, m, nu)) fail("U not unitary");
    if (nv > 0 && !unitary(x.v, n, n)) fail("V not unitary");
    if (nu > 0 && nv > 0) {
        // The measure's scale: 2^-e with the largest part in [0.5, 1) times
        // 2^e (ZSVD), or 1 (CSVD).
        int e = 0;
        if (R::normalise && call.big > 0.0) std::frexp(call.big, &e);
        const auto A = [&](int i, int j) {
            return zc(std::ldexp(input.a[i][j].re, -e), std::ldexp(input.a[i][j].im, -e));
        };
        const auto S = [&](int k) { return std::ldexp(double(x.s[k]), -e); };
        double normA = 0.0;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) normA += std::norm(A(i, j));
        normA = std::sqrt(normA);
        const double bound = c * (R::eps * normA + R::dropped + (R::normalise ? std::ldexp(0x1p-1074, -e) : 0.0));
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                zc sum = 0.0;
                for (int k = 0; k < n; ++k) sum += z(x.u[i][k]) * S(k) * std::conj(z(x.v[j][k]));
                if (!(std::abs(A(i, j) - sum) <= bound)) fail("U*S*V^H misses A");
            }
        for (int k = 0; k < n; ++k) {
            double res = 0.0;
            for (int i = 0; i < m; ++i) {
                zc av = 0.0;
                for (int j = 0; j < n; ++j) av += A(i, j) * z(x.v[j][k]);
                res += std::norm(av - S(k) * z(x.u[i][k]));
            }
            if (!(std::sqrt(res) <= bound)) fail("A v_k - s_k u_k misses");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in{data, size};
    Call call;
    int& m = call.m;
    int& n = call.n;
    int& p = call.p;
    int& nu = call.nu;
    int& nv = call.nv;
    const std::uint8_t mode = in.byte();
    if (mode < 32) {  // anywhere, limits or not
        m = in.argument();
        n = in.argument();
        p = in.argument();
        nu = in.argument();
        nv = in.argument();
    } else {          // inside the limits
        m = 1 + in.byte() % MaxDim;
        n = 1 + in.byte() % m;
        p = in.byte() % (MaxDim - n + 1);
        const std::uint8_t k = in.byte();
        nu = k % 3 == 0 ? 0 : k % 3 == 1 ? m : n + int(k / 3) % (m - n + 1);
        nv = in.byte() % 2 ? n : 0;
    }
    // In 64 bits, where n + p cannot wrap.
    call.within = m >= 1 && m <= MaxDim && n >= 1 && n <= m && p >= 0 && (long long)n + p <= MaxDim &&
                  (nu <= 0 || (nu >= n && nu <= m)) && (nv <= 0 || nv == n);
    call.rows = call.within ? m : MaxDim;
    call.np = call.within ? n + p : MaxDim;

    for (int i = 0; i < MaxDim; ++i)
        for (int j = 0; j < MaxDim; ++j) call.a[i][j] = {guardPart, guardPart};
    call.finite = true;
    call.big = 0.0;
    for (int i = 0; i < call.rows; ++i)
        for (int j = 0; j < call.np; ++j) {
            dcomplex& x = call.a[i][j];
            x = {in.part(), in.part()};
            call.finite = call.finite && std::isfinite(x.re) && std::isfinite(x.im);
            call.big = std::fmax(call.big, std::fmax(std::fabs(x.re), std::fabs(x.im)));
        }
    check<float>(call);
    check<double>(call);
    return 0;
}
