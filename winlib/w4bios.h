// w4bios.h: the window library's view of the PC's video services, inside
// winlib/ only. w4bios.cpp maps each call onto the screen layer of platform/
// (video memory, cursor, scrolling, keyboard); the rest of the library talks
// to the screen through these calls and through the video memory itself.
#pragma once

#include <cstdint>

// Function 0Fh: current video mode and number of screen columns.
void w4bios_mode(int16_t* mode, int16_t* columns);
// Address of the text video memory for a video mode (segment B000h in mode 7,
// B800h otherwise; one buffer on this platform).
char* w4bios_video(int16_t mode);
// Function 02h, page 0. A position outside the screen hides the cursor.
void w4bios_cursor(int16_t row, int16_t col);
// Function 01h: cursor shape by start and end scan line.
void w4bios_cursor_shape(int16_t start, int16_t end);
// Functions 06h (up) and 07h (down): scroll the rectangle from (row1, col1)
// to (row2, col2) by `count` lines, filling with `attr`; a count of 0, or not
// less than the rectangle's height, clears it.
void w4bios_scroll(bool down, int16_t count, uint8_t attr, int16_t row1, int16_t col1, int16_t row2,
                   int16_t col2);
// DOS function 07h: one byte of console input without echo (0, then the scan
// code, for an extended key).
int16_t w4bios_key_byte();
// Writes `n` bytes to an output handle (a file descriptor).
void w4bios_write_handle(int16_t handle, const char* data, int32_t n);
