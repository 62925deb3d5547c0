// A small program that exercises the terminal backend for the end-to-end
// tests: two boxes in the PC's borders, every colour, a few code page 437
// characters, a cursor that can change shape or hide, and an echo of every
// key code read.
//
// Rows: 0 title; 2-6 the single and double boxes; 8-15 one row per
// background, one cell per foreground ('0'-'F'); 16 blink; 17 code page 437
// samples; 20 "KEYS n"; 21 "LAST hhhh" (the last key as four hex digits);
// 22 the last eight codes. The cursor sits at row 19, column 10.
// Keys with a meaning besides their echo: Ins toggles the insert shape,
// 'H' hides the cursor and 'S' shows it, 'Q' ends normally (status 0), 'X'
// calls exit(7) without closing the terminal, 'K' aborts.
// Options: --pid FILE writes the process id; --say TEXT prints TEXT on
// standard output before starting.
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
void put(int row, int col, const char* text, uint8_t attr)
{
    uint8_t* v = video4memory() + row * video4row_bytes + col * 2;
    for (size_t i = 0; text[i] && col + int(i) < video4columns; ++i)
    {
        v[i * 2] = uint8_t(text[i]);
        v[i * 2 + 1] = attr;
    }
}

void box(int top, int left, int bottom, int right, const char* b, uint8_t attr)
{
    for (int c = left + 1; c < right; ++c)
    {
        char s[2] = {b[0], 0};
        put(top, c, s, attr);
        s[0] = b[1];
        put(bottom, c, s, attr);
    }
    for (int r = top + 1; r < bottom; ++r)
    {
        char s[2] = {b[2], 0};
        put(r, left, s, attr);
        s[0] = b[3];
        put(r, right, s, attr);
    }
    const int corner[4][2] = {{top, left}, {top, right}, {bottom, left}, {bottom, right}};
    for (int i = 0; i < 4; ++i)
    {
        char s[2] = {b[4 + i], 0};
        put(corner[i][0], corner[i][1], s, attr);
    }
}

void draw()
{
    video4reset();
    put(0, 0, " screen probe ", 0x1F);
    box(2, 2, 6, 21, "\xC4\xC4\xB3\xB3\xDA\xBF\xC0\xD9", 0x07);
    put(4, 4, "single", 0x07);
    box(2, 24, 6, 43, "\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC", 0x0E);
    put(4, 26, "double", 0x0E);
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
        {
            char s[2] = {"0123456789ABCDEF"[fg], 0};
            put(8 + bg, 2 + fg, s, uint8_t(bg << 4 | fg));
        }
    put(16, 2, "BLINK", 0x8E);
    put(17, 2, "\x82 \xB0\xB1\xB2\xDB \xE1 \xE3 \xF8 \xF6 \x01", 0x07);
    put(20, 0, "KEYS 0", 0x07);
    video4set_cursor(19, 10);
    video4set_cursor_shape(10, 12); // overwrite shape, 14-line cell
}

void show_key(long count, int16_t key, std::string& history)
{
    char line[81];
    std::snprintf(line, sizeof line, "KEYS %ld", count);
    video4scroll_up(0, 0x07, 20, 0, 22, 79);
    put(20, 0, line, 0x07);
    std::snprintf(line, sizeof line, "LAST %04X", unsigned(uint16_t(key)));
    put(21, 0, line, 0x07);
    std::snprintf(line, sizeof line, "%04X ", unsigned(uint16_t(key)));
    history += line;
    if (history.size() > 40) history.erase(0, history.size() - 40);
    put(22, 0, history.c_str(), 0x07);
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--pid") == 0)
        {
            FILE* f = std::fopen(argv[i + 1], "w");
            if (f)
            {
                std::fprintf(f, "%d\n", int(getpid()));
                std::fclose(f);
            }
        }
        else if (std::strcmp(argv[i], "--say") == 0)
        {
            std::printf("%s\n", argv[i + 1]);
            std::fflush(stdout);
        }
    }
    const char* why = nullptr;
    if (term4open(&why) != 0)
    {
        std::fprintf(stderr, "screen_probe: %s\n", why);
        return 1;
    }
    draw();
    bool insert = false;
    long count = 0;
    std::string history;
    for (;;)
    {
        int16_t key = kbd4read();
        show_key(++count, key, history);
        if (key == 'Q') break;
        if (key == 'X') std::exit(7);
        if (key == 'K') std::abort();
        if (key == 'H') video4set_cursor(-1, -1);
        if (key == 'S') video4set_cursor(19, 10);
        if (key == key4ins)
        {
            insert = !insert;
            if (insert)
                video4set_cursor_shape(6, 12);
            else
                video4set_cursor_shape(10, 12);
        }
    }
    term4close();
    return 0;
}
