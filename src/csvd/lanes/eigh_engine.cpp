// eigh_engine.cpp -- the phases of CEIGHX and ZEIGHX (eigh.cpp) in SIMD
// lanes, one matrix per lane (eigh_phases-inl.h), for the eigensolver's
// strided core (entries/eigh_entries.cpp), which gathers the matrices,
// keeps to the lanes those inside the working window and finite, and makes
// the status. Every lane's bits are eigh.cpp's for its matrix: the same
// operations in the same order, rounded where it rounds, evaluated in
// double without contraction (the csvd target's flags).
//
// Highway compiles this file once per instruction set (foreach_target.h).
// The instruction set is the one the SVD's engine uses now (laneTarget(),
// lanes/engine.cpp: the best the processor has, capped by VORNALT_SIMD or
// chosen by a test through Highway), so that both engines of a process run
// on the same one. The portable instruction sets (EMU128, SCALAR) have no
// lane engine: the strided core runs the scalar routine there (the same
// bits), as the SVD's engine does.
//
// Without Highway (VORNALT_EIGH_HWY not defined) only eighLaneWidth and
// eighLaneTarget are defined, as 1 and 0.

#include "../eigh_internal.h"

#if defined(VORNALT_EIGH_HWY)

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS HWY_SSSE3
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "eigh_engine.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "lanes.h"

#include <cmath>
#include <limits>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace vornalt::internal {
namespace HWY_NAMESPACE {
namespace {

#include "lane_target-inl.h"

#if !VORNALT_LANES_PORTABLE

// G vectors per lane group: two independent chains of the QL step's
// divisions and square roots overlap in the processor.
namespace ceighx {
using Real = float;
constexpr int G = 2;
#include "eigh_phases-inl.h"
}  // namespace ceighx

namespace zeighx {
using Real = double;
constexpr int G = 2;
#include "eigh_phases-inl.h"
}  // namespace zeighx
#endif

}  // namespace

#if VORNALT_LANES_PORTABLE
// Not called: a width of one sends the strided core to the scalar routine.
void EighLanesSingle(const dcomplex (*)[MaxDim][MaxDim], int, int, float (*)[MaxDim], dcomplex (*)[MaxDim][MaxDim],
                     int, int[])
{
}
void EighLanesDouble(const dcomplex (*)[MaxDim][MaxDim], int, int, double (*)[MaxDim], dcomplex (*)[MaxDim][MaxDim],
                     int, int[])
{
}
int EighLaneWidth() { return 1; }
#else
void EighLanesSingle(const dcomplex (*h)[MaxDim][MaxDim], int count, int n, float (*w)[MaxDim],
                     dcomplex (*v)[MaxDim][MaxDim], int maxSteps, int unconverged[])
{
    ceighx::run(h, count, n, w, v, maxSteps, unconverged);
}
void EighLanesDouble(const dcomplex (*h)[MaxDim][MaxDim], int count, int n, double (*w)[MaxDim],
                     dcomplex (*v)[MaxDim][MaxDim], int maxSteps, int unconverged[])
{
    zeighx::run(h, count, n, w, v, maxSteps, unconverged);
}
int EighLaneWidth() { return ceighx::W; }
#endif
std::int64_t EighLaneTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace vornalt::internal
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vornalt::internal {

HWY_EXPORT(EighLanesSingle);
HWY_EXPORT(EighLanesDouble);
HWY_EXPORT(EighLaneWidth);
HWY_EXPORT(EighLaneTarget);

#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
#define VORNALT_EIGH_DISPATCH(name) HWY_DYNAMIC_DISPATCH(name)
#else
#define VORNALT_EIGH_DISPATCH(name) (*(HWY_DISPATCH_TABLE(name)[chosenIndex()]))

namespace {

// The index in the dispatch tables of the SVD engine's instruction set.
std::size_t chosenIndex()
{
    hwy::ChosenTarget target;
    target.Update(laneTarget());
    return target.GetIndex();
}

}  // namespace
#endif

int eighLaneWidth() { return VORNALT_EIGH_DISPATCH(EighLaneWidth)(); }
std::int64_t eighLaneTarget() { return VORNALT_EIGH_DISPATCH(EighLaneTarget)(); }

template <>
void eighPhasesLanes<float>(const dcomplex h[][MaxDim][MaxDim], int count, int n, float w[][MaxDim],
                            dcomplex v[][MaxDim][MaxDim], int maxSteps, int unconverged[])
{
    VORNALT_EIGH_DISPATCH(EighLanesSingle)(h, count, n, w, v, maxSteps, unconverged);
}
template <>
void eighPhasesLanes<double>(const dcomplex h[][MaxDim][MaxDim], int count, int n, double w[][MaxDim],
                             dcomplex v[][MaxDim][MaxDim], int maxSteps, int unconverged[])
{
    VORNALT_EIGH_DISPATCH(EighLanesDouble)(h, count, n, w, v, maxSteps, unconverged);
}

}  // namespace vornalt::internal
#endif

#else

namespace vornalt::internal {

int eighLaneWidth() { return 1; }
std::int64_t eighLaneTarget() { return 0; }

template <>
void eighPhasesLanes<float>(const dcomplex[][MaxDim][MaxDim], int, int, float[][MaxDim], dcomplex[][MaxDim][MaxDim],
                            int, int[])
{
}
template <>
void eighPhasesLanes<double>(const dcomplex[][MaxDim][MaxDim], int, int, double[][MaxDim],
                             dcomplex[][MaxDim][MaxDim], int, int[])
{
}

}  // namespace vornalt::internal

#endif
