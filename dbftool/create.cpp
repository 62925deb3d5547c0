// create.cpp: `dbftool create FILE FIELDS [CSV]`: a new table filled from
// CSV rows (rows.cpp), all of them or none, and the parsing of its field
// list. Memo fields (type M) take any text, stored in the memo file made
// beside the table with the given block size (--block-size). With
// --codepage N the CSV's text is UTF-8, stored in code page N, and the table
// is marked so (--utf8: code page 437).
#include "dbftool/dbftool.h"
#include "platform/ascii4.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            i++;
        size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])))
            j++;
        if (j > i) words.push_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

bool parse_number(const std::string& word, uint16_t& value)
{
    if (word.empty() || word.size() > 5) return false;
    unsigned long v = 0;
    for (char c : word)
    {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v > 0xFFFF) return false;
    value = static_cast<uint16_t>(v);
    return true;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = ascii4upper(c);
    return text;
}

// The rule of the table format a field breaks, in plain words; empty when it
// keeps them all (the same rules d4create checks).
std::string broken_rule(const std::string& name, const FIELD4INFO& info, bool vfp)
{
    const std::string field = "field " + name + ": ";
    bool good_name =
        !name.empty() && name.size() <= 10 && std::isalpha(static_cast<unsigned char>(name[0]));
    for (char c : name)
        good_name = good_name && u4name_char(static_cast<unsigned char>(c));
    if (!good_name)
        return field + "a name is 1 to 10 letters, digits or _, beginning with a letter";
    switch (ascii4upper(info.type))
    {
    case 'C':
        if (info.length < 1 || info.length > 254)
            return field + "a character field is 1 to 254 long";
        break;
    case 'N':
    case 'F':
        if (info.length < 1 || info.length > 20) return field + "a numeric field is 1 to 20 long";
        if (info.decimals > 0 && (info.decimals > 15 || info.decimals + 2 > info.length))
            return field + "a numeric field has at most 15 decimals, and 2 fewer than its length";
        break;
    case 'D':
    case 'L':
    case 'M':
        break;
    case 'V':
    case 'Q':
        if (vfp && (info.length < 1 || info.length > 254))
            return field + "a varchar field is 1 to 254 long";
        [[fallthrough]];
    case 'I':
    case 'Y':
    case 'B':
    case 'T':
    case 'G':
    case 'W':
        if (vfp) break;
        [[fallthrough]];
    default:
        return field + (vfp ? "the type is one of C, N, F, D, L, M, I, Y, B, T, V, Q, G and W"
                            : "the type is one of C, N, F, D, L and M");
    }
    return "";
}

// Parses "NAME TYPE [LENGTH [DECIMALS]], ..." into descriptions; the names
// stay in `names`, which the descriptions point into. A list that cannot be
// read sets `error`, a field that breaks a rule of the format `rule`.
bool parse_fields(const char* list, std::vector<std::string>& names,
                  std::vector<FIELD4INFO>& fields, std::vector<uint8_t>& flags, bool vfp,
                  std::string& error, std::string& rule)
{
    std::vector<std::vector<std::string>> items;
    std::string text = list;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = text.find(',', start);
        items.push_back(split_words(text.substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    names.reserve(items.size());
    for (auto& words : items)
    {
        // The newer tables: NULL after a field makes it nullable, AUTOINC an
        // I field autoincrement.
        uint8_t flag = 0;
        if (vfp && words.size() >= 3 && upper(words.back()) == "NULL")
        {
            flag = f4flag_nullable;
            words.pop_back();
        }
        else if (vfp && words.size() == 3 && upper(words.back()) == "AUTOINC")
        {
            flag = f4flag_autoinc;
            words.pop_back();
        }
        flags.push_back(flag);
        if (words.size() < 2 || words.size() > 4 || words[1].size() != 1)
        {
            error = vfp ? "each field is NAME TYPE [LENGTH [DECIMALS]] [NULL], separated by commas"
                        : "each field is NAME TYPE [LENGTH [DECIMALS]], separated by commas";
            return false;
        }
        FIELD4INFO info{};
        names.push_back(words[0]);
        info.type = words[1][0];
        const char type = ascii4upper(info.type);
        if (words.size() >= 3 && !parse_number(words[2], info.length))
        {
            error = "field " + words[0] + ": the length is not a number";
            return false;
        }
        if (words.size() == 4 && !parse_number(words[3], info.decimals))
        {
            error = "field " + words[0] + ": the decimals are not a number";
            return false;
        }
        if (words.size() < 3 &&
            (type == 'C' || type == 'N' || type == 'F' || (vfp && (type == 'V' || type == 'Q'))))
        {
            error = "field " + words[0] + ": type " + words[1] + " needs a length";
            return false;
        }
        // A double (B) takes only its decimals (its width is 8).
        if (vfp && type == 'B' && words.size() == 3) std::swap(info.length, info.decimals);
        fields.push_back(info);
    }
    for (const auto& words : items)
    {
        const std::string field = "field " + words[0] + ": ";
        for (const auto& other : items)
            if (&other != &words && upper(other[0]) == upper(words[0]))
            {
                rule = field + "the name is given twice";
                break;
            }
    }
    for (size_t i = 0; i < fields.size(); i++)
    {
        fields[i].name = names[i].c_str();
        if (rule.empty()) rule = broken_rule(names[i], fields[i], vfp);
    }
    fields.push_back(FIELD4INFO{});
    return rule.empty();
}

} // namespace

int cmd_create(HUB4* hub, const DBF4ARGS& args)
{
    if (const char* value = option_value(args, "--block-size"))
    {
        // The memo file's block size (d4create checks its range).
        uint16_t size = 0;
        if (!parse_number(value, size) || size > 0x7FFF)
            return usage("--block-size takes a number of bytes (32 to 16384)");
        hub->memo_block_size = static_cast<int16_t>(size);
    }
    // --codepage N: the CSV is UTF-8, stored in code page N, the table marked
    // so; without it the bytes are stored as given and the table unmarked.
    const PAGE4* page = nullptr;
    if (const char* value = option_value(args, "--codepage"))
    {
        if ((page = page_option(value)) == nullptr) return exit_usage;
    }
    else if (has_option(args, "--utf8"))
        page = page4find(437);
    set_text_page(page);
    const char* name = word_at(args, 0);
    std::vector<std::string> names;
    std::vector<FIELD4INFO> fields;
    std::string error;
    std::string rule;
    // --format vfp: a table of the newer form (d4create_vfp).
    bool vfp = false;
    if (const char* value = option_value(args, "--format"))
    {
        if (upper(value) == "VFP")
            vfp = true;
        else if (upper(value) != "DBASE")
            return usage("create's --format is dbase or vfp");
    }
    std::vector<uint8_t> flags;
    if (!parse_fields(word_at(args, 1), names, fields, flags, vfp, error, rule))
        return error.empty() ? fail(rule) : usage(error);
    std::string source;
    std::FILE* in = open_input(word_at(args, 2), source);
    if (in == nullptr) return exit_failure;

    hub->auto_open = 0;
    DATA4* data = vfp ? d4create_vfp(hub, table_name(name).c_str(), fields.data(), flags.data())
                      : d4create(hub, table_name(name).c_str(), fields.data());
    if (data == nullptr)
    {
        if (in != stdin) std::fclose(in);
        return fail_engine(name, dbf4creating);
    }
    // d4close forgets the names with the DATA4; keep them to remove a table
    // left half-filled, with its memo file.
    const std::string created = data->file.name;
    const std::string memo = data->memo_file.file.name != nullptr ? data->memo_file.file.name : "";
    bool ok = true;
    if (page != nullptr) ok = mark_table(data, page->mark, name);
    int32_t appended = 0;
    ok = ok && append_rows(data, in, source, &appended, true);
    if (in != stdin) std::fclose(in);
    if (d4close(data) < 0 && ok) ok = fail_engine(name, dbf4working) == 0;
    if (!ok)
    {
        tell_engine_error();
        e4set(hub, 0);
        u4remove(created.c_str());
        if (!memo.empty()) u4remove(memo.c_str());
        return exit_failure;
    }
    return 0;
}
