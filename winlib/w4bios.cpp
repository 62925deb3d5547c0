// w4bios.cpp: the PC video and console services of w4bios.h on the screen
// layer of platform/ (video memory, cursor, scrolling, keyboard) and output
// to a handle on its file layer.
#include "winlib/w4bios.h"

#include "platform/dosfile.h"
#include "platform/keyboard.h"
#include "platform/video.h"

void w4bios_mode(int16_t* mode, int16_t* columns)
{
    video4mode(mode, columns);
}

char* w4bios_video(int16_t)
{
    return reinterpret_cast<char*>(video4memory());
}

void w4bios_cursor(int16_t row, int16_t col)
{
    video4set_cursor(row, col);
}

void w4bios_cursor_shape(int16_t start, int16_t end)
{
    video4set_cursor_shape(start, end);
}

void w4bios_scroll(bool down, int16_t count, uint8_t attr, int16_t row1, int16_t col1, int16_t row2,
                   int16_t col2)
{
    if (down)
        video4scroll_down(count, attr, row1, col1, row2, col2);
    else
        video4scroll_up(count, attr, row1, col1, row2, col2);
}

int16_t w4bios_key_byte()
{
    return kbd4getch();
}

void w4bios_write_handle(int16_t handle, const char* data, int32_t n)
{
    if (n > 0) dos4write(handle, data, static_cast<uint32_t>(n));
}
