// The terminal backend: video memory shown on the controlling terminal
// through ncursesw, keys read from it as DOS console codes.
//
// term4open takes the terminal (/dev/tty, even when standard output is
// redirected), raw mode (Ctrl-C is key 3, not a signal), and arranges that it
// is given back on every way out: term4close, exit() (and so w4exit), SIGTERM,
// SIGHUP, SIGINT, SIGQUIT and the fatal signals (SIGSEGV, SIGABRT ...).
#pragma once
#include <cstdint>

// What the terminal can do, decided once when it is opened.
struct TERM4CAPS
{
    bool utf8;          // the locale's character set is UTF-8: CP437 as Unicode
    int16_t colors;     // 0 (monochrome), 8, or 16 and more
    bool bright_colors; // colours 8-15 exist: intensity as a colour, not bold
    bool cursor_shape;  // the terminal takes DECSCUSR (block / underline cursor)
    bool cursor_hide;   // the cursor can be made invisible
};

// Open the terminal and attach it as the display (screen.h). 0 on success;
// -1 when there is no usable terminal, with the reason in `why` (may be null)
// and the display left headless.
int16_t term4open(const char** why);
// Restore the terminal and detach it; harmless when it is not open.
void term4close();
// The capabilities of the open terminal (all false/0 when none is open).
TERM4CAPS term4caps();
// Escape alone is reported after this many milliseconds without a following
// byte (an Alt+key arrives as Escape and its key in one burst).
constexpr int esc4delay_ms = 60;
