// The headless backend: snapshots, the key queue and the wait hook.
#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/video.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Nothing here clips the text, so row, col and the length must stay on the screen.
void put(int16_t row, int16_t col, const char* text, uint8_t attr)
{
    uint8_t* v = video4memory() + row * video4row_bytes + col * 2;
    for (size_t i = 0; i < std::strlen(text); ++i)
    {
        v[i * 2] = uint8_t(text[i]);
        v[i * 2 + 1] = attr;
    }
}
} // namespace

TEST(Headless, SnapshotsAsTextBytesAndAttributes)
{
    headless4open();
    put(2, 3, "\xC9\xCD\xBB Menu \x82", 0x1F);
    // Row text is UTF-8 with the trailing blanks dropped, while the raw bytes below keep all 80
    // columns.
    EXPECT_EQ(headless4row_text(2), "   ╔═╗ Menu é");
    EXPECT_EQ(headless4text(2, 3, 3), "╔═╗");
    std::string bytes = headless4row_bytes(2);
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(bytes.substr(3, 3), "\xC9\xCD\xBB");
    std::vector<uint8_t> attrs = headless4row_attrs(2);
    ASSERT_EQ(attrs.size(), 80u);
    // The ten characters fill columns 3 to 12, so columns 2 and 13 check that the neighbours keep
    // attribute 07h.
    EXPECT_EQ(attrs[2], 0x07);
    EXPECT_EQ(attrs[3], 0x1F);
    EXPECT_EQ(attrs[13], 0x07);
    std::string screen = headless4screen_text();
    // Every row ends in a newline, even an empty one: 2 + 1 + 22 makes 25.
    EXPECT_EQ(screen, "\n\n   ╔═╗ Menu é\n" + std::string(22, '\n'));
    EXPECT_EQ(headless4row_text(25), "");
    EXPECT_EQ(headless4attr(-1, 0), 0);
}

TEST(Headless, TheWaitHookSeesTheScreenAndQueuesKeys)
{
    headless4open();
    headless4push_text("ab");
    std::string seen;
    headless4on_wait(
        [&]
        {
            seen = headless4row_text(0);
            headless4push_key(key4f10);
        });
    put(0, 0, "ready", 7);
    EXPECT_EQ(kbd4read(), 'a');
    EXPECT_EQ(kbd4read(), 'b');
    // Still empty because queued keys are returned without calling the hook; only the third read
    // finds the queue empty and waits.
    EXPECT_EQ(seen, "");
    EXPECT_EQ(kbd4read(), key4f10);
    EXPECT_EQ(seen, "ready");
    EXPECT_EQ(headless4pending(), 0u);
}

TEST(HeadlessDeathTest, AWaitWithNothingQueuedFailsLoudly)
{
    // The threadsafe style runs the test binary afresh for the child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    headless4open();
    EXPECT_DEATH(kbd4read(), "none is queued");
}
