// The terminal backend on a real terminal (tmux): code page 437 borders as
// box characters, colours, the cursor and its shapes, every key the library
// reads with its DOS code, the terminal given back on every way out, the
// message of a terminal that is too small, and plain ASCII lines where the
// locale is not UTF-8.
#include "tests/support/tmux_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/types.h>

namespace
{
class Probe : public testing::Test
{
  protected:
    TMUX4SESSION s;

    void SetUp() override
    {
        if (!tmux4available()) GTEST_SKIP() << "tmux is not installed";
    }
    void TearDown() override
    {
        tmux4kill(s);
    }

    // Start the probe and wait until it has drawn its screen: until `ready`
    // shows when given, else until the whole first screen has arrived. That
    // screen reaches tmux in more than one piece: row 20 is its last text and
    // the cursor is placed after it.
    void start(TMUX4OPTIONS o = {}, const char* ready = nullptr)
    {
        if (o.argv.empty()) o.argv = {SCREEN_PROBE};
        ASSERT_TRUE(tmux4start(s, o));
        if (ready)
        {
            ASSERT_TRUE(tmux4wait_for(s, ready)) << tmux4capture(s);
            return;
        }
        ASSERT_TRUE(tmux4wait_for(s, "double")) << tmux4capture(s);
        ASSERT_TRUE(tmux4wait_row(s, 20, "KEYS 0")) << tmux4capture(s);
        ASSERT_TRUE(tmux4wait_format(s, "#{cursor_x},#{cursor_y}", "10,19"))
            << tmux4format(s, "#{cursor_x},#{cursor_y}");
    }

    // The format's value once it is `want` (the terminal may still be taking
    // in the program's output), or its value when the wait gave up.
    std::string format_once(const std::string& format, const std::string& want)
    {
        tmux4wait_format(s, format, want);
        return tmux4format(s, format);
    }

    // Send one key and wait until the probe has echoed it as key `count`.
    std::string key_code(const std::string& tmux_key, bool literal, long count)
    {
        if (literal)
            tmux4send_text(s, tmux_key);
        else
            tmux4send_keys(s, {tmux_key});
        if (!tmux4wait_row(s, 20, "KEYS " + std::to_string(count)))
            return "(no key: " + tmux4row(s, 20) + ")";
        return tmux4row(s, 21);
    }
};

// The probe's colour table: CGA colour n to the terminal's ANSI number.
const int cga_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
} // namespace

TEST_F(Probe, BordersAreDrawnWithBoxCharacters)
{
    start();
    const char* rows[] = {
        "  ┌──────────────────┐  ╔══════════════════╗",
        "  │                  │  ║                  ║",
        "  │ single           │  ║ double           ║",
        "  │                  │  ║                  ║",
        "  └──────────────────┘  ╚══════════════════╝",
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tmux4row(s, 2 + i), rows[i]);
    EXPECT_EQ(tmux4row(s, 17), "  é ░▒▓█ ß π ° ÷ ☺");
}

TEST_F(Probe, AttributesBecomeColours)
{
    start();
    auto cells = tmux4cells(s);
    ASSERT_GE(cells.size(), 17u);
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
        {
            SCOPED_TRACE(testing::Message() << "attribute " << std::hex << (bg * 16 + fg));
            ASSERT_GT(cells[8 + bg].size(), size_t(2 + fg));
            const TMUX4CELL& c = cells[8 + bg][2 + fg];
            EXPECT_EQ(c.ch, std::string(1, "0123456789ABCDEF"[fg]));
            EXPECT_EQ(c.fg, cga_to_ansi[fg & 7] + (fg & 8));
            // Black may be the explicit colour 0 or the default background.
            if (bg == 0)
                EXPECT_TRUE(c.bg == 0 || c.bg == -1) << c.bg;
            else
                EXPECT_EQ(c.bg, cga_to_ansi[bg]);
            EXPECT_FALSE(c.blink);
        }
    const TMUX4CELL& title = cells[0][1]; // 1Fh: bright white on blue
    EXPECT_EQ(title.fg, 15);
    EXPECT_EQ(title.bg, 4);
    const TMUX4CELL& blink = cells[16][2]; // 8Eh: blinking bright yellow
    EXPECT_TRUE(blink.blink);
    EXPECT_EQ(blink.fg, 11);
}

TEST_F(Probe, EightColourTerminalShowsIntensityAsBold)
{
    TMUX4OPTIONS o;
    o.term = "screen";
    start(o);
    auto cells = tmux4cells(s);
    ASSERT_GE(cells.size(), 17u);
    const TMUX4CELL& dim = cells[9][2 + 4];     // 14h: red on blue
    const TMUX4CELL& bright = cells[9][2 + 12]; // 1Ch: bright red on blue
    EXPECT_EQ(dim.fg, 1);
    EXPECT_EQ(dim.bg, 4);
    EXPECT_FALSE(dim.bold);
    EXPECT_EQ(bright.fg, 1);
    EXPECT_EQ(bright.bg, 4);
    EXPECT_TRUE(bright.bold);
    EXPECT_EQ(tmux4row(s, 2), "  ┌──────────────────┐  ╔══════════════════╗");
}

TEST_F(Probe, CursorFollowsAndHides)
{
    start();
    EXPECT_EQ(format_once("#{cursor_x},#{cursor_y},#{cursor_flag}", "10,19,1"), "10,19,1");
    EXPECT_EQ(key_code("H", true, 1), "LAST 0048");
    EXPECT_EQ(format_once("#{cursor_flag}", "0"), "0");
    EXPECT_EQ(key_code("S", true, 2), "LAST 0053");
    EXPECT_EQ(format_once("#{cursor_x},#{cursor_y},#{cursor_flag}", "10,19,1"), "10,19,1");
}

TEST_F(Probe, InsertAndOverwriteCursorShapes)
{
    start();
    ASSERT_TRUE(tmux4record_output(s));
    // The shape is sent after the screen update that echoes the key, and the
    // recording lags behind the screen: wait for each sequence, the second
    // one after the first (the probe's first screen sends the underline too).
    EXPECT_EQ(key_code("IC", false, 1), "LAST 5200");
    const size_t block = tmux4wait_recorded(s, "\033[2 q");
    ASSERT_NE(block, std::string::npos) << "block for insert";
    EXPECT_EQ(key_code("IC", false, 2), "LAST 5200");
    EXPECT_NE(tmux4wait_recorded(s, "\033[4 q", block), std::string::npos) << "underline again";
}

class ProbeKeys : public Probe, public testing::WithParamInterface<const char*>
{
};

TEST_P(ProbeKeys, EveryKeyArrivesWithItsDosCode)
{
    struct Case
    {
        const char* key; // tmux key name, or literal text when `literal`
        bool literal;
        const char* code;
    };
    const Case cases[] = {
        {"Up", false, "4800"},      {"Down", false, "5000"},    {"Left", false, "4B00"},
        {"Right", false, "4D00"},   {"Home", false, "4700"},    {"End", false, "4F00"},
        {"PPage", false, "4900"},   {"NPage", false, "5100"},   {"IC", false, "5200"},
        {"DC", false, "5300"},      {"Tab", false, "0009"},     {"BTab", false, "0F00"},
        {"Enter", false, "000D"},   {"BSpace", false, "0008"},  {"Escape", false, "001B"},
        {"F1", false, "3B00"},      {"F2", false, "3C00"},      {"F3", false, "3D00"},
        {"F4", false, "3E00"},      {"F5", false, "3F00"},      {"F6", false, "4000"},
        {"F7", false, "4100"},      {"F8", false, "4200"},      {"F9", false, "4300"},
        {"F10", false, "4400"},     {"C-Home", false, "7700"},  {"C-End", false, "7500"},
        {"C-Left", false, "7300"},  {"C-Right", false, "7400"}, {"C-PPage", false, "8400"},
        {"C-NPage", false, "7600"}, {"S-F1", false, "5400"},    {"C-a", false, "0001"},
        {"C-b", false, "0002"},     {"C-c", false, "0003"},     {"C-d", false, "0004"},
        {"C-e", false, "0005"},     {"C-n", false, "000E"},     {"C-q", false, "0011"},
        {"C-r", false, "0012"},     {"C-s", false, "0013"},     {"C-v", false, "0016"},
        {"C-w", false, "0017"},     {"C-x", false, "0018"},     {"C-y", false, "0019"},
        {"C-z", false, "001A"},     {"C-\\", false, "001C"},    {"a", true, "0061"},
        {"7", true, "0037"},        {" ", true, "0020"},        {"é", true, "0082"},
        {"M-1", false, "7800"},     {"M-0", false, "8100"},     {"M-C", false, "2E00"},
    };
    TMUX4OPTIONS o;
    o.term = GetParam();
    start(o);
    long n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(key_code(c.key, c.literal, ++n), std::string("LAST ") + c.code) << c.key;
    // Alt with every letter: the keyboard's scan codes.
    const char* alt = "1E30 2E20 1221 2223 1724 2526 3231 1819 1013 1F14 162F 112D 152C";
    for (int i = 0; i < 26; ++i)
    {
        std::string key = std::string("M-") + char('a' + i);
        std::string code(alt + (i / 2) * 5 + (i % 2) * 2, 2);
        EXPECT_EQ(key_code(key, false, ++n), "LAST " + code + "00") << key;
    }
    EXPECT_EQ(tmux4row(s, 4), "  │ single           │  ║ double           ║") << "screen intact";
}

INSTANTIATE_TEST_SUITE_P(Terminals, ProbeKeys,
                         testing::Values("tmux-256color", "xterm-256color", "screen"),
                         [](const testing::TestParamInfo<const char*>& p)
                         {
                             std::string n = p.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST_F(Probe, EscapeAloneThenALetterIsNotAlt)
{
    start();
    EXPECT_EQ(key_code("Escape", false, 1), "LAST 001B");
    EXPECT_EQ(key_code("c", true, 2), "LAST 0063");
}

TEST_F(Probe, EscapeFollowedAtOnceByAnotherKeysSequence)
{
    start();
    // One burst: Escape, then the bytes of Down, then Escape and F1.
    tmux4send_keys(s, {"Escape", "Down", "Escape", "F1"});
    ASSERT_TRUE(tmux4wait_row(s, 20, "KEYS 4")) << tmux4capture(s);
    EXPECT_EQ(tmux4row(s, 22), "001B 5000 001B 3B00");
}

TEST_F(Probe, SequencesNoTableKnowsAreDroppedWhole)
{
    start();
    tmux4send_text(s, "\033[1;9X");
    tmux4send_text(s, "\033Ox");
    EXPECT_EQ(key_code("y", true, 1), "LAST 0079");
    EXPECT_EQ(tmux4row(s, 22), "0079");
}

TEST_F(Probe, TerminalIsRestoredOnEveryWayOut)
{
    struct Case
    {
        const char* what;
        const char* key; // key that ends the probe, or null for a signal
        int signal;
        int status;
    };
    const Case cases[] = {
        {"normal end", "Q", 0, 0},
        {"exit() without closing", "X", 0, 7},
        {"abort", "K", 0, 128 + SIGABRT},
        {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM},
        {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP},
        {"SIGINT", nullptr, SIGINT, 128 + SIGINT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TMUX4OPTIONS o;
        o.argv = {"sh", "-c", "echo before-probe; exec \"$0\" --pid pid", SCREEN_PROBE};
        start(o);
        EXPECT_EQ(format_once("#{alternate_on}", "1"), "1");
        if (c.key)
            tmux4send_text(s, c.key);
        else
        {
            std::ifstream f(s.cwd + "/pid");
            int pid = 0;
            f >> pid;
            ASSERT_GT(pid, 0);
            kill(pid_t(pid), c.signal);
        }
        int status = -1;
        ASSERT_TRUE(tmux4wait_exit(s, &status)) << tmux4capture(s);
        EXPECT_EQ(status, c.status);
        ASSERT_TRUE(tmux4wait_for(s, "[exit " + std::to_string(c.status) + "]"));
        std::string screen = tmux4capture(s);
        EXPECT_NE(screen.find("before-probe"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("double"), std::string::npos) << screen;
        EXPECT_NE(screen.find("isig icanon echo"), std::string::npos) << screen;
        EXPECT_NE(screen.find("icrnl"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("-icanon"), std::string::npos) << screen;
        EXPECT_EQ(tmux4format(s, "#{alternate_on},#{cursor_flag},#{keypad_flag}"), "0,1,0");
        tmux4kill(s);
    }
}

TEST_F(Probe, TooSmallTerminalShowsAMessageAndResizeRedraws)
{
    TMUX4OPTIONS o;
    o.width = 60;
    o.height = 20;
    start(o, "needs a terminal of at least 80 x 25");
    EXPECT_TRUE(tmux4wait_for(s, "This one is 60 x 20.")) << tmux4capture(s);
    EXPECT_TRUE(tmux4wait_for(s, "Enlarge the window, or press Ctrl-C to quit."))
        << tmux4capture(s);
    EXPECT_EQ(tmux4capture(s).find("double"), std::string::npos);
    // Keys other than Ctrl-C are not acted on while the message shows. The
    // key must have been read before the resize, or it would count after it.
    tmux4send_text(s, "a");
    ASSERT_TRUE(tmux4wait_input_read(s));
    ASSERT_TRUE(tmux4resize(s, 80, 25));
    ASSERT_TRUE(tmux4wait_for(s, "double")) << tmux4capture(s);
    // The redraw may still be arriving; row 20 is its last text.
    EXPECT_TRUE(tmux4wait_row(s, 20, "KEYS 0")) << tmux4capture(s);
    EXPECT_EQ(tmux4row(s, 2), "  ┌──────────────────┐  ╔══════════════════╗");
    ASSERT_TRUE(tmux4resize(s, 79, 25));
    ASSERT_TRUE(tmux4wait_for(s, "This one is 79 x 25.")) << tmux4capture(s);
    ASSERT_TRUE(tmux4resize(s, 100, 30));
    ASSERT_TRUE(tmux4wait_for(s, "double")) << tmux4capture(s);
    ASSERT_TRUE(tmux4wait_row(s, 20, "KEYS 0")) << tmux4capture(s);
    EXPECT_EQ(tmux4row(s, 4), "  │ single           │  ║ double           ║");
    EXPECT_EQ(key_code("x", true, 1), "LAST 0078");
}

TEST_F(Probe, AsciiLinesWhereTheLocaleIsNotUtf8)
{
    TMUX4OPTIONS o;
    o.lang = "C";
    start(o);
    const char* rows[] = {
        "  +------------------+  +==================+",
        "  |                  |  |                  |",
        "  | single           |  | double           |",
    };
    // The double border's lines are plain '-' as well: one rule for both.
    std::string top = tmux4row(s, 2);
    EXPECT_EQ(top, "  +------------------+  +------------------+");
    EXPECT_EQ(tmux4row(s, 4), rows[2]);
    EXPECT_EQ(tmux4row(s, 6), "  +------------------+  +------------------+");
    EXPECT_EQ(tmux4row(s, 17), "  e #### B p o / o");
}

TEST_F(Probe, TerminalsWithoutAScreenAreRefusedWithAReason)
{
    for (const char* term : {"dumb", "no-such-terminal"})
    {
        SCOPED_TRACE(term);
        TMUX4OPTIONS o;
        o.term = term;
        o.argv = {SCREEN_PROBE};
        ASSERT_TRUE(tmux4start(s, o));
        int status = -1;
        ASSERT_TRUE(tmux4wait_exit(s, &status));
        EXPECT_EQ(status, 1);
        ASSERT_TRUE(tmux4wait_for(s, "[exit 1]"));
        EXPECT_NE(tmux4capture(s).find("screen_probe: unknown terminal type"), std::string::npos)
            << tmux4capture(s);
        EXPECT_NE(tmux4capture(s).find("isig icanon echo"), std::string::npos);
        tmux4kill(s);
    }
}

TEST_F(Probe, TheTerminalIsUsedWhenStandardStreamsAreRedirected)
{
    TMUX4OPTIONS o;
    o.argv = {"sh", "-c", "exec \"$0\" --say hello > out.txt < /dev/null", SCREEN_PROBE};
    start(o);
    EXPECT_EQ(key_code("z", true, 1), "LAST 007A");
    tmux4send_text(s, "Q");
    int status = -1;
    ASSERT_TRUE(tmux4wait_exit(s, &status));
    EXPECT_EQ(status, 0);
    std::ifstream f(s.cwd + "/out.txt");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "hello\n");
}
