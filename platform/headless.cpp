// The headless backend: keys from a queue, screen snapshots for tests (see
// headless.h). Video memory itself is the common one of video.cpp.
#include "platform/headless.h"
#include "platform/ascii4.h"

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/video.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace
{
// Keys wait here in arrival order: the push functions add at the back, read_key and poll_key take
// from the front.
std::deque<int16_t> queue;
std::function<void()> wait_hook;
long waits = 0;

int16_t read_key()
{
    // Counted before the hook runs, so a hook that asks headless4waits sees the current wait
    // included; poll_key never counts.
    ++waits;
    if (queue.empty() && wait_hook) wait_hook();
    if (queue.empty())
    {
        std::fputs("headless keyboard: a key was awaited and none is queued\n", stderr);
        std::abort();
    }
    int16_t key = queue.front();
    queue.pop_front();
    return key;
}

// The next queued key without waiting (the wait hook is not called).
int16_t poll_key()
{
    if (queue.empty()) return 0;
    int16_t key = queue.front();
    queue.pop_front();
    return key;
}

// Two bytes per cell, character then attribute, so column 5 starts 10 bytes into its row. Nothing
// is checked here: callers must keep row and col in range.
const uint8_t* cell(int16_t row, int16_t col)
{
    return video4memory() + row * video4row_bytes + col * 2;
}

bool row_ok(int16_t row)
{
    return row >= 0 && row < video4rows;
}
} // namespace

// A const object at namespace scope has internal linkage by default; this declaration lets
// screen.cpp link to the table.
extern const SCREEN4BACKEND headless4backend;
// The null flush and close entries are allowed because screen.cpp tests both before calling them.
const SCREEN4BACKEND headless4backend = {nullptr, read_key, nullptr, poll_key};

void headless4open()
{
    // Must come before video4reset: attaching closes the previous backend, and the terminal's
    // close draws video memory one last time.
    screen4attach(&headless4backend);
    queue.clear();
    wait_hook = nullptr;
    waits = 0;
    // Otherwise a scan code still owed from earlier input would be delivered ahead of the new
    // queue.
    kbd4discard();
    video4reset();
}

void headless4push_key(int16_t key)
{
    queue.push_back(key);
}

void headless4push_keys(std::initializer_list<int16_t> keys)
{
    for (int16_t k : keys)
        queue.push_back(k);
}

void headless4push_text(std::string_view text)
{
    // Through uint8_t, byte 82h becomes 130; sign-extended it would be -126, which kbd4getch would
    // split as an extended key.
    for (char c : text)
        queue.push_back(int16_t(uint8_t(c)));
}

size_t headless4pending()
{
    return queue.size();
}

void headless4on_wait(std::function<void()> hook)
{
    wait_hook = std::move(hook);
}

long headless4waits()
{
    return waits;
}

std::string headless4row_bytes(int16_t row)
{
    std::string out;
    if (!row_ok(row)) return out;
    for (int16_t c = 0; c < video4columns; ++c)
        out += char(cell(row, c)[0]);
    return out;
}

std::string headless4text(int16_t row, int16_t col, int16_t len)
{
    std::string out;
    if (!row_ok(row)) return out;
    // A negative col loses its off-screen part and the end stays put: col -2 with len 5 gives
    // columns 0 to 2.
    for (int16_t c = col < 0 ? 0 : col; c < col + len && c < video4columns; ++c)
        cp4append_utf8(out, cell(row, c)[0]);
    return out;
}

std::string headless4row_text(int16_t row)
{
    std::string out = headless4text(row, 0, video4columns);
    out.resize(ascii4trim_len(out.data(), out.size()));
    return out;
}

std::string headless4screen_text()
{
    std::string out;
    for (int16_t r = 0; r < video4rows; ++r)
    {
        out += headless4row_text(r);
        out += '\n';
    }
    return out;
}

std::vector<uint8_t> headless4row_attrs(int16_t row)
{
    std::vector<uint8_t> out;
    if (!row_ok(row)) return out;
    for (int16_t c = 0; c < video4columns; ++c)
        out.push_back(cell(row, c)[1]);
    return out;
}

uint8_t headless4char(int16_t row, int16_t col)
{
    // The 0 for a position off the screen looks the same as a cell that holds 0.
    if (!row_ok(row) || col < 0 || col >= video4columns) return 0;
    return cell(row, col)[0];
}

uint8_t headless4attr(int16_t row, int16_t col)
{
    if (!row_ok(row) || col < 0 || col >= video4columns) return 0;
    return cell(row, col)[1];
}
