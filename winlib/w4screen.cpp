// w4screen.cpp: direct access to the text video memory by screen row and
// column, and the three byte-by-byte copy routines used in the video modes
// whose adapter shows snow unless each access waits for a horizontal retrace.
//
// A cell is two bytes, character then attribute; (row, col) lies at byte
// row * v4screen_width2 + col * 2 from the video base. Copies that run past
// v4display_bytes are cut to what fits; the part of a copy that would start
// before the video base (a negative row or column) is left out likewise.
#include "winlib/w4.h"

#include <cstring>

extern char* w4video_base;
extern int16_t w4retrace;

namespace
{

// Cuts a copy of `count` bytes (in units of `unit` bytes) at (row, col) to
// video memory. Returns the number of units to copy, with `offset` the byte
// offset of the first and `skip` the units left out at the start.
int32_t fit(int16_t row, int16_t col, int32_t count, int32_t unit, int32_t& offset, int32_t& skip)
{
    offset = static_cast<int32_t>(row) * v4screen_width2 + static_cast<int32_t>(col) * 2;
    skip = 0;
    if (w4video_base == nullptr || count <= 0) return 0;
    if (offset < 0)
    {
        skip = (-offset + unit - 1) / unit;
        offset += skip * unit;
        count -= skip;
    }
    if (offset + count * unit > v4display_bytes) count = (v4display_bytes - offset) / unit;
    return count > 0 ? count : 0;
}

// This platform has no CGA status port; each byte would wait here for bit 0
// of port 3DAh to drop and then to rise again, with interrupts disabled.
inline void wait_retrace() {}

} // namespace

void W4WRITE_ASM(char* video, const char* source, int16_t n)
{
    for (int16_t i = 0; i < n; ++i)
    {
        wait_retrace();
        video[i] = source[i];
    }
}

void W4WRITE_ATT_ASM(char* video, const char* text, int16_t n, int32_t attr)
{
    for (int16_t i = 0; i < n; ++i)
    {
        wait_retrace();
        video[2 * i] = text[i];
        wait_retrace();
        video[2 * i + 1] = static_cast<char>(attr);
    }
}

void W4READ_ASM(const char* video, char* destination, int16_t n)
{
    for (int16_t i = 0; i < n; ++i)
    {
        wait_retrace();
        destination[i] = video[i];
    }
}

void w4write(int16_t row, int16_t col, const char* data, int16_t n)
{
    int32_t offset, skip;
    int32_t count = fit(row, col, n, 1, offset, skip);
    if (count == 0) return;
    data += skip;
    if (w4retrace)
        W4WRITE_ASM(w4video_base + offset, data, static_cast<int16_t>(count));
    else
        std::memcpy(w4video_base + offset, data, static_cast<size_t>(count));
}

void w4write_att(int16_t row, int16_t col, const char* text, int16_t n, int32_t attr)
{
    int32_t offset, skip;
    int32_t count = fit(row, col, n, 2, offset, skip);
    if (count == 0) return;
    text += skip;
    if (w4retrace)
    {
        W4WRITE_ATT_ASM(w4video_base + offset, text, static_cast<int16_t>(count), attr);
        return;
    }
    char* cell = w4video_base + offset;
    for (int32_t i = 0; i < count; ++i)
    {
        cell[2 * i] = text[i];
        cell[2 * i + 1] = static_cast<char>(attr);
    }
}

void w4read(int16_t row, int16_t col, char* buffer, int16_t n)
{
    int32_t offset, skip;
    int32_t count = fit(row, col, n, 1, offset, skip);
    if (count == 0) return;
    buffer += skip;
    if (w4retrace)
        W4READ_ASM(w4video_base + offset, buffer, static_cast<int16_t>(count));
    else
        std::memcpy(buffer, w4video_base + offset, static_cast<size_t>(count));
}

void w4read_window(int16_t ref, char* buffer)
{
    if (ref < 0 || buffer == nullptr) return;
    const WINDOW4* w = v4window + ref;
    int32_t line = static_cast<int32_t>(w->width) * 2;
    if (line <= 0) return;
    for (int16_t r = 0; r < w->height; ++r)
        w4read(static_cast<int16_t>(w->top + r), w->left, buffer + r * line,
               static_cast<int16_t>(line));
}

void w4write_window(int16_t ref, const char* buffer)
{
    if (ref < 0 || buffer == nullptr) return;
    const WINDOW4* w = v4window + ref;
    int32_t line = static_cast<int32_t>(w->width) * 2;
    if (line <= 0) return;
    for (int16_t r = 0; r < w->height; ++r)
        w4write(static_cast<int16_t>(w->top + r), w->left, buffer + r * line,
                static_cast<int16_t>(line));
}
