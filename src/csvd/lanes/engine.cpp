// engine.cpp -- the five phases of CSVD (csvd.cpp) in SIMD lanes, one matrix
// per lane, W matrices in lockstep.
//
// Each phase below mirrors the function of the same name in csvd.cpp, with
// the same names for the same quantities, the same operations in the same
// order, so that every lane rounds exactly as the scalar routine does:
//   - a float variable of csvd.cpp lives in a double lane and is rounded
//     where csvd.cpp rounds it, by R(x): demote to float and promote back,
//     which is float(x) then double();
//   - every expression is evaluated in double, never with a fused
//     multiply-add (this file is built with -ffp-contract=off, like the
//     routine);
//   - the data-dependent control flow of csvd.cpp (the zero tests of the
//     Householder steps, the split and cancellation tests, convergence, the
//     step bound, the order of the singular values) becomes lane masks: a
//     lane takes a result where its test holds and keeps its old value
//     where it does not. A lane whose matrix has left a loop idles until
//     every lane has (marked "idles" below). A lane never takes the next
//     matrix in the middle of a task: the phases are in lockstep, so a
//     refill would put lanes in different phases; the cost of idling is
//     the gap between the slowest lane's QR steps and the others', small
//     beside the phases that every lane runs in full (1, 2, 4, 5). A group
//     of a single matrix (a batch of one, or the last of a batch) runs
//     through the scalar phases themselves, decompose.
//   - loops whose bounds depend only on the shape are the same loops; a
//     per-lane index (L, L1, the j of the sort) is the loop index where it
//     equals it (pick and put below).
//
// The lanes are G Highway vectors of N doubles each (W = G * N): with G > 1
// the G independent dependency chains overlap in the processor, which hides
// the latency of the divisions and square roots that every step waits on.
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
#include <hwy/highway.h>

#include "lanes.h"

#include <cfloat>
#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace vornalt::internal {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using Vd = hn::Vec<D>;
using Md = hn::Mask<D>;

// N doubles per vector.
constexpr int N = int(HWY_LANES(double));

// R(x): the float variable's rounding, float(x) widened back to double. The
// x86 targets demote with the processor's conversion (round to nearest,
// overflow to infinity). The portable targets' DemoteTo clamps to the
// largest float instead, so there each lane is converted by the language's
// conversion, as csvd.cpp does.
HWY_INLINE Vd RoundOne(Vd x)
{
    const D d;
#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR
    HWY_ALIGN double t[N];
    hn::Store(x, d, t);
    for (int i = 0; i < N; ++i) t[i] = double(float(t[i]));
    return hn::Load(d, t);
#else
    const hn::Rebind<float, D> df;
    return hn::PromoteTo(d, hn::DemoteTo(df, x));
#endif
}
// The phases (phases-inl.h) for G vectors per lane group, W = G * N lanes:
// more groups hide more latency but leave more lanes idle while the slowest
// matrix of a group finishes its QR steps. With U or V the rotations of their
// columns fill the processor with independent work already, and two groups
// do best; for singular values alone, four (measured with AVX2). The
// portable path has no latency to hide.
#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR
constexpr int vectorsGroups = 1, valuesGroups = 1;
#else
constexpr int vectorsGroups = 2, valuesGroups = 4;
#endif

namespace vectors {
constexpr int G = vectorsGroups;
#include "phases-inl.h"
}  // namespace vectors

namespace values {
constexpr int G = valuesGroups;
#include "phases-inl.h"
}  // namespace values

}  // namespace

void DecomposeLanes(LaneTask& task)
{
    if (task.nu > 0 || task.nv > 0)
        vectors::run(task);
    else
        values::run(task);
}

int LaneWidth() { return values::W > vectors::W ? values::W : vectors::W; }
std::int64_t LaneTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace vornalt::internal
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vornalt::internal {

HWY_EXPORT(DecomposeLanes);
HWY_EXPORT(LaneWidth);
HWY_EXPORT(LaneTarget);

void decomposeLanes(LaneTask& task) { HWY_DYNAMIC_DISPATCH(DecomposeLanes)(task); }
int laneWidth() { return HWY_DYNAMIC_DISPATCH(LaneWidth)(); }
std::int64_t laneTarget() { return HWY_DYNAMIC_DISPATCH(LaneTarget)(); }
std::int64_t laneTargetsBuilt() { return HWY_TARGETS; }

}  // namespace vornalt::internal
#endif
