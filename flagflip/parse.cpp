// The header parser: the bytes of SWHDR.H cut into lines, each with the line
// end it has in the file, and the edit of a whole header text. It reads and
// writes no file (header.cpp does), so that tests and the fuzz target run
// it on bytes in memory.
//
// A line ends at LF, at CR LF, or at a CR that no LF follows (the line end of
// old Macintosh files): a compiler ends a line at each of them, so a switch
// edited on one of them must not reach into the next. The last line may have
// no line end at all. Only a line that holds "#define" is edited; every other
// line, and the line end of every line, is copied byte for byte. The one
// exception: a last line without a line end that the edit changes gets one
// (every line written is a whole line), the line end of the line before it,
// or LF when it is the only line.
#include "flagflip/flagflip.h"

#include <cstdlib>
#include <cstring>

header_line header_line_at(const char* text, std::size_t size, std::size_t pos)
{
    header_line line{pos, 0, 0};
    std::size_t end = pos;
    while (end < size && text[end] != '\n' && text[end] != '\r')
        ++end;
    line.length = end - pos;
    if (end < size)
        line.end_length = (text[end] == '\r' && end + 1 < size && text[end + 1] == '\n') ? 2 : 1;
    return line;
}

void edit_line(const switch_run* run, std::string* line)
{
    if (line->find("#define") == std::string::npos) return;
    if (run->on_first)
    {
        turn_on_line(run, line);
        turn_off_line(run, line);
    }
    else
    {
        turn_off_line(run, line);
        turn_on_line(run, line);
    }
}

void edit_text(const switch_run* run, const char* text, std::size_t size, std::string* out)
{
    out->clear();
    out->reserve(size + size / 8);
    std::string line;
    header_line before{0, 0, 0};
    for (std::size_t pos = 0; pos < size;)
    {
        const header_line at = header_line_at(text, size, pos);
        line.assign(text + at.start, at.length);
        edit_line(run, &line);
        const bool edited =
            line.size() != at.length || line.compare(0, at.length, text + at.start, at.length) != 0;
        out->append(line);
        if (at.end_length == 0 && edited)
        {
            if (before.end_length != 0)
                out->append(text + before.start + before.length, before.end_length);
            else
                out->push_back('\n');
        }
        out->append(text + at.start + at.length, at.end_length);
        pos = at.start + at.length + at.end_length;
        before = at;
    }
}

bool switch_list_add(switch_list* list, const char* text)
{
    std::size_t length = std::strlen(text);
    void* block = std::malloc(sizeof(switch_name) + length + 1);
    if (block == nullptr) return false;
    switch_name* entry = static_cast<switch_name*>(block);
    entry->next = nullptr;
    entry->text = reinterpret_cast<char*>(entry + 1);
    std::memcpy(entry->text, text, length + 1);
    if (list->last != nullptr)
        list->last->next = entry;
    else
        list->first = entry;
    list->last = entry;
    ++list->count;
    return true;
}
