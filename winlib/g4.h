// g4.h: data-entry fields of the window library. A field binds a caller's
// variable of one of seven types to a place in a window, optionally with a
// picture; g4read shows the window's fields and runs the edit loop. The
// pick-list routines g4menu and g4menu_help attach a menu (winlib/n4.h) to a
// field. Included by winlib/w4.h, the library's one public header.
#pragma once

#include <cstdint>

struct GET4;

// Validation routine: nonzero rejects the value just stored.
typedef int16_t (*G4VALID)(GET4* field);
// Call routine, run before every key while the field is current: -1 shows the
// field again and runs the routine again, 0 reads a key, anything else is the key.
typedef int16_t (*G4CALL)(GET4* field, char* text, int16_t parm);

// One data-entry field, a unit of the field pool v4get. The first two fields
// are the pool links every unit starts with.
struct GET4
{
    int16_t next;        // next field of the window, -1 = none
    int16_t prev;        // previous field, -1 = none
    int16_t row;         // window-relative row of the first character
    int16_t col;         // window-relative column
    int16_t width;       // columns shown; 0 = settled on display
    int16_t get_window;  // reference of the window
    const char* picture; // picture string (not copied); null = none
    int16_t decimals;    // digits after the point; -1 = not set
    int16_t upper;       // nonzero: typed 32-255 converted to upper case
    G4VALID valid;       // null = none
    G4CALL call;         // null = none
    int16_t call_parm;   // passed to call (pick lists: the menu window)
    char type;           // 'C' 'N' 'D' 'L' 'd' 'i' 'l'
    void* data;          // the caller's variable
    int16_t len;         // characters edited; 0 = settled on display
    int32_t attr;        // attribute of the field text (low byte used)
    char delim[2];       // drawn before and after the field; 0 = none
    const char* message; // text for the data-entry message line; null = none
};

extern GET4* v4get;                // the field pool (unit 0), null until created
extern const char* v4default_date; // picture of date fields without one ("MMM/DD/YY")

// Creating fields (current window); null when no unit can be had.
GET4* g4alloc(int16_t row, int16_t col, void* data, char type);
// A character field editing buffer at (row, col) of the current window.
GET4* g4(int16_t row, int16_t col, char* buffer);
// A field editing numeric text in buffer.
GET4* g4numeric(int16_t row, int16_t col, char* buffer);
// A field editing a CCYYMMDD date in buffer, shown by the default picture.
GET4* g4date(int16_t row, int16_t col, char* buffer);
// A field editing a logical held as an int (Y/N, T/F).
GET4* g4logical(int16_t row, int16_t col, int16_t* value);
// A field editing a double.
GET4* g4double(int16_t row, int16_t col, double* value);
// A field editing a 16-bit integer.
GET4* g4int(int16_t row, int16_t col, int16_t* value);
// A field editing a 32-bit integer.
GET4* g4long(int16_t row, int16_t col, int32_t* value);

// Configuring the last field of the current window.
// Sets the picture of the last field (kept by pointer).
void g4picture(const char* picture);
// Sets the message line text of the last field.
void g4message(const char* text);
// Sets the routine that validates the last field on leaving (nonzero keeps the user there).
void g4valid(G4VALID routine);
// Makes the last field turn letters to upper case.
void g4upper(void);
// Sets a routine called before each key of the last field, with its parameter.
void g4call(G4CALL routine, int16_t parm);
// Sets the length (len > 0) and shown width (width > 0) of the last field.
void g4width(int16_t len, int16_t width);

// Window-level settings for fields created later.
// Sets the attribute of the current window's fields; returns it.
int32_t g4attribute(int32_t attr);
// Sets the two characters drawn around the current window's fields.
void g4delimiter(const char* pair);

// Running and releasing.
// Shows every field of the current window with its stored value.
void g4display(void);
// Runs the edit loop over the current window's fields; the key that ended it, or 0 without
// fields.
int16_t g4read(void);
// Stores flag; nonzero frees every field of the current window. Returns 0.
int16_t g4release(int16_t flag);

// Bell.
int16_t g4bell_set(int16_t flag);
// Rings the bell when the bell flag is set.
void g4bell(void);

// Pick lists (call routines; the parm is a menu window laid out by n4get_calc).
// Opens the pick list under the field on the item matching its text; the
// chosen item's text becomes the field's. The key that leaves the field.
int16_t g4menu(GET4* field, char* text, int16_t menu_window);
// Reads a key; F1 or Ctrl-L opens the pick list (g4menu), whose Esc or Ctrl-Q gives -1.
int16_t g4menu_help(GET4* field, char* text, int16_t menu_window);
