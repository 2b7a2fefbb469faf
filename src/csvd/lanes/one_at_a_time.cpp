// one_at_a_time.cpp -- the lane engine's interface where the build has no
// Highway for its target (a 32-bit x86 build on a 64-bit system, for one):
// each matrix of a task through the scalar phases, decompose, in turn. The
// bits are the same by definition.

#include "lanes.h"

namespace vornalt::internal {

void decomposeLanes(LaneTask& task)
{
    for (int k = 0; k < task.count; ++k)
        task.unconverged[k] = decompose(task.a[k], task.m, task.n, task.p, task.nu, task.nv, task.s[k],
                                        task.u[k], task.v[k], task.maxSteps);
}

int laneWidth() { return 1; }
std::int64_t laneTarget() { return 0; }
std::int64_t laneTargetsBuilt() { return 0; }

}  // namespace vornalt::internal
