// key4.cpp: g4char, the one keyboard routine of the window library (windows,
// menus and data-entry fields all read their keys here). DOS console input
// without echo gives one byte per call; an extended key comes as 0 followed
// by its scan code, which is returned times 256.
#include "winlib/w4.h"

#include "winlib/w4bios.h"

int16_t g4char()
{
    int16_t ch = w4bios_key_byte();
    if (ch != 0) return ch;
    return static_cast<int16_t>(w4bios_key_byte() << 8);
}
