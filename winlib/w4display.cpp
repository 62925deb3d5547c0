// w4display.cpp: the message box. A title and a few lines in a centred,
// double-bordered pop-up window that waits for one key and takes itself down
// again, leaving the screen as it found it. The box always fits the screen:
// a line wider than the screen allows is wrapped inside the box, and lines
// beyond its height, or a title that is too wide, are cut with the mark '~'.
#include "winlib/w4.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Cuts `text` to `width` characters, the last of them the mark.
std::string cut(const std::string& text, size_t width)
{
    if (text.size() <= width) return text;
    return width == 0 ? std::string() : text.substr(0, width - 1) + '~';
}

// Appends `line` to `out` in pieces of at most `width` characters. A piece
// ends after the last blank or directory separator that leaves it at least
// half full, else at the width.
void wrap(std::vector<std::string>& out, const char* line, size_t width)
{
    std::string rest(line);
    while (rest.size() > width)
    {
        size_t end = width;
        for (size_t i = width; i > width / 2; --i)
            if (rest[i - 1] == ' ' || rest[i - 1] == '\\' || rest[i - 1] == '/')
            {
                end = i;
                break;
            }
        out.push_back(rest.substr(0, end));
        rest.erase(0, end);
    }
    out.push_back(rest);
}

} // namespace

int16_t w4display(const char* title, ...)
{
    if (title == nullptr) return -1;
    int16_t old = v4cur_window;

    std::vector<const char*> given;
    va_list args;
    va_start(args, title);
    for (const char* line = va_arg(args, const char*); line != nullptr;
         line = va_arg(args, const char*))
        given.push_back(line);
    va_end(args);

    // With no lines the title is shown as the only line of an untitled box.
    if (given.empty()) return w4display("", title, nullptr);

    // The screen size is known once the window pool (and its default window)
    // exists.
    if (w4init(10, 0, 0) < 0) return -1;

    // The box is the text plus two columns and a border on each side, and the
    // lines plus an empty row and a border above and below.
    const size_t max_width = v4screen_width > 6 ? static_cast<size_t>(v4screen_width - 6) : 1;
    const size_t max_lines = v4screen_height > 4 ? static_cast<size_t>(v4screen_height - 4) : 1;
    std::vector<std::string> lines;
    for (const char* line : given)
        wrap(lines, line, max_width);
    if (lines.size() > max_lines)
    {
        lines.resize(max_lines);
        std::string& last = lines.back();
        if (last.size() >= max_width) last.resize(max_width - 1);
        last += '~';
    }
    std::string shown_title = cut(title, max_width);

    int32_t n = 1 + static_cast<int32_t>(lines.size());
    int32_t m = static_cast<int32_t>(shown_title.size());
    for (const std::string& line : lines)
        if (static_cast<int32_t>(line.size()) > m) m = static_cast<int32_t>(line.size());

    int32_t top = (v4screen_height - n - 3) / 2;
    int32_t left = (v4screen_width - m - 5) / 2;
    int16_t ref = w4define(static_cast<int16_t>(top), static_cast<int16_t>(left),
                           static_cast<int16_t>(top + n + 2), static_cast<int16_t>(left + m + 5));
    if (ref < 0) return -1;

    w4title(0, -1, shown_title.c_str(), 15);
    w4border(v4double_border, 7);
    w4popup();
    w4cursor(-1, -1);
    w4activate(ref);
    for (size_t i = 0; i < lines.size(); ++i)
        w4(static_cast<int16_t>(i + 1), 2, lines[i].c_str());

    int16_t key = g4char();

    w4deactivate(ref);
    w4close(ref);
    w4select(old);
    return key;
}
