// csvd_digest -- one digest of every output bit of CSVD, and one of ZSVD,
// over a fixed set of inputs, to compare builds: compilers, optimisation
// levels, target flags.
//
//   csvd_digest                 prints "driver <hex>", "contract <hex>",
//                               "batch <hex>" and the same three for the
//                               double routine, "zdriver", "zcontract" and
//                               "zbatch"; fails unless each batch digest
//                               equals its contract digest
//   csvd_digest --expect FILE   also fails unless the driver and contract
//                               digests of both routines, and the
//                               eigensolver's, equal the ones kept in FILE
//
// The driver digest covers the program's two calls (CSVD; ZSVD for
// zdriver); the contract digest covers some thousands of calls of CSVDX
// (ZSVDX) over every shape within the limits (random, integer, graded,
// rank-deficient and tiny or zero inputs), matrices that take rare paths (a
// value negative at convergence, many QR steps, the subnormal range, extra
// columns far outside their window; for ZSVDX also A outside its window on
// either side, elements beyond the float range, singular values above the
// double range), and the status for calls outside the limits and non-finite
// inputs. The batch digest is the contract set through CSVDXBatch
// (ZSVDXBatch).
//
// "eigh" and "zeigh" cover the Hermitian eigensolver the same way: a fixed
// set of calls of CEIGHX (ZEIGHX) over every order, both triangles, with
// and without eigenvectors (random, plus-minus pairs, repeated and graded
// eigenvalues, diagonal and zero matrices, tiny pairs beside ordinary
// ones, A on either side of the working window and beyond it, NaN in the
// triangle not read and in the one read); "eighbatch" and "zeighbatch" are
// the same calls through CEIGHXBatch (ZEIGHXBatch), in the lanes, and must
// equal them.
#include "csvd.h"
#include "vornalt/eigh.hpp"
#include "hard_cases.h"
#include "report.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// 64-bit FNV-1a over the bytes of each value.
struct Digest {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    void bytes(const void* p, std::size_t n)
    {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 0x100000001b3ULL;
    }
    void value(int x) { bytes(&x, sizeof x); }
    void value(float x) { bytes(&x, sizeof x); }
    void value(double x) { bytes(&x, sizeof x); }
    void value(dcomplex x)
    {
        bytes(&x.re, sizeof x.re);
        bytes(&x.im, sizeof x.im);
    }
};

// splitmix64: a fixed sequence on every platform.
struct Rng {
    std::uint64_t x;
    std::uint64_t next()
    {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1), exactly representable.
    double unit() { return double(std::int64_t(next() >> 11) - (std::int64_t(1) << 52)) * 0x1p-52; }
    int below(int k) { return int(next() % std::uint64_t(k)); }
};

// The entries of each routine, chosen by the type of s: float for CSVD,
// double for ZSVD.
void entry(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv, float s[], dcomplex u[][MaxDim],
           dcomplex v[][MaxDim])
{
    CSVD(a, m, n, p, nu, nv, s, u, v);
}
void entry(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv, double s[], dcomplex u[][MaxDim],
           dcomplex v[][MaxDim])
{
    vornalt::ZSVD(a, m, n, p, nu, nv, s, u, v);
}
CSVDResult entryX(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv, float s[], dcomplex u[][MaxDim],
                  dcomplex v[][MaxDim])
{
    return CSVDX(a, m, n, p, nu, nv, s, u, v);
}
CSVDResult entryX(dcomplex a[][MaxDim], int m, int n, int p, int nu, int nv, double s[], dcomplex u[][MaxDim],
                  dcomplex v[][MaxDim])
{
    return vornalt::ZSVDX(a, m, n, p, nu, nv, s, u, v);
}
using Block = dcomplex[MaxDim][MaxDim];
int entryBatch(int count, Block a[], int m, int n, int p, int nu, int nv, float s[][MaxDim], Block u[], Block v[],
               CSVDResult r[], int threads)
{
    return CSVDXBatch(count, a, m, n, p, nu, nv, s, u, v, r, threads);
}
int entryBatch(int count, Block a[], int m, int n, int p, int nu, int nv, double s[][MaxDim], Block u[], Block v[],
               CSVDResult r[], int threads)
{
    return vornalt::ZSVDXBatch(count, a, m, n, p, nu, nv, s, u, v, r, threads);
}

template <class Real>
struct Call {
    dcomplex a[MaxDim][MaxDim];
    dcomplex u[MaxDim][MaxDim];
    dcomplex v[MaxDim][MaxDim];
    Real s[MaxDim];
};

template <class Real>
void clear(Call<Real>& c)
{
    for (int i = 0; i < MaxDim; ++i) {
        for (int j = 0; j < MaxDim; ++j) c.a[i][j] = c.u[i][j] = c.v[i][j] = {-3.5, 2.25};
        c.s[i] = Real(-1.5);
    }
}

template <class Real>
void absorb(Digest& d, const Call<Real>& c, int status, int index)
{
    d.value(status);
    d.value(index);
    for (int i = 0; i < MaxDim; ++i) {
        for (int j = 0; j < MaxDim; ++j) {
            d.value(c.a[i][j]);
            d.value(c.u[i][j]);
            d.value(c.v[i][j]);
        }
        d.value(c.s[i]);
    }
}

template <class Real>
std::uint64_t driverDigest()
{
    Digest d;
    for (int n : {5, 4}) {
        Call<Real> c;
        clear(c);
        SetTestMatrix(c.a);
        entry(c.a, 5, n, 0, 5, n, c.s, c.u, c.v);
        absorb(d, c, 0, 0);
    }
    return d.h;
}

// The parts of kind 4, about the square root of tol, where the phases count
// a column or row as zero: tol = 1.5e-31 for CSVD, 2^-970 (1e-292) for ZSVD.
template <class Real>
struct AroundTol;
template <>
struct AroundTol<float> {
    static constexpr double re = 1e-17, im = 1e-15;
};
template <>
struct AroundTol<double> {
    static constexpr double re = 1e-147, im = 1e-145;
};

// One input of the given kind for rows 0..m-1, columns 0..cols-1.
template <class Real>
void fill(Call<Real>& c, int m, int cols, int kind, Rng& rng)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < cols; ++j) {
            dcomplex& x = c.a[i][j];
            switch (kind) {
            case 0: x = {rng.unit(), rng.unit()}; break;                       // random
            case 1: x = {double(rng.below(5) - 2), double(rng.below(5) - 2)}; break;  // integer
            case 2: x = {double(rng.below(3) - 1), 0.0}; break;                // real, often singular
            case 3: {                                                          // graded
                const double scale = double(1u << rng.below(20)) * 0x1p-10;
                x = {rng.unit() * scale, rng.unit() * scale};
                break;
            }
            case 4: x = {rng.unit() * AroundTol<Real>::re, rng.unit() * AroundTol<Real>::im}; break;  // around tol
            default: x = j == 0 || j == cols - 1 ? c.a[i][0] : dcomplex{rng.unit(), rng.unit()};  // repeated column
            }
        }
}

// One call of the contract set: its shape, its input and, once run, its
// output and status.
template <class Real>
struct Job {
    int m, n, p, nu, nv;
    Call<Real> c;
    CSVDResult r;
};

template <class Real>
void scale(Call<Real>& c, int m, int j0, int j1, int twos)
{
    for (int i = 0; i < m; ++i)
        for (int j = j0; j < j1; ++j) c.a[i][j] = {std::ldexp(c.a[i][j].re, twos), std::ldexp(c.a[i][j].im, twos)};
}

template <class Real>
std::vector<Job<Real>> contractJobs()
{
    std::vector<Job<Real>> jobs;
    Rng rng{358};
    auto add = [&](int m, int n, int p, int nu, int nv) -> Call<Real>& {
        jobs.push_back({m, n, p, nu, nv, {}, {}});
        clear(jobs.back().c);
        return jobs.back().c;
    };
    for (int m = 1; m <= MaxDim; ++m)
        for (int n = 1; n <= m; ++n)
            for (int p = 0; n + p <= MaxDim; ++p)
                for (int nu = n - 1; nu <= m; ++nu)
                    for (int nv : {0, n})
                        for (int kind = 0; kind < 6; ++kind) fill(add(m, n, p, nu == n - 1 ? 0 : nu, nv), m, n + p, kind, rng);

    // Rare paths: a value negative at convergence, the most QR steps found,
    // graded matrices whose elements (1 down to 1e-44) pass through the
    // subnormal range, and extra columns far outside their window.
    for (void (*hard)(dcomplex[][MaxDim]) : {hard_cases::negativeAtConvergence, hard_cases::elevenSteps})
        hard(add(5, 5, 0, 5, 5).a);
    for (int k = 0; k < 8; ++k) {
        Call<Real>& c = add(5, 5, 0, 5, 5);
        fill(c, 5, 5, 0, rng);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) c.a[i][j] = {std::ldexp(c.a[i][j].re, -18 * (i + j)), std::ldexp(c.a[i][j].im, -18 * (i + j))};
    }
    for (int twos : {-1000, 960, 1020}) {
        Call<Real>& c = add(4, 2, 2, 4, 2);
        fill(c, 4, 4, 0, rng);
        for (int i = 0; i < 4; ++i)
            for (int j = 2; j < 4; ++j) c.a[i][j] = {std::ldexp(c.a[i][j].re, twos), std::ldexp(c.a[i][j].im, twos)};
    }
    // Outside the limits: status only, arrays unchanged.
    const int bad[][5] = {{0, 0, 0, 0, 0}, {6, 1, 0, 0, 0}, {2, 3, 0, 0, 0}, {3, 3, -1, 3, 3},
                          {5, 3, 3, 5, 3}, {4, 3, 0, 2, 3}, {3, 2, 0, 4, 2}, {4, 3, 0, 4, 2},
                          {3, 2, INT_MAX, 3, 2}, {INT_MIN, 1, 0, 0, 0}, {5, 5, INT_MIN, 0, 0}};
    for (const auto& b : bad) add(b[0], b[1], b[2], b[3], b[4]);
    if (std::is_same_v<Real, float>) return jobs;

    // ZSVD's rare paths: graded matrices whose elements (1 down to 2^-960)
    // have products below the double range, and subnormal elements among
    // them; A outside ZSVDX's window [2^-400, 2^440] on either side, with B
    // inside and outside its own [2^-500, 2^500]; elements beyond the float
    // range (1e39, 1e-46); s above the largest double (Overflow); a NaN in B
    // (NotFinite); tiny leading elements. Every input is made by exact operations on normal values
    // and the subnormal ones from their bits, so that a caller's
    // flush-to-zero mode (the flags test runs this tool so) changes no input.
    const auto fromBits = [](std::uint64_t bits) {
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    };
    for (int k = 0; k < 8; ++k) {
        Call<Real>& c = add(5, 5, 0, 5, 5);
        fill(c, 5, 5, 0, rng);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) c.a[i][j] = {std::ldexp(c.a[i][j].re, -120 * (i + j)), std::ldexp(c.a[i][j].im, -120 * (i + j))};
        c.a[4][4].re = fromBits(0x000123456789abcdULL + std::uint64_t(k));
        c.a[4][3].im = fromBits(std::uint64_t(1) << k);
    }
    const int outside[][3] = {{-600, 0, 0}, {-401, 600, 3}, {441, -600, 0}, {700, 0, 3}, {1000, -950, 0}, {-950, 900, 3}};
    for (const auto& t : outside) {
        Call<Real>& c = add(5, 3, 2, 5, 3);
        fill(c, 5, 5, t[2], rng);
        scale(c, 5, 0, 3, t[0]);
        scale(c, 5, 3, 5, t[1]);
    }
    for (double f : {1e39, 1e-46}) {
        Call<Real>& c = add(4, 4, 1, 4, 4);
        fill(c, 4, 5, 0, rng);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) c.a[i][j] = c.a[i][j] * f;
    }
    {
        Call<Real>& c = add(5, 5, 0, 5, 5);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) c.a[i][j] = {1.5e308, -1.5e308};
    }
    {
        Call<Real>& c = add(3, 2, 1, 3, 2);
        fill(c, 3, 3, 0, rng);
        c.a[2][2].im = std::nan("");
    }
    // Leading elements of the Householder steps below 2^-511 (one of them
    // subnormal) in columns and rows of ordinary size: their magnitude and
    // unit factor come from the element scaled.
    for (int k = 0; k < 4; ++k) {
        Call<Real>& c = add(5, 5 - k, 0, 5, 5 - k);
        fill(c, 5, 5 - k, 0, rng);
        c.a[0][0] = {std::ldexp(c.a[0][0].re, -540), std::ldexp(c.a[0][0].im, -560)};
        c.a[0][1] = {fromBits(std::uint64_t(3) << k), 0.0};
        c.a[1][1] = {std::ldexp(c.a[1][1].re, -600 - 100 * k), std::ldexp(c.a[1][1].im, -600)};
    }
    return jobs;
}

template <class Real>
std::uint64_t digestOf(const std::vector<Job<Real>>& jobs)
{
    Digest d;
    for (const Job<Real>& j : jobs) absorb(d, j.c, int(j.r.status), j.r.index);
    return d.h;
}

// Every call of the contract set through CSVDX (ZSVDX), one at a time.
template <class Real>
std::uint64_t contractDigest()
{
    std::vector<Job<Real>> jobs = contractJobs<Real>();
    for (Job<Real>& j : jobs) j.r = entryX(j.c.a, j.m, j.n, j.p, j.nu, j.nv, j.c.s, j.c.u, j.c.v);
    std::fprintf(stderr, "%zu calls\n", jobs.size());
    return digestOf(jobs);
}

// The same calls through CSVDXBatch (ZSVDXBatch), each run of consecutive
// calls of one shape as one batch, on two threads: the digest must be the
// contract's.
template <class Real>
std::uint64_t batchDigest()
{
    std::vector<Job<Real>> jobs = contractJobs<Real>();
    std::vector<dcomplex[MaxDim][MaxDim]> a(jobs.size()), u(jobs.size()), v(jobs.size());
    std::vector<Real[MaxDim]> s(jobs.size());
    std::vector<CSVDResult> r(jobs.size());
    for (std::size_t first = 0, last; first < jobs.size(); first = last) {
        const Job<Real>& f = jobs[first];
        for (last = first; last < jobs.size(); ++last) {
            const Job<Real>& j = jobs[last];
            if (j.m != f.m || j.n != f.n || j.p != f.p || j.nu != f.nu || j.nv != f.nv) break;
            std::memcpy(a[last], j.c.a, sizeof j.c.a);
            std::memcpy(u[last], j.c.u, sizeof j.c.u);
            std::memcpy(v[last], j.c.v, sizeof j.c.v);
            std::memcpy(s[last], j.c.s, sizeof j.c.s);
        }
        entryBatch(int(last - first), &a[first], f.m, f.n, f.p, f.nu, f.nv, &s[first], &u[first], &v[first], &r[first], 2);
    }
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        Job<Real>& j = jobs[k];
        std::memcpy(j.c.a, a[k], sizeof j.c.a);
        std::memcpy(j.c.u, u[k], sizeof j.c.u);
        std::memcpy(j.c.v, v[k], sizeof j.c.v);
        std::memcpy(j.c.s, s[k], sizeof j.c.s);
        j.r = r[k];
    }
    return digestOf(jobs);
}


// ---- The Hermitian eigensolver's contract set.

CSVDResult eighX(const Block a, int n, char uplo, float w[], Block v)
{
    return vornalt::CEIGHX(a, n, uplo, w, v);
}
CSVDResult eighX(const Block a, int n, char uplo, double w[], Block v)
{
    return vornalt::ZEIGHX(a, n, uplo, w, v);
}
int eighBatch(int count, const Block a[], int n, char uplo, float w[][MaxDim], Block v[], CSVDResult r[])
{
    return vornalt::CEIGHXBatch(count, a, n, uplo, w, v, r, 2);
}
int eighBatch(int count, const Block a[], int n, char uplo, double w[][MaxDim], Block v[], CSVDResult r[])
{
    return vornalt::ZEIGHXBatch(count, a, n, uplo, w, v, r, 2);
}

// One call: A (both triangles filled, the diagonal's imaginary parts
// nonzero: neither may be read), its order, its triangle, whether V is
// wanted; its outputs after the call.
template <class Real>
struct EighJob {
    Block a;
    int n;
    char uplo;
    bool vectors;
    Real w[MaxDim];
    Block v;
    CSVDResult r;
};

// The kinds of matrices of the set, each for every order and triangle.
enum class EighKind { Random, PlusMinus, Repeated, Graded, Diagonal, Zero, TinyPair, Small, Large, Huge,
                      NaNUnread, NaNRead };

template <class Real>
std::vector<EighJob<Real>> eighJobs()
{
    std::vector<EighJob<Real>> jobs;
    Rng rng{0x5eed0e16ULL};
    const EighKind kinds[] = {EighKind::Random, EighKind::PlusMinus, EighKind::Repeated, EighKind::Graded,
                              EighKind::Diagonal, EighKind::Zero, EighKind::TinyPair, EighKind::Small,
                              EighKind::Large, EighKind::Huge, EighKind::NaNUnread, EighKind::NaNRead};
    for (const EighKind kind : kinds)
        for (int n = 1; n <= MaxDim; ++n)
            for (const char uplo : {'L', 'U'})
                for (const bool vectors : {true, false})
                    for (int rep = 0; rep < (kind == EighKind::Random ? 8 : 2); ++rep) {
                        EighJob<Real> j{};
                        j.n = n;
                        j.uplo = uplo;
                        j.vectors = vectors;
                        for (int i = 0; i < MaxDim; ++i)
                            for (int k = 0; k < MaxDim; ++k) j.a[i][k] = {rng.unit(), rng.unit()};
                        // Hermitian in the triangle read; the other holds unrelated values.
                        for (int i = 0; i < n; ++i) {
                            const double d = rng.unit();
                            double scale = 1.0;
                            if (kind == EighKind::PlusMinus) scale = (i % 2 ? -1.0 : 1.0);
                            if (kind == EighKind::Graded) scale = std::ldexp(1.0, -5 * i);
                            j.a[i][i].re = (kind == EighKind::Repeated ? 0.5 : d) * scale;
                        }
                        if (kind == EighKind::PlusMinus || kind == EighKind::Repeated)
                            for (int i = 0; i < n; ++i)
                                for (int k = 0; k < n; ++k)
                                    if (i != k) j.a[i][k] = j.a[i][k] * 0x1p-30;
                        if (kind == EighKind::Graded)
                            for (int i = 0; i < n; ++i)
                                for (int k = 0; k < n; ++k)
                                    if (i != k) j.a[i][k] = j.a[i][k] * std::ldexp(1.0, -5 * std::max(i, k));
                        if (kind == EighKind::Diagonal || kind == EighKind::Zero)
                            for (int i = 0; i < n; ++i)
                                for (int k = 0; k < n; ++k)
                                    if (i != k) j.a[i][k] = {0.0, 0.0};
                        if (kind == EighKind::Zero)
                            for (int i = 0; i < n; ++i) j.a[i][i].re = 0.0;
                        if (kind == EighKind::TinyPair && n > 1) {
                            j.a[1][0] = {std::ldexp(j.a[1][0].re, -560), std::ldexp(j.a[1][0].im, -580)};
                            j.a[0][1] = vornalt::conj(j.a[1][0]);
                        }
                        const int exponent = kind == EighKind::Small ? -300 : kind == EighKind::Large ? 100
                                           : kind == EighKind::Huge ? 1021 : 0;
                        if (exponent != 0)
                            for (int i = 0; i < MaxDim; ++i)
                                for (int k = 0; k < MaxDim; ++k)
                                    j.a[i][k] = {std::ldexp(j.a[i][k].re, exponent), std::ldexp(j.a[i][k].im, exponent)};
                        const bool lower = uplo == 'L';
                        if (kind == EighKind::NaNUnread && n > 1) {
                            if (lower) j.a[0][n - 1] = {std::nan(""), 0.0};
                            else j.a[n - 1][0] = {0.0, std::nan("")};
                        }
                        if (kind == EighKind::NaNRead) {
                            const int i = n - 1, k = rep % n;
                            if (lower) j.a[i][k] = {std::nan(""), 0.0};
                            else j.a[k][i] = {HUGE_VAL, 0.0};
                        }
                        for (int i = 0; i < MaxDim; ++i) {
                            j.w[i] = Real(-1);
                            for (int k = 0; k < MaxDim; ++k) j.v[i][k] = {-2.0, -3.0};
                        }
                        jobs.push_back(j);
                    }
    return jobs;
}

template <class Real>
std::uint64_t eighDigestOf(const std::vector<EighJob<Real>>& jobs)
{
    Digest d;
    for (const EighJob<Real>& j : jobs) {
        d.value(int(j.r.status));
        d.value(j.r.index);
        for (int i = 0; i < MaxDim; ++i) d.value(j.w[i]);
        if (j.vectors)
            for (int i = 0; i < MaxDim; ++i)
                for (int k = 0; k < MaxDim; ++k) d.value(j.v[i][k]);
    }
    return d.h;
}

// Every call of the set through CEIGHX (ZEIGHX), one at a time.
template <class Real>
std::uint64_t eighDigest()
{
    std::vector<EighJob<Real>> jobs = eighJobs<Real>();
    for (EighJob<Real>& j : jobs) j.r = eighX(j.a, j.n, j.uplo, j.w, j.vectors ? j.v : nullptr);
    std::fprintf(stderr, "%zu eigensolver calls\n", jobs.size());
    return eighDigestOf(jobs);
}

// The same calls through CEIGHXBatch (ZEIGHXBatch) on two threads, each run
// of consecutive calls of one order, triangle and job as one batch.
template <class Real>
std::uint64_t eighBatchDigest()
{
    std::vector<EighJob<Real>> jobs = eighJobs<Real>();
    std::vector<Block> a(jobs.size()), v(jobs.size());
    std::vector<Real[MaxDim]> w(jobs.size());
    std::vector<CSVDResult> r(jobs.size());
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        std::memcpy(a[k], jobs[k].a, sizeof(Block));
        std::memcpy(v[k], jobs[k].v, sizeof(Block));
        std::memcpy(w[k], jobs[k].w, sizeof jobs[k].w);
    }
    for (std::size_t first = 0, last; first < jobs.size(); first = last) {
        const EighJob<Real>& f = jobs[first];
        for (last = first; last < jobs.size(); ++last) {
            const EighJob<Real>& j = jobs[last];
            if (j.n != f.n || j.uplo != f.uplo || j.vectors != f.vectors) break;
        }
        eighBatch(int(last - first), &a[first], f.n, f.uplo, &w[first], f.vectors ? &v[first] : nullptr, &r[first]);
    }
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        std::memcpy(jobs[k].v, v[k], sizeof(Block));
        std::memcpy(jobs[k].w, w[k], sizeof jobs[k].w);
        jobs[k].r = r[k];
    }
    return eighDigestOf(jobs);
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::uint64_t driver = driverDigest<float>();
    const std::uint64_t contract = contractDigest<float>();
    const std::uint64_t batch = batchDigest<float>();
    const std::uint64_t zdriver = driverDigest<double>();
    const std::uint64_t zcontract = contractDigest<double>();
    const std::uint64_t zbatch = batchDigest<double>();
    const std::uint64_t eigh = eighDigest<float>();
    const std::uint64_t eighbatch = eighBatchDigest<float>();
    const std::uint64_t zeigh = eighDigest<double>();
    const std::uint64_t zeighbatch = eighBatchDigest<double>();
    std::printf("driver %016llx\ncontract %016llx\nbatch %016llx\nzdriver %016llx\nzcontract %016llx\nzbatch %016llx\n",
                (unsigned long long)driver, (unsigned long long)contract, (unsigned long long)batch,
                (unsigned long long)zdriver, (unsigned long long)zcontract, (unsigned long long)zbatch);
    std::printf("eigh %016llx\neighbatch %016llx\nzeigh %016llx\nzeighbatch %016llx\n", (unsigned long long)eigh,
                (unsigned long long)eighbatch, (unsigned long long)zeigh, (unsigned long long)zeighbatch);
    if (batch != contract || zbatch != zcontract) {
        std::fprintf(stderr, "the %s batch digest differs from its contract digest\n",
                     batch != contract ? "CSVDXBatch" : "ZSVDXBatch");
        return 1;
    }
    if (eighbatch != eigh || zeighbatch != zeigh) {
        std::fprintf(stderr, "the %s digest differs from the single calls'\n",
                     eighbatch != eigh ? "CEIGHXBatch" : "ZEIGHXBatch");
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--expect") == 0) {
        std::ifstream in(argv[2]);
        std::string line;
        std::map<std::string, std::string> kept;
        while (std::getline(in, line)) {
            const std::size_t space = line.find(' ');
            if (!line.empty() && line[0] != '#' && space != std::string::npos)
                kept[line.substr(0, space)] = line.substr(space + 1);
        }
        int failed = 0;
        const std::pair<const char*, std::pair<std::uint64_t, std::string>> checks[] = {
            {"driver", {driver, kept["driver"]}},
            {"contract", {contract, kept["contract"]}},
            {"zdriver", {zdriver, kept["zdriver"]}},
            {"zcontract", {zcontract, kept["zcontract"]}},
            {"eigh", {eigh, kept["eigh"]}},
            {"zeigh", {zeigh, kept["zeigh"]}}};
        for (const auto& c : checks) {
            char mine[17];
            std::snprintf(mine, sizeof mine, "%016llx", (unsigned long long)c.second.first);
            if (c.second.second != mine) {
                std::fprintf(stderr, "%s digest %s differs from the one kept in %s (%s)\n", c.first, mine,
                             argv[2], c.second.second.empty() ? "none" : c.second.second.c_str());
                failed = 1;
            }
        }
        return failed;
    }
    return 0;
}
