// The editing of one header line. A switch is off when its "#define" line is
// enclosed in a comment: turn_off_line wraps the line in "/* ... */" (closing
// the comment before a comment that already ends the line), turn_on_line
// removes an opener at the start of the line and the first closer.
//
// Lines arrive without their line end and may be of any length; positions
// are indexes into the line, std::string::npos meaning "none".
#include "flagflip/flagflip.h"

namespace
{

const std::string define_word = "#define";

// True when a comes before b, a none counting as "not before anything".
bool before(std::size_t a, std::size_t b)
{
    return a != std::string::npos && (b == std::string::npos || a < b);
}

// A line is not commented out when it is the header's guard or version line,
// or when a comment already opens before its directive.
bool may_comment_out(const std::string& line)
{
    if (line.find("SWHDR_INC") != std::string::npos || line.find("S4VERSION") != std::string::npos)
        return false;
    std::size_t define = line.find(define_word);
    return !before(line.find("//"), define) && !before(line.find("/*"), define);
}

} // namespace

const switch_name* find_named_switch(const switch_list* list, const std::string& line)
{
    for (const switch_name* entry = list->first; entry != nullptr; entry = entry->next)
        if (line.find(entry->text) != std::string::npos) return entry;
    return nullptr;
}

std::size_t defined_name_end(const std::string& line)
{
    std::size_t p = line.find(define_word);
    if (p == std::string::npos) return line.size();
    p += define_word.size();
    while (p < line.size() && line[p] == ' ')
        ++p;
    while (p < line.size() && line[p] != ' ')
        ++p;
    return p;
}

void turn_off_line(const switch_run* run, std::string* line)
{
    const switch_name* entry = nullptr;
    if (!run->all_off)
    {
        entry = find_named_switch(&run->off_names, *line);
        if (entry == nullptr) return;
    }
    if (!may_comment_out(*line)) return;

    std::size_t cut = run->all_off
                          ? defined_name_end(*line)
                          : line->find(entry->text) + std::char_traits<char>::length(entry->text);
    std::string rest = line->substr(cut);
    // The new comment must close before a comment that follows the name, or
    // that comment's own closer would end it early (or "//" would swallow it).
    std::size_t comment = rest.find("/*");
    std::size_t slash_comment = rest.find("//");
    if (before(slash_comment, comment)) comment = slash_comment;

    std::string edited = "/* ";
    edited.append(*line, 0, cut);
    if (comment == std::string::npos)
        edited += rest + " */";
    else
        edited += rest.substr(0, comment) + " */" + rest.substr(comment);
    *line = std::move(edited);
}

void turn_on_line(const switch_run* run, std::string* line)
{
    const switch_name* entry = nullptr;
    if (!run->all_on)
    {
        entry = find_named_switch(&run->on_names, *line);
        if (entry == nullptr) return;
    }

    std::size_t slashes = line->find("//");
    std::size_t block = line->find("/*");
    std::size_t opener;
    std::size_t closer = std::string::npos;
    if (before(slashes, block))
        opener = slashes;
    else
    {
        if (block == std::string::npos) return;
        closer = line->find("*/");
        if (closer == std::string::npos) return;
        opener = block;
    }

    std::size_t define = line->find(define_word);
    std::size_t name = run->all_on ? defined_name_end(*line) : line->find(entry->text);
    if (define == std::string::npos || opener > define || opener > name || define > name) return;

    // The opener must be the line's first two characters, followed by
    // nothing but spaces up to the directive.
    std::size_t hash = 2;
    while (hash < line->size() && (*line)[hash] == ' ')
        ++hash;
    if (hash >= line->size() || (*line)[hash] != '#') return;

    if (closer != std::string::npos) line->erase(closer, 2);
    line->erase(0, hash);
}
