// The terminal backend (see terminal.h): renders video memory with ncursesw
// and turns the terminal's keys into DOS console codes.
//
// Life of the terminal:
//   closed --term4open--> open (raw, keypad, alternate screen, attached)
//   open --term4close / exit() / signal--> closed (modes and screen restored)
// Signal handlers cannot call endwin(); they write a reset string prepared at
// open time and put back the saved termios, both async-signal-safe, then hand
// the signal to the handler that was there before (normally the default
// action, so the exit status still tells which signal ended the program).
#include "platform/terminal.h"

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/video.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <langinfo.h>
#include <map>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace
{
SCREEN* scr = nullptr; // null while closed
FILE* tty = nullptr;   // the controlling terminal, read and written
int tty_fd = -1;
struct termios saved_modes;
bool modes_saved = false;
TERM4CAPS caps = {};
char reset_seq[256];                 // written by the signal handlers; NUL-terminated
volatile sig_atomic_t reset_len = 0; // bytes of reset_seq; 0 until it is built
bool too_small = false;              // the message is showing instead of video memory
int shape_shown = -1;                // DECSCUSR style last sent, -1 = none yet
std::map<int, int16_t> extra_keys;   // ncurses key code -> DOS code
std::deque<int16_t> pending;         // keys decoded ahead of their read
bool exit_hook_set = false;

const int caught[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[sizeof(caught) / sizeof(caught[0])];

// CGA colour numbers (blue 1, green 2, cyan 3, red 4 ...) to curses ones.
const short cga_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// ---- capability detection: the one place that asks what the terminal can do

bool has_string_cap(const char* name)
{
    char* s = tigetstr(name);
    return s != nullptr && s != (char*)-1 && *s != '\0';
}

void detect_caps()
{
    caps = {};
    caps.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (has_colors() && start_color() == OK)
    {
        caps.colors = int16_t(COLORS > 256 ? 256 : COLORS);
        // 128 explicit pairs (16 foregrounds on 8 backgrounds) need pairs 1-128.
        caps.bright_colors = COLORS >= 16 && COLOR_PAIRS > 128;
    }
    caps.cursor_shape = has_string_cap("Ss");
    caps.cursor_hide = has_string_cap("civis");
}

// ---- attributes

// Colour pair of an attribute. With bright colours every one of the 128
// combinations has its own pair (1-128). Otherwise there are 64 pairs of 8
// colours and 0x07 (light grey on black) is pair 0, the terminal's default.
short pair_of(uint8_t attr)
{
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    if (caps.bright_colors) return short(bg * 16 + fg + 1);
    return short((bg * 8 + (fg & 7)) ^ 7);
}

void init_pairs()
{
    if (caps.colors == 0) return;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
        {
            if (!caps.bright_colors && fg >= 8) continue;
            short p = pair_of(uint8_t(bg << 4 | fg));
            if (p == 0) continue;
            short f = short(cga_to_curses[fg & 7] + (fg >= 8 ? 8 : 0));
            init_pair(p, f, cga_to_curses[bg]);
        }
}

attr_t extra_attrs(uint8_t attr)
{
    attr_t a = A_NORMAL;
    if (attr & 0x80) a |= A_BLINK;
    if ((attr & 0x08) && !caps.bright_colors) a |= A_BOLD;
    if (caps.colors == 0 && (attr & 0x70) && !(attr & 0x07))
        a |= A_REVERSE; // monochrome: dark text on a light ground
    return a;
}

// ---- output

void write_tty(const char* s)
{
    if (s && tty)
    {
        std::fputs(s, tty);
        std::fflush(tty);
    }
}

// 1 = blinking block ... 4 = steady underline (DECSCUSR). A shape covering at
// least half the cell is a block: the insert shape (lines 4-7 of 8, 6-12 of
// 14) is, the overwrite one (6-7, 10-12) is not.
int shape_style(int16_t start, int16_t end)
{
    int cell = end >= 8 ? 14 : 8;
    return (end - start + 1) * 2 >= cell ? 2 : 4;
}

void show_cursor()
{
    int16_t row, col, start, end;
    video4get_cursor(&row, &col);
    video4get_cursor_shape(&start, &end);
    if (too_small || !video4cursor_visible())
    {
        // A terminal that cannot hide its cursor gets it parked in the
        // bottom-right corner, out of the way of the text.
        if (curs_set(0) == ERR)
        {
            wmove(stdscr, LINES - 1, COLS - 1);
            wnoutrefresh(stdscr);
        }
        return;
    }
    int style = shape_style(start, end);
    wmove(stdscr, row, col);
    // Terminals without DECSCUSR may still offer two visibility levels.
    curs_set(caps.cursor_shape || style == 4 ? 1 : 2);
    wnoutrefresh(stdscr);
}

void send_cursor_style()
{
    int16_t start, end;
    video4get_cursor_shape(&start, &end);
    int style = shape_style(start, end);
    if (caps.cursor_shape && style != shape_shown && !too_small)
    {
        write_tty(tiparm(tigetstr("Ss"), style));
        shape_shown = style;
    }
}

void draw_too_small()
{
    werase(stdscr);
    char line[60];
    std::snprintf(line, sizeof line, "This one is %d x %d.", COLS, LINES);
    // What is needed, what there is, and both ways on: a larger window
    // brings the screen back, Ctrl-C (which goes through while this shows)
    // leaves the program.
    const char* msg[] = {"This program needs a terminal of at least 80 x 25.", line,
                         "Enlarge the window, or press Ctrl-C to quit."};
    for (int i = 0; i < 3; ++i)
    {
        int len = int(std::strlen(msg[i]));
        int row = LINES / 2 - 1 + i;
        if (row < 0 || row >= LINES) continue;
        int col = len < COLS ? (COLS - len) / 2 : 0;
        mvwaddnstr(stdscr, row, col, msg[i], COLS - col);
    }
}

void render()
{
    if (!scr) return;
    bool small = LINES < video4rows || COLS < video4columns;
    if (small != too_small)
    {
        too_small = small;
        clearok(curscr, TRUE);
    }
    if (too_small)
        draw_too_small();
    else
    {
        const uint8_t* v = video4memory();
        for (int16_t r = 0; r < video4rows; ++r)
            for (int16_t c = 0; c < video4columns; ++c, v += 2)
            {
                wchar_t wc[2] = {0, 0};
                wc[0] = caps.utf8 ? wchar_t(cp4unicode(v[0])) : wchar_t(cp4ascii(v[0]));
                cchar_t cell;
                setcchar(&cell, wc, extra_attrs(v[1]), caps.colors ? pair_of(v[1]) : 0, nullptr);
                // The bottom-right cell reports ERR (the cursor cannot advance)
                // but is drawn.
                mvwadd_wch(stdscr, r, c, &cell);
            }
    }
    wnoutrefresh(stdscr);
    show_cursor();
    doupdate();
    send_cursor_style();
}

// ---- restoring

void build_reset_seq()
{
    std::string s;
    const char* names[] = {"sgr0", "cnorm", "Se", "rmkx", "rmcup"};
    for (const char* n : names)
        if (has_string_cap(n)) s += tigetstr(n);
    if (caps.cursor_shape && !has_string_cap("Se")) s += "\033[0 q";
    if (s.size() >= sizeof reset_seq) s.resize(sizeof reset_seq - 1);
    std::memcpy(reset_seq, s.data(), s.size());
    reset_seq[s.size()] = '\0';
    reset_len = sig_atomic_t(s.size());
}

void on_signal(int sig)
{
    // Async-signal-safe calls only: write, tcsetattr, sigaction, raise.
    if (tty_fd >= 0)
    {
        if (reset_len && write(tty_fd, reset_seq, size_t(reset_len)) < 0)
        {
        }
        if (modes_saved) tcsetattr(tty_fd, TCSANOW, &saved_modes);
    }
    // Hand the signal to whoever had it before (the default action, or a
    // sanitizer's report of a fault).
    for (size_t i = 0; i < sizeof(caught) / sizeof(caught[0]); ++i)
        if (caught[i] == sig) sigaction(sig, &previous[i], nullptr);
    raise(sig);
}

void install_handlers()
{
    for (size_t i = 0; i < sizeof(caught) / sizeof(caught[0]); ++i)
    {
        struct sigaction sa = {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(caught[i], &sa, &previous[i]);
    }
}

void remove_handlers()
{
    for (size_t i = 0; i < sizeof(caught) / sizeof(caught[0]); ++i)
        sigaction(caught[i], &previous[i], nullptr);
}

void at_exit()
{
    term4close();
}

// ---- keys

// Sequences that terminals send for keys terminfo often leaves out (modified
// keys in xterm style, the vt220 and rxvt variants of Home and End ...).
struct EXTRA4KEY
{
    const char* seq;
    int16_t code;
};
const EXTRA4KEY extra_table[] = {
    {"\033[A", 0x4800},
    {"\033[B", 0x5000},
    {"\033[C", 0x4D00},
    {"\033[D", 0x4B00},
    {"\033OA", 0x4800},
    {"\033OB", 0x5000},
    {"\033OC", 0x4D00},
    {"\033OD", 0x4B00},
    {"\033[H", 0x4700},
    {"\033[F", 0x4F00},
    {"\033OH", 0x4700},
    {"\033OF", 0x4F00},
    {"\033[1~", 0x4700},
    {"\033[4~", 0x4F00},
    {"\033[7~", 0x4700},
    {"\033[8~", 0x4F00},
    {"\033[2~", 0x5200},
    {"\033[3~", 0x5300},
    {"\033[5~", 0x4900},
    {"\033[6~", 0x5100},
    {"\033[Z", 0x0F00},
    {"\033OP", 0x3B00},
    {"\033OQ", 0x3C00},
    {"\033OR", 0x3D00},
    {"\033OS", 0x3E00},
    {"\033[11~", 0x3B00},
    {"\033[12~", 0x3C00},
    {"\033[13~", 0x3D00},
    {"\033[14~", 0x3E00},
    {"\033[[A", 0x3B00},
    {"\033[[B", 0x3C00},
    {"\033[[C", 0x3D00},
    {"\033[[D", 0x3E00},
    {"\033[[E", 0x3F00},
    {"\033[15~", 0x3F00},
    {"\033[17~", 0x4000},
    {"\033[18~", 0x4100},
    {"\033[19~", 0x4200},
    {"\033[20~", 0x4300},
    {"\033[21~", 0x4400},
    {"\033[23~", int16_t(0x8500)},
    {"\033[24~", int16_t(0x8600)},
    // Ctrl (modifier 5) and Alt (3) with the cursor block.
    {"\033[1;5A", int16_t(0x8D00)},
    {"\033[1;5B", int16_t(0x9100)},
    {"\033[1;5C", 0x7400},
    {"\033[1;5D", 0x7300},
    {"\033[1;5H", 0x7700},
    {"\033[1;5F", 0x7500},
    {"\033[5;5~", int16_t(0x8400)},
    {"\033[6;5~", 0x7600},
    {"\033[2;5~", int16_t(0x9200)},
    {"\033[3;5~", int16_t(0x9300)},
    {"\033[7^", 0x7700},
    {"\033[8^", 0x7500},
    {"\033[5^", int16_t(0x8400)},
    {"\033[6^", 0x7600},
    {"\033Oc", 0x7400},
    {"\033Od", 0x7300},
    {"\033[1;3A", int16_t(0x9800)},
    {"\033[1;3B", int16_t(0xA000)},
    {"\033[1;3C", int16_t(0x9D00)},
    {"\033[1;3D", int16_t(0x9B00)},
    {"\033[1;3H", int16_t(0x9700)},
    {"\033[1;3F", int16_t(0x9F00)},
    {"\033[5;3~", int16_t(0x9900)},
    {"\033[6;3~", int16_t(0xA100)},
    {"\033[2;3~", int16_t(0xA200)},
    {"\033[3;3~", int16_t(0xA300)},
    // Shift (2) with the cursor block: as without it, as the BIOS reports.
    {"\033[1;2A", 0x4800},
    {"\033[1;2B", 0x5000},
    {"\033[1;2C", 0x4D00},
    {"\033[1;2D", 0x4B00},
    {"\033[1;2H", 0x4700},
    {"\033[1;2F", 0x4F00},
};

// F1-F10 with Shift, Ctrl and Alt: DOS 5400h, 5E00h and 6800h onwards.
void add_modified_function_keys(std::map<std::string, int16_t>& out)
{
    const char* finals[4] = {"P", "Q", "R", "S"};
    const int numbers[6] = {15, 17, 18, 19, 20, 21};
    const int mods[3] = {2, 5, 3};
    const int bases[3] = {0x54, 0x5E, 0x68};
    for (int m = 0; m < 3; ++m)
        for (int f = 0; f < 10; ++f)
        {
            char seq[16];
            if (f < 4)
                std::snprintf(seq, sizeof seq, "\033[1;%d%s", mods[m], finals[f]);
            else
                std::snprintf(seq, sizeof seq, "\033[%d;%d~", numbers[f - 4], mods[m]);
            out[seq] = int16_t((bases[m] + f) << 8);
        }
}

void define_extra_keys()
{
    extra_keys.clear();
    std::map<std::string, int16_t> all;
    for (const EXTRA4KEY& k : extra_table)
        all[k.seq] = k.code;
    add_modified_function_keys(all);
    int next = 0x7000; // private key codes, far above ncurses' own
    for (const auto& [seq, code] : all)
    {
        int known = key_defined(seq.c_str());
        if (known > 0)
        {
            // Keep ncurses' meaning for its standard keys (a terminfo entry
            // may say that \E[1~ is Find, not Home, and mean it).
            if (known > KEY_MAX) extra_keys[known] = code;
        }
        else if (known == 0 && define_key(seq.c_str(), next) == OK)
            extra_keys[next++] = code;
    }
}

int16_t curses_key(int k)
{
    if (k >= KEY_F(1) && k <= KEY_F(10)) return int16_t((0x3B + k - KEY_F(1)) << 8);
    if (k == KEY_F(11)) return int16_t(0x8500);
    if (k == KEY_F(12)) return int16_t(0x8600);
    // terminfo numbers Shift-F1 as F13, Ctrl-F1 as F25, Alt-F1 as F49.
    if (k >= KEY_F(13) && k <= KEY_F(22)) return int16_t((0x54 + k - KEY_F(13)) << 8);
    if (k >= KEY_F(25) && k <= KEY_F(34)) return int16_t((0x5E + k - KEY_F(25)) << 8);
    if (k >= KEY_F(49) && k <= KEY_F(58)) return int16_t((0x68 + k - KEY_F(49)) << 8);
    switch (k)
    {
    case KEY_UP:
    case KEY_SR:
        return key4up;
    case KEY_DOWN:
    case KEY_SF:
        return key4down;
    case KEY_LEFT:
    case KEY_SLEFT:
        return key4left;
    case KEY_RIGHT:
    case KEY_SRIGHT:
        return key4right;
    case KEY_HOME:
    case KEY_SHOME:
    case KEY_A1:
    case KEY_FIND:
        return key4home;
    case KEY_END:
    case KEY_SEND:
    case KEY_C1:
    case KEY_SELECT:
        return key4end;
    case KEY_PPAGE:
    case KEY_SPREVIOUS:
    case KEY_A3:
        return key4pgup;
    case KEY_NPAGE:
    case KEY_SNEXT:
    case KEY_C3:
        return key4pgdn;
    case KEY_IC:
    case KEY_SIC:
        return key4ins;
    case KEY_DC:
    case KEY_SDC:
        return key4del;
    case KEY_B2:
        return key4center;
    case KEY_BTAB:
        return key4shift_tab;
    case KEY_BACKSPACE:
        return key4backspace;
    case KEY_ENTER:
        return key4enter;
    }
    auto it = extra_keys.find(k);
    return it == extra_keys.end() ? 0 : it->second;
}

// A character typed (or the byte after Escape) as a DOS code; 0 = none.
int16_t char_key(wint_t wc)
{
    if (wc == 0) return 0x0300;          // Ctrl-@
    if (wc == 127) return key4backspace; // the Backspace key of most terminals
    if (wc < 0x80) return int16_t(wc);
    int16_t b = cp4from_unicode(char32_t(wc));
    return b > 0 ? b : 0;
}

// Next input without waiting: its value, or -1 when nothing is there.
// `is_key` tells a function key from a character.
int peek_input(bool* is_key)
{
    wint_t wc;
    wtimeout(stdscr, 0);
    int r = wget_wch(stdscr, &wc);
    wtimeout(stdscr, -1);
    if (r == ERR) return -1;
    *is_key = r == KEY_CODE_YES;
    return int(wc);
}

// After an Escape: a letter or digit that came with it is Alt+that key; a
// sequence that no table knows is dropped whole.
int16_t after_escape()
{
    bool is_key = false;
    int next = peek_input(&is_key);
    if (next < 0) return key4esc;
    if (is_key)
    {
        int16_t k = curses_key(next);
        if (k) pending.push_back(k);
        return key4esc;
    }
    if (next == 'O')
    {
        // Alone: Alt-O. With a byte after it: a three-byte sequence (SS3)
        // that no table knows.
        int b = peek_input(&is_key);
        return b < 0 ? key4alt('O') : 0;
    }
    if (next == '[')
    {
        // A control sequence no table knows: parameters and intermediates
        // up to a final byte 40h-7Eh, dropped whole.
        for (int i = 0; i < 16; ++i)
        {
            int b = peek_input(&is_key);
            if (b < 0 || is_key || (b >= 0x40 && b <= 0x7E)) break;
        }
        return 0;
    }
    if (next < 0x80)
        if (int16_t alt = key4alt(char(next))) return alt;
    // Anything else (another Escape that may start a key's sequence) goes
    // back to ncurses to be read as it would have been.
    unget_wch(wchar_t(next));
    return key4esc;
}

void on_resize()
{
    clearok(curscr, TRUE);
    werase(stdscr);
    render();
}

// The next key; with `wait` unset 0 at once when none has been typed.
int16_t next_key(bool wait)
{
    for (;;)
    {
        int16_t key = 0;
        if (!pending.empty())
        {
            key = pending.front();
            pending.pop_front();
        }
        else
        {
            wint_t wc;
            if (!wait) wtimeout(stdscr, 0);
            int r = wget_wch(stdscr, &wc);
            if (!wait) wtimeout(stdscr, -1);
            if (r == ERR)
            {
                if (!wait) return 0;
                if (errno == EINTR) continue;
                // The terminal is gone (hang-up without the signal): there is
                // no one left to answer, so end as a hang-up would.
                term4close();
                std::exit(1);
            }
            if (r == KEY_CODE_YES)
            {
                if (wc == KEY_RESIZE)
                {
                    on_resize();
                    continue;
                }
                key = curses_key(int(wc));
            }
            else if (wc == key4esc)
                key = after_escape();
            else
                key = char_key(wc);
        }
        if (key == 0) continue;
        // While the message shows, keys would act on a screen nobody sees;
        // only Ctrl-C, the usual way out, goes through.
        if (too_small && key != key4ctrl_c) continue;
        return key;
    }
}

int16_t read_key()
{
    return next_key(true);
}

int16_t poll_key()
{
    return scr ? next_key(false) : 0;
}

void flush_backend()
{
    render();
}

void close_backend()
{
    if (!scr) return;
    render();
    endwin();
    write_tty(reset_seq); // Se, rmkx and friends endwin may leave out
    if (modes_saved) tcsetattr(tty_fd, TCSANOW, &saved_modes);
    delscreen(scr);
    scr = nullptr;
    remove_handlers();
    std::fclose(tty);
    tty = nullptr;
    tty_fd = -1;
    caps = {};
    pending.clear();
    too_small = false;
    shape_shown = -1;
}

const SCREEN4BACKEND terminal_backend = {flush_backend, read_key, close_backend, poll_key};
} // namespace

int16_t term4open(const char** why)
{
    const char* dummy;
    if (!why) why = &dummy;
    *why = nullptr;
    if (scr) return 0;
    // Only the character type: number formatting stays in the "C" locale.
    std::setlocale(LC_CTYPE, "");
    tty = std::fopen("/dev/tty", "r+");
    if (!tty)
    {
        *why = "no controlling terminal";
        return -1;
    }
    tty_fd = fileno(tty);
    modes_saved = tcgetattr(tty_fd, &saved_modes) == 0;
    // The terminal type is looked at on its own first: a newterm that fails
    // leaves memory behind, and a terminal that cannot place its cursor
    // (TERM=dumb) would show a scrolling jumble instead of a screen.
    int err = 0;
    bool usable = setupterm(nullptr, tty_fd, &err) == OK;
    if (usable)
    {
        usable = has_string_cap("cup");
        del_curterm(cur_term);
    }
    // Before newterm: ncurses puts its own handlers (which end the program
    // with status 1) only on signals still at their default action.
    reset_len = 0;
    if (usable)
    {
        install_handlers();
        scr = newterm(nullptr, tty, tty);
        if (!scr) remove_handlers();
    }
    if (!scr)
    {
        std::fclose(tty);
        tty = nullptr;
        tty_fd = -1;
        *why = "unknown terminal type, or one that cannot place the cursor (check TERM)";
        return -1;
    }
    set_term(scr);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(esc4delay_ms);
    detect_caps();
    init_pairs();
    define_extra_keys();
    build_reset_seq();
    if (!exit_hook_set)
    {
        std::atexit(at_exit);
        exit_hook_set = true;
    }
    screen4attach(&terminal_backend);
    clearok(curscr, TRUE);
    render();
    return 0;
}

void term4close()
{
    if (scr && screen4backend() == &terminal_backend)
        screen4detach(); // calls close_backend
    else
        close_backend();
}

TERM4CAPS term4caps()
{
    return caps;
}
