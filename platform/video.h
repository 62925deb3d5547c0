// Video memory and the BIOS video services (interrupt 10h) the window library
// relies on. The text screen is an array of cells in the layout of the PC's
// colour adapter; a backend (terminal or headless, see screen.h) shows it.
//
// Cell layout, 25 rows of 80 columns, row-major from the video base:
//
//   OFFSET                      SIZE  MEANING
//   row * 160 + column * 2      1     character, code page 437
//   row * 160 + column * 2 + 1  1     attribute: bits 0-3 foreground (bit 3 =
//                                     intensity), bits 4-6 background,
//                                     bit 7 blink
//
// Nothing here draws: writes land in memory and the backend renders them
// before the next wait for a key (keyboard.h) and at exit.
#pragma once
#include <cstdint>

constexpr int16_t video4rows = 25;    // rows of the text screen
constexpr int16_t video4columns = 80; // columns, as function 0Fh reports them
constexpr int16_t video4row_bytes = video4columns * 2;
constexpr int32_t video4bytes = int32_t(video4rows) * video4row_bytes; // 4000
constexpr int16_t video4text_mode = 3;                                 // 80x25 colour text

// The video base: cell (0, 0). video4bytes bytes may be read and written.
uint8_t* video4memory();

// Function 0Fh: current video mode (3) and number of screen columns (80).
void video4mode(int16_t* mode, int16_t* columns);

// Function 02h, page 0: hardware cursor position. A position outside the
// screen (negative, row >= 25 or column >= 80) hides the cursor.
void video4set_cursor(int16_t row, int16_t col);
void video4get_cursor(int16_t* row, int16_t* col);

// Function 01h: cursor shape as start and end scan lines. A start line with
// bit 5 (20h) set, or a start after the end, hides the cursor.
void video4set_cursor_shape(int16_t start, int16_t end);
void video4get_cursor_shape(int16_t* start, int16_t* end);

// Functions 06h and 07h: scroll the rectangle rows top..bottom, columns
// left..right (inclusive, screen coordinates) up or down by `lines`, filling
// the rows that come free with blanks in `attr`. A count of 0, or one not less
// than the rectangle's height, clears the rectangle. The rectangle is clipped
// to the screen; an empty one does nothing.
void video4scroll_up(int16_t lines, uint8_t attr, int16_t top, int16_t left, int16_t bottom,
                     int16_t right);
void video4scroll_down(int16_t lines, uint8_t attr, int16_t top, int16_t left, int16_t bottom,
                       int16_t right);

// True when the cursor is shown: on the screen and with a visible shape.
bool video4cursor_visible();

// Back to the power-on state: blanks in attribute 07h, cursor at (0, 0) with
// the colour adapter's default shape (scan lines 6-7).
void video4reset();
