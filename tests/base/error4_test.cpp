// Tests of the error table and the error state, and of the recording
// reporter that the other engine tests rely on.

#include "engine/engine4.h"
#include "engine/report/record4.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// The tests walk the error table to its terminator, look codes up as text, move a hub's current
// code with e4set and read it back with e4code. The calls that end the process run as death tests.
// Tests that need a hub set up their own with d4init, so a code left pending in one does not reach
// the next. The recorder's list lies outside the hub, which is why Record4 clears it before it
// counts.
TEST(E4error_data, EveryCodeOnceNegativeAndTerminated)
{
    // insert() gives false in `second` for a code already in the set, which is how a duplicate row
    // shows up.
    std::set<int16_t> seen;
    int n = 0;
    for (; e4error_data[n].error_number != 0; ++n)
    {
        EXPECT_LT(e4error_data[n].error_number, 0);
        EXPECT_TRUE(seen.insert(e4error_data[n].error_number).second)
            << e4error_data[n].error_number;
        ASSERT_NE(e4error_data[n].error_data, nullptr);
    }
    EXPECT_EQ(n, 63);
    EXPECT_EQ(e4error_data[0].error_number, -20); // table order, not numeric order
    EXPECT_EQ(e4error_data[n - 1].error_number, -1070);
}

TEST(E4text, MessagesOfTheCodes)
{
    struct Case
    {
        int16_t code;
        const char* message;
    };
    const Case cases[] = {
        {-920, "Out of Memory"},
        {-950, "Unexpected Result"},
        {-20, "Creating File"},
        {-60, "Opening File"},
        {-1070, "Function unsupported: library not compiled with S4ERROR_HOOK"},
        {-425, "SUBSTR() and STR() need Constant Parameters"},
        {-1, nullptr},
        {0, nullptr},
        {60, nullptr},
        {-921, nullptr},
    };
    for (const Case& c : cases)
    {
        const char* got = e4text(c.code);
        // Codes without a row, among them 0, a positive code and -921 next to the real -920, must
        // give null, not a neighbour's text.
        if (c.message == nullptr)
        {
            EXPECT_EQ(got, nullptr) << c.code;
        }
        else
        {
            EXPECT_STREQ(got, c.message) << c.code;
        }
    }
}

TEST(E4set, ReturnsThePreviousCode)
{
    HUB4 hub;
    d4init(&hub);
    EXPECT_EQ(e4code(&hub), 0);
    EXPECT_EQ(e4set(&hub, -70), 0);
    EXPECT_EQ(e4code(&hub), -70);
    // Clearing hands back the pending code, so a caller can work with a clean state and restore it
    // afterwards.
    const int16_t saved = e4set(&hub, 0);
    EXPECT_EQ(saved, -70);
    EXPECT_EQ(e4set(&hub, saved), 0);
    EXPECT_EQ(e4code(&hub), -70);
}

TEST(E4exit_test, ReturnsUnlessTheCodeIsNegative)
{
    HUB4 hub;
    d4init(&hub);
    e4exit_test(&hub);
    // Positive codes are soft results. Coming back from the call is the check, since an exit would
    // end the test program.
    e4set(&hub, 60);
    e4exit_test(&hub);
    e4set(&hub, 70);
    e4exit_test(&hub);
    SUCCEED();
}

TEST(E4exitDeathTest, StatusIsTheCode)
{
    HUB4 hub;
    d4init(&hub);
    e4set(&hub, -920);
    // Only the low eight bits reach the parent: -920 + 1024 gives status 104, and -60 + 256 gives
    // 196 below.
    EXPECT_EXIT(e4exit_test(&hub), ::testing::ExitedWithCode(-920 & 0xFF), "");
    e4set(&hub, -60);
    EXPECT_EXIT(e4exit(&hub), ::testing::ExitedWithCode(-60 & 0xFF), "");
    EXPECT_EXIT(e4exit(nullptr), ::testing::ExitedWithCode(0), "");
}

TEST(Record4, KeepsCodeAndTexts)
{
    HUB4 hub;
    d4init(&hub);
    e4record_clear();
    EXPECT_EQ(e4(&hub, -60, "FILE.DBF"), -60);
    EXPECT_EQ(hub.error_code, -60);
    EXPECT_EQ(e4describe(&hub, -70, "File Name:", "FILE.DBF"), -70);
    EXPECT_EQ(hub.error_code, -70);
    EXPECT_EQ(e4describe(&hub, -80, nullptr, "skipped"), -80);
    ASSERT_EQ(e4record_count(), 3);
    const E4RECORD* r = e4record_get(0);
    EXPECT_STREQ(r->call, "e4");
    EXPECT_EQ(r->hub, &hub);
    EXPECT_EQ(r->n_text, 1);
    EXPECT_STREQ(r->text[0], "FILE.DBF");
    r = e4record_get(1);
    EXPECT_STREQ(r->call, "e4describe");
    EXPECT_EQ(r->n_text, 2);
    EXPECT_STREQ(r->text[1], "FILE.DBF");
    EXPECT_EQ(e4record_get(2)->n_text, 0); // texts end at the first missing one
    EXPECT_EQ(e4record_get(3), nullptr);

    const std::string long_text(1000, 'x');
    // An overlong text is cut to leave the last place for the terminator.
    e4(&hub, -90, long_text.c_str());
    EXPECT_EQ(std::string(e4record_last()->text[0]), long_text.substr(0, e4record_text_max - 1));
    e4record_clear();
    EXPECT_EQ(e4record_last(), nullptr);
}

TEST(Record4DeathTest, SevereEndsWithStatusOne)
{
    // The status is a fixed 1, unlike e4exit; the code appears only in the message on standard
    // error.
    EXPECT_EXIT(e4severe(-950, "Broken invariant"), ::testing::ExitedWithCode(1),
                "e4severe -950: Broken invariant");
}
} // namespace
