// Video memory and the BIOS video services: cell layout, scrolling and
// clearing of rectangles, cursor visibility.
#include "platform/headless.h"
#include "platform/video.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Write one letter per row ('A' on row 0 ...) across columns 0-9, attribute
// 10h + row, so that moved rows can be recognised.
void fill_letters()
{
    uint8_t* v = video4memory();
    // Rows below 7 need letters as well: the case that clips its bottom edge expects 'I' from row
    // 8 to arrive in row 7.
    for (int r = 0; r < video4rows; ++r)
        for (int c = 0; c < 10; ++c)
        {
            v[r * video4row_bytes + c * 2] = uint8_t('A' + r);
            v[r * video4row_bytes + c * 2 + 1] = uint8_t(0x10 + r);
        }
}

// Letters of column `col` from row 0 to row 7.
std::string column(int16_t col)
{
    std::string s;
    for (int16_t r = 0; r < 8; ++r)
        s += char(headless4char(r, col));
    return s;
}
} // namespace

TEST(Video, ModeAndLayoutAsTheBiosReportsThem)
{
    headless4open();
    // Starting from -1 shows that the call really stored both results.
    int16_t mode = -1, cols = -1;
    video4mode(&mode, &cols);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(cols, 80);
    uint8_t* v = video4memory();
    // A row is 80 cells of 2 bytes, character first and attribute second, so row 3, column 7 is
    // bytes 494 and 495.
    v[3 * 160 + 7 * 2] = 'x';
    v[3 * 160 + 7 * 2 + 1] = 0x1E;
    EXPECT_EQ(headless4char(3, 7), 'x');
    EXPECT_EQ(headless4attr(3, 7), 0x1E);
    EXPECT_EQ(headless4char(24, 79), ' ');
    EXPECT_EQ(headless4attr(24, 79), 0x07);
}

TEST(Video, ScrollAndClearRectangles)
{
    struct Case
    {
        const char* what;
        bool up;
        // All four edges are inclusive: top 1 and bottom 5 make a rectangle of five rows.
        int16_t lines, top, left, bottom, right;
        const char* col2; // column 2, rows 0-7, after the call (' ' = cleared)
        const char* col5; // column 5, outside the rectangle when right < 5
    };
    // In "up two", rows 1-5 hold BCDEF; DEF moves to rows 1-3 and rows 4-5 go blank, giving "ADEF
    // GH". A count of 0, or one that reaches the height, blanks the whole rectangle.
    const Case cases[] = {
        {"up one", true, 1, 1, 0, 5, 3, "ACDEF GH", "ABCDEFGH"},
        {"up two", true, 2, 1, 0, 5, 3, "ADEF  GH", "ABCDEFGH"},
        {"down one", false, 1, 1, 0, 5, 3, "A BCDEGH", "ABCDEFGH"},
        {"down three", false, 3, 2, 0, 6, 9, "AB   CDH", "AB   CDH"},
        {"count 0 clears", true, 0, 2, 0, 3, 9, "AB  EFGH", "AB  EFGH"},
        {"count = height clears", false, 4, 0, 0, 3, 3, "    EFGH", "ABCDEFGH"},
        {"count above height clears", true, 99, 6, 2, 7, 2, "ABCDEF  ", "ABCDEFGH"},
        {"bottom clipped to the screen", true, 1, 6, 0, 99, 3, "ABCDEFHI", "ABCDEFGH"},
        {"inverted rectangle does nothing", true, 1, 5, 0, 2, 9, "ABCDEFGH", "ABCDEFGH"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        headless4open();
        // Rewriting letters and attributes in columns 0-9 keeps one case's scroll from showing in
        // the next, as every rectangle lies within those columns.
        fill_letters();
        if (c.up)
            video4scroll_up(c.lines, 0x4F, c.top, c.left, c.bottom, c.right);
        else
            video4scroll_down(c.lines, 0x4F, c.top, c.left, c.bottom, c.right);
        EXPECT_EQ(column(2), c.col2);
        EXPECT_EQ(column(5), c.col5);
    }
}

TEST(Video, ClearedCellsTakeTheFillAttributeAndMovedCellsKeepTheirs)
{
    headless4open();
    fill_letters();
    video4scroll_up(1, 0x4F, 0, 0, 3, 9);
    EXPECT_EQ(headless4attr(0, 0), 0x11);  // row 1 moved up with its attribute
    EXPECT_EQ(headless4attr(3, 0), 0x4F);  // the row that came free
    EXPECT_EQ(headless4attr(3, 10), 0x07); // outside the rectangle
    // Row 4 lies just below the inclusive bottom edge 3, so it must keep its letter.
    EXPECT_EQ(headless4char(4, 0), 'E');
}

TEST(Video, CursorVisibility)
{
    struct Case
    {
        int16_t row, col, start, end;
        bool visible;
    };
    // The visible entries have a row in 0-24, a column in 0-79 and a start line no greater than
    // the end line; each hidden entry breaks at least one of these.
    const Case cases[] = {
        {0, 0, 6, 7, true},   {24, 79, 6, 7, true}, {-1, -1, 6, 7, false},  {25, 0, 6, 7, false},
        {0, 80, 6, 7, false}, {3, -1, 6, 7, false}, {5, 5, 0x20, 7, false}, {5, 5, 0x26, 7, false},
        {5, 5, 8, 7, false},  {5, 5, 10, 12, true}, {5, 5, 0, 13, true},
    };
    headless4open();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.row << "," << c.col << " shape " << c.start << "-" << c.end);
        // The screen is opened once for all cases, so position and shape are both set before each
        // check.
        video4set_cursor(c.row, c.col);
        video4set_cursor_shape(c.start, c.end);
        EXPECT_EQ(video4cursor_visible(), c.visible);
        int16_t r, col, s, e;
        // Hidden cursors must read back exactly as set, so -1, 25 or 80 may not be clamped to the
        // screen.
        video4get_cursor(&r, &col);
        video4get_cursor_shape(&s, &e);
        EXPECT_EQ(r, c.row);
        EXPECT_EQ(col, c.col);
        EXPECT_EQ(s, c.start);
        EXPECT_EQ(e, c.end);
    }
}
