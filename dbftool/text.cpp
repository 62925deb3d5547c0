// text.cpp: dbftool's one encoding rule. Its side is UTF-8 - the words of
// the command line (the literals of expressions, seek keys), CSV in and out,
// every output format - whenever the table's code page is known: its header
// mark (byte 29), or for an unmarked table --codepage N (--utf8: 437, as
// older scripts wrote it). --raw, and an unmarked table without
// --codepage, give and take the bytes as stored. The code pages themselves
// are the engine's (engine/base/page4.h).
#include "dbftool/dbftool.h"

#include <cstdlib>
#include <string>

namespace
{
const PAGE4* chosen = nullptr; // the code page of this run's table; none: bytes

std::string page_list()
{
    std::string list;
    for (int i = 0; page4number_at(i) != 0; i++)
        list += (i == 0 ? "" : " ") + std::to_string(page4number_at(i));
    return list;
}
} // namespace

const PAGE4* page_option(const char* value)
{
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    const PAGE4* page = end != value && *end == 0 && number > 0 && number < 65536
                            ? page4find(static_cast<uint16_t>(number))
                            : nullptr;
    if (page == nullptr)
        usage(std::string("--codepage ") + value + ": not a code page dbftool knows (" +
              page_list() + ")");
    return page;
}

bool choose_page(DATA4* data, const DBF4ARGS& args, const char* typed)
{
    chosen = nullptr;
    if (has_option(args, "--raw"))
    {
        if (has_option(args, "--codepage") || has_option(args, "--utf8"))
            return usage("--raw takes the bytes as stored: not with --codepage or --utf8") == 0;
        return true;
    }
    const PAGE4* given = nullptr;
    if (const char* value = option_value(args, "--codepage"))
    {
        if ((given = page_option(value)) == nullptr) return false;
    }
    else if (has_option(args, "--utf8"))
        given = page4find(437);
    const int mark = code_page_mark(data);
    if (mark < 0) return complain(std::string(typed) + ": its header cannot be read");
    if (mark == 0)
    {
        chosen = given;
        return true;
    }
    chosen = page4of_mark(static_cast<uint8_t>(mark));
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02X", mark);
    if (chosen == nullptr)
        return complain(std::string(typed) + ": code page mark " + hex +
                        " is not supported (--raw gives the bytes as stored)");
    if (has_option(args, "--codepage") && given != chosen)
        return complain(std::string(typed) + " is marked as code page " +
                        std::to_string(chosen->number) + " (" + hex +
                        "); --codepage is for an unmarked table");
    return true;
}

void set_text_page(const PAGE4* page)
{
    chosen = page;
}

const PAGE4* text_page()
{
    return chosen;
}

bool to_table_text(const std::string& utf8, std::string& out, const std::string& what,
                   const char* after)
{
    out.clear();
    if (chosen == nullptr)
    {
        out = utf8;
        return true;
    }
    std::string lacking;
    if (page4from_utf8(chosen, utf8, out, lacking)) return true;
    if (lacking.empty())
        return complain(what + " is not UTF-8 (--raw takes bytes as they are)" + after);
    return complain(what + " has " + lacking + ", which code page " +
                    std::to_string(chosen->number) + " lacks" + after);
}

std::string from_table_text(const char* bytes, size_t length)
{
    if (chosen == nullptr) return std::string(bytes, length);
    std::string out;
    page4to_utf8(chosen, bytes, length, out);
    return out;
}
