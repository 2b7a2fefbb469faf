// The routine allocates nothing: the global allocation functions are
// replaced here and counted around calls of CSVD and CSVDX.
#include "csvd.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

[[gnu::noinline]] void* operator new(std::size_t n)
{
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    ++allocations;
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

}  // namespace
