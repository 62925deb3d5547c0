// structure.cpp: `dbftool structure FILE`: the table's fields as the FIELDS
// text create takes ("NAME C 20, AMOUNT N 10 2, BORN D, NOTES M"), one line,
// so that a table can be made again with the same fields; then, for a table
// with a production index, the `dbftool index` lines that make its tags.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <cstring>
#include <string>

std::string fields_text(DATA4* data)
{
    std::string text;
    for (int16_t j = 1; j <= d4num_fields(data); j++)
    {
        FIELD4* field = d4field_j(data, j);
        if ((field->flags & f4flag_system) != 0) continue; // the table's own bookkeeping
        if (!text.empty()) text += ", ";
        text += std::string(f4name(field)) + " " + static_cast<char>(field->type);
        // Types whose length is their own (D, L, M ...) are given without one.
        if (field->type == 'C' || field->type == 'N' || field->type == 'F' || field->type == 'V' ||
            field->type == 'Q')
            text += " " + std::to_string(f4len(field));
        if ((field->type == 'N' || field->type == 'F') && f4decimals(field) > 0)
            text += " " + std::to_string(f4decimals(field));
    }
    return text;
}

namespace
{
// An expression as one shell word: in single quotes, or in double quotes
// (with ", $, ` and \ escaped) when it holds a single quote.
std::string shell_word(const std::string& text)
{
    if (text.find('\'') == std::string::npos) return "'" + text + "'";
    std::string word = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '$' || c == '`' || c == '\\') word += '\\';
        word += c;
    }
    return word + "\"";
}
} // namespace

std::string index_line(const char* typed, TAG4* tag)
{
    // Expressions in the typed form: UTF-8 when the table's code page is known.
    const char* key = expr4source(tag->expr);
    std::string line = std::string("dbftool index ") + typed + " " + tag->alias + " " +
                       shell_word(from_table_text(key, std::strlen(key)));
    if (tag->filter != nullptr)
    {
        const char* filter = expr4source(tag->filter);
        line += " --for " + shell_word(from_table_text(filter, std::strlen(filter)));
    }
    if (t4unique(tag)) line += t4unique(tag) == t4candidate ? " --candidate" : " --unique";
    if (tag->descending) line += " --descending";
    return line;
}

int cmd_structure(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    DATA4* data = open_for_reading(hub, name, !has_option(args, "--no-index"));
    if (data == nullptr) return exit_failure;
    if (!choose_page(data, args, name))
    {
        d4close(data);
        return exit_usage_or_failure();
    }
    bool ok = put(fields_text(data) + "\n");
    for (TAG4* tag = d4tag_next(data, nullptr); ok && tag != nullptr; tag = d4tag_next(data, tag))
        ok = put(index_line(name, tag) + "\n");
    const bool closed = d4close(data) >= 0;
    if (!closed) fail_engine(name, dbf4working);
    const int written = finish_output();
    return ok && closed ? written : exit_failure;
}
