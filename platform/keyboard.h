// DOS console input without echo (interrupt 21h function 07h) and the key
// codes the window library works with: an ASCII code 1-255, or 256 times the
// scan code for a key without one (F1 3B00h, Up 4800h ...).
//
// Reading a key first brings the display up to date (screen.h), so whatever
// was written to video memory is visible while the program waits.
#pragma once
#include <cstdint>

// Function 07h: the next byte of input. An extended key gives 0 on one call
// and its scan code on the next, as DOS did.
int16_t kbd4getch();

// One call per key: the ASCII code, or 256 x scan code for an extended key.
int16_t kbd4read();

// Forget the second half of an extended key that kbd4getch still owes.
void kbd4discard();

// Codes of the keys the library and its programs name. Ctrl+letter is the
// letter's position in the alphabet (Ctrl-A 1 ... Ctrl-Z 26; Ctrl-C is 3).
constexpr int16_t KEY4_BACKSPACE = 8;
constexpr int16_t KEY4_TAB = 9;
constexpr int16_t KEY4_ENTER = 13;
constexpr int16_t KEY4_ESC = 27;
constexpr int16_t KEY4_SHIFT_TAB = 0x0F00;
constexpr int16_t KEY4_F1 = 0x3B00; // F1..F10 are 3B00h..4400h
constexpr int16_t KEY4_F10 = 0x4400;
constexpr int16_t KEY4_HOME = 0x4700;
constexpr int16_t KEY4_UP = 0x4800;
constexpr int16_t KEY4_PGUP = 0x4900;
constexpr int16_t KEY4_LEFT = 0x4B00;
constexpr int16_t KEY4_RIGHT = 0x4D00;
constexpr int16_t KEY4_END = 0x4F00;
constexpr int16_t KEY4_DOWN = 0x5000;
constexpr int16_t KEY4_PGDN = 0x5100;
constexpr int16_t KEY4_INS = 0x5200;
constexpr int16_t KEY4_DEL = 0x5300;
constexpr int16_t KEY4_CTRL_LEFT = 0x7300;
constexpr int16_t KEY4_CTRL_RIGHT = 0x7400;
constexpr int16_t KEY4_CTRL_END = 0x7500;
constexpr int16_t KEY4_CTRL_PGDN = 0x7600;
constexpr int16_t KEY4_CTRL_HOME = 0x7700;
constexpr int16_t KEY4_CTRL_PGUP =
    int16_t(0x8400); // codes from 8000h on are negative as 16-bit values

// F1..F10 for n = 1..10; 0 for any other n.
int16_t key4function(int n);
// Alt+letter (either case) or Alt+digit; 0 for any other character.
int16_t key4alt(char c);
