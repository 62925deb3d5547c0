// w4.h: the one public header of the text window library. It declares the
// window record WINDOW4, the pools of fixed-size units in which windows, menu
// items and data-entry fields live, every window operation (w4...), the
// support routines (keyboard, pools, dates, numbers, file search, case, error
// display) and the public v4 variables. The menu (n4...) and data-entry
// (g4...) declarations live in winlib/n4.h and winlib/g4.h and are included
// at the end, so that a program includes this header alone.
//
// Windows write straight into the video memory of platform/ (cells of a
// character byte and an attribute byte, row * v4screen_width2 + column * 2).
// A window is named by its reference, a 16-bit index into the pool v4window;
// -1 means "none".
#pragma once

#include <cstdint>
#include "platform/keyboard.h" // the key codes the library and its programs name

struct MENU4; // a menu item, winlib/n4.h
struct GET4;  // a data-entry field, winlib/g4.h

// ---------------------------------------------------------------------------
// Pools of fixed-size units
//
// One heap block: an 8-byte header, then the units. The caller's pool
// variable (v4window, v4menu, v4get) points at unit 0; the header lies in the
// 8 bytes before it.
//
//   OFFSET  SIZE  MEANING (from the start of the block)
//   0       2     free head: reference of the first free unit; == capacity
//                 when the pool is full
//   2       2     capacity: number of units in the block
//   4       2     unit size in bytes
//   6       2     growth: units added when the pool is full
//   8       ...   capacity units of unit-size bytes each
//
// Every unit begins with two 16-bit references, next and prev (-1 = none).
// Units in use are chained through both; free units through next alone,
// starting at the free head. The whole block may not exceed H4MAX_BLOCK bytes.
// The pool functions take the address of the pool variable (a WINDOW4 **,
// MENU4 ** or GET4 **) as a void *, since a growing pool moves.
// ---------------------------------------------------------------------------
constexpr uint32_t H4MAX_BLOCK = 0xFFE0;
constexpr int16_t H4HEADER_SIZE = 8;

int16_t h45create(void* pool_var, int16_t count, int16_t unit_size, int16_t growth);
int16_t h4get(void* pool_var, int16_t after); // new unit, linked after `after`
int16_t h4add(void* pool_var, int16_t a, int16_t b, int16_t before);
int16_t h4remove(void* pool_var, int16_t a);     // unlink; returns a neighbour
int16_t h4free(void* pool_var, int16_t a);       // unlink and free; -2 bad ref
int16_t h4free_chain(void* pool_var, int16_t a); // free the whole chain of a
void* h4alloc(uint32_t size);                    // zero-filled; failure is fatal
void* h4alloc_try(uint32_t size);                // not zeroed; null on failure
void h4free_memory(void* ptr);
// Frees a whole pool made by h45create and sets its variable to none.
void h4release(void* pool_var);
// Units a pool holds (grown or not); 0 for a pool not made.
int16_t h4capacity(const void* pool_var);

// ---------------------------------------------------------------------------
// The window record. Geometry fields describe the usable (inner) area; a
// bordered window's outer rectangle is one cell larger on every side
// (w4enlarge / w4shrink switch between the two). Attributes are 32-bit of
// which only the low byte reaches the screen: low nibble foreground, high
// nibble background, 0x08 intensity, 0x80 blink.
// ---------------------------------------------------------------------------
struct WINDOW4
{
    int16_t next;        // next window of the activation chain (towards the top)
    int16_t prev;        // previous window (towards the bottom)
    int16_t handle;      // -1 = the screen; >= 0 a file handle output goes to
    int16_t top;         // screen row of the usable area
    int16_t left;        // screen column of the usable area
    int16_t row;         // cursor row, relative to the usable area
    int16_t col;         // cursor column, relative to the usable area
    int16_t width;       // columns of the usable area
    int16_t bytes;       // height * width * 2
    int16_t height;      // rows of the usable area
    int16_t active;      // 1 while the window is shown
    const char* border;  // 8 border characters (top, bottom, left, right,
                         // top-left, top-right, bottom-left, bottom-right); null = none
    int32_t border_attr; // attribute of the border
    int32_t attr;        // attribute of text written to the window (7)
    char* image;         // the window's own contents (outer rectangle) while covered; null = none
    char* under;         // the screen covered by the outer rectangle; null = none
    int16_t title_row;   // title row relative to the outer rectangle (0 = top border line)
    int16_t title_col;   // title column relative to the outer rectangle; negative = centred
    const char* title;   // title text (not copied); null = none
    int32_t title_attr;  // title attribute
    // data-entry fields (winlib/g4.h)
    int16_t first_get;    // first field of the window, -1 = none
    int16_t last_get;     // last field, -1 = none
    int16_t release_gets; // nonzero: fields are freed at the end of g4read (-1)
    char delimiters[2];   // drawn before and after each field, 0 = none
    int32_t get_attr;     // attribute of the fields (0x70)
    // menus (winlib/n4.h)
    int16_t first_item; // first menu item, -1 = none
    int16_t last_item;  // last menu item, -1 = none
    int16_t start_item; // item highlighted when the menu starts, -1 = none
    int16_t horizontal; // items laid out in rows
    int16_t item_width; // width of one menu column, 0 = width - 2
    int16_t key_mode;   // 0 no key selection, 1 hot keys, 2 typed prefix (1)
    int16_t no_case;    // hot keys and search ignore case (1)
    int32_t item_attr;  // attribute of items and message lines (7)
    int32_t sel_attr;   // attribute of the highlighted item (0x70)
    int16_t refresh;    // the menu must be redrawn before the next key
    int16_t arrow_exit; // arrows across the menu direction leave the menu
    int16_t up_key;     // key that leaves this menu (v4up_key)
    int16_t exit_key;   // key that leaves all menus (v4exit_key)
    int16_t ret_start;  // lowest key returned when no item takes it (v4return_start)
    int16_t ret_end;    // highest such key (v4return_end)
};

// ---------------------------------------------------------------------------
// Public variables
// ---------------------------------------------------------------------------
extern WINDOW4* v4window;        // the window pool (unit 0), null before w4init
extern WINDOW4* v4window_ptr;    // record of the current window, null = none
extern int16_t v4cur_window;     // reference of the current window, -1 = none
extern int16_t v4first_window;   // bottom of the activation chain, -1 = none
extern int16_t v4last_window;    // top of the activation chain, -1 = none
extern int16_t v4default_window; // full-screen window made by w4init, -1 = none
extern int16_t v4screen_width;   // screen columns as the BIOS reports them (0 until w4define)
extern int16_t v4screen_width2;  // bytes per screen line
extern int16_t v4screen_height;  // screen rows, always 25 once set
extern int16_t v4display_bytes;  // v4screen_width2 * v4screen_height
extern int16_t v4up_key;         // copied into each window defined later (27)
extern int16_t v4exit_key;       // (3)
extern int16_t v4return_start;   // (0)
extern int16_t v4return_end;     // (0)
extern GET4* v4get;              // the data-entry pool, null until created
extern MENU4* v4menu;            // the menu pool, null until created
extern int16_t v4error;          // code of the last error u4error showed, -1 = none

// The two borders, in code page 437.
extern const char v4single_border[9]; // C4 C4 B3 B3 DA BF C0 D9
extern const char v4double_border[9]; // CD CD BA BA C9 BB C8 BC

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------
// Set-up and lifecycle
int16_t w4init(int16_t windows, int16_t gets, int16_t menus);
int16_t w4define(int16_t top, int16_t left, int16_t bottom, int16_t right);
int16_t w4select(int16_t ref);
void w4activate(int16_t ref);
void w4deactivate(int16_t ref);
void w4close(int16_t ref);
[[noreturn]] void w4exit(int16_t code);
// Returns the library to its state before w4init: every window (with its
// saved images), menu item and field freed, the v4 variables at their
// defaults. For tests, and for a program that starts the library afresh.
void w4reset();

// Settings of the current window
void w4border(const char* chars, int32_t attr);
void w4title(int16_t row, int16_t col, const char* text, int32_t attr);
void w4popup();
void w4memory();
int16_t w4width(int16_t n);
int16_t w4height(int16_t n);
int32_t w4attribute(int32_t attr);
int16_t w4handle(int16_t handle);
void w4enlarge();
void w4shrink();

// Cursor
void w4position(int16_t row, int16_t col);
void w4position_set(int16_t row, int16_t col);
int16_t w4row();
int16_t w4col();
void w4cursor(int16_t row, int16_t col);
void w4cursor_size(int16_t start, int16_t end);

// Output to the current window (window-relative positions)
void w4num(int16_t row, int16_t col, const char* text, int16_t len);
void w4(int16_t row, int16_t col, const char* text);
void w4out(const char* text);
void w4centre(int16_t row, const char* text);
void w4num_att(int16_t row, int16_t col, const char* text, int16_t len, int32_t attr);
void w4repeat(int16_t row, int16_t col, char ch, int16_t count);
void w4int(int16_t row, int16_t col, int16_t value, int16_t width);
void w4long(int16_t row, int16_t col, int32_t value, int16_t width);
void w4double(int16_t row, int16_t col, double value, int16_t len, int16_t dec);
void w4box(const char* chars, int16_t top, int16_t left, int16_t bottom, int16_t right);
int16_t w4clear(int16_t row);
void w4scroll(int16_t n);
void w4eject();

// Absolute screen access (screen rows and columns; counts in bytes for
// w4write/w4read, in characters for w4write_att)
void w4write(int16_t row, int16_t col, const char* data, int16_t n);
void w4write_att(int16_t row, int16_t col, const char* text, int16_t n, int32_t attr);
void w4read(int16_t row, int16_t col, char* buffer, int16_t n);
void w4read_window(int16_t ref, char* buffer);
void w4write_window(int16_t ref, const char* buffer);

// Message box: title, lines..., then a null pointer. Returns the key pressed,
// -1 for a null title.
int16_t w4display(const char* title, ...);

// Low-level video copies, byte by byte inside a horizontal retrace.
void W4WRITE_ASM(char* video, const char* source, int16_t n);
void W4WRITE_ATT_ASM(char* video, const char* text, int16_t n, int32_t attr);
void W4READ_ASM(const char* video, char* destination, int16_t n);

// ---------------------------------------------------------------------------
// Support
// ---------------------------------------------------------------------------
// Keyboard: an ASCII code, or 256 * scan code for an extended key.
int16_t g4char();

// Dates and numbers. c4dt_format, c4dt_unformat and c4dtoa return one static
// buffer that the next call overwrites.
char* c4dt_format(const char* date, const char* picture);
char* c4dt_unformat(const char* text, const char* picture);
char* c4ltoa(int32_t value, char* buffer, int16_t width);
char* c4dtoa(double value, int16_t width, int16_t decimals);
int16_t c4julian(int16_t year, int16_t month, int16_t day);
int16_t c4dt_julian(const char* date, double* result); // 0, -1 illegal, -2 blank
void c4dt_str(char* result, double* julian);           // 8 characters, no terminator
constexpr double C4BLANK_DATE = 1.0E100;               // Julian form of the blank date

// File search: ordinary files of the current directory matching a wildcard
// (case-insensitive; "*.*" matches every name). The name slot holds the whole
// name of the platform, longer than DOS's 8.3.
constexpr int U4NAME_SIZE = 256;
int16_t u4file_first(const char* pattern, char* name); // 0 found, else 2, 3 or 18
int16_t u4file_next(char* name);

// Case
char* u4upper(char* text);
char* u4lower(char* text);
int16_t u4toupper(int16_t code);
int16_t u4tolower(int16_t code);

// Error display: code, texts..., null. Returns the key pressed; codes 900,
// 920 and 950 end the program with exit code 1.
int16_t u4error(int16_t code, const char* text, ...);

#include "winlib/n4.h"
#include "winlib/g4.h"
