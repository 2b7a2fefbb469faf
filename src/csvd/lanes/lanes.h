// lanes.h -- the lane engine's interface: the five phases of CSVD on several
// matrices of one shape at once, one matrix per SIMD lane, for the batch
// entry (entries/batch.cpp). Not installed.
#ifndef VORNALT_LANES_H
#define VORNALT_LANES_H

#include "../csvd_internal.h"

#include <cstdint>

namespace vornalt::internal {

// The most matrices one task holds: a multiple of every lane width the
// engine uses (1, 2, 4, 8, 16, 32), so that only a thread's last task
// leaves lanes idle.
constexpr int maxLaneTask = 32;

// One task: count matrices of one shape, each as decompose takes it (A and B
// already scaled into the working window by the entry's policy). On return
// every matrix holds what decompose(a[k], m, n, p, nu, nv, s[k], u[k], v[k],
// maxSteps) leaves, bit for bit, and unconverged[k] what it returns.
struct LaneTask {
    int m, n, p, nu, nv;
    int maxSteps;
    int count;  // 0..maxLaneTask
    dcomplex (*a[maxLaneTask])[MaxDim];
    float* s[maxLaneTask];
    dcomplex (*u[maxLaneTask])[MaxDim];  // used only when nu > 0
    dcomplex (*v[maxLaneTask])[MaxDim];  // used only when nv > 0
    int unconverged[maxLaneTask];
};

// Runs the task on the widest instruction set the processor has (or the one
// a test selected through Highway), W matrices at a time.
void decomposeLanes(LaneTask& task);

// W, the most matrices run side by side by the instruction set
// decomposeLanes uses now (for singular values alone; with U or V, half as
// many on the SIMD instruction sets), and that instruction set's Highway
// target bit (0 where the engine is built without Highway and runs one
// matrix at a time).
int laneWidth();
std::int64_t laneTarget();

// The Highway target bits of the instruction sets the engine is built for
// (0 without Highway).
std::int64_t laneTargetsBuilt();

}  // namespace vornalt::internal

#endif
