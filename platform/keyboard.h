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
// letter's position in the alphabet (Ctrl-A 1 ... Ctrl-Z 26), so Ctrl-H is
// Backspace, Ctrl-I Tab and Ctrl-M Enter.
constexpr int16_t KEY4_CTRL_A = 1;
constexpr int16_t KEY4_CTRL_B = 2;
constexpr int16_t KEY4_CTRL_C = 3;
constexpr int16_t KEY4_CTRL_D = 4;
constexpr int16_t KEY4_CTRL_E = 5;
constexpr int16_t KEY4_CTRL_F = 6;
constexpr int16_t KEY4_CTRL_G = 7;
constexpr int16_t KEY4_CTRL_H = 8;
constexpr int16_t KEY4_CTRL_I = 9;
constexpr int16_t KEY4_CTRL_J = 10;
constexpr int16_t KEY4_CTRL_K = 11;
constexpr int16_t KEY4_CTRL_L = 12;
constexpr int16_t KEY4_CTRL_M = 13;
constexpr int16_t KEY4_CTRL_N = 14;
constexpr int16_t KEY4_CTRL_O = 15;
constexpr int16_t KEY4_CTRL_P = 16;
constexpr int16_t KEY4_CTRL_Q = 17;
constexpr int16_t KEY4_CTRL_R = 18;
constexpr int16_t KEY4_CTRL_S = 19;
constexpr int16_t KEY4_CTRL_T = 20;
constexpr int16_t KEY4_CTRL_U = 21;
constexpr int16_t KEY4_CTRL_V = 22;
constexpr int16_t KEY4_CTRL_W = 23;
constexpr int16_t KEY4_CTRL_X = 24;
constexpr int16_t KEY4_CTRL_Y = 25;
constexpr int16_t KEY4_CTRL_Z = 26;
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
constexpr int16_t KEY4_CENTER = 0x4C00; // the keypad's 5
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
