// fuzz_flagflip.cpp: arbitrary bytes through flagflip's header parser and
// line editor, in memory (flagflip_core reads and writes no file). The input
// is the switch arguments, a NUL byte, then the header text; without a NUL
// it is all header and no switch is named. Beyond not crashing, every input
// must keep the parser's promises:
//   - the lines and their line ends put together give the text back, and no
//     line holds a CR or an LF;
//   - editing keeps the number of lines and every line end (but an edited
//     last line without one gets one), and leaves every line without
//     "#define" as it was;
//   - with no switch named the text comes back unchanged.
#include "flagflip/flagflip.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void require(bool condition)
{
    if (!condition) std::abort();
}

std::vector<header_line> split(const std::string& text)
{
    std::vector<header_line> lines;
    for (std::size_t pos = 0; pos < text.size();)
    {
        const header_line line = header_line_at(text.data(), text.size(), pos);
        require(line.start == pos && line.start + line.length + line.end_length <= text.size());
        lines.push_back(line);
        pos = line.start + line.length + line.end_length;
        require(line.end_length > 0 || pos == text.size());
    }
    return lines;
}

std::string end_of(const std::string& text, const header_line& line)
{
    return text.substr(line.start + line.length, line.end_length);
}

// The words before the NUL, as the command line would give them: ON and OFF
// choose the group, ALL ends it (collect_names' rules, without the stop).
void read_arguments(const std::string& words, switch_run* run)
{
    switch_list* list = &run->on_names;
    int16_t* all = &run->all_on;
    bool seen_off = false;
    std::size_t pos = 0;
    while (pos < words.size())
    {
        std::size_t end = words.find(' ', pos);
        if (end == std::string::npos) end = words.size();
        std::string word = words.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty()) continue;
        for (char& c : word)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (word == "ON")
        {
            list = &run->on_names;
            all = &run->all_on;
            if (!seen_off) run->on_first = 1;
            continue;
        }
        if (word == "OFF")
        {
            list = &run->off_names;
            all = &run->all_off;
            seen_off = true;
            continue;
        }
        require(switch_list_add(list, word.c_str()));
        if (word == "ALL") *all = 1;
    }
}

void free_list(switch_list* list)
{
    for (switch_name* entry = list->first; entry != nullptr;)
    {
        switch_name* next = entry->next;
        std::free(entry);
        entry = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const char* data = reinterpret_cast<const char*>(bytes);
    const char* nul = static_cast<const char*>(std::memchr(data, 0, size));
    switch_run run{};
    std::string text;
    if (nul == nullptr)
        text.assign(data, size);
    else
    {
        read_arguments(std::string(data, nul), &run);
        text.assign(nul + 1, data + size);
    }

    const std::vector<header_line> lines = split(text);
    std::string joined;
    for (const header_line& line : lines)
    {
        const std::string chars = text.substr(line.start, line.length);
        require(chars.find_first_of("\r\n") == std::string::npos);
        const std::string end = end_of(text, line);
        require(end.empty() || end == "\n" || end == "\r" || end == "\r\n");
        joined += chars + end;
    }
    require(joined == text);

    std::string edited;
    edit_text(&run, text.data(), text.size(), &edited);
    const std::vector<header_line> out = split(edited);
    require(out.size() == lines.size());
    const bool nothing_named = run.on_names.count == 0 && run.off_names.count == 0;
    for (std::size_t i = 0; i < lines.size(); i++)
    {
        const std::string before = text.substr(lines[i].start, lines[i].length);
        const std::string after = edited.substr(out[i].start, out[i].length);
        // An edited last line without a line end gets the one of the line
        // before it (LF when there is none); every other line end stays.
        if (lines[i].end_length == 0 && after != before)
            require(end_of(edited, out[i]) ==
                    (i > 0 ? end_of(text, lines[i - 1]) : std::string("\n")));
        else
            require(end_of(edited, out[i]) == end_of(text, lines[i]));
        if (before.find("#define") == std::string::npos || nothing_named) require(after == before);
    }

    free_list(&run.on_names);
    free_list(&run.off_names);
    return 0;
}
