// lanes.h -- the lane engine's interface: CSVDX on several matrices of one
// shape at once, one matrix per SIMD lane, for the strided batch core
// (entries/strided.cpp). Not installed.
#ifndef VORNALT_LANES_H
#define VORNALT_LANES_H

#include "../csvd_internal.h"
#include "../entries/strided.h"

#include <cstddef>
#include <cstdint>

namespace vornalt::internal {

// A multiple of every lane width the engine uses (1, 2, 4, 8, 16, 32): the
// strided core claims whole multiples of it, so that only a thread's last
// claim leaves lanes idle.
constexpr int maxLaneTask = 32;

// A call whose U and V take at least this many bytes streams them to memory
// past the caches where a lane group's matrices fill one range of bytes
// (phases-inl.h, "Outputs streamed past the caches"). Below it the outputs
// stay in the caches for the caller to read.
constexpr std::ptrdiff_t streamedOutputBytes = std::ptrdiff_t(8) << 20;

// Matrices begin..end-1 of the call, each as decomposeWithStatus takes it
// after the argument check (which the caller has made): read through the
// call's strides, the non-finite scan, the scaling into the working
// window, the five phases, the unscaling and the status, and every output
// written through the call's strides. The caller has set the environment
// the phases need. Runs on the widest instruction set the processor has
// (or the one a test selected through Highway), a lane group of W
// matrices at a time (laneWidthFor); returns the number of matrices whose
// status is not Success.
std::ptrdiff_t decomposeLanes(const StridedCall& call, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end);

// The same, one matrix at a time through the scalar phases (strided.cpp):
// the portable instruction sets, a group of a single matrix, and builds
// without Highway.
std::ptrdiff_t decomposeOneAtATime(const StridedCall& call, int maxSteps, std::ptrdiff_t begin,
                                   std::ptrdiff_t end);

// nanFill's outputs of matrix k, whose status is not Success: NaN in s, u,
// v and the extra columns (strided.cpp).
void scatterNaN(const StridedCall& call, std::ptrdiff_t k);

// W, the most matrices one lane group of decomposeLanes holds on the
// instruction set it uses now (1 on the portable path, which runs one matrix
// at a time), and that instruction set's Highway target bit (0 where the
// engine is built without Highway).
int laneWidth();
std::int64_t laneTarget();

// The matrices that one lane group of decomposeLanes holds now for a call of
// this shape and mode (U or V wanted: nu > 0 or nv > 0), for the runtime
// report; the shape within CSVDX's limits.
int laneWidthFor(int m, int n, int nu, int nv);

// The name of the instruction set decomposeLanes uses now: Highway's name
// of its target ("AVX3", "AVX2", "SSE4", "EMU128", ...), or "SCALAR" where
// the engine is built without Highway. VORNALT_SIMD in the environment, read
// at the first use, caps the choice at a named target (SCALAR or EMU128: the
// portable path); an unknown name is ignored.
const char* laneTargetName();

// The Highway target bits of the instruction sets the engine is built for
// (0 without Highway).
std::int64_t laneTargetsBuilt();

// The sweep positions of the QR phase, counted where the engine is built
// with VORNALT_LANE_COUNTS defined (for tools/qr_steps; zero otherwise):
// executed, the lane slots of every sweep position a lane group ran (W for
// each i of a sweep that some lane takes part in), and needed, the lanes
// that took part, which is the positions the matrices' own sweeps have;
// sweeps, the QR sweeps the matrices have (each lane's, one per QR step).
// executed / needed is the lane-slot ratio, 1 where no lane ever idles
// through a sweep position. For one thread at a time; reset by the caller.
struct LaneSweepCounts {
    std::int64_t executed = 0;
    std::int64_t needed = 0;
    std::int64_t sweeps = 0;
};
LaneSweepCounts& laneSweepCounts();
bool laneSweepCountsBuilt();

}  // namespace vornalt::internal

#endif
