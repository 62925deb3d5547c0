// Windows on the headless screen: geometry, wrapping, file output, stacking
// and restoration, the message box, cursor and direct screen access.
#include "tests/winlib/winlib_fixture.h"

#include "platform/dosfile.h"
#include "platform/keyboard.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{

// Corners go in as w4define takes them, both inclusive, and the want fields hold the usable area
// that is left: rows 5 to 10 make a height of 10 - 5 + 1 = 6.
struct Geometry
{
    int16_t top, left, bottom, right; // w4define arguments
    bool border;
    int16_t want_top, want_left, want_height, want_width;
};

void PrintTo(const Geometry& g, std::ostream* os)
{
    *os << g.top << "," << g.left << "," << g.bottom << "," << g.right
        << (g.border ? " bordered" : "");
}

class GeometryTest : public WinlibTest, public ::testing::WithParamInterface<Geometry>
{
};

TEST_P(GeometryTest, DefineGivesUsableArea)
{
    const Geometry& g = GetParam();
    int16_t ref = w4define(g.top, g.left, g.bottom, g.right);
    ASSERT_GE(ref, 0);
    // The border is set after the window is defined, so the usable area has to shrink inside a
    // rectangle that is already fixed.
    if (g.border) w4border(v4single_border, 7);
    EXPECT_EQ(v4window_ptr->top, g.want_top);
    EXPECT_EQ(v4window_ptr->left, g.want_left);
    EXPECT_EQ(v4window_ptr->height, g.want_height);
    EXPECT_EQ(v4window_ptr->width, g.want_width);
    // A cell takes two bytes, the character and its attribute.
    EXPECT_EQ(v4window_ptr->bytes, g.want_height * g.want_width * 2);
}

// A border takes one row or column on each side: the 6 x 21 window at 5,20 keeps 4 x 19 at 6,21.
// For the corners in the wrong order, 25 - 5 = 20 rows and 80 - 10 = 70 columns remain. Four times
// -1 gives -1 - (-1) + 1 = 1 in both directions and leaves the position at -1.
INSTANTIATE_TEST_SUITE_P(
    Windows, GeometryTest,
    ::testing::Values(Geometry{5, 20, 10, 40, false, 5, 20, 6, 21},
                      Geometry{5, 20, 10, 40, true, 6, 21, 4, 19},
                      // bottom above top: to the last row; right left of left: to the last column
                      Geometry{5, 10, 2, 5, false, 5, 10, 20, 70},
                      Geometry{-1, -1, -1, -1, false, -1, -1, 1, 1},
                      Geometry{0, 0, 24, 79, true, 1, 1, 23, 78}));

TEST_F(WinlibTest, FirstDefineMakesDefaultWindowAndScreenGlobals)
{
    // No w4init comes before this, so the call also has to set up the screen values and the
    // default window. That one takes reference 0, which is why the first window defined here gets
    // 1.
    int16_t ref = w4define(2, 3, 4, 5);
    EXPECT_EQ(v4default_window, 0);
    EXPECT_EQ(ref, 1);
    EXPECT_EQ(v4screen_width, 80);
    EXPECT_EQ(v4screen_width2, 160);
    EXPECT_EQ(v4screen_height, 25);
    // 80 columns * 2 bytes * 25 rows = 4000.
    EXPECT_EQ(v4display_bytes, 4000);
    const WINDOW4& d = v4window[0];
    EXPECT_EQ(d.top, 0);
    EXPECT_EQ(d.height, 25);
    EXPECT_EQ(d.width, 80);
    EXPECT_EQ(d.active, 0);
    // The new window is current and enters at the bottom of the chain.
    EXPECT_EQ(v4cur_window, ref);
    EXPECT_EQ(v4first_window, ref);
    EXPECT_EQ(v4last_window, 0);
}

TEST_F(WinlibTest, DefineStoresDefaults)
{
    // Set before w4define, because a window takes its keys and return range from these globals
    // when it is defined.
    v4up_key = 5;
    v4exit_key = 6;
    v4return_start = 7;
    v4return_end = 8;
    w4define(1, 1, 3, 3);
    const WINDOW4& w = *v4window_ptr;
    EXPECT_EQ(w.handle, -1);
    EXPECT_EQ(w.attr, 7);
    EXPECT_EQ(w.get_attr, 0x70);
    EXPECT_EQ(w.item_attr, 7);
    EXPECT_EQ(w.sel_attr, 0x70);
    EXPECT_EQ(w.first_get, -1);
    EXPECT_EQ(w.last_get, -1);
    EXPECT_EQ(w.release_gets, -1);
    EXPECT_EQ(w.first_item, -1);
    EXPECT_EQ(w.last_item, -1);
    EXPECT_EQ(w.start_item, -1);
    EXPECT_EQ(w.key_mode, 1);
    EXPECT_EQ(w.no_case, 1);
    EXPECT_EQ(w.up_key, 5);
    EXPECT_EQ(w.exit_key, 6);
    EXPECT_EQ(w.ret_start, 7);
    EXPECT_EQ(w.ret_end, 8);
    // A new window has no frame, title or buffers; they come with w4border, w4title, w4memory and
    // w4popup.
    EXPECT_EQ(w.border, nullptr);
    EXPECT_EQ(w.image, nullptr);
    EXPECT_EQ(w.under, nullptr);
    EXPECT_EQ(w.title, nullptr);
    EXPECT_EQ(w.row, 0);
    EXPECT_EQ(w.col, 0);
}

TEST_F(WinlibTest, BorderAndTitleDrawnOnOuterRectangle)
{
    w4define(5, 20, 10, 40);
    w4border(v4single_border, 0x1F);
    // Row 0 is the top row of the outer rectangle, and column -1 asks for the title to be centred.
    w4title(0, -1, "Hi", 0x4E);
    // A reference of -1 stands for the current window.
    w4activate(-1);
    EXPECT_EQ(headless4char(5, 20), 0xDA);
    EXPECT_EQ(headless4char(5, 40), 0xBF);
    EXPECT_EQ(headless4char(10, 20), 0xC0);
    EXPECT_EQ(headless4char(10, 40), 0xD9);
    EXPECT_EQ(headless4char(5, 21), 0xC4);
    EXPECT_EQ(headless4char(10, 39), 0xC4);
    EXPECT_EQ(headless4char(6, 20), 0xB3);
    EXPECT_EQ(headless4char(9, 40), 0xB3);
    EXPECT_EQ(headless4attr(6, 20), 0x1F);
    // Outer width 21, title of 2: centred at (21 - 2) / 2 = 9.
    EXPECT_EQ(chars(5, 29, 2), "Hi");
    EXPECT_EQ(headless4attr(5, 29), 0x4E);
    // Inside: blanks in the window attribute; outside untouched.
    EXPECT_EQ(headless4char(6, 21), ' ');
    EXPECT_EQ(headless4attr(6, 21), 7);
    EXPECT_EQ(headless4char(5, 41), ' ');
    // Drawing the frame leaves the window's cursor alone.
    EXPECT_EQ(w4row(), 0);
    EXPECT_EQ(w4col(), 0);
    // The cursor is at 0,0 of the usable area, which the border has moved to screen row 6, column
    // 21.
    w4out("x");
    EXPECT_EQ(headless4char(6, 21), 'x');
}

TEST_F(WinlibTest, DoubleBorderIsCodePage437)
{
    // The bytes stand for top, bottom, left and right side, then the corners top left, top right,
    // bottom left and bottom right. Both strings have to keep this order, since the drawing goes
    // by position.
    EXPECT_STREQ(v4double_border, "\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC");
    EXPECT_STREQ(v4single_border, "\xC4\xC4\xB3\xB3\xDA\xBF\xC0\xD9");
    w4define(0, 0, 2, 2);
    w4border(v4double_border, 7);
    w4activate(-1);
    // headless4row_text gives readable text rather than code page bytes, so the rows can be
    // compared with the characters themselves. The 3 x 3 window leaves a single cell inside its
    // frame.
    EXPECT_EQ(headless4row_text(0), "╔═╗");
    EXPECT_EQ(headless4row_text(1), "║ ║");
    EXPECT_EQ(headless4row_text(2), "╚═╝");
}

TEST_F(WinlibTest, TitleAtExplicitColumnAndRow)
{
    w4define(2, 2, 8, 30);
    w4border(v4single_border, 7);
    // Title positions count from the outer rectangle: row 2 + 6 = 8 is the bottom border, and the
    // column is 2 + 3 = 5.
    w4title(6, 3, "end", 7);
    w4activate(-1);
    EXPECT_EQ(chars(8, 5, 3), "end");
}

TEST_F(WinlibTest, BorderKeepsOuterRectangleWhenChanged)
{
    w4define(5, 20, 10, 40);
    w4border(v4single_border, 7);
    // A second border replaces the first and does not shrink the window again, so top stays at 6
    // and width at 19.
    w4border(v4double_border, 7);
    EXPECT_EQ(v4window_ptr->top, 6);
    EXPECT_EQ(v4window_ptr->width, 19);
    // Taking the border away gives its rows and columns back to the usable area.
    w4border(nullptr, 0);
    EXPECT_EQ(v4window_ptr->top, 5);
    EXPECT_EQ(v4window_ptr->width, 21);
    w4enlarge(); // nothing without a border
    EXPECT_EQ(v4window_ptr->top, 5);
}

// ---------------------------------------------------------------------------
// Wrapping inside a 4 x 20 window at screen row 2, column 10.

struct Wrap
{
    // Also becomes the last part of the test name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    int16_t row, col;
    int16_t len; // characters written, 'a', 'b', ... repeating
    // Where the window's cursor must stand after the write, relative to the window.
    int16_t end_row, end_col;
    // Window rows after the write, as 20 characters each ('.' = untouched).
    const char* rows[4];
};

void PrintTo(const Wrap& w, std::ostream* os)
{
    *os << w.name;
}

class WrapTest : public WinlibTest, public ::testing::WithParamInterface<Wrap>
{
};

TEST_P(WrapTest, TextWrapsInsideWindow)
{
    const Wrap& c = GetParam();
    w4define(2, 10, 5, 29);
    w4attribute(0x1E);
    w4activate(-1);
    std::string text;
    for (int i = 0; i < c.len; ++i)
        text += static_cast<char>('a' + i % 26);
    // The length is passed along with the text, so a case can ask for zero characters and only
    // move the cursor.
    w4num(c.row, c.col, text.data(), c.len);
    EXPECT_EQ(w4row(), c.end_row);
    EXPECT_EQ(w4col(), c.end_col);
    for (int16_t r = 0; r < 4; ++r)
    {
        std::string got = chars(static_cast<int16_t>(2 + r), 10, 20);
        // Untouched cells are blanks on the screen and dots in the expected rows, where they are
        // easier to count.
        for (char& ch : got)
            if (ch == ' ') ch = '.';
        EXPECT_EQ(got, c.rows[r]) << "window row " << r;
    }
    // Nothing outside the window.
    EXPECT_EQ(headless4row_text(1), "");
    EXPECT_EQ(headless4row_text(6), "");
    EXPECT_EQ(headless4char(2, 9), ' ');
    EXPECT_EQ(headless4char(2, 30), ' ');
}

// Columns carry into rows, and rows wrap round at the height. From column 15, 30 letters split
// into 5, 20 and 5 and end at row 2, column 5. Column 45 is two rows of 20 and 5 more, so row 0
// becomes row 2. Row 6 in a window of 4 rows is row 2. A row filled exactly leaves the cursor at
// column 0 of the next one, and negative positions count as 0.
INSTANTIATE_TEST_SUITE_P(Windows, WrapTest,
                         ::testing::Values(Wrap{"SplitsAtRightEdge",
                                                0,
                                                15,
                                                30,
                                                2,
                                                5,
                                                {"...............abcde", "fghijklmnopqrstuvwxy",
                                                 "zabcd...............", "...................."}},
                                           Wrap{"PastLastRowWrapsToTop",
                                                3,
                                                10,
                                                15,
                                                0,
                                                5,
                                                {"klmno...............", "....................",
                                                 "....................", "..........abcdefghij"}},
                                           Wrap{"ColumnBeyondWidthMovesDown",
                                                0,
                                                45,
                                                3,
                                                2,
                                                8,
                                                {"....................", "....................",
                                                 ".....abc............", "...................."}},
                                           Wrap{"RowBeyondHeightWraps",
                                                6,
                                                0,
                                                2,
                                                2,
                                                2,
                                                {"....................", "....................",
                                                 "ab..................", "...................."}},
                                           Wrap{"NegativePositionIsZero",
                                                -3,
                                                -7,
                                                2,
                                                0,
                                                2,
                                                {"ab..................", "....................",
                                                 "....................", "...................."}},
                                           Wrap{"ExactRowEndsOnNextRow",
                                                1,
                                                0,
                                                20,
                                                2,
                                                0,
                                                {"....................", "abcdefghijklmnopqrst",
                                                 "....................", "...................."}},
                                           Wrap{"ZeroLengthOnlyPositions",
                                                1,
                                                25,
                                                0,
                                                2,
                                                5,
                                                {"....................", "....................",
                                                 "....................", "...................."}}),
                         [](const ::testing::TestParamInfo<Wrap>& info)
                         { return std::string(info.param.name); });

TEST_F(WinlibTest, OutputUsesWindowAttributeAndOverrides)
{
    w4define(0, 0, 3, 19);
    w4attribute(0x1E);
    w4(0, 0, "ab");
    w4num_att(0, 2, "cd", 2, 0x170); // only the low byte reaches the screen
    // Continues at column 4, where the last write ended, and in the window's own attribute again:
    // the override holds for one call only.
    w4out("e");
    EXPECT_EQ(chars(0, 0, 5), "abcde");
    EXPECT_EQ(headless4attr(0, 1), 0x1E);
    EXPECT_EQ(headless4attr(0, 2), 0x70);
    EXPECT_EQ(headless4attr(0, 4), 0x1E);
    // With -1 the attribute is reported and not changed.
    EXPECT_EQ(w4attribute(-1), 0x1E);
}

TEST_F(WinlibTest, CentreRepeatAndNumbers)
{
    w4define(0, 0, 5, 19);
    w4centre(0, "abcd"); // (20 - 4) / 2 = 8
    EXPECT_EQ(chars(0, 8, 4), "abcd");
    w4centre(1, "0123456789012345678901"); // longer than the window: from column 0
    EXPECT_EQ(chars(1, 0, 20), "01234567890123456789");
    w4repeat(2, 3, '*', 30); // 17 on row 2, 13 on row 3
    EXPECT_EQ(chars(2, 3, 17), std::string(17, '*'));
    EXPECT_EQ(chars(3, 0, 14), std::string(13, '*') + " ");
    // A negative count writes nothing, so the cell stays blank.
    w4repeat(4, 0, '#', -1);
    EXPECT_EQ(chars(4, 0, 1), " ");
    // Each number is right-aligned in its width, and a negative width fills with zeros instead of
    // blanks. Widths 5, 9 and 3 give "   42", " -1234567" and "007", 17 characters side by side.
    w4int(4, 0, 42, 5);
    w4long(4, 5, -1234567, 9);
    w4int(4, 14, 7, -3);
    EXPECT_EQ(chars(4, 0, 17), "   42 -1234567007");
    w4double(5, 0, 3.14159, 8, 2);
    EXPECT_EQ(chars(5, 0, 8), "    3.14");
}

TEST_F(WinlibTest, RepeatBeyondOnePiece)
{
    w4define(0, 0, 24, 79);
    // 300 characters are three full rows of 80 and 60 more, which leaves the cursor at row 3,
    // column 60.
    w4repeat(0, 0, 'z', 300);
    EXPECT_EQ(chars(0, 0, 80) + chars(1, 0, 80) + chars(2, 0, 80) + chars(3, 0, 60),
              std::string(300, 'z'));
    EXPECT_EQ(headless4char(3, 60), ' ');
    EXPECT_EQ(w4row(), 3);
    EXPECT_EQ(w4col(), 60);
}

TEST_F(WinlibTest, BoxWithWindowRelativeCorners)
{
    w4define(3, 4, 12, 30);
    // Each side and corner has its own character, so a mix-up of the order would show. The window
    // starts at 3,4, which puts the box on screen rows 4 to 7 and columns 6 to 10.
    w4box("-=|!1234", 1, 2, 4, 6);
    EXPECT_EQ(chars(4, 6, 5), "1---2");
    EXPECT_EQ(chars(5, 6, 5), "|   !");
    EXPECT_EQ(chars(6, 6, 5), "|   !");
    EXPECT_EQ(chars(7, 6, 5), "3===4");
}

TEST_F(WinlibTest, PositionWrapsAndSetStoresAsIs)
{
    w4define(0, 0, 3, 9); // 4 x 10
    w4position(1, 25);    // row 1 + 2, column 5
    EXPECT_EQ(w4row(), 3);
    EXPECT_EQ(w4col(), 5);
    // Row 9 in a window of 4 rows wraps to 9 - 2 * 4 = 1.
    w4position(9, 0);
    EXPECT_EQ(w4row(), 1);
    // Unlike w4position, this neither wraps nor limits, even for a place outside the window.
    w4position_set(40, 50);
    EXPECT_EQ(w4row(), 40);
    EXPECT_EQ(w4col(), 50);
}

TEST_F(WinlibTest, ClearAndScroll)
{
    w4define(2, 2, 5, 7); // 4 rows x 6 columns
    w4attribute(0x20);
    // Fills the rows with A to D, so each one can be followed as it moves.
    for (int16_t r = 0; r < 4; ++r)
        w4(r, 0, std::string(6, static_cast<char>('A' + r)).c_str());
    // A positive count moves the text up, and the row that comes free is blanked in the window
    // attribute.
    w4scroll(1);
    EXPECT_EQ(chars(2, 2, 6), "BBBBBB");
    EXPECT_EQ(chars(4, 2, 6), "DDDDDD");
    EXPECT_EQ(chars(5, 2, 6), "      ");
    EXPECT_EQ(headless4attr(5, 2), 0x20);
    // A negative count moves the text down: B, C, D and a blank row become two blank rows, then B
    // and C.
    w4scroll(-2);
    EXPECT_EQ(chars(2, 2, 6), "      ");
    EXPECT_EQ(chars(4, 2, 6), "BBBBBB");
    w4scroll(0);
    EXPECT_EQ(chars(4, 2, 6), "BBBBBB");
    w4scroll(4); // the height or more clears
    EXPECT_EQ(chars(4, 2, 6), "      ");

    w4(0, 0, "xxxxxx");
    w4(3, 0, "yyyyyy");
    // Clears from the given row to the end of the window, leaves the cursor at the start of that
    // row and hands the row back.
    EXPECT_EQ(w4clear(1), 1);
    EXPECT_EQ(chars(2, 2, 6), "xxxxxx");
    EXPECT_EQ(chars(5, 2, 6), "      ");
    EXPECT_EQ(w4row(), 1);
    EXPECT_EQ(w4col(), 0);
    // Outside the window nothing was touched.
    EXPECT_EQ(headless4attr(5, 8), 7);
}

TEST_F(WinlibTest, ClearNegativeClearsScreenAndCreatesPool)
{
    // No window exists yet. Without the pattern a blank screen would pass even if nothing were
    // cleared.
    fill_pattern();
    EXPECT_EQ(w4clear(-1), -1);
    EXPECT_NE(v4window, nullptr);
    EXPECT_EQ(v4default_window, 0);
    for (int16_t r = 0; r < 25; ++r)
    {
        EXPECT_EQ(headless4row_text(r), "");
        EXPECT_EQ(headless4attr(r, 79), 7);
    }
}

// ---------------------------------------------------------------------------
// Absolute screen access

TEST_F(WinlibTest, AbsoluteWritesAreCutAtEndOfVideoMemory)
{
    w4init(10, 0, 0);
    // Only the last four cells of the screen lie from column 76 on; the other four characters are
    // dropped and do not wrap to the top.
    w4write_att(24, 76, "abcdefgh", 8, 0x12);
    EXPECT_EQ(chars(24, 76, 4), "abcd");
    EXPECT_EQ(headless4attr(24, 79), 0x12);
    // These are character and attribute pairs, and w4write counts bytes: 6 bytes are three cells,
    // of which two fit.
    const char cells[] = "p\x01q\x02r\x03";
    w4write(24, 78, cells, 6);
    EXPECT_EQ(chars(24, 78, 2), "pq");
    EXPECT_EQ(headless4attr(24, 79), 0x02);
    char buf[8];
    // The filler shows how far the read goes: only the 2 bytes of the last cell are replaced, and
    // byte 2 is still '#'.
    std::memset(buf, '#', sizeof buf);
    w4read(24, 79, buf, 8);
    EXPECT_EQ(std::string(buf, 3), "q\x02#");
    // Nothing fits: nothing happens.
    w4write_att(25, 0, "zz", 2, 7);
    w4read(30, 0, buf, 2);
    EXPECT_EQ(buf[0], 'q');
}

TEST_F(WinlibTest, AbsoluteWriteBeforeScreenStartIsCut)
{
    w4init(10, 0, 0);
    // The two cells before the screen start are dropped together with their characters, so c lands
    // in the first cell and not a.
    w4write_att(0, -2, "abcd", 4, 7);
    EXPECT_EQ(chars(0, 0, 3), "cd ");
    // A window that was never placed writes nothing outside video memory.
    w4define(-1, -1, -1, -1);
    // The one cell of this window would lie at -1 * 80 - 1 = -81, before the screen start, so the
    // c written above has to stay.
    w4(0, 0, "xyz");
    EXPECT_EQ(headless4char(0, 0), 'c');
}

TEST_F(WinlibTest, ReadAndWriteWindowRoundTrip)
{
    fill_pattern();
    std::string before = video();
    int16_t ref = w4define(3, 5, 6, 14); // 4 x 10
    // The caller supplies the buffer: 4 rows * 10 columns * 2 bytes, the same amount as the
    // window's bytes field.
    char saved[4 * 10 * 2];
    w4read_window(ref, saved);
    w4clear(0);
    // Makes sure the screen really changed; otherwise the comparison after w4write_window would
    // prove nothing.
    EXPECT_NE(video(), before);
    w4write_window(ref, saved);
    EXPECT_EQ(video(), before);
    // Nothing for a negative reference or a null buffer.
    w4write_window(-1, saved);
    w4read_window(ref, nullptr);
    EXPECT_EQ(video(), before);
}

TEST_F(WinlibTest, CopyRoutinesMoveEveryByte)
{
    char video_bytes[8] = {};
    // Only the low byte of the attribute, 0x34, is stored behind each character.
    W4WRITE_ATT_ASM(video_bytes, "ab", 2, 0x1234);
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape \x34.
    EXPECT_EQ(std::string(video_bytes, 4), "a\x34"
                                           "b\x34");
    // Copies bytes as they stand, without attributes, into the half the first call left alone.
    W4WRITE_ASM(video_bytes + 4, "wxyz", 4);
    char out[8];
    W4READ_ASM(video_bytes, out, 8);
    EXPECT_EQ(std::string(out, 8), std::string("a\x34"
                                               "b\x34wxyz",
                                               8));
}

// ---------------------------------------------------------------------------
// Cursor

TEST_F(WinlibTest, CursorIsWindowRelativeAndHidesOnNegative)
{
    w4define(5, 10, 9, 30);
    // The position counts from the window at 5,10, so the screen cursor goes to 6,12.
    w4cursor(1, 2);
    int16_t row, col;
    video4get_cursor(&row, &col);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(col, 12);
    EXPECT_TRUE(video4cursor_visible());
    // A negative row or a negative column is enough to hide the cursor; the next call with a valid
    // position shows it again.
    w4cursor(-1, 3);
    EXPECT_FALSE(video4cursor_visible());
    w4cursor(0, 0);
    EXPECT_TRUE(video4cursor_visible());
    w4cursor(2, -1);
    EXPECT_FALSE(video4cursor_visible());
}

TEST_F(WinlibTest, CursorSizeIsScaledOnColourAdapter)
{
    w4init(10, 0, 0);
    w4cursor_size(4, 7);
    int16_t start, end;
    video4get_cursor_shape(&start, &end);
    // The sizes are scaled from 7 up to 12: the start is 4 * 12 / 7 = 6 in whole numbers, and the
    // end is 7 * 12 / 7 = 12.
    EXPECT_EQ(start, 4 * 12 / 7);
    EXPECT_EQ(end, 12);
}

// ---------------------------------------------------------------------------
// Stacking and restoration

TEST_F(WinlibTest, PopupsTakenDownFromTopRestoreScreenExactly)
{
    fill_pattern();
    std::string original = video();
    int16_t a = w4define(3, 5, 12, 40);
    w4border(v4single_border, 0x1F);
    w4title(0, -1, " A ", 0x70);
    // Has the window keep what lies under it, which is what puts the screen back when it goes
    // down.
    w4popup();
    w4activate(a);
    w4(1, 1, "in window a");
    // Taken with a complete and before b exists, so it is exactly what must reappear when b goes
    // down.
    std::string with_a = video();
    EXPECT_NE(with_a, original);

    int16_t b = w4define(8, 30, 20, 70);
    w4border(v4double_border, 7);
    w4popup();
    w4activate(b);
    w4(0, 0, "window b on top");
    EXPECT_EQ(v4last_window, b);

    // The order matters: b covered part of a, so what was saved under b includes a's cells. Taking
    // b down first brings a back whole, and only then does a's own saved area fit the screen.
    w4deactivate(b);
    EXPECT_EQ(video(), with_a);
    EXPECT_EQ(v4cur_window, a); // the top window is active, so it is current
    w4deactivate(a);
    EXPECT_EQ(video(), original);
}

TEST_F(WinlibTest, CoveredWindowWithImageComesBackWithItsContents)
{
    int16_t a = w4define(2, 2, 10, 30);
    w4border(v4single_border, 7);
    w4popup();
    // Gives the window an image of its own contents, from which it can be redrawn after being
    // covered.
    w4memory();
    w4activate(a);
    w4(0, 0, "keep me");
    std::string with_a = video();

    int16_t b = w4define(5, 10, 15, 50);
    w4popup();
    w4activate(b);
    w4(0, 0, std::string(30, 'b').c_str());
    w4activate(a); // brought up again from its image
    EXPECT_EQ(v4last_window, a);
    EXPECT_EQ(chars(3, 3, 7), "keep me");
    // A's area shows A again; the rest of B is still visible.
    std::string now = video();
    // Compares only a's outer rectangle: a row takes 160 bytes, column 2 starts at byte 4, and
    // columns 2 to 30 are 29 cells.
    for (int16_t r = 2; r <= 10; ++r)
        EXPECT_EQ(now.substr(r * 160 + 4, 29 * 2), with_a.substr(r * 160 + 4, 29 * 2)) << r;
    EXPECT_EQ(chars(11, 10, 5), "     ");
    // The first row of b holds 30 letters in columns 10 to 39. Window a covers it up to column 30,
    // so from column 31 on they must still be there.
    EXPECT_EQ(chars(5, 31, 5), "bbbbb");
}

TEST_F(WinlibTest, CoveredWindowWithoutImageComesBackEmptyWithFrame)
{
    int16_t a = w4define(2, 2, 10, 30);
    w4border(v4single_border, 7);
    w4title(0, 2, "T", 7);
    w4activate(a);
    w4(0, 0, "lost text");
    // Covers a completely, including its frame.
    int16_t b = w4define(1, 1, 12, 40);
    w4activate(b);
    // Without w4memory there is nothing to redraw the text from. The frame and title are kept as
    // settings of the window and are drawn again.
    w4activate(a);
    EXPECT_EQ(chars(3, 3, 9), "         ");
    EXPECT_EQ(headless4char(2, 2), 0xDA);
    EXPECT_EQ(chars(2, 4, 1), "T");
}

TEST_F(WinlibTest, ActivatingActiveTopWindowDoesNothing)
{
    int16_t a = w4define(2, 2, 6, 20);
    // Already active and on top, the second activation must not clear the window, even though it
    // has no image to restore its text from.
    w4activate(a);
    w4(0, 0, "text");
    std::string before = video();
    w4activate(a);
    EXPECT_EQ(video(), before);
    EXPECT_EQ(v4last_window, a);
}

TEST_F(WinlibTest, DeactivatingCoveredWindowBlanksItAndRedrawsImages)
{
    fill_pattern();
    int16_t a = w4define(2, 2, 10, 30); // bottom, with an image
    w4memory();
    w4activate(a);
    w4(0, 0, "aaaa");
    int16_t b = w4define(4, 10, 12, 40); // middle, to be taken down
    w4attribute(0x30);
    w4activate(b);
    w4(0, 0, "bbbb");
    int16_t c = w4define(8, 20, 20, 60); // top, with an image
    w4memory();
    w4activate(c);
    w4(0, 0, "cccc");
    std::string before = video();

    // The window in the middle goes down while c lies over it. It moves to the bottom of the
    // chain, and c stays on top and current.
    w4deactivate(b);
    EXPECT_EQ(v4first_window, b);
    EXPECT_EQ(v4last_window, c);
    EXPECT_EQ(v4cur_window, c);
    // A and C are redrawn from their images, B's uncovered area is blank in
    // B's attribute.
    EXPECT_EQ(chars(2, 2, 4), "aaaa");
    EXPECT_EQ(chars(8, 20, 4), "cccc");
    // Row 11, columns 10 to 19, belonged to b alone: a ends at row 10, and c starts at column 20.
    EXPECT_EQ(chars(11, 10, 10), "          ");
    EXPECT_EQ(headless4attr(11, 10), 0x30);
    std::string after = video();
    // Checks c's rectangle: byte 40 is column 20, and columns 20 to 60 are 41 cells.
    for (int16_t r = 8; r <= 20; ++r)
        EXPECT_EQ(after.substr(r * 160 + 40, 41 * 2), before.substr(r * 160 + 40, 41 * 2)) << r;
}

TEST_F(WinlibTest, ChainOrderFollowsActivation)
{
    int16_t a = w4define(1, 1, 2, 2);
    int16_t b = w4define(3, 3, 4, 4);
    // Newly defined windows enter at the bottom: b, a, default.
    EXPECT_EQ(v4first_window, b);
    EXPECT_EQ(v4window[b].next, a);
    EXPECT_EQ(v4window[a].next, 0);
    EXPECT_EQ(v4last_window, 0);
    // Activation moves a window to the top end of the chain, so after both calls the order is
    // default, b, a.
    w4activate(b);
    w4activate(a);
    EXPECT_EQ(v4last_window, a);
    EXPECT_EQ(v4window[a].prev, b);
    EXPECT_EQ(v4window[b].prev, 0);
    EXPECT_EQ(v4first_window, 0);
    w4deactivate(b); // covered: goes to the bottom, the top stays current
    EXPECT_EQ(v4first_window, b);
    EXPECT_EQ(v4window[b].next, 0);
    EXPECT_EQ(v4last_window, a);
    EXPECT_EQ(v4cur_window, a);
    EXPECT_EQ(v4window[b].active, 0);
    w4deactivate(b); // not active: nothing
    EXPECT_EQ(v4first_window, b);
}

TEST_F(WinlibTest, CloseHandsPlaceToNeighbourAndKeepsTopCurrent)
{
    int16_t a = w4define(1, 1, 2, 2);
    int16_t b = w4define(3, 3, 4, 4);
    w4activate(a);
    w4activate(b); // chain: default, a, b
    // Selecting makes a window current without moving it in the chain, so here the current window
    // is not the top one.
    w4select(a);
    w4close(a); // current but not on top
    // When the current window is closed, the top window becomes current, and v4window_ptr has to
    // move along with v4cur_window.
    EXPECT_EQ(v4cur_window, b);
    EXPECT_EQ(v4window_ptr, v4window + b);
    // The neighbours of the closed window are linked to each other.
    EXPECT_EQ(v4window[0].next, b);
    EXPECT_EQ(v4window[b].prev, 0);
    w4close(b); // the top: its predecessor becomes the top
    EXPECT_EQ(v4last_window, 0);
    EXPECT_EQ(v4cur_window, 0);
    // The freed references are handed out again.
    int16_t c = w4define(5, 5, 6, 6);
    EXPECT_TRUE(c == a || c == b);
}

TEST_F(WinlibTest, CloseFirstWindowMovesBottomUp)
{
    int16_t a = w4define(1, 1, 2, 2);
    EXPECT_EQ(v4first_window, a);
    w4close(a);
    EXPECT_EQ(v4first_window, 0);
    EXPECT_EQ(v4last_window, 0);
    // The default window can be closed like the others. With the chain empty, every reference goes
    // to -1, since 0 is a valid one.
    w4close(0);
    EXPECT_EQ(v4first_window, -1);
    EXPECT_EQ(v4last_window, -1);
    EXPECT_EQ(v4cur_window, -1);
    EXPECT_EQ(v4default_window, -1);
    w4close(-1); // no current window: nothing
}

TEST_F(WinlibTest, SelectReportsAndSwitches)
{
    int16_t a = w4define(1, 1, 2, 2);
    // The return value is the window that was current before the call. With -1 nothing is
    // switched.
    EXPECT_EQ(w4select(-1), a);
    EXPECT_EQ(w4select(0), a);
    EXPECT_EQ(v4cur_window, 0);
    // Reference 0 is the first element of the pool.
    EXPECT_EQ(v4window_ptr, v4window);
}

TEST_F(WinlibTest, UnplacedWindowIsPlacedWhenActivated)
{
    w4define(-1, -1, -1, -1);
    w4popup();
    WINDOW4* w = v4window_ptr;
    // Sets an unusable size and a column left of the screen by hand, so that activation has to
    // correct them.
    w->height = -1;
    w->width = -1;
    w->top = 20;
    w->left = -4;
    w4activate(-1);
    // Fetched again, so the checks do not rely on the pointer taken before activation.
    w = v4window_ptr;
    // A valid top is kept and a negative left becomes 0; the size then runs to the screen edge, 25
    // - 20 = 5 rows and 80 columns.
    EXPECT_EQ(w->top, 20);
    EXPECT_EQ(w->left, 0);
    EXPECT_EQ(w->height, 5);
    EXPECT_EQ(w->width, 80);
    EXPECT_NE(w->under, nullptr);
    // The last cell of the new area lies far beyond the 1 x 1 size the window had when w4popup was
    // called.
    w4(4, 79, "z");
    EXPECT_EQ(headless4char(24, 79), 'z');
    w4deactivate(-1); // the re-created under buffer covers the new size
    EXPECT_EQ(headless4char(24, 79), ' ');
}

TEST_F(WinlibTest, WidthAndHeightRecreateBuffers)
{
    w4define(0, 0, 4, 9);
    // An argument of 0 only reports the width: columns 0 to 9 are 10.
    EXPECT_EQ(w4width(0), 10);
    w4popup();
    char* old = v4window_ptr->under;
    EXPECT_EQ(w4width(30), 30);
    EXPECT_EQ(w4height(10), 10);
    // 30 columns * 10 rows * 2 bytes = 600.
    EXPECT_EQ(v4window_ptr->bytes, 600);
    EXPECT_NE(v4window_ptr->under, nullptr);
    EXPECT_EQ(v4window_ptr->image, nullptr); // only existing buffers come back
    (void)old;
    // Going up and down once puts the re-created buffer to use at its new size.
    w4activate(-1);
    w4deactivate(-1);
}

TEST_F(WinlibTest, HandleSetting)
{
    w4define(0, 0, 1, 1);
    // Returns the handle set before. The value -1 means no file and can be stored, which is how
    // output goes back to the screen.
    EXPECT_EQ(w4handle(5), -1);
    EXPECT_EQ(w4handle(-2), 5); // below -1: not stored
    EXPECT_EQ(w4handle(-1), 5);
    EXPECT_EQ(v4window_ptr->handle, -1);
}

// ---------------------------------------------------------------------------
// Output to a file handle

class HandleOutputTest : public WinlibTest
{
  protected:
    void SetUp() override
    {
        // An override replaces the base version, so the fixture's own setup must be called here,
        // and first.
        WinlibTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "w4printXXXXXX").string();
        // mkstemp creates the file to get a name nobody else has. Its descriptor is closed again,
        // because the tests write through a handle from dos4create on the same path.
        int fd = mkstemp(pattern.data());
        ASSERT_GE(fd, 0);
        close(fd);
        path = pattern;
        handle = dos4create(path.c_str(), dos4deny_none, dos4create_truncate);
        ASSERT_GE(handle, 0);
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        WinlibTest::TearDown();
    }
    // Closes the handle before reading, so that everything written is in the file. A test
    // therefore calls this once, after its last output. Binary mode keeps the \r\n pairs as they
    // are.
    std::string written()
    {
        dos4close(handle);
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string path;
    int16_t handle = -1;
};

TEST_F(HandleOutputTest, PrintHeadMovesWithLineEndsBlanksAndPages)
{
    w4define(0, 0, 24, 79);
    w4handle(handle);
    fill_pattern();
    std::string screen = video();
    w4(3, 0, "abc");
    w4(2, 5, "xy"); // before the head: a new page
    w4(2, 7, "z");  // right after: nothing in between
    w4eject();
    w4(0, 100, "w"); // columns beyond the width move the head down
    // The head only moves forward. Row 3 takes three line ends. Row 2 then lies behind it, so \f
    // starts a new page, followed by two line ends and five blanks; z joins on directly. After the
    // eject, column 100 at width 80 is row 1, column 20: one line end and 20 blanks.
    EXPECT_EQ(written(), "\r\n\r\n\r\nabc\f\r\n\r\n     xyz\f\r\n" + std::string(20, ' ') + "w");
    EXPECT_EQ(video(), screen); // nothing reaches the screen
}

TEST_F(HandleOutputTest, LongBlankRunsAndWrappingText)
{
    w4define(0, 0, 1, 199); // 2 rows x 200 columns
    w4handle(handle);
    // Wrapping follows the window's 200 columns and not the screen width: 10 characters fill row 0
    // up to column 199, and the rest follows a line end.
    w4(0, 190, "0123456789abc"); // 10 on row 0, then the rest on row 1
    EXPECT_EQ(w4row(), 1);
    EXPECT_EQ(w4col(), 3);
    EXPECT_EQ(written(), std::string(190, ' ') + "0123456789\r\nabc");
}

TEST_F(HandleOutputTest, ActivationLeavesScreenAlone)
{
    fill_pattern();
    std::string screen = video();
    w4define(2, 2, 5, 5);
    w4border(v4single_border, 7);
    w4handle(handle);
    // With a file handle set, activation draws nothing, not even the frame, and does not mark the
    // window active. The file stays empty as well.
    w4activate(-1);
    EXPECT_EQ(v4window_ptr->active, 0);
    EXPECT_EQ(video(), screen);
    EXPECT_EQ(written(), "");
}

// ---------------------------------------------------------------------------
// Message box

TEST_F(WinlibTest, DisplayCentresBoxAndReturnsKey)
{
    fill_pattern();
    std::string original = video();
    w4define(1, 1, 3, 3);
    int16_t before = v4cur_window;
    std::string shown;
    headless4on_wait(
        [&]
        {
            // Kept so that the check after the call can prove the callback ran; if it did not, its
            // expectations would be skipped without a word.
            shown = headless4screen_text();
            // The widest line has 20 characters and the box 6 more, so 80 - 26 = 54 columns
            // remain, 27 on each side. Two lines, a blank row above and below them and the frame
            // make rows 9 to 14.
            EXPECT_EQ(headless4char(9, 27), 0xC9);
            EXPECT_EQ(headless4char(9, 52), 0xBB);
            EXPECT_EQ(headless4char(14, 27), 0xC8);
            EXPECT_EQ(headless4char(14, 52), 0xBC);
            // The first cell right of the box still holds the pattern; its character is at byte 9
            // * 160 + 53 * 2.
            EXPECT_EQ(headless4char(9, 53), original[9 * 160 + 53 * 2]);
            // Title centred in the top border, attribute 15.
            EXPECT_EQ(chars(9, 37, 6), " Note ");
            EXPECT_EQ(headless4attr(9, 38), 15);
            EXPECT_EQ(chars(11, 30, 20), "twenty characters ok");
            EXPECT_EQ(chars(12, 30, 5), "short");
            EXPECT_EQ(chars(10, 28, 24), std::string(24, ' '));
            EXPECT_EQ(chars(13, 28, 24), std::string(24, ' '));
            EXPECT_FALSE(video4cursor_visible());
            headless4push_key(key4f1);
        });
    int16_t key = w4display(" Note ", "twenty characters ok", "short", nullptr);
    EXPECT_EQ(key, key4f1);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(video(), original);
    EXPECT_EQ(v4cur_window, before);
}

class DisplayKeyTest : public WinlibTest, public ::testing::WithParamInterface<int16_t>
{
};

TEST_P(DisplayKeyTest, ReturnsKeyPressed)
{
    headless4push_key(GetParam());
    EXPECT_EQ(w4display("T", "line", nullptr), GetParam());
    // Exactly one key may be taken from the queue; a second read would have swallowed a key meant
    // for the caller.
    EXPECT_EQ(headless4pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Windows, DisplayKeyTest,
                         ::testing::Values(int16_t{13}, int16_t{27}, key4f1, key4pgdn,
                                           int16_t{'y'}));

TEST_F(WinlibTest, DisplayWithOnlyTitleShowsItAsLine)
{
    headless4on_wait(
        [&]
        {
            // n = 2 lines (empty title + one), m = 7: rows 10-14, columns 34-46.
            EXPECT_EQ(headless4char(10, 34), 0xC9);
            // The top border has no gap for a title: 13 columns less two corners leave 11 line
            // characters.
            EXPECT_EQ(chars(10, 35, 11), std::string(11, '\xCD'));
            EXPECT_EQ(chars(12, 37, 7), "Warning");
            EXPECT_EQ(headless4char(14, 46), 0xBC);
            headless4push_key(13);
        });
    EXPECT_EQ(w4display("Warning", nullptr), 13);
}

// A box never leaves the screen: a line wider than 74 characters is wrapped
// inside it (after a blank or separator when that leaves the piece at least
// half full, else at the width), lines beyond 21 and a title wider than the
// box are cut with '~'.
TEST_F(WinlibTest, DisplayFitsTheScreen)
{
    const std::string path = "CONVERT\\" + std::string(70, 'n') + ".c"; // 80 characters
    const std::string words = std::string(60, 'a') + " " + std::string(20, 'b');
    headless4on_wait(
        [&]
        {
            // n = 6 (an empty title, four pieces and "ok"), m = 74: rows 8-16, columns 0-79.
            EXPECT_EQ(headless4char(8, 0), 0xC9);
            EXPECT_EQ(headless4char(8, 79), 0xBB);
            EXPECT_EQ(headless4char(16, 0), 0xC8);
            EXPECT_EQ(headless4char(16, 79), 0xBC);
            for (int16_t r = 9; r < 16; r++)
            {
                EXPECT_EQ(headless4char(r, 0), 0xBA) << r;
                EXPECT_EQ(headless4char(r, 79), 0xBA) << r;
            }
            // The only separator comes after 8 characters, less than half of 74, so the path is
            // cut at the full width: 8 + 66 = 74, and 6 characters are left.
            EXPECT_EQ(chars(10, 3, 74), "CONVERT\\" + std::string(66, 'n'));
            EXPECT_EQ(chars(11, 3, 6), "nnnn.c");
            // The blank after 60 letters leaves the piece more than half full, so the line breaks
            // there. The blank stays with the first piece.
            EXPECT_EQ(chars(12, 3, 62), std::string(60, 'a') + "  ");
            EXPECT_EQ(chars(13, 3, 20), std::string(20, 'b'));
            EXPECT_EQ(chars(14, 3, 2), "ok");
            headless4push_key(13);
        });
    EXPECT_EQ(w4display("", path.c_str(), words.c_str(), "ok", nullptr), 13);

    const std::string title(100, 'w');
    // Filled inside the callback and checked after the call, when the box is already gone from the
    // screen.
    std::vector<std::string> rows;
    headless4on_wait(
        [&]
        {
            for (int16_t r = 0; r < 25; r++)
                rows.push_back(chars(r, 0, 80));
            headless4push_key(13);
        });
    // The box gets plain pointers into these strings, so they have to live until w4display
    // returns.
    std::vector<std::string> text(24);
    for (size_t i = 0; i < text.size(); i++)
        text[i] = "line " + std::to_string(i);
    w4display(title.c_str(), text[0].c_str(), text[1].c_str(), text[2].c_str(), text[3].c_str(),
              text[4].c_str(), text[5].c_str(), text[6].c_str(), text[7].c_str(), text[8].c_str(),
              text[9].c_str(), text[10].c_str(), text[11].c_str(), text[12].c_str(),
              text[13].c_str(), text[14].c_str(), text[15].c_str(), text[16].c_str(),
              text[17].c_str(), text[18].c_str(), text[19].c_str(), text[20].c_str(),
              text[21].c_str(), text[22].c_str(), text[23].c_str(), nullptr);
    // 21 lines and the title: the whole screen; the title cut to 74 characters.
    ASSERT_EQ(rows.size(), 25u);
    // 73 letters and '~' make 74; with two line characters and a corner on each side the row is
    // exactly 80 wide.
    EXPECT_EQ(rows[0], "\xC9\xCD\xCD" + std::string(73, 'w') + "~\xCD\xCD\xBB");
    EXPECT_EQ(rows[2].substr(3, 6), "line 0");
    EXPECT_EQ(rows[22].substr(3, 9), "line 20~ ");
    EXPECT_EQ(rows[24].substr(0, 1), "\xC8");
}

TEST_F(WinlibTest, DisplayWithNullTitleShowsNothing)
{
    std::string before = video();
    // The texts end at the first null pointer, so a null title means there is nothing to show. The
    // call returns -1 without waiting for a key.
    EXPECT_EQ(w4display(nullptr, "x", nullptr), -1);
    EXPECT_EQ(headless4waits(), 0);
    EXPECT_EQ(video(), before);
}

TEST_F(WinlibTest, DisplayLeavesNoWindowBehind)
{
    w4init(10, 0, 0);
    headless4push_keys({13, 13, 13});
    // Repeated, so that a window left behind by any one call would show up in the chain.
    for (int i = 0; i < 3; ++i)
        w4display("t", "l", nullptr);
    // Only the default window is left in the chain.
    EXPECT_EQ(v4first_window, 0);
    EXPECT_EQ(v4last_window, 0);
}

TEST_F(WinlibTest, ExitPutsCursorOnRow23)
{
    // The call ends the process, so it runs in the child process of a death test. The argument
    // must become the exit code.
    EXPECT_EXIT(
        {
            w4define(4, 4, 8, 8);
            w4exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            w4define(4, 4, 8, 8);
            std::atexit(
                []
                {
                    int16_t row, col;
                    video4get_cursor(&row, &col);
                    std::fprintf(stderr, "cursor %d %d\n", row, col);
                });
            w4exit(0);
        },
        ::testing::ExitedWithCode(0), "cursor 23 0");
}

} // namespace
