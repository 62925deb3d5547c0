// DOS console input on top of the attached backend: the one-call form and
// function 07h's two-call form of extended keys (see keyboard.h).
#include "platform/keyboard.h"
#include "platform/ascii4.h"

#include "platform/screen.h"

namespace
{
int16_t pending_scan = -1; // scan code owed by kbd4getch after a 0; -1 = none

// Alt+letter scan codes, A to Z (the keyboard's letter rows).
const uint8_t alt_letter[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
} // namespace

int16_t kbd4read()
{
    if (pending_scan >= 0)
    {
        // A caller mixing the two forms gets the owed half as a whole key.
        int16_t key = int16_t(pending_scan << 8);
        pending_scan = -1;
        return key;
    }
    screen4flush();
    return screen4backend()->read_key();
}

int16_t kbd4poll()
{
    if (pending_scan >= 0) return kbd4read();
    const SCREEN4BACKEND* backend = screen4backend();
    return backend->poll_key ? backend->poll_key() : 0;
}

int16_t kbd4getch()
{
    if (pending_scan >= 0)
    {
        int16_t scan = pending_scan;
        pending_scan = -1;
        return scan;
    }
    int16_t key = kbd4read();
    if (key >= 1 && key <= 255) return key;
    pending_scan = int16_t((uint16_t(key) >> 8) & 0xFF);
    return 0;
}

void kbd4discard()
{
    pending_scan = -1;
}

int16_t key4function(int n)
{
    return n >= 1 && n <= 10 ? int16_t((0x3A + n) << 8) : 0;
}

int16_t key4alt(char c)
{
    c = ascii4upper(c);
    if (c >= 'A' && c <= 'Z') return int16_t(alt_letter[c - 'A'] << 8);
    if (c >= '1' && c <= '9')
        return int16_t((0x78 + (c - '1')) << 8); // Alt-1 7800h ... Alt-9 8000h
    if (c == '0') return int16_t(0x8100);        // negative as a 16-bit value, as on DOS
    return 0;
}
