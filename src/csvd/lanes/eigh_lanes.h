// eigh_lanes.h -- the Hermitian eigensolver's lane engine (eigh_engine.cpp):
// CEIGHX (ZEIGHX) on several matrices of one order at once, one matrix per
// SIMD lane, for its strided batch core (entries/eigh_entries.cpp). Not
// installed.
#ifndef VORNALT_EIGH_LANES_H
#define VORNALT_EIGH_LANES_H

#include "../entries/eigh_strided.h"

#include <cstddef>
#include <cstdint>

namespace vornalt::internal {

// Matrices begin..end-1 of the call, each as eighWithinLimits takes it
// after the argument check (which the caller has made): its triangle read
// through the call's strides, the non-finite scan, the loading into the
// working window, the phases, the scaling back and the status, and the
// outputs written through the call's strides. The caller has set the
// environment the phases need. Runs on the instruction set of the SVD's
// engine (laneTarget(), lanes.h), eighLaneWidth(v wanted) matrices at a
// time; returns the number of matrices whose status is not Success.
std::ptrdiff_t eighLanes(const EighCall& call, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end);

// The same, one matrix at a time through the scalar policy and phases
// (eigh_entries.cpp): the portable instruction sets, builds without
// Highway, a group of a single matrix, and a matrix with a non-finite
// element read, whose status the scalar scan gives.
std::ptrdiff_t eighOneAtATime(const EighCall& call, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end);

// nanFill's outputs of matrix k, whose status is not Success: NaN in w and
// v (eigh_entries.cpp).
void eighScatterNaN(const EighCall& call, std::ptrdiff_t k);

// The most matrices one lane group of eighLanes holds now, in the
// precision named, with eigenvectors (vectors) or values only: 1 where the instruction set is a
// portable one or the build has no Highway (there is then no lane engine,
// and the core runs eighOneAtATime); and that instruction set's Highway
// target bit (0 without Highway).
int eighLaneWidth(Precision precision, bool vectors);
std::int64_t eighLaneTarget();

}  // namespace vornalt::internal

#endif
