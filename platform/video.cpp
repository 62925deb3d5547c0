// Video memory and the BIOS video services: the portable half of the screen.
// The cells, the cursor and the scroll functions live here; backends only
// read this state (screen.h).
#include "platform/video.h"

#include <cstring>

namespace
{
// Keeps one static text screen: the cell bytes plus the cursor's position and shape. The first
// call to video4memory or to a scroll fills the cells with blanks unless video4reset has already
// run, and that fill also restores the default cursor. Both scroll directions share one routine
// that clips the rectangle, moves rows and then blanks the freed ones.
uint8_t cells[video4bytes];
int16_t cursor_row = 0; // BIOS page 0 cursor; off-screen values hide it
int16_t cursor_col = 0;
int16_t shape_start = 6; // colour adapter default: scan lines 6-7
int16_t shape_end = 7;
bool cells_ready = false; // cells[] still holds the zeroes of static storage

void ensure_ready()
{
    // Zeroed storage would read as character 0 in attribute 0 rather than blanks in 07h.
    if (!cells_ready) video4reset();
}

void fill_row(int16_t row, int16_t left, int16_t right, uint8_t attr)
{
    // No bounds check here, so callers pass clipped coordinates. Row 2, column 5 starts at 2 * 160
    // + 5 * 2 = 330.
    uint8_t* p = cells + row * video4row_bytes + left * 2;
    for (int16_t c = left; c <= right; ++c, p += 2)
    {
        p[0] = ' ';
        p[1] = attr;
    }
}

void copy_row(int16_t to, int16_t from, int16_t left, int16_t right)
{
    std::memmove(cells + to * video4row_bytes + left * 2, cells + from * video4row_bytes + left * 2,
                 size_t(right - left + 1) * 2);
}

// Clip the rectangle to the screen; false when nothing of it remains.
bool clip(int16_t& top, int16_t& left, int16_t& bottom, int16_t& right)
{
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom >= video4rows) bottom = video4rows - 1;
    if (right >= video4columns) right = video4columns - 1;
    return top <= bottom && left <= right;
}

void scroll(int16_t lines, uint8_t attr, int16_t top, int16_t left, int16_t bottom, int16_t right,
            bool up)
{
    ensure_ready();
    if (!clip(top, left, bottom, right)) return;
    int16_t height = bottom - top + 1;
    // The height is taken after clipping: rows 20 to 30 become 20 to 24, so 5 lines already clear
    // them. A negative count clears too.
    if (lines <= 0 || lines >= height)
    {
        for (int16_t r = top; r <= bottom; ++r)
            fill_row(r, left, right, attr);
        return;
    }
    if (up)
    {
        // Going down reads each source row before it is overwritten: for rows 0-4 and 2 lines, 0
        // takes 2, 1 takes 3, 2 takes 4.
        for (int16_t r = top; r + lines <= bottom; ++r)
            copy_row(r, r + lines, left, right);
        for (int16_t r = bottom - lines + 1; r <= bottom; ++r)
            fill_row(r, left, right, attr);
    }
    else
    {
        // Going up from the bottom for the same reason; from the top, row 0 would be copied to 2
        // and then again to 4.
        for (int16_t r = bottom; r - lines >= top; --r)
            copy_row(r, r - lines, left, right);
        for (int16_t r = top; r < top + lines; ++r)
            fill_row(r, left, right, attr);
    }
}
} // namespace

uint8_t* video4memory()
{
    // Must come before the pointer is handed out, or a later first fill would wipe the caller's
    // writes.
    ensure_ready();
    return cells;
}

void video4mode(int16_t* mode, int16_t* columns)
{
    if (mode) *mode = video4text_mode;
    if (columns) *columns = video4columns;
}

void video4set_cursor(int16_t row, int16_t col)
{
    cursor_row = row;
    cursor_col = col;
}

void video4get_cursor(int16_t* row, int16_t* col)
{
    if (row) *row = cursor_row;
    if (col) *col = cursor_col;
}

void video4set_cursor_shape(int16_t start, int16_t end)
{
    shape_start = start;
    shape_end = end;
}

void video4get_cursor_shape(int16_t* start, int16_t* end)
{
    if (start) *start = shape_start;
    if (end) *end = shape_end;
}

void video4scroll_up(int16_t lines, uint8_t attr, int16_t top, int16_t left, int16_t bottom,
                     int16_t right)
{
    scroll(lines, attr, top, left, bottom, right, true);
}

void video4scroll_down(int16_t lines, uint8_t attr, int16_t top, int16_t left, int16_t bottom,
                       int16_t right)
{
    scroll(lines, attr, top, left, bottom, right, false);
}

bool video4cursor_visible()
{
    bool on_screen =
        cursor_row >= 0 && cursor_row < video4rows && cursor_col >= 0 && cursor_col < video4columns;
    // The bit test matters when start does not exceed end: 0x20 with 0x27 passes the comparison
    // yet is hidden.
    bool shape_shown = (shape_start & 0x20) == 0 && shape_start <= shape_end;
    return on_screen && shape_shown;
}

void video4reset()
{
    // An explicit reset counts as the first fill, so ensure_ready will not erase later writes.
    cells_ready = true;
    for (int16_t r = 0; r < video4rows; ++r)
        fill_row(r, 0, video4columns - 1, 0x07);
    cursor_row = cursor_col = 0;
    shape_start = 6;
    shape_end = 7;
}
