// csvd_fuzz -- libFuzzer target for CSVDX and CSVDXBatch.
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
constexpr double c = 32.0;
constexpr double epsF = FLT_EPSILON;
constexpr double dropped = 4e-16;

constexpr double guardPart = -7777.125;
constexpr float guardS = -7777.125f;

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

struct Arrays {
    dcomplex a[MaxDim][MaxDim];
    dcomplex u[MaxDim][MaxDim];
    dcomplex v[MaxDim][MaxDim];
    float s[MaxDim];
};

bool same(const Arrays& x, const Arrays& y)
{
    return std::memcmp(x.a, y.a, sizeof x.a) == 0 && std::memcmp(x.u, y.u, sizeof x.u) == 0 &&
           std::memcmp(x.v, y.v, sizeof x.v) == 0 && std::memcmp(x.s, y.s, sizeof x.s) == 0;
}

bool isGuard(dcomplex x)
{
    return std::memcmp(&x.re, &guardPart, sizeof x.re) == 0 && std::memcmp(&x.im, &guardPart, sizeof x.im) == 0;
}

[[noreturn]] void breach(const char* what, int m, int n, int p, int nu, int nv)
{
    std::fprintf(stderr, "breach: %s (m=%d n=%d p=%d nu=%d nv=%d)\n", what, m, n, p, nu, nv);
    std::abort();
}

using zc = std::complex<double>;
zc z(dcomplex x) { return {x.re, x.im}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in{data, size};
    int m, n, p, nu, nv;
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
    const bool within = m >= 1 && m <= MaxDim && n >= 1 && n <= m && p >= 0 && (long long)n + p <= MaxDim &&
                        (nu <= 0 || (nu >= n && nu <= m)) && (nv <= 0 || nv == n);
    const int rows = within ? m : MaxDim;
    const int np = within ? n + p : MaxDim;

    Arrays x;
    for (int i = 0; i < MaxDim; ++i) {
        for (int j = 0; j < MaxDim; ++j) x.a[i][j] = x.u[i][j] = x.v[i][j] = {guardPart, guardPart};
        x.s[i] = guardS;
    }
    bool finite = true;
    double big = 0.0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < np; ++j) {
            x.a[i][j] = {in.part(), in.part()};
            finite = finite && std::isfinite(x.a[i][j].re) && std::isfinite(x.a[i][j].im);
            big = std::fmax(big, std::fmax(std::fabs(x.a[i][j].re), std::fabs(x.a[i][j].im)));
        }
    const Arrays input = x;

    const CSVDResult r = CSVDX(x.a, m, n, p, nu, nv, x.s, x.u, x.v);

    // The same call through CSVDXBatch, at positions 0 and 2 of a batch of
    // three whose middle matrix is another one (the input with its rows in
    // reverse order and one element cleared), so that lanes diverge: every
    // bit and the status as CSVDX gives them.
    {
        Arrays other = input;
        for (int i = 0; i < rows / 2; ++i)
            for (int j = 0; j < MaxDim; ++j) std::swap(other.a[i][j], other.a[rows - 1 - i][j]);
        other.a[0][0] = {0.0, 0.0};
        Arrays one = other;
        const CSVDResult rOther = CSVDX(one.a, m, n, p, nu, nv, one.s, one.u, one.v);
        Arrays batch[3] = {input, other, input};
        dcomplex a3[3][MaxDim][MaxDim], u3[3][MaxDim][MaxDim], v3[3][MaxDim][MaxDim];
        float s3[3][MaxDim];
        CSVDResult r3[3];
        for (int k = 0; k < 3; ++k) {
            std::memcpy(a3[k], batch[k].a, sizeof a3[k]);
            std::memcpy(u3[k], batch[k].u, sizeof u3[k]);
            std::memcpy(v3[k], batch[k].v, sizeof v3[k]);
            std::memcpy(s3[k], batch[k].s, sizeof s3[k]);
        }
        const int failed = CSVDXBatch(3, a3, m, n, p, nu, nv, s3, u3, v3, r3, 1);
        for (int k = 0; k < 3; ++k) {
            std::memcpy(batch[k].a, a3[k], sizeof a3[k]);
            std::memcpy(batch[k].u, u3[k], sizeof u3[k]);
            std::memcpy(batch[k].v, v3[k], sizeof v3[k]);
            std::memcpy(batch[k].s, s3[k], sizeof s3[k]);
        }
        const CSVDResult want[3] = {r, rOther, r};
        const Arrays* wantArrays[3] = {&x, &one, &x};
        int wantFailed = 0;
        for (int k = 0; k < 3; ++k) {
            if (r3[k].status != want[k].status || r3[k].index != want[k].index)
                breach("CSVDXBatch status differs from CSVDX", m, n, p, nu, nv);
            if (!same(batch[k], *wantArrays[k])) breach("CSVDXBatch bits differ from CSVDX", m, n, p, nu, nv);
            wantFailed += want[k].status != CSVDStatus::Success;
        }
        if (failed != wantFailed) breach("CSVDXBatch miscounts its failures", m, n, p, nu, nv);
    }

    if (!within) {
        if (r.status != CSVDStatus::BadArgument) breach("call outside the limits not reported", m, n, p, nu, nv);
        if (!same(x, input)) breach("call outside the limits changed the arrays", m, n, p, nu, nv);
        Arrays y = input;
        CSVD(y.a, m, n, p, nu, nv, y.s, y.u, y.v);
        if (!same(y, input)) breach("CSVD outside the limits changed the arrays", m, n, p, nu, nv);
        return 0;
    }
    if (!finite) {
        if (r.status != CSVDStatus::NotFinite) breach("non-finite element not reported", m, n, p, nu, nv);
        if (!same(x, input)) breach("non-finite element: arrays changed", m, n, p, nu, nv);
        return 0;
    }

    // Guards outside the blocks.
    for (int i = 0; i < MaxDim; ++i)
        for (int j = 0; j < MaxDim; ++j) {
            if ((i >= m || j >= n + p) && std::memcmp(&x.a[i][j], &input.a[i][j], sizeof(dcomplex)) != 0)
                breach("a changed outside its block", m, n, p, nu, nv);
            if (!(nu > 0 && i < m && j < nu) && !isGuard(x.u[i][j])) breach("u changed outside its block", m, n, p, nu, nv);
            if (!(nv > 0 && i < n && j < n) && !isGuard(x.v[i][j])) breach("v changed outside its block", m, n, p, nu, nv);
        }
    for (int k = n; k < MaxDim; ++k)
        if (std::memcmp(&x.s[k], &guardS, sizeof guardS) != 0) breach("s changed beyond n", m, n, p, nu, nv);

    // Inside CSVDX's working window (largest part of A in [2^-20, 2^60], or
    // A zero), the same bits through CSVD; outside it CSVDX scales.
    if (vornalt::internal::insideWindow(input.a, m, n, p)) {
        Arrays y = input;
        CSVD(y.a, m, n, p, nu, nv, y.s, y.u, y.v);
        if (!same(x, y)) breach("CSVD and CSVDX differ inside the window", m, n, p, nu, nv);
    }

    // CSVDX scales A into its working window, so every finite matrix whose
    // norm stays below the largest float decomposes: parts up to 1e36 give
    // |A| below 7.1e36.
    if (big > 1e36) return 0;

    if (r.status != CSVDStatus::Success) breach("status is not success", m, n, p, nu, nv);
    for (int k = 0; k < n; ++k) {
        if (!(x.s[k] >= 0.0f)) breach("negative singular value", m, n, p, nu, nv);
        if (k > 0 && x.s[k] > x.s[k - 1]) breach("singular values not ordered", m, n, p, nu, nv);
    }
    auto unitary = [&](const dcomplex q[][MaxDim], int rowsQ, int cols) {
        for (int i = 0; i < cols; ++i)
            for (int j = 0; j < cols; ++j) {
                zc sum = 0.0;
                for (int k = 0; k < rowsQ; ++k) sum += std::conj(z(q[k][i])) * z(q[k][j]);
                if (!(std::abs(sum - (i == j ? 1.0 : 0.0)) <= c * epsF)) return false;
            }
        return true;
    };
    if (nu > 0 && !unitary(x.u, m, nu)) breach("U not unitary", m, n, p, nu, nv);
    if (nv > 0 && !unitary(x.v, n, n)) breach("V not unitary", m, n, p, nu, nv);
    if (nu > 0 && nv > 0) {
        double normA = 0.0;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) normA += std::norm(z(input.a[i][j]));
        normA = std::sqrt(normA);
        const double bound = c * (epsF * normA + dropped);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                zc sum = 0.0;
                for (int k = 0; k < n; ++k) sum += z(x.u[i][k]) * double(x.s[k]) * std::conj(z(x.v[j][k]));
                if (!(std::abs(z(input.a[i][j]) - sum) <= bound)) breach("U*S*V^H misses A", m, n, p, nu, nv);
            }
        for (int k = 0; k < n; ++k) {
            double r = 0.0;
            for (int i = 0; i < m; ++i) {
                zc av = 0.0;
                for (int j = 0; j < n; ++j) av += z(input.a[i][j]) * z(x.v[j][k]);
                r += std::norm(av - double(x.s[k]) * z(x.u[i][k]));
            }
            if (!(std::sqrt(r) <= bound)) breach("A v_k - s_k u_k misses", m, n, p, nu, nv);
        }
    }
    return 0;
}
