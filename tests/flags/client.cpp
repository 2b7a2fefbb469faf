// Built with the enclosing project's flags (-ffast-math): CSVDX must still
// see a NaN, and must leave the caller's floating-point modes as they were
// (a program linked with -ffast-math starts with flush-to-zero and
// denormals-are-zero set).
#include <vornalt/csvd.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

int main()
{
    using vornalt::dcomplex;
    dcomplex a[vornalt::MaxDim][vornalt::MaxDim] = {{{1, 0}, {2, 0}}, {{3, 0}, {4, 0}}};
    // A quiet NaN by its bits: under -ffinite-math-only the compiler may
    // fold any NaN it can see.
    const std::uint64_t nanBits = 0x7ff8000000000000ULL;
    std::memcpy(&a[1][0].im, &nanBits, sizeof nanBits);
    float s[vornalt::MaxDim];
#if defined(__x86_64__) || defined(__i386__)
    const unsigned before = _mm_getcsr() & ~0x3Fu;
#endif
    const vornalt::CSVDResult r = vornalt::CSVDX(a, 2, 2, 0, 0, 0, s, nullptr, nullptr);
    int failed = 0;
    if (r.status != vornalt::CSVDStatus::NotFinite || r.index != 1 * vornalt::MaxDim + 0) {
        std::printf("NaN not reported: status %d, index %d\n", int(r.status), r.index);
        failed = 1;
    }
#if defined(__x86_64__) || defined(__i386__)
    a[1][0].im = 0.0;
    vornalt::CSVDX(a, 2, 2, 0, 0, 0, s, nullptr, nullptr);
    const unsigned after = _mm_getcsr() & ~0x3Fu;
    if (before != after) {
        std::printf("floating-point modes changed by the call: %#x to %#x\n", before, after);
        failed = 1;
    }
    std::printf("modes at start %#x\n", before);
#endif
    return failed;
}
