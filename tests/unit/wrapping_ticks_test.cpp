// The Windows clock's count of milliseconds across wraps of the 32-bit tick
// count.
#include <gtest/gtest.h>

#include <vector>

#include "rules/wrapping_ticks.h"

namespace {

TEST(WrappingTicksTest, CountsEachWrapOnce)
{
    constexpr unsigned long long kWrap = 1ULL << 32U;
    const struct {
        std::uint32_t Read;
        unsigned long long Milliseconds;
    } Reads[] = {
        {5, 5},
        {5, 5},  // the same tick read twice is no wrap
        {7, 7},
        {0xFFFFFFF0U, 0xFFFFFFF0ULL},
        {3, kWrap + 3},  // wrapped
        {3, kWrap + 3},
        {0xFFFFFFFFU, kWrap + 0xFFFFFFFFULL},
        {0, 2 * kWrap},  // wrapped again
    };
    WrappingTicks Ticks;
    for (const auto &Read : Reads) {
        EXPECT_EQ(Ticks.Extend(Read.Read), Read.Milliseconds) << Read.Read;
    }
}

}  // namespace
