// engine.cpp -- CSVDX and ZSVDX (their policy and the five phases of
// csvd.cpp) in SIMD lanes, one matrix per lane, W matrices in lockstep, read
// from and written to the caller's memory through the strided core's strides
// (strided.h).
//
// Each phase in phases-inl.h mirrors the function of the same name in
// csvd.cpp, and each step of the policy the function of the same name in
// policy.cpp (firstNotFinite, largestPart, scaleIntoWindow, finish), with
// the same names for the same quantities, the same operations in the same
// order, so that every lane rounds exactly as CSVDX does:
//   - a Real variable of csvd.cpp lives in a double lane and is rounded
//     where csvd.cpp rounds it, by R(x): for float (CSVDX) demote to float
//     and promote back, which is float(x) then double(); for double (ZSVDX)
//     R is nothing, as Real(x) is nothing in csvd.cpp;
//   - every expression is evaluated in double, never with a fused
//     multiply-add (this file is built with -ffp-contract=off, like the
//     routine);
//   - the data-dependent control flow of csvd.cpp and policy.cpp (the
//     non-finite scan, the working window, the zero tests of the
//     Householder steps, the split and cancellation tests, convergence, the
//     step bound, the order of the singular values, the status) becomes
//     lane masks: a lane takes a result where its test holds and keeps its
//     old value where it does not. A lane whose matrix has left a loop
//     idles until every lane has (marked "idles"). A lane never takes the
//     next matrix in the middle of a group: the phases are in lockstep, so
//     a refill would put lanes in different phases. The cost of idling is
//     the gap between the slowest lane's QR steps and the others': the lane
//     slots of the sweep positions a group runs are 1.45 times the
//     positions its matrices' own sweeps have on random 5-by-5 batches
//     with AVX2's 16 lanes, 2.60 on mixed ones (random, graded, repeated
//     columns), 1.26 and 1.48 for 3-by-3; 1.53 and 2.74 for 5-by-5 with
//     AVX-512's 32 (counted by tools/qr_steps lanes on an engine built
//     with VORNALT_LANE_COUNTS). Letting each lane run its own k instead,
//     so that lanes wait only at the end of the phase, was measured
//     slower: the sweeps then run to the largest k of any lane and the idle
//     slots stay as many.
//   - loops whose bounds depend only on the shape are the same loops; a
//     per-lane index (L, L1, the j of the sort) is the loop index where it
//     equals it (pick and put in phases-inl.h).
//
// The lanes are G Highway vectors of N doubles each (W = G * N): with G > 1
// the G independent dependency chains overlap in the processor, which hides
// the latency of the divisions and square roots that every step waits on.
// Lane storage holds each element of the shape's blocks as W doubles, the
// parts the shape does not use never touched: with W >= 8 every element is
// whole cache lines, so a smaller shape touches only its own lines.
//
// Three ways of moving less data were measured and are not in: the loops of
// the rotations and reflections taking the group's vectors one at a time
// (meant to keep one vector's operands in registers where four vectors'
// worth of every value go to the stack and back on AVX2's 16 registers),
// and AVX-512's masked stores for put. Both gave the same bits; in paired
// runs beside this code (random and mixed 5-by-5 batches, U and V and
// values only, both precisions) their times were 0.95 to 1.08 of its own
// on AVX2 and AVX-512, and on AVX2 callgrind counted 4 % more
// instructions. And each QR sweep's rotations kept with their lanes and
// applied to v and u after the sweep, row by row, the column shared by two
// positions carried between them in registers (each element read and
// written once per sweep instead of twice): the same bits, callgrind on
// AVX2 counted 0.8 and 1.5 % fewer instructions per matrix on random and
// mixed 5-by-5 batches in single precision and 1.4 % more on 3-by-3 and in
// double, and paired timings were 0.96 to 1.01 of this code's.
//
// Highway compiles this file once per instruction set (foreach_target.h)
// and decomposeLanes picks the best one the processor has at run time.

// SSSE3 gives nothing over SSE4 for these double operations; a processor
// with SSSE3 and without SSE4 runs the portable path (the same bits).
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS HWY_SSSE3
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "lanes.h"
#include "stack_io.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

HWY_BEFORE_NAMESPACE();
namespace vornalt::internal {
namespace HWY_NAMESPACE {
namespace {

// The portable instruction sets (EMU128, SCALAR) run one matrix at a time
// through the scalar phases: lanes emulated there cost more than they save
// (measured: 1.1 to 1.6 times CSVD in a loop on every shape), so no lane
// engine is built for them.
#include "lane_target-inl.h"

#if !VORNALT_LANES_PORTABLE

// Complex128 elements of N matrices at once, for the gather and the scatter
// of whole vectors: element k at base[k] + offset (a real part, then an
// imaginary part), split into a vector of real parts and one of imaginary
// parts, and back. Moves only: every bit as it is.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
HWY_INLINE void LoadPairs(const char* const base[], std::ptrdiff_t offset, Vd& re, Vd& im)
{
    const auto pair = [&](int k) { return _mm_loadu_pd(reinterpret_cast<const double*>(base[k] + offset)); };
    __m512d even = _mm512_castpd128_pd512(pair(0));
    even = _mm512_insertf64x2(even, pair(2), 1);
    even = _mm512_insertf64x2(even, pair(4), 2);
    even = _mm512_insertf64x2(even, pair(6), 3);
    __m512d odd = _mm512_castpd128_pd512(pair(1));
    odd = _mm512_insertf64x2(odd, pair(3), 1);
    odd = _mm512_insertf64x2(odd, pair(5), 2);
    odd = _mm512_insertf64x2(odd, pair(7), 3);
    re = Vd{_mm512_unpacklo_pd(even, odd)};
    im = Vd{_mm512_unpackhi_pd(even, odd)};
}
HWY_INLINE void StorePairs(char* const base[], std::ptrdiff_t offset, Vd re, Vd im)
{
    const __m512d even = _mm512_unpacklo_pd(re.raw, im.raw), odd = _mm512_unpackhi_pd(re.raw, im.raw);
    const auto at = [&](int k) { return reinterpret_cast<double*>(base[k] + offset); };
    _mm_storeu_pd(at(0), _mm512_castpd512_pd128(even));
    _mm_storeu_pd(at(1), _mm512_castpd512_pd128(odd));
    _mm_storeu_pd(at(2), _mm512_extractf64x2_pd(even, 1));
    _mm_storeu_pd(at(3), _mm512_extractf64x2_pd(odd, 1));
    _mm_storeu_pd(at(4), _mm512_extractf64x2_pd(even, 2));
    _mm_storeu_pd(at(5), _mm512_extractf64x2_pd(odd, 2));
    _mm_storeu_pd(at(6), _mm512_extractf64x2_pd(even, 3));
    _mm_storeu_pd(at(7), _mm512_extractf64x2_pd(odd, 3));
}
#elif HWY_TARGET == HWY_AVX2
HWY_INLINE void LoadPairs(const char* const base[], std::ptrdiff_t offset, Vd& re, Vd& im)
{
    const auto pair = [&](int k) { return _mm_loadu_pd(reinterpret_cast<const double*>(base[k] + offset)); };
    const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(0)), pair(2), 1);
    const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(1)), pair(3), 1);
    re = Vd{_mm256_unpacklo_pd(even, odd)};
    im = Vd{_mm256_unpackhi_pd(even, odd)};
}
HWY_INLINE void StorePairs(char* const base[], std::ptrdiff_t offset, Vd re, Vd im)
{
    const __m256d even = _mm256_unpacklo_pd(re.raw, im.raw), odd = _mm256_unpackhi_pd(re.raw, im.raw);
    const auto at = [&](int k) { return reinterpret_cast<double*>(base[k] + offset); };
    _mm_storeu_pd(at(0), _mm256_castpd256_pd128(even));
    _mm_storeu_pd(at(1), _mm256_castpd256_pd128(odd));
    _mm_storeu_pd(at(2), _mm256_extractf128_pd(even, 1));
    _mm_storeu_pd(at(3), _mm256_extractf128_pd(odd, 1));
}
#else
HWY_INLINE void LoadPairs(const char* const base[], std::ptrdiff_t offset, Vd& re, Vd& im)
{
    const D d;
    HWY_ALIGN double r[N], i[N];
    for (int k = 0; k < N; ++k) {
        r[k] = stack_io::loadDouble(base[k] + offset);
        i[k] = stack_io::loadDouble(base[k] + offset + 8);
    }
    re = hn::Load(d, r);
    im = hn::Load(d, i);
}
HWY_INLINE void StorePairs(char* const base[], std::ptrdiff_t offset, Vd re, Vd im)
{
    const D d;
    HWY_ALIGN double r[N], i[N];
    hn::Store(re, d, r);
    hn::Store(im, d, i);
    for (int k = 0; k < N; ++k) {
        stack_io::storeDouble(base[k] + offset, r[k]);
        stack_io::storeDouble(base[k] + offset + 8, i[k]);
    }
}
#endif

// The phases and the policy (phases-inl.h) for G vectors per lane group,
// W = G * N lanes. More vectors hide more of the latency of the divisions
// and square roots that each QR step waits on, but leave more lanes idle
// while the slowest matrix of a group finishes its QR steps, and hold more
// lane storage in the cache. Measured on every shape, with U and V and for
// values alone, on AVX-512 (Zen 4) and AVX2: four vectors per group are
// the fastest or within noise of it everywhere (two vectors, the former
// choice with U or V, cost up to 1.3 times as much on AVX-512). A group of
// one vector serves the batches and the rests of a batch that four would
// leave mostly idle.
//
// Each precision has its engines: csvdx (Real = float) and zsvdx (Real =
// double), the same source.
namespace csvdx {
using Real = float;
namespace g1 {
constexpr int G = 1;
#include "phases-inl.h"
}  // namespace g1
namespace g4 {
constexpr int G = 4;
#include "phases-inl.h"
}  // namespace g4
}  // namespace csvdx

namespace zsvdx {
using Real = double;
namespace g1 {
constexpr int G = 1;
#include "phases-inl.h"
}  // namespace g1
namespace g4 {
constexpr int G = 4;
#include "phases-inl.h"
}  // namespace g4
}  // namespace zsvdx

constexpr int groupVectors = 4;

using GroupRun = std::ptrdiff_t (*)(const StridedCall&, int, std::ptrdiff_t, std::ptrdiff_t);

#endif

}  // namespace

// Whole lane groups of four vectors; the rest, up to two vectors' worth, in
// groups of one vector (where a group of four would leave more than half of
// its lanes idle and take longer than two of one), else in one group of
// four; a single matrix through the scalar phases (the same bits in a
// fraction of the time of a group with one busy lane).
std::ptrdiff_t DecomposeLanes(const StridedCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
#if VORNALT_LANES_PORTABLE
    return decomposeOneAtATime(c, maxSteps, begin, end);
#else
    const bool single = c.precision == Precision::Single;
    const GroupRun run4 = single ? csvdx::g4::run : zsvdx::g4::run;
    const GroupRun run1 = single ? csvdx::g1::run : zsvdx::g1::run;
    constexpr int W = groupVectors * N;
    const std::ptrdiff_t whole = begin + (end - begin) / W * W;
    std::ptrdiff_t failed = whole > begin ? run4(c, maxSteps, begin, whole) : 0;
    const std::ptrdiff_t rest = end - whole;
    if (rest == 1)
        failed += decomposeOneAtATime(c, maxSteps, whole, end);
    else if (rest > 2 * N)
        failed += run4(c, maxSteps, whole, end);
    else if (rest > 0)
        failed += run1(c, maxSteps, whole, end);
    return failed;
#endif
}

#if VORNALT_LANES_PORTABLE
int LaneWidth() { return 1; }
int LaneWidthFor(int, int, int, int) { return 1; }
#else
int LaneWidth() { return groupVectors * N; }
int LaneWidthFor(int, int, int, int) { return groupVectors * N; }
#endif
std::int64_t LaneTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace vornalt::internal
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cctype>
#include <cstdlib>

namespace vornalt::internal {

HWY_EXPORT(DecomposeLanes);
HWY_EXPORT(LaneWidth);
HWY_EXPORT(LaneWidthFor);
HWY_EXPORT(LaneTarget);

namespace {

// The instruction sets VORNALT_SIMD allows: the named one and every lesser
// one (Highway's lower bits are the better targets), the portable path for
// SCALAR or EMU128; all for no name or an unknown one. Read once.
std::int64_t allowedTargets()
{
    static const std::int64_t allowed = [] {
        const char* name = std::getenv("VORNALT_SIMD");
        if (!name || !*name) return ~std::int64_t(0);
        const auto same = [](const char* x, const char* y) {
            for (; *x && *y; ++x, ++y)
                if (std::toupper(static_cast<unsigned char>(*x)) != std::toupper(static_cast<unsigned char>(*y)))
                    return false;
            return *x == *y;
        };
        const std::int64_t portable = HWY_EMU128 | HWY_SCALAR;
        if (same(name, "SCALAR") || same(name, "EMU128")) return portable;
        for (std::int64_t bits = HWY_TARGETS; bits != 0; bits &= bits - 1) {
            const std::int64_t target = bits & -bits;
            if (same(name, hwy::TargetName(target))) return ~(target - 1) | portable;
        }
        return ~std::int64_t(0);
    }();
    return allowed;
}

// The engine's own choice among the targets Highway finds supported, capped
// by VORNALT_SIMD. It is made again whenever Highway's own choice has been
// reset (hwy::SetSupportedTargetsForTest, as the tests select a target), and
// leaves Highway's choice for other code in the process as Highway makes it.
hwy::ChosenTarget& chosen()
{
    static hwy::ChosenTarget engine;
    hwy::ChosenTarget& highway = hwy::GetChosenTarget();
    if (!highway.IsInitialized() || !engine.IsInitialized()) {
        const std::int64_t supported = hwy::SupportedTargets();
        highway.Update(supported);
        engine.Update(supported & allowedTargets());
    }
    return engine;
}

}  // namespace

#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
#define VORNALT_DISPATCH(name) HWY_DYNAMIC_DISPATCH(name)
#else
#define VORNALT_DISPATCH(name) (*(HWY_DISPATCH_TABLE(name)[chosen().GetIndex()]))
#endif

std::ptrdiff_t decomposeLanes(const StridedCall& call, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    return VORNALT_DISPATCH(DecomposeLanes)(call, maxSteps, begin, end);
}
int laneWidth() { return VORNALT_DISPATCH(LaneWidth)(); }
int laneWidthFor(int m, int n, int nu, int nv) { return VORNALT_DISPATCH(LaneWidthFor)(m, n, nu, nv); }
std::int64_t laneTarget() { return VORNALT_DISPATCH(LaneTarget)(); }
std::int64_t laneTargetsBuilt() { return HWY_TARGETS; }
LaneSweepCounts& laneSweepCounts()
{
    static LaneSweepCounts counts;
    return counts;
}
#if defined(VORNALT_LANE_COUNTS)
bool laneSweepCountsBuilt() { return true; }
#else
bool laneSweepCountsBuilt() { return false; }
#endif
const char* laneTargetName() { return hwy::TargetName(laneTarget()); }

}  // namespace vornalt::internal
#endif
