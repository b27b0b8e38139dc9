// Sample ticks <-> nanoseconds at integer and fractional rates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tamlo/tamlo_api.h"

namespace {

struct TickCase {
    uint64_t ticks;
    double rate;
    int64_t ns;
};

TEST(Ticks, TicksToTimeNs) {
    const TickCase cases[] = {
        {61440000, 61.44e6, 1000000000},
        {30720001, 30720000.5, 1000000016},   // (1 - 0.5) * 1e9 / rate = 16.3 -> 16
        {0, 61.44e6, 0},
        {1, 61.44e6, 16},                     // 16.276 -> 16
        {3, 2.0, 1500000000},
        {1, 3.0, 333333333},
        {2, 3.0, 666666667},                  // half away from zero territory: 666666666.67 -> 667
        {1, 0.5, 2000000000},                 // rate below 1: round(ticks * 1e9 / rate)
        {3, 0.25, 12000000000},
        // 2^53 + 1 ticks keep their last tick: whole seconds come from integer division.
        {9007199254740993ULL, 1e9, 9007199254740993LL},
        {18446744073709551615ULL, 1e9, std::numeric_limits<int64_t>::max()},  // beyond int64: saturates
    };
    for (const auto &c : cases) EXPECT_EQ(tamlo_ticksToTimeNs(c.ticks, c.rate), c.ns) << c.ticks << " @ " << c.rate;
}

TEST(Ticks, TimeNsToTicks) {
    const TickCase cases[] = {
        {1000000000, 61.44e6, 61440000},
        {1000000016, 30720000.5, 30720001},
        {500000000, 3.0, 2},                   // 1.5 -> 2 (half away from zero)
        {1000000000, 0.5, 1},                  // rate below 1
        {9007199254740993ULL, 1e9, 9007199254740993LL},
        {0, 30.72e6, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(tamlo_timeNsToTicks(c.ticks, c.rate), c.ns) << c.ticks << " @ " << c.rate;
}

TEST(Ticks, UnusableRatesGiveZero) {
    const double rates[] = {0.0, -1.0, -0.5, std::nan(""), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 18446744073709551616.0, 1e300};
    for (double r : rates) {
        EXPECT_EQ(tamlo_ticksToTimeNs(123456, r), 0) << r;
        EXPECT_EQ(tamlo_timeNsToTicks(123456, r), 0) << r;
    }
}

}  // namespace
