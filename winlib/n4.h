// n4.h: menus of the window library. A menu is the chain of MENU4 items that
// hangs off a window (its first_item .. last_item); the layout operations give
// the window and its sub-menus their geometry, and n4activate runs the key loop
// in which the user moves the highlight and chooses an item. Included by
// winlib/w4.h, the library's one public header; include that one.
#pragma once

#include <cstdint>

// Action and reaction routines of an item: they receive the item's parm and
// return a 16-bit result (negative ends the menu with that result).
typedef int16_t (*N4ROUTINE)(int16_t parm);
// Key source of the menu loop: returns the next key code (g4char when none).
typedef int16_t (*N4KEY_ROUTINE)(void);

// One menu item, a unit of the menu pool v4menu. The first two fields are the
// pool links every unit starts with.
struct MENU4
{
    int16_t next;        // next item of the window, -1 = none
    int16_t prev;        // previous item, -1 = none
    int16_t row;         // window-relative row; negative = laid out automatically
    int16_t col;         // window-relative column; negative = automatic
    int16_t menu_window; // reference of the window the item belongs to
    const char* text;    // item text (kept, not copied)
    int16_t skip;        // nonzero: the highlight never stops here
    int16_t hot_key;     // key code that moves to the item
    int16_t key_select;  // nonzero: the hot key also chooses the item
    int16_t hot_pos;     // index of the letter drawn brighter; negative = none
    const char* message; // text for the message line; null = none
    int32_t attr;        // attribute when not highlighted (low byte used)
    N4ROUTINE action;    // run when the item is chosen; null = none
    N4ROUTINE reaction;  // run whenever the item becomes current; null = none
    int16_t parm;        // passed to action/reaction; returned when chosen
                         // without either (default: the item's reference)
    void* ptr;           // saved for the caller; for n4sub_menu: points to the
                         // int16_t that holds the sub-menu's window reference
    int16_t int_value;   // saved for the caller
};

extern int16_t v4menu_row; // screen row of the menu message line (24)
extern int16_t v4menu_col; // its screen column (0)
extern int16_t v4get_row;  // screen row of the data-entry message line (24)
extern int16_t v4get_col;  // its screen column (0)

// Building items (current window; the setters work on its last item).
// Appends an item at (row, col), negative for an automatic place, with the
// defaults and its first character as hot key. Its reference, or -1.
int16_t n4item(int16_t row, int16_t col, const char* text);
// Appends an item with the text at an automatic position; its reference, or -1.
int16_t n4(const char* text);
// Sets the hot key of the last item, whether it selects at once, and its position in the text.
void n4key(int16_t key, int16_t select, int16_t pos);
// Sets the routine Enter runs on the last item.
void n4action(N4ROUTINE routine);
// Sets the routine run while the cursor is on the last item.
void n4reaction(N4ROUTINE routine);
// Sets the message line text of the last item.
void n4message(const char* text);
// Sets the value the last item returns or passes to its routines.
void n4parm(int16_t value);
// Saves a pointer with the last item (n4sub_menu reads its window there).
void n4ptr_save(void* pointer);
// Saves an integer with the last item.
void n4int_save(int16_t value);
// Sets the item's attribute; returns attr.
int32_t n4attribute_item(int16_t item, int32_t attr);
// Makes the item skipped (a rule) or not; the old flag, or -1 for a negative item.
int16_t n4skip_over(int16_t item, int16_t flag);
// Makes the item the start item of its window.
void n4start_item(int16_t item);
// The item's saved pointer.
void* n4ptr_get(int16_t item);
// The item's saved integer.
int16_t n4int_get(int16_t item);
// The item's text.
const char* n4item_text(int16_t item);

// Window settings (current window).
// Sets the attributes of items made afterwards and of the selected item; returns sel_attr.
int32_t n4attribute(int32_t item_attr, int32_t sel_attr);
// Sets the current window's item width; returns it.
int16_t n4item_width(int16_t width);
// Lays the current menu out across (Left and Right move).
void n4horizontal(void);
// Lets the arrows across the menu leave it, returning the key.
void n4arrow_exit(void);
// Sets how keys choose items (0 none, 1 hot keys, 2 prefix search) and case; returns no_case.
int16_t n4key_set(int16_t mode, int16_t no_case);
// Sets the up, exit and return-range keys of windows defined later; returns ret_end.
int16_t n4key_special(int16_t up_key, int16_t exit_key, int16_t ret_start, int16_t ret_end);
// Asks a running menu loop on window to redraw it before the next key.
void n4refresh(int16_t window);

// Layout.
void n4calc(int16_t window, int16_t row, int16_t col);
// Lays out a one-line menu bar with pull-down menus beneath its items.
void n4pulldown(int16_t window);
// Lays out a one-line bar whose sub-menus appear on the same line.
void n4lotus(int16_t window);
// Lays out the pick-list menus of window's data-entry fields.
void n4get_calc(int16_t window);

// Running.
int16_t n4activate(int16_t window);
// Runs the menu whose window the item's saved pointer names; its result.
int16_t n4sub_menu(int16_t item);
// The first selectable item of the current window with that text (trailing blanks ignored), or
// -1.
int16_t n4search(const char* text);
// Sets the key source of the menus; returns it.
N4KEY_ROUTINE n4char_routine(N4KEY_ROUTINE routine);
// The next key from the key source.
int16_t n4char(void);
// Shows the text on the menu message line; none clears it.
void n4message_do(const char* text);
// Shows the text on the data-entry message line; none clears it.
void g4message_do(const char* text);
