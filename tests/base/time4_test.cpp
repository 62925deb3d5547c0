// Tests of the two clock helpers: today's date in the data file header's
// three-byte form, and the wait for the next whole second.

#include "engine/engine4.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{
TEST(U4yymmdd, TodayAsYearsSince1900MonthDay)
{
    // Read the clock on both sides so that a change of day in between shows.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const std::time_t before = std::time(nullptr);
        uint8_t date[4] = {0, 0, 0, 0xEE};
        u4yymmdd(date);
        const std::time_t after = std::time(nullptr);
        std::tm a{}, b{};
        localtime_r(&before, &a);
        localtime_r(&after, &b);
        if (a.tm_mday != b.tm_mday) continue;
        EXPECT_EQ(date[0], a.tm_year);
        EXPECT_EQ(date[1], a.tm_mon + 1);
        EXPECT_EQ(date[2], a.tm_mday);
        EXPECT_EQ(date[3], 0xEE); // three bytes only
        return;
    }
    FAIL() << "the day kept changing";
}

TEST(U4delay_sec, ReturnsTheNextSecond)
{
    const std::time_t before = std::time(nullptr);
    const int32_t reached = u4delay_sec();
    EXPECT_GT(reached, before);
    EXPECT_LE(reached, std::time(nullptr));
}
} // namespace
