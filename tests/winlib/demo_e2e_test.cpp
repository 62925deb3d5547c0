// The window library's demonstration program on a real terminal (tmux), used
// as a person would: keys typed with send-keys, the screen read back with
// capture-pane. Boxes must be box characters, the highlight its colour, Alt
// and function keys must arrive as the menus expect them, and the terminal
// must be given back when the program ends.
#include "tests/support/tmux_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace
{

class Demo : public testing::Test
{
  protected:
    TMUX4SESSION s;

    void SetUp() override
    {
        if (!tmux4available()) GTEST_SKIP() << "tmux is not installed";
        TMUX4OPTIONS o;
        o.argv = {WINLIB_DEMO};
        ASSERT_TRUE(tmux4start(s, o));
        // The bar starts on Form, whose pull-down opens at once.
        ASSERT_TRUE(tmux4wait_for(s, "Show Record")) << tmux4capture(s);
    }
    void TearDown() override
    {
        tmux4kill(s);
    }

    // Cell (row, col) of the pane.
    TMUX4CELL cell(int row, int col)
    {
        auto cells = tmux4cells(s);
        if (row < 0 || row >= static_cast<int>(cells.size()) || col < 0 ||
            col >= static_cast<int>(cells[static_cast<size_t>(row)].size()))
            return {};
        return cells[static_cast<size_t>(row)][static_cast<size_t>(col)];
    }
};

bool starts_with(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

// Polls `done` until it holds or the harness's wait gives up.
bool eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(tmux4wait_ms);
    while (std::chrono::steady_clock::now() < end)
    {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST_F(Demo, BarAndPulldownAreBoxes)
{
    // A screen reaches tmux top row first and may come in pieces: the
    // message line is its last text.
    EXPECT_TRUE(tmux4wait_row(s, 24, "Edit the record in a form")) << tmux4capture(s);
    EXPECT_EQ(tmux4row(s, 0), " Form   List   Help   Exit");
    EXPECT_TRUE(starts_with(tmux4row(s, 1), " ┌─────────────┐")) << tmux4row(s, 1);
    EXPECT_TRUE(starts_with(tmux4row(s, 2), " │ Edit Record │")) << tmux4row(s, 2);
    EXPECT_TRUE(starts_with(tmux4row(s, 4), " └─────────────┘")) << tmux4row(s, 4);
}

TEST_F(Demo, HighlightAndHotLetterInTheirColours)
{
    // 1Fh: bright white on blue for the highlighted bar item and pull-down item.
    for (auto [row, col] : {std::pair{0, 1}, std::pair{2, 3}})
    {
        TMUX4CELL c = cell(row, col);
        EXPECT_EQ(c.bg, 4) << row << "," << col;
        EXPECT_EQ(c.fg, 15) << row << "," << col;
    }
    // 70h with intensity for the hot letter of a plain item: bright black on white.
    TMUX4CELL hot = cell(0, 8); // the L of List
    EXPECT_EQ(hot.ch, "L");
    EXPECT_EQ(hot.bg, 7);
    EXPECT_EQ(hot.fg, 8);
    TMUX4CELL plain = cell(0, 9);
    EXPECT_EQ(plain.fg, 0);
}

TEST_F(Demo, ArrowsMoveTheHighlight)
{
    tmux4send_keys(s, {"Down"});
    ASSERT_TRUE(tmux4wait_row(s, 24, "Show the record in a message box")) << tmux4capture(s);
    EXPECT_EQ(cell(3, 3).bg, 4);
    EXPECT_EQ(cell(2, 3).bg, 7);
    tmux4send_keys(s, {"Right"}); // the next bar item, List, has no pull-down
    ASSERT_TRUE(tmux4wait_row(s, 24, "Pick a name from a list")) << tmux4capture(s);
    EXPECT_EQ(tmux4capture(s).find("Edit Record"), std::string::npos);
}

TEST_F(Demo, AltKeyOpensListAndTypedPrefixFindsName)
{
    tmux4send_keys(s, {"M-l"});
    ASSERT_TRUE(tmux4wait_for(s, "Names")) << tmux4capture(s);
    EXPECT_NE(tmux4row(s, 2).find("╔══ Names ═══╗"), std::string::npos) << tmux4row(s, 2);
    tmux4send_text(s, "bl");
    // The typed letters of the current item blink.
    EXPECT_TRUE(eventually([&] { return cell(7, 43).blink; })) << tmux4capture_escapes(s);
    EXPECT_EQ(cell(7, 42).ch, "B");
    EXPECT_TRUE(cell(7, 42).blink);
    EXPECT_FALSE(cell(7, 44).blink);
    tmux4send_keys(s, {"Enter"});
    EXPECT_TRUE(tmux4wait_for(s, "Chosen: Blackberry")) << tmux4capture(s);
}

TEST_F(Demo, ListScrollsWithPageKeys)
{
    tmux4send_keys(s, {"M-l"});
    ASSERT_TRUE(tmux4wait_for(s, "Names")) << tmux4capture(s);
    tmux4send_keys(s, {"End"});
    ASSERT_TRUE(tmux4wait_for(s, "Tangerine")) << tmux4capture(s);
    EXPECT_EQ(tmux4capture(s).find("Apple"), std::string::npos);
    tmux4send_keys(s, {"Home", "PPage", "NPage", "Enter"});
    EXPECT_TRUE(tmux4wait_for(s, "Chosen: Papaya")) << tmux4capture(s);
}

TEST_F(Demo, FunctionKeyShowsMessageBox)
{
    tmux4send_keys(s, {"F1"});
    ASSERT_TRUE(tmux4wait_for(s, "type the start of a name")) << tmux4capture(s);
    std::string screen = tmux4capture(s);
    EXPECT_NE(screen.find("╔"), std::string::npos);
    EXPECT_NE(screen.find(" Help "), std::string::npos);
    tmux4send_keys(s, {"Enter"});
    EXPECT_TRUE(
        eventually([&] { return tmux4capture(s).find("type the start") == std::string::npos; }))
        << tmux4capture(s);
}

TEST_F(Demo, FormEditsEveryFieldType)
{
    tmux4send_keys(s, {"Enter"});
    ASSERT_TRUE(tmux4wait_for(s, "Ada Lovelace")) << tmux4capture(s);
    EXPECT_TRUE(tmux4wait_row(s, 23, "The name, any characters")) << tmux4capture(s);
    tmux4send_keys(s, {"C-y"});
    tmux4send_text(s, "Grace Hopper");
    tmux4send_keys(s, {"Tab", "C-y"});
    tmux4send_text(s, "42.");
    tmux4send_keys(s, {"Tab"});
    tmux4send_text(s, "Jan0190"); // the last day digit moves on to the next field
    tmux4send_text(s, "n");       // and so does the one position of a logical field
    ASSERT_TRUE(tmux4wait_row(s, 23, "A fruit; F1 lists them")) << tmux4capture(s);
    // The pick list opens under the field on the item that matches it.
    tmux4send_keys(s, {"F1"});
    ASSERT_TRUE(tmux4wait_for(s, "Coconut")) << tmux4capture(s);
    EXPECT_TRUE(tmux4row(s, 12).find("┌") != std::string::npos) << tmux4capture(s);
    tmux4send_keys(s, {"Down", "Enter"});
    ASSERT_TRUE(tmux4wait_for(s, "Form left with key 13")) << tmux4capture(s);
    tmux4send_keys(s, {"Down", "Enter"});
    ASSERT_TRUE(tmux4wait_for(s, "Grace Hopper")) << tmux4capture(s);
    EXPECT_TRUE(tmux4wait_for(s, "Fruit:  Coconut")) << tmux4capture(s); // the last field
    std::string screen = tmux4capture(s);
    EXPECT_NE(screen.find("Amount:     42.00"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Born:   01 January   1990"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Active: no"), std::string::npos) << screen;
}

TEST_F(Demo, FunctionKeyLeavesForm)
{
    tmux4send_keys(s, {"Enter"});
    ASSERT_TRUE(tmux4wait_for(s, "Ada Lovelace")) << tmux4capture(s);
    tmux4send_keys(s, {"F10"});
    EXPECT_TRUE(tmux4wait_for(s, "Form left with key 17408")) << tmux4capture(s);
}

TEST_F(Demo, IllegalDateIsRefused)
{
    tmux4send_keys(s, {"Enter"});
    ASSERT_TRUE(tmux4wait_for(s, "Ada Lovelace")) << tmux4capture(s);
    tmux4send_keys(s, {"Tab", "Tab"});
    tmux4send_text(s, "Feb30");
    tmux4send_keys(s, {"Enter"});
    ASSERT_TRUE(tmux4wait_for(s, "Illegal Date:")) << tmux4capture(s);
    EXPECT_TRUE(tmux4wait_for(s, "Feb/30/85")) << tmux4capture(s);
    tmux4send_keys(s, {"Enter", "Escape"});
    EXPECT_TRUE(tmux4wait_for(s, "Form left with key 27")) << tmux4capture(s);
}

TEST_F(Demo, LeavingRestoresTerminal)
{
    tmux4send_keys(s, {"M-x"});
    int status = -1;
    ASSERT_TRUE(tmux4wait_exit(s, &status)) << tmux4capture(s);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(tmux4wait_for(s, "[exit 0]"));
    std::string screen = tmux4capture(s);
    EXPECT_EQ(screen.find("Form"), std::string::npos) << screen;
    EXPECT_NE(screen.find("isig icanon echo"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("-icanon"), std::string::npos) << screen;
    EXPECT_EQ(tmux4format(s, "#{alternate_on},#{cursor_flag}"), "0,1");
}

TEST_F(Demo, CtrlCIsAKeyThatLeavesAllMenus)
{
    tmux4send_keys(s, {"C-c"});
    int status = -1;
    ASSERT_TRUE(tmux4wait_exit(s, &status)) << tmux4capture(s);
    EXPECT_EQ(status, 0); // the menus' exit key, not SIGINT
}

} // namespace
