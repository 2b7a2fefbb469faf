// csvd_digest -- one digest of every output bit of CSVD over a fixed set of
// inputs, to compare builds: compilers, optimisation levels, target flags.
//
//   csvd_digest                 prints "driver <hex>", "contract <hex>" and
//                               "batch <hex>"; fails unless the batch digest
//                               equals the contract digest
//   csvd_digest --expect FILE   also fails unless both digests equal the
//                               ones kept in FILE
//
// The driver digest covers the program's two calls; the contract digest
// covers some thousands of calls over every shape within the limits (random,
// integer, graded, rank-deficient and tiny or zero inputs), matrices that
// take rare paths (a value negative at convergence, many QR steps, the
// subnormal range, extra columns far outside their window), and the status
// of CSVDX for calls outside the limits and non-finite inputs.
#include "csvd.h"
#include "hard_cases.h"
#include "report.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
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

struct Call {
    dcomplex a[MaxDim][MaxDim];
    dcomplex u[MaxDim][MaxDim];
    dcomplex v[MaxDim][MaxDim];
    float s[MaxDim];
};

void clear(Call& c)
{
    for (int i = 0; i < MaxDim; ++i) {
        for (int j = 0; j < MaxDim; ++j) c.a[i][j] = c.u[i][j] = c.v[i][j] = {-3.5, 2.25};
        c.s[i] = -1.5f;
    }
}

void absorb(Digest& d, const Call& c, int status, int index)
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

std::uint64_t driverDigest()
{
    Digest d;
    for (int n : {5, 4}) {
        Call c;
        clear(c);
        SetTestMatrix(c.a);
        CSVD(c.a, 5, n, 0, 5, n, c.s, c.u, c.v);
        absorb(d, c, 0, 0);
    }
    return d.h;
}

// One input of the given kind for rows 0..m-1, columns 0..cols-1.
void fill(Call& c, int m, int cols, int kind, Rng& rng)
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
            case 4: x = {rng.unit() * 1e-17, rng.unit() * 1e-15}; break;       // around tol
            default: x = j == 0 || j == cols - 1 ? c.a[i][0] : dcomplex{rng.unit(), rng.unit()};  // repeated column
            }
        }
}

// One call of the contract set: its shape, its input and, once run, its
// output and status.
struct Job {
    int m, n, p, nu, nv;
    Call c;
    CSVDResult r;
};

std::vector<Job> contractJobs()
{
    std::vector<Job> jobs;
    Rng rng{358};
    auto add = [&](int m, int n, int p, int nu, int nv) -> Call& {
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
        Call& c = add(5, 5, 0, 5, 5);
        fill(c, 5, 5, 0, rng);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) c.a[i][j] = {std::ldexp(c.a[i][j].re, -18 * (i + j)), std::ldexp(c.a[i][j].im, -18 * (i + j))};
    }
    for (int twos : {-1000, 960, 1020}) {
        Call& c = add(4, 2, 2, 4, 2);
        fill(c, 4, 4, 0, rng);
        for (int i = 0; i < 4; ++i)
            for (int j = 2; j < 4; ++j) c.a[i][j] = {std::ldexp(c.a[i][j].re, twos), std::ldexp(c.a[i][j].im, twos)};
    }
    // Outside the limits: status only, arrays unchanged.
    const int bad[][5] = {{0, 0, 0, 0, 0}, {6, 1, 0, 0, 0}, {2, 3, 0, 0, 0}, {3, 3, -1, 3, 3},
                          {5, 3, 3, 5, 3}, {4, 3, 0, 2, 3}, {3, 2, 0, 4, 2}, {4, 3, 0, 4, 2},
                          {3, 2, INT_MAX, 3, 2}, {INT_MIN, 1, 0, 0, 0}, {5, 5, INT_MIN, 0, 0}};
    for (const auto& b : bad) add(b[0], b[1], b[2], b[3], b[4]);
    return jobs;
}

std::uint64_t digestOf(const std::vector<Job>& jobs)
{
    Digest d;
    for (const Job& j : jobs) absorb(d, j.c, int(j.r.status), j.r.index);
    return d.h;
}

// Every call of the contract set through CSVDX, one at a time.
std::uint64_t contractDigest()
{
    std::vector<Job> jobs = contractJobs();
    for (Job& j : jobs) j.r = CSVDX(j.c.a, j.m, j.n, j.p, j.nu, j.nv, j.c.s, j.c.u, j.c.v);
    std::fprintf(stderr, "%zu calls\n", jobs.size());
    return digestOf(jobs);
}

// The same calls through CSVDXBatch, each run of consecutive calls of one
// shape as one batch, on two threads: the digest must be the contract's.
std::uint64_t batchDigest()
{
    std::vector<Job> jobs = contractJobs();
    std::vector<dcomplex[MaxDim][MaxDim]> a(jobs.size()), u(jobs.size()), v(jobs.size());
    std::vector<float[MaxDim]> s(jobs.size());
    std::vector<CSVDResult> r(jobs.size());
    for (std::size_t first = 0, last; first < jobs.size(); first = last) {
        const Job& f = jobs[first];
        for (last = first; last < jobs.size(); ++last) {
            const Job& j = jobs[last];
            if (j.m != f.m || j.n != f.n || j.p != f.p || j.nu != f.nu || j.nv != f.nv) break;
            std::memcpy(a[last], j.c.a, sizeof j.c.a);
            std::memcpy(u[last], j.c.u, sizeof j.c.u);
            std::memcpy(v[last], j.c.v, sizeof j.c.v);
            std::memcpy(s[last], j.c.s, sizeof j.c.s);
        }
        CSVDXBatch(int(last - first), &a[first], f.m, f.n, f.p, f.nu, f.nv, &s[first], &u[first], &v[first], &r[first], 2);
    }
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        Job& j = jobs[k];
        std::memcpy(j.c.a, a[k], sizeof j.c.a);
        std::memcpy(j.c.u, u[k], sizeof j.c.u);
        std::memcpy(j.c.v, v[k], sizeof j.c.v);
        std::memcpy(j.c.s, s[k], sizeof j.c.s);
        j.r = r[k];
    }
    return digestOf(jobs);
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::uint64_t driver = driverDigest();
    const std::uint64_t contract = contractDigest();
    const std::uint64_t batch = batchDigest();
    std::printf("driver %016llx\ncontract %016llx\nbatch %016llx\n", (unsigned long long)driver,
                (unsigned long long)contract, (unsigned long long)batch);
    if (batch != contract) {
        std::fprintf(stderr, "the batch digest differs from the contract digest\n");
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--expect") == 0) {
        std::ifstream in(argv[2]);
        std::string line, keptDriver, keptContract;
        while (std::getline(in, line)) {
            if (line.rfind("driver ", 0) == 0) keptDriver = line.substr(7);
            if (line.rfind("contract ", 0) == 0) keptContract = line.substr(9);
        }
        int failed = 0;
        const std::pair<const char*, std::pair<std::uint64_t, std::string>> checks[] = {
            {"driver", {driver, keptDriver}}, {"contract", {contract, keptContract}}};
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
