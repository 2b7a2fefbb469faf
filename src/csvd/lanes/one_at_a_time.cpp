// one_at_a_time.cpp -- the lane engine's interface where the build has no
// Highway for its target (a 32-bit x86 build on a 64-bit system, for one):
// each matrix of a range through CSVDX's policy and the scalar phases in
// turn (decomposeOneAtATime). The bits are the same by definition.

#include "lanes.h"

namespace vornalt::internal {

std::ptrdiff_t decomposeLanes(const StridedCall& call, int maxSteps, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    return decomposeOneAtATime(call, maxSteps, begin, end);
}

int laneWidth() { return 1; }
int laneWidthFor(int, int, int, int) { return 1; }
const char* laneTargetName() { return "SCALAR"; }
std::int64_t laneTarget() { return 0; }
std::int64_t laneTargetsBuilt() { return 0; }
LaneSweepCounts& laneSweepCounts()
{
    static LaneSweepCounts counts;
    return counts;
}
bool laneSweepCountsBuilt() { return false; }

}  // namespace vornalt::internal
