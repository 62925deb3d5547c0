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

TEST(Console4, ControlBytesOfATextAreShownEscaped)
{
    // A damaged key expression: an escape sequence, a bell, a line feed.
    HUB4 hub;
    d4init(&hub);
    ::testing::internal::CaptureStderr();
    e4describe(&hub, -490, "NAME+\x1B[31mX\x07\n\x7F", "caf\x82");
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "\nError Number: -490\nUnrecognized Value\nNAME+\\x1B[31mX\\x07\\x0A\\x7F\ncaf\x82\n");
    char small[8];
    EXPECT_STREQ(c4show_controls(small, sizeof small,
                                 "ab\x1B"
                                 "cd"),
                 "ab\\x1Bc");
    EXPECT_STREQ(c4show_controls(small, 3, "\x01"), "");
}

TEST(Console4DeathTest, SevereEndsWithStatusOne)
{
    EXPECT_EXIT(e4severe(-950, "Lost"), ::testing::ExitedWithCode(1),
                "Error Number: -950\nUnexpected Result\nLost");
}
} // namespace
