// w4out.cpp: output to the current window and its cursor. Positions are
// relative to the window's usable area. On the screen, text that runs past
// the last column continues on the next row and past the last row at row 0
// (there is no scrolling). A window with a file handle sends the same output
// to that handle instead, the cursor then standing for the print head: a
// move backwards starts a new page, a move down writes line ends, a move
// right writes blanks.
#include "winlib/w4.h"

#include "winlib/w4bios.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Nearly all text passes through w4num, which cuts it at the window's right edge and sends each
// piece either to video memory by w4write_att or to the window's handle by w4position and
// w4bios_write_handle. The other text functions work out a position, length or attribute and call
// it. They share the window at v4window_ptr, whose row and col carry the place where the next
// w4out goes on, so a window must be selected first.
extern int16_t w4retrace;

namespace
{

// A column beyond the last one moves down a row per window width.
void wrap_column(const WINDOW4* w, int32_t& row, int32_t& col)
{
    // With width 80, row 2 and column 165 become row 4 and column 5. A negative column passes
    // through unchanged.
    if (w->width > 0 && col >= w->width)
    {
        row += col / w->width;
        col %= w->width;
    }
}

void wrap_row(const WINDOW4* w, int32_t& row)
{
    // With height 25, row 27 becomes row 2. Callers skip this for handle windows, whose rows may
    // run past the height.
    if (w->height > 0 && row >= w->height) row %= w->height;
}

int16_t length_of(const char* text)
{
    size_t n = std::strlen(text);
    // Lengths travel as int16_t, so text beyond 32767 characters is cut.
    return static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : n);
}

} // namespace

void w4position(int16_t row_in, int16_t col_in)
{
    WINDOW4* w = v4window_ptr;
    int32_t row = row_in, col = col_in;
    wrap_column(w, row, col);
    if (w->handle < 0)
    {
        wrap_row(w, row);
        w->row = static_cast<int16_t>(row);
        w->col = static_cast<int16_t>(col);
        return;
    }
    // w4eject zeroes the fields, so the loops below count from the new page: from (5, 10) to (3,
    // 4) gives a form feed, three line ends and four blanks.
    if (row < w->row || (row == w->row && col < w->col)) w4eject();
    while (w->row < row)
    {
        w4bios_write_handle(w->handle, "\r\n", 2);
        ++w->row;
        w->col = 0;
    }
    static const char blanks[81] =
        "                                                                                ";
    while (w->col < col)
    {
        int32_t n = col - w->col;
        // A gap wider than the blank buffer goes out in parts: 200 columns as 80, 80 and 40.
        if (n > 80) n = 80;
        w4bios_write_handle(w->handle, blanks, n);
        w->col = static_cast<int16_t>(w->col + n);
    }
}

// Sets the fields as given, without wrapping or output. For a handle window this redefines where
// the print head is taken to be.
void w4position_set(int16_t row, int16_t col)
{
    v4window_ptr->row = row;
    v4window_ptr->col = col;
}

int16_t w4row()
{
    return v4window_ptr->row;
}

int16_t w4col()
{
    return v4window_ptr->col;
}

void w4cursor(int16_t row, int16_t col)
{
    if (row < 0 || col < 0)
    {
        // The row just below the screen hides the cursor; 25 stands in while no w4define has set
        // the height.
        w4bios_cursor(static_cast<int16_t>(v4screen_height > 0 ? v4screen_height : 25), 0);
        return;
    }
    int16_t top = v4window_ptr ? v4window_ptr->top : 0;
    int16_t left = v4window_ptr ? v4window_ptr->left : 0;
    w4bios_cursor(static_cast<int16_t>(top + row), static_cast<int16_t>(left + col));
}

void w4cursor_size(int16_t start, int16_t end)
{
    if (w4retrace == 0)
    {
        // Scales scan lines from 7 to 12 in whole numbers: 6 becomes 10 and 7 becomes 12.
        start = static_cast<int16_t>(start * 12 / 7);
        end = static_cast<int16_t>(end * 12 / 7);
    }
    w4bios_cursor_shape(start, end);
}

void w4num(int16_t row_in, int16_t col_in, const char* text, int16_t len)
{
    WINDOW4* w = v4window_ptr;
    int32_t row = row_in < 0 ? 0 : row_in;
    int32_t col = col_in < 0 ? 0 : col_in;
    wrap_column(w, row, col);
    // A zero length is a pure move, which on a handle window may still write line ends and blanks.
    if (len == 0)
    {
        w4position(static_cast<int16_t>(row), static_cast<int16_t>(col));
        return;
    }
    // A window without columns shows nothing (and would never advance).
    if (w->width <= 0 || w->height <= 0) len = 0;
    // The window's cursor fields are set once at the end: for a file handle
    // they follow the print head (w4position moves it) until then.
    while (len > 0)
    {
        // A piece ends at the window's edge: at column 75 of 80, 12 characters split into 5 and 7.
        int32_t piece = w->width - col;
        if (piece > len) piece = len;
        if (w->handle < 0)
        {
            wrap_row(w, row);
            w4write_att(static_cast<int16_t>(w->top + row), static_cast<int16_t>(w->left + col),
                        text, static_cast<int16_t>(piece), w->attr);
        }
        else
        {
            w4position(static_cast<int16_t>(row), static_cast<int16_t>(col));
            w4bios_write_handle(w->handle, text, piece);
        }
        text += piece;
        len = static_cast<int16_t>(len - piece);
        col += piece;
        if (col >= w->width)
        {
            ++row;
            if (w->handle < 0) wrap_row(w, row);
            col = 0;
        }
    }
    w->row = static_cast<int16_t>(row);
    w->col = static_cast<int16_t>(col);
}

void w4(int16_t row, int16_t col, const char* text)
{
    w4num(row, col, text, length_of(text));
}

void w4out(const char* text)
{
    w4num(v4window_ptr->row, v4window_ptr->col, text, length_of(text));
}

void w4centre(int16_t row, const char* text)
{
    int16_t len = length_of(text);
    // Text wider than the window gives a negative column, which w4num raises to 0.
    w4num(row, static_cast<int16_t>((v4window_ptr->width - len) / 2), text, len);
}

void w4num_att(int16_t row, int16_t col, const char* text, int16_t len, int32_t attr)
{
    int32_t saved = v4window_ptr->attr;
    // w4num takes its attribute from the window, so the field is swapped for the call and then put
    // back.
    v4window_ptr->attr = attr;
    w4num(row, col, text, len);
    v4window_ptr->attr = saved;
}

void w4repeat(int16_t row, int16_t col, char ch, int16_t count)
{
    if (count < 0) return;
    // Clamps and wraps the start into the window's fields, from which the loop continues. A count
    // of 0 therefore still moves the cursor.
    w4num(row, col, "", 0);
    char piece[120];
    std::memset(piece, ch, sizeof piece);
    while (count > 0)
    {
        int16_t n = count > 120 ? 120 : count;
        w4num(v4window_ptr->row, v4window_ptr->col, piece, n);
        count = static_cast<int16_t>(count - n);
    }
}

void w4long(int16_t row, int16_t col, int32_t value, int16_t width)
{
    // The size is the absolute width, while c4ltoa receives the signed one.
    int16_t n = static_cast<int16_t>(std::abs(static_cast<int>(width)));
    std::string text(static_cast<size_t>(n), ' ');
    c4ltoa(value, text.data(), width);
    w4num(row, col, text.data(), n);
}

void w4int(int16_t row, int16_t col, int16_t value, int16_t width)
{
    w4long(row, col, value, width);
}

void w4double(int16_t row, int16_t col, double value, int16_t len, int16_t dec)
{
    const char* text = c4dtoa(value, len, dec);
    w4num(row, col, text, length_of(text));
}

// The eight characters are the top, bottom, left and right edges, then the top left, top right,
// bottom left and bottom right corners.
void w4box(const char* chars, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    int16_t inner = static_cast<int16_t>(right - left - 1);
    w4repeat(top, static_cast<int16_t>(left + 1), chars[0], inner);
    w4repeat(bottom, static_cast<int16_t>(left + 1), chars[1], inner);
    for (int16_t r = static_cast<int16_t>(top + 1); r < bottom; ++r)
    {
        w4num(r, left, chars + 2, 1);
        w4num(r, right, chars + 3, 1);
    }
    w4num(top, left, chars + 4, 1);
    w4num(top, right, chars + 5, 1);
    w4num(bottom, left, chars + 6, 1);
    w4num(bottom, right, chars + 7, 1);
}

int16_t w4clear(int16_t row)
{
    if (row < 0)
    {
        // The screen size used below is set by w4define, which w4init runs when the pool is new.
        w4init(10, 0, 0);
        w4bios_scroll(false, 0, 7, 0, 0, static_cast<int16_t>(v4screen_height - 1),
                      static_cast<int16_t>(v4screen_width - 1));
        return row;
    }
    if (v4cur_window < 0) return row;
    WINDOW4* w = v4window_ptr;
    // A row at or below the window's end clears nothing, yet the cursor still moves there.
    if (row < w->height && w->width > 0)
        w4bios_scroll(false, 0, static_cast<uint8_t>(w->attr), static_cast<int16_t>(w->top + row),
                      w->left, static_cast<int16_t>(w->top + w->height - 1),
                      static_cast<int16_t>(w->left + w->width - 1));
    w->row = row;
    w->col = 0;
    return row;
}

void w4scroll(int16_t n)
{
    if (n == 0) return;
    WINDOW4* w = v4window_ptr;
    if (w->height <= 0 || w->width <= 0) return;
    int32_t count = n < 0 ? -static_cast<int32_t>(n) : n;
    // A count of 0 clears the rectangle, so scrolling a 10-row window by 12 empties it.
    if (count >= w->height) count = 0;
    w4bios_scroll(n < 0, static_cast<int16_t>(count), static_cast<uint8_t>(w->attr), w->top,
                  w->left, static_cast<int16_t>(w->top + w->height - 1),
                  static_cast<int16_t>(w->left + w->width - 1));
}

// On a screen window this only moves the cursor to the top left and erases nothing.
void w4eject()
{
    WINDOW4* w = v4window_ptr;
    if (w->handle >= 0) w4bios_write_handle(w->handle, "\f", 1);
    w->row = 0;
    w->col = 0;
}
