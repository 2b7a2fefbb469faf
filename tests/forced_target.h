// forced_target.h -- the lane tests' hold on Highway's choice of
// instruction set: ForcedTarget limits it to one target while in scope
// (tests built with VORNALT_TEST_HWY; without Highway it does nothing).
#ifndef VORNALT_FORCED_TARGET_H
#define VORNALT_FORCED_TARGET_H

#include <cstdint>

#if defined(VORNALT_TEST_HWY)
#include <hwy/targets.h>
#endif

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
