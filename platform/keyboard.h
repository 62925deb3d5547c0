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

// A key typed and not yet read (as kbd4read gives it), or 0 when none is
// waiting; never waits. A long run looks for Ctrl-C with it.
int16_t kbd4poll();

// Forget the second half of an extended key that kbd4getch still owes.
void kbd4discard();

// Codes of the keys the library and its programs name. Ctrl+letter is the
// letter's position in the alphabet (Ctrl-A 1 ... Ctrl-Z 26), so Ctrl-H is
// Backspace, Ctrl-I Tab and Ctrl-M Enter.
constexpr int16_t key4ctrl_a = 1;
constexpr int16_t key4ctrl_b = 2;
constexpr int16_t key4ctrl_c = 3;
constexpr int16_t key4ctrl_d = 4;
constexpr int16_t key4ctrl_e = 5;
constexpr int16_t key4ctrl_f = 6;
constexpr int16_t key4ctrl_g = 7;
constexpr int16_t key4ctrl_h = 8;
constexpr int16_t key4ctrl_i = 9;
constexpr int16_t key4ctrl_j = 10;
constexpr int16_t key4ctrl_k = 11;
constexpr int16_t key4ctrl_l = 12;
constexpr int16_t key4ctrl_m = 13;
constexpr int16_t key4ctrl_n = 14;
constexpr int16_t key4ctrl_o = 15;
constexpr int16_t key4ctrl_p = 16;
constexpr int16_t key4ctrl_q = 17;
constexpr int16_t key4ctrl_r = 18;
constexpr int16_t key4ctrl_s = 19;
constexpr int16_t key4ctrl_t = 20;
constexpr int16_t key4ctrl_u = 21;
constexpr int16_t key4ctrl_v = 22;
constexpr int16_t key4ctrl_w = 23;
constexpr int16_t key4ctrl_x = 24;
constexpr int16_t key4ctrl_y = 25;
constexpr int16_t key4ctrl_z = 26;
constexpr int16_t key4backspace = 8;
constexpr int16_t key4tab = 9;
constexpr int16_t key4enter = 13;
constexpr int16_t key4esc = 27;
constexpr int16_t key4shift_tab = 0x0F00;
constexpr int16_t key4f1 = 0x3B00; // F1..F10 are 3B00h..4400h
constexpr int16_t key4f10 = 0x4400;
constexpr int16_t key4home = 0x4700;
constexpr int16_t key4up = 0x4800;
constexpr int16_t key4pgup = 0x4900;
constexpr int16_t key4left = 0x4B00;
constexpr int16_t key4center = 0x4C00; // the keypad's 5
constexpr int16_t key4right = 0x4D00;
constexpr int16_t key4end = 0x4F00;
constexpr int16_t key4down = 0x5000;
constexpr int16_t key4pgdn = 0x5100;
constexpr int16_t key4ins = 0x5200;
constexpr int16_t key4del = 0x5300;
constexpr int16_t key4ctrl_left = 0x7300;
constexpr int16_t key4ctrl_right = 0x7400;
constexpr int16_t key4ctrl_end = 0x7500;
constexpr int16_t key4ctrl_pgdn = 0x7600;
constexpr int16_t key4ctrl_home = 0x7700;
constexpr int16_t key4ctrl_pgup =
    int16_t(0x8400); // codes from 8000h on are negative as 16-bit values

// F1..F10 for n = 1..10; 0 for any other n.
int16_t key4function(int n);
// Alt+letter (either case) or Alt+digit; 0 for any other character.
int16_t key4alt(char c);
