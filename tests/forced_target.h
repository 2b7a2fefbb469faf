// forced_target.h -- the lane tests' hold on Highway's choice of
// instruction set: laneTargets lists the ones to force, ForcedTarget limits
// the choice to one target while in scope (tests built with
// VORNALT_TEST_HWY; without Highway it does nothing).
#ifndef VORNALT_FORCED_TARGET_H
#define VORNALT_FORCED_TARGET_H

#include "lanes/lanes.h"

#include <cstdint>
#include <vector>

#if defined(VORNALT_TEST_HWY)
#include <hwy/targets.h>
#endif

// Each instruction set the engines are built for that the processor runs,
// the portable one among them; {0} where the engines are not built on
// Highway.
inline std::vector<std::int64_t> laneTargets()
{
#if defined(VORNALT_TEST_HWY)
    std::vector<std::int64_t> targets;
    const std::uint64_t bits = std::uint64_t(vornalt::internal::laneTargetsBuilt() & hwy::SupportedTargets());
    for (int i = 0; i < 64; ++i)
        if (bits >> i & 1u) targets.push_back(std::int64_t(std::uint64_t(1) << i));
    return targets;
#else
    return {0};
#endif
}

class ForcedTarget {
public:
    explicit ForcedTarget(std::int64_t target)
    {
#if defined(VORNALT_TEST_HWY)
        hwy::SetSupportedTargetsForTest(target);
#endif
        (void)target;
    }
    ~ForcedTarget()
    {
#if defined(VORNALT_TEST_HWY)
        hwy::SetSupportedTargetsForTest(0);
#endif
    }
    ForcedTarget(const ForcedTarget&) = delete;
    ForcedTarget& operator=(const ForcedTarget&) = delete;
};

#endif
