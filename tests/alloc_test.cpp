// The routine allocates nothing: the global allocation functions are
// replaced here and counted around calls of CSVD and CSVDX. And where the
// library does allocate (its worker threads, at the first threaded call), an
// allocation that fails loses nothing: the call runs on the threads it has,
// with the same bits, nothing escapes, and the process exits.
#include "csvd.h"
#include "support.h"
#include <vornalt/vornalt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {
std::atomic<long> allocations{0};
// When positive, the allocation that brings it to 0 fails.
std::atomic<long> failIn{0};

bool failsNow() { return failIn.load() > 0 && failIn.fetch_sub(1) == 1; }
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t n)
{
    ++allocations;
    if (failsNow()) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    ++allocations;
    if (failsNow()) return nullptr;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace support;

TEST(Allocation, NoneInAnyCall)
{
    // The counter sees an allocation, so a zero below means something.
    const long before = allocations;
    ::operator delete(::operator new(16));  // a call, which may not be elided
    ASSERT_EQ(allocations - before, 1);

    std::mt19937_64 rng(9);
    std::vector<Arrays> inputs;
    const std::vector<Shape> shapes = allShapes();
    for (const Shape& sh : shapes) {
        Arrays x;
        fillRandom(x.a, sh.m, sh.n + sh.p, rng);
        inputs.push_back(x);
    }
    const long start = allocations;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const Shape& sh = shapes[k];
        Arrays x = inputs[k], y = inputs[k];
        CSVD(x.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, x.s, x.u, x.v);
        CSVDX(y.a, sh.m, sh.n, sh.p, sh.nu, sh.nv, y.s, y.u, y.v);
    }
    EXPECT_EQ(allocations - start, 0);
}

// The first threaded call of a process, with its k-th allocation failing,
// for every k up to past the last one the pool makes (a pool, then per
// worker the room in its lists, its object and its thread's state): the
// C++ and the C batch return the bits of a call on one thread, nothing
// escapes, and exit returns (the child has 60 s). Before, bad_alloc escaped
// both, a started thread destroyed while joinable aborted the process, and
// exit waited for ever on a caller count never given back.
TEST(Allocation, FailuresWhileThePoolStartsLoseNothing)
{
    using Mat = dcomplex[MaxDim][MaxDim];
    struct Block {
        Mat x;
    };
    constexpr int count = 2048;
    std::vector<Block> in(count);
    std::mt19937_64 rng(4);
    for (Block& b : in) fillRandom(b.x, 5, 5, rng);
    // One batch of `in` through the C++ or the C entry, into arrays made
    // before (the call itself allocates nothing of the test's): a and u the
    // factors' blocks, s the values.
    struct Out {
        std::vector<Block> a, u;
        std::vector<float> s;
        std::vector<CSVDResult> status;
        std::vector<int> code, index;
        explicit Out(const std::vector<Block>& from)
            : a(from), u(count), s(std::size_t(count) * MaxDim), status(count), code(count), index(count)
        {
        }
    };
    const auto batch = [&](int threads, bool c, Out& o) {
        Mat* a = reinterpret_cast<Mat*>(o.a.data());
        Mat* u = reinterpret_cast<Mat*>(o.u.data());
        if (c)
            return vornalt_csvdx_batch(VORNALT_ROW_MAJOR, count, 5, 5, 0, 5, 0, &a[0][0][0].re, MaxDim,
                                       MaxDim * MaxDim, o.s.data(), MaxDim, &u[0][0][0].re, MaxDim, MaxDim * MaxDim,
                                       nullptr, 1, 1, o.code.data(), o.index.data(), threads);
        return CSVDXBatch(count, a, 5, 5, 0, 5, 0, reinterpret_cast<float(*)[MaxDim]>(o.s.data()), u, nullptr,
                          o.status.data(), threads);
    };
    const auto same = [](const Out& x, const Out& y) {
        return std::memcmp(x.a.data(), y.a.data(), sizeof(Block) * count) == 0 &&
               std::memcmp(x.u.data(), y.u.data(), sizeof(Block) * count) == 0 && x.s == y.s;
    };
    Out want(in);
    ASSERT_EQ(batch(1, false, want), 0);
    for (bool c : {false, true}) {
        for (long k = 1; k <= 64; ++k) {
            SCOPED_TRACE(std::string(c ? "vornalt_csvdx_batch" : "CSVDXBatch") + ", allocation " + std::to_string(k));
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(60);
                Out got(in);
                int failed = -1;
                try {
                    failIn = k;
                    failed = batch(8, c, got);
                    failIn = 0;
                } catch (...) {
                    std::_Exit(2);
                }
                if (failed != 0) std::_Exit(3);
                if (!same(got, want)) std::_Exit(4);
                std::exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
            }
        }
    }
}

}  // namespace
