// Tests of the plain console reporter: what it writes to the standard error
// stream, that it stores the code, and that e4severe ends with status 1.

#include "engine/engine4.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(Console4, ShowsNumberMessageAndTexts)
{
    HUB4 hub;
    d4init(&hub);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(e4describe(&hub, -60, "File Name:", "DATA.DBF"), -60);
    EXPECT_EQ(hub.error_code, -60);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\nError Number: -60\nOpening File\nFile Name:\nDATA.DBF\n");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(e4(&hub, -1, nullptr), -1); // a code outside the table
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\nError Number: -1\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(e4(nullptr, -920, nullptr), -920); // no HUB4: shown all the same
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\nError Number: -920\nOut of Memory\n");
}

TEST(Console4DeathTest, SevereEndsWithStatusOne)
{
    EXPECT_EXIT(e4severe(-950, "Lost"), ::testing::ExitedWithCode(1),
                "Error Number: -950\nUnexpected Result\nLost");
}
} // namespace
