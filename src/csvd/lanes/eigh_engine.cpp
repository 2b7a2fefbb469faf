// eigh_engine.cpp -- CEIGHX and ZEIGHX in SIMD lanes, one matrix per lane
// (eigh_phases-inl.h): the policy's steps (eigh_policy.cpp) and the phases
// (eigh.cpp), with each lane's triangle read from and its outputs written to
// the caller's memory, for the eigensolver's strided core
// (entries/eigh_entries.cpp). Every lane's bits and status are the single
// call's for its matrix: the same operations in the same order, rounded
// where it rounds, evaluated in double without contraction (the csvd
// target's flags).
//
// Highway compiles this file once per instruction set (foreach_target.h).
// The instruction set is the one the SVD's engine uses now (laneTarget(),
// lanes/engine.cpp: the best the processor has, capped by VORNALT_SIMD or
// chosen by a test through Highway), so that both engines of a process run
// on the same one. The portable instruction sets (EMU128, SCALAR) have no
// lane engine: the strided core runs the scalar routine there (the same
// bits), as the SVD's engine does.
//
// Without Highway (VORNALT_EIGH_HWY not defined) eighLanes is the scalar
// path, and eighLaneWidth and eighLaneTarget are 1 and 0.

#include "../eigh_internal.h"
#include "eigh_lanes.h"

#if defined(VORNALT_EIGH_HWY)

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS HWY_SSSE3
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "eigh_engine.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "lanes.h"
#include "stack_io.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace vornalt::internal {
namespace HWY_NAMESPACE {
namespace {

#include "lane_target-inl.h"

#if !VORNALT_LANES_PORTABLE

// G vectors per lane group, W = G * N matrices. More vectors overlap more
// independent chains of the QL steps' divisions and square roots in the
// processor, but leave more lanes idle while the slowest matrix of a group
// finishes. Measured on AVX2 (Zen 3) for n = 3, 4, 5, per matrix: with
// eigenvectors two vectors (gv), whose rotations of v fill the waits of
// each chain; values alone (gn), four for CEIGHX, whose roundings lengthen
// each chain (one vector 1.5 times as slow, two 1.1 times), and two for
// ZEIGHX, which four left 5 to 10 % slower.
namespace ceighx {
using Real = float;
namespace gv {
constexpr int G = 2;
#include "eigh_phases-inl.h"
}  // namespace gv
namespace gn {
constexpr int G = 4;
#include "eigh_phases-inl.h"
}  // namespace gn
}  // namespace ceighx

namespace zeighx {
using Real = double;
namespace gv {
constexpr int G = 2;
#include "eigh_phases-inl.h"
}  // namespace gv
namespace gn {
constexpr int G = 2;
#include "eigh_phases-inl.h"
}  // namespace gn
}  // namespace zeighx
#endif

}  // namespace

#if VORNALT_LANES_PORTABLE
int EighLaneWidth(bool, bool) { return 1; }
#else
int EighLaneWidth(bool single, bool vectors)
{
    if (single) return vectors ? ceighx::gv::W : ceighx::gn::W;
    return vectors ? zeighx::gv::W : zeighx::gn::W;
}
#endif

// Whole lane groups; a rest of one matrix through the scalar policy and
// phases (the same bits in a fraction of the time of a group with one busy
// lane), a larger one in a group with idle lanes.
std::ptrdiff_t EighLanes(const EighCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
#if VORNALT_LANES_PORTABLE
    return eighOneAtATime(c, maxSteps, begin, end);
#else
    using GroupRun = std::ptrdiff_t (*)(const EighCall&, int, std::ptrdiff_t, std::ptrdiff_t);
    const bool single = c.precision == Precision::Single;
    const bool vectors = c.v.base != nullptr;
    const GroupRun run = vectors ? (single ? ceighx::gv::run : zeighx::gv::run)
                                 : (single ? ceighx::gn::run : zeighx::gn::run);
    const int width = EighLaneWidth(single, vectors);
    const std::ptrdiff_t whole = begin + (end - begin) / width * width;
    std::ptrdiff_t failed = whole > begin ? run(c, maxSteps, begin, whole) : 0;
    if (end - whole == 1)
        failed += eighOneAtATime(c, maxSteps, whole, end);
    else if (end > whole)
        failed += run(c, maxSteps, whole, end);
    return failed;
#endif
}

std::int64_t EighLaneTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace vornalt::internal
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vornalt::internal {

HWY_EXPORT(EighLanes);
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

int eighLaneWidth(Precision precision, bool vectors)
{
    return VORNALT_EIGH_DISPATCH(EighLaneWidth)(precision == Precision::Single, vectors);
}
std::int64_t eighLaneTarget() { return VORNALT_EIGH_DISPATCH(EighLaneTarget)(); }

std::ptrdiff_t eighLanes(const EighCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    return VORNALT_EIGH_DISPATCH(EighLanes)(c, maxSteps, begin, end);
}

}  // namespace vornalt::internal
#endif

#else

namespace vornalt::internal {

int eighLaneWidth(Precision, bool) { return 1; }
std::int64_t eighLaneTarget() { return 0; }

std::ptrdiff_t eighLanes(const EighCall& c, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    return eighOneAtATime(c, maxSteps, begin, end);
}

}  // namespace vornalt::internal

#endif
