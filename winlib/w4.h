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
// starting at the free head. A pool holds at most h4max_units units, as many
// as 16-bit references name. (On DOS one 64 KB segment held a pool; units here
// carry 8-byte pointers, so a segment would hold a third of the menu items it
// held there, too few for the file list of a large folder.)
// The pool functions take the address of the pool variable (a WINDOW4 **,
// MENU4 ** or GET4 **) as a void *, since a growing pool moves.
// ---------------------------------------------------------------------------
constexpr int32_t h4max_units = INT16_MAX;
constexpr int16_t h4header_size = 8; // bytes before a pool's units

// Makes the pool: count units of unit_size bytes, growing by growth units. 0, or -1 (error 920
// reported) when it would pass h4max_units.
int16_t h45create(void* pool_var, int16_t count, int16_t unit_size, int16_t growth);
int16_t h4get(void* pool_var, int16_t after); // new unit, linked after `after`
// Links unit b after unit a (before a when `before` is set); returns b.
int16_t h4add(void* pool_var, int16_t a, int16_t b, int16_t before);
int16_t h4remove(void* pool_var, int16_t a);     // unlink; returns a neighbour
int16_t h4free(void* pool_var, int16_t a);       // unlink and free; -2 bad ref
int16_t h4free_chain(void* pool_var, int16_t a); // free the whole chain of a
void* h4alloc(uint32_t size);                    // zero-filled; failure is fatal
void* h4alloc_try(uint32_t size);                // not zeroed; null on failure
// Frees a block of h4alloc or h4alloc_try; none does nothing.
void h4free_memory(void* ptr);
// Frees a whole pool made by h45create and sets its variable to none.
void h4release(void* pool_var);
// Units a pool holds (grown or not); 0 for a pool not made.
int16_t h4capacity(const void* pool_var);
// Grows the pool at once so that `units` units are free (one move of the
// block instead of many), as far as h4max_units allows. Returns the units now
// free, which is fewer than asked at the limit; -1 when memory fails (900
// reported).
int32_t h4reserve(void* pool_var, int32_t units);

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
// Makes the pools (windows, fields, menu items) and the full-screen default
// window. 0, or -1 when a pool cannot be made.
int16_t w4init(int16_t windows, int16_t gets, int16_t menus);
// Makes a new window of those screen corners and makes it current; its reference, or -1.
int16_t w4define(int16_t top, int16_t left, int16_t bottom, int16_t right);
// Makes window ref current when ref >= 0; returns the window current before.
int16_t w4select(int16_t ref);
// Shows the window (ref < 0: the current one) on top of the others.
void w4activate(int16_t ref);
// Takes the window (ref < 0: the current one) off the screen, restoring what it covered.
void w4deactivate(int16_t ref);
// Frees the window (ref < 0: the current one), first taking it off the screen.
void w4close(int16_t ref);
// Puts the cursor below the default window's text and ends the program with code.
[[noreturn]] void w4exit(int16_t code);
// Returns the library to its state before w4init: every window (with its
// saved images), menu item and field freed, the v4 variables at their
// defaults. For tests, and for a program that starts the library afresh.
void w4reset();

// Settings of the current window
void w4border(const char* chars, int32_t attr);
// Sets the title shown in the border at (row, col); the text is kept by pointer.
void w4title(int16_t row, int16_t col, const char* text, int32_t attr);
// Gives the current window a buffer for the screen area it covers (a pop-up).
void w4popup();
// Gives the current window a buffer of its own image, drawn while it is hidden.
void w4memory();
// Sets the width when n > 0 and differs; returns the (new) width.
int16_t w4width(int16_t n);
// Sets the height when n > 0 and differs; returns the (new) height.
int16_t w4height(int16_t n);
// Sets the text attribute when attr >= 0; returns the text attribute.
int32_t w4attribute(int32_t attr);
// Sends output to a file handle (>= 0) or the screen (-1) when handle >= -1; returns the previous
// one.
int16_t w4handle(int16_t handle);
// Switches the current window to its outer rectangle (border included).
void w4enlarge();
// Switches the current window back to its inner rectangle.
void w4shrink();

// Cursor
void w4position(int16_t row, int16_t col);
// Stores the window cursor without checks or output.
void w4position_set(int16_t row, int16_t col);
// The window cursor row.
int16_t w4row();
// The window cursor column.
int16_t w4col();
// Moves the hardware cursor to (row, col) of the window; a negative coordinate hides it.
void w4cursor(int16_t row, int16_t col);
// Sets the cursor shape by its start and end scan lines.
void w4cursor_size(int16_t start, int16_t end);

// Output to the current window (window-relative positions)
void w4num(int16_t row, int16_t col, const char* text, int16_t len);
// Writes the text at (row, col) of the current window.
void w4(int16_t row, int16_t col, const char* text);
// Writes the text at the window cursor.
void w4out(const char* text);
// Writes the text centred on row.
void w4centre(int16_t row, const char* text);
// Writes len characters of text at (row, col) with attr for this call only.
void w4num_att(int16_t row, int16_t col, const char* text, int16_t len, int32_t attr);
// Writes ch count times at (row, col); nothing when count < 0.
void w4repeat(int16_t row, int16_t col, char ch, int16_t count);
// Writes a 16-bit integer right-aligned in width characters.
void w4int(int16_t row, int16_t col, int16_t value, int16_t width);
// Writes a 32-bit integer right-aligned in width characters.
void w4long(int16_t row, int16_t col, int32_t value, int16_t width);
// Writes a double in len characters with dec decimals.
void w4double(int16_t row, int16_t col, double value, int16_t len, int16_t dec);
// Draws a box of the border characters with window-relative corners.
void w4box(const char* chars, int16_t top, int16_t left, int16_t bottom, int16_t right);
// Clears the window from row to its end and puts the cursor at (row, 0); returns row.
int16_t w4clear(int16_t row);
// Scrolls the window n lines up (n > 0) or down (n < 0).
void w4scroll(int16_t n);
// Writes a form feed to the output handle and puts the cursor at (0, 0).
void w4eject();

// Absolute screen access (screen rows and columns; counts in bytes for
// w4write/w4read, in characters for w4write_att)
void w4write(int16_t row, int16_t col, const char* data, int16_t n);
// Writes n characters at (row, col), each with the low byte of attr.
void w4write_att(int16_t row, int16_t col, const char* text, int16_t n, int32_t attr);
// Copies n bytes (character and attribute pairs) of video memory from (row, col).
void w4read(int16_t row, int16_t col, char* buffer, int16_t n);
// Saves the rectangle of window ref into buffer (width x 2 bytes a row).
void w4read_window(int16_t ref, char* buffer);
// Restores the rectangle of window ref from buffer.
void w4write_window(int16_t ref, const char* buffer);

// Message box: title, lines..., then a null pointer. Returns the key pressed,
// -1 for a null title.
int16_t w4display(const char* title, ...);

// Low-level video copies, byte by byte inside a horizontal retrace.
void W4WRITE_ASM(char* video, const char* source, int16_t n);
// n characters into video memory, each followed by the attribute.
void W4WRITE_ATT_ASM(char* video, const char* text, int16_t n, int32_t attr);
// n character and attribute pairs out of video memory.
void W4READ_ASM(const char* video, char* destination, int16_t n);

// ---------------------------------------------------------------------------
// Support
// ---------------------------------------------------------------------------
// Keyboard: an ASCII code, or 256 * scan code for an extended key.
int16_t g4char();

// Dates and numbers. c4dt_format, c4dt_unformat and c4dtoa return one static
// buffer that the next call overwrites.
char* c4dt_format(const char* date, const char* picture);
// Reads a date written by the picture; CCYYMMDD in the result buffer.
char* c4dt_unformat(const char* text, const char* picture);
// |width| characters by the rules of c4ltoa45 into buffer; returns buffer.
char* c4ltoa(int32_t value, char* buffer, int16_t width);
// |width| characters (at most 128) with decimals into the result buffer; returns it.
char* c4dtoa(double value, int16_t width, int16_t decimals);
// The day of the year (1-366), or -1 for an illegal date.
int16_t c4julian(int16_t year, int16_t month, int16_t day);
int16_t c4dt_julian(const char* date, double* result); // 0, -1 illegal, -2 blank
void c4dt_str(char* result, double* julian);           // 8 characters, no terminator
constexpr double c4blank_date = 1.0E100;               // Julian form of the blank date

// File search: ordinary files of the current directory matching a wildcard
// (case-insensitive; "*.*" matches every name). The name slot holds the whole
// name of the platform in its DOS-side form (platform/dosfile.h), longer
// than DOS's 8.3.
constexpr int u4name_size = 511;
int16_t u4file_first(const char* pattern, char* name); // 0 found, else 2, 3 or 18
// The next file of the search begun by u4file_first; 0 or the DOS error.
int16_t u4file_next(char* name);

// Case
char* u4upper(char* text);
// ASCII letters to lower case in place; returns text.
char* u4lower(char* text);
// A key code in upper case (codes from 256 unchanged), as 0-255.
int16_t u4toupper(int16_t code);
// A key code in lower case (codes from 256 unchanged), as a signed 8-bit value.
int16_t u4tolower(int16_t code);

// Error display: code, texts..., null. Returns the key pressed; codes 900,
// 920 and 950 end the program with exit code 1.
int16_t u4error(int16_t code, const char* text, ...);

#include "winlib/n4.h"
#include "winlib/g4.h"
