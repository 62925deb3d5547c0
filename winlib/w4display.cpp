// w4display.cpp: the message box. A title and a few lines in a centred,
// double-bordered pop-up window that waits for one key and takes itself down
// again, leaving the screen as it found it.
#include "winlib/w4.h"

#include <cstdarg>
#include <cstring>
#include <vector>

int16_t w4display(const char* title, ...)
{
    if (title == nullptr) return -1;
    int16_t old = v4cur_window;

    std::vector<const char*> lines;
    va_list args;
    va_start(args, title);
    for (const char* line = va_arg(args, const char*); line != nullptr;
         line = va_arg(args, const char*))
        lines.push_back(line);
    va_end(args);

    // With no lines the title is shown as the only line of an untitled box.
    if (lines.empty()) return w4display("", title, nullptr);

    int32_t n = 1 + static_cast<int32_t>(lines.size());
    int32_t m = static_cast<int32_t>(std::strlen(title));
    for (const char* line : lines)
    {
        int32_t len = static_cast<int32_t>(std::strlen(line));
        if (len > m) m = len;
    }

    // The screen size is known once the window pool (and its default window)
    // exists.
    if (w4init(10, 0, 0) < 0) return -1;
    int32_t top = (v4screen_height - n - 3) / 2;
    int32_t left = (v4screen_width - m - 5) / 2;
    int16_t ref = w4define(static_cast<int16_t>(top), static_cast<int16_t>(left),
                           static_cast<int16_t>(top + n + 2), static_cast<int16_t>(left + m + 5));
    if (ref < 0) return -1;

    w4title(0, -1, title, 15);
    w4border(v4double_border, 7);
    w4popup();
    w4cursor(-1, -1);
    w4activate(ref);
    for (size_t i = 0; i < lines.size(); ++i)
        w4(static_cast<int16_t>(i + 1), 2, lines[i]);

    int16_t key = g4char();

    w4deactivate(ref);
    w4close(ref);
    w4select(old);
    return key;
}
