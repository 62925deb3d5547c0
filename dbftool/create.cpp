// create.cpp: `dbftool create [--block-size N] FILE FIELDS [CSV]`: a new
// table filled from CSV rows, and the parsing of field lists and values it
// needs. Memo fields (type M) take any text, stored in the memo file made
// beside the table with the given block size.
#include "dbftool/dbftool.h"
#include "platform/ascii4.h"

#include "dbftool/codepage.h"
#include "dbftool/csv.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// ---- create ---------------------------------------------------------------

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

// Parses "NAME TYPE [LENGTH [DECIMALS]], ..." into descriptions; the names
// stay in `names`, which the descriptions point into.
bool parse_fields(const char* list, std::vector<std::string>& names,
                  std::vector<FIELD4INFO>& fields, std::string& error)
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
    for (const auto& words : items)
    {
        if (words.size() < 2 || words.size() > 4 || words[1].size() != 1)
        {
            error = "each field is NAME TYPE [LENGTH [DECIMALS]], separated by commas";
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
        if (words.size() < 3 && (type == 'C' || type == 'N' || type == 'F'))
        {
            error = "field " + words[0] + ": type " + words[1] + " needs a length";
            return false;
        }
        fields.push_back(info);
    }
    for (size_t i = 0; i < fields.size(); i++)
        fields[i].name = names[i].c_str();
    fields.push_back(FIELD4INFO{});
    return true;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = ascii4upper(c);
    return text;
}

std::string strip_blanks(const std::string& text)
{
    size_t a = 0;
    size_t b = text.size();
    while (a < b && text[a] == ' ')
        a++;
    while (b > a && text[b - 1] == ' ')
        b--;
    return text.substr(a, b - a);
}

// Numeric text right-justified as the table stores it, with exactly the
// field's decimals; the digits given are kept exactly (no trip through a
// double). False with a reason when the value is not a number or does not fit.
bool numeric_text(const std::string& value, FIELD4* field, std::string& out, std::string& why)
{
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    std::string whole;
    std::string fraction;
    while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])))
        whole += value[i++];
    if (i < value.size() && value[i] == '.')
    {
        i++;
        while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])))
            fraction += value[i++];
    }
    if (i != value.size() || (whole.empty() && fraction.empty()))
    {
        why = "is not a number";
        return false;
    }
    const size_t decimals = static_cast<size_t>(f4decimals(field));
    while (fraction.size() > decimals && fraction.back() == '0')
        fraction.pop_back();
    if (fraction.size() > decimals)
    {
        why = "has more decimals than the field's " + std::to_string(decimals);
        return false;
    }
    fraction.resize(decimals, '0');
    const size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? "0" : whole.substr(lead);
    if (whole == "0" && fraction.find_first_not_of('0') == std::string::npos) negative = false;
    out = (negative ? "-" : "") + whole + (decimals > 0 ? "." + fraction : "");
    if (out.size() > f4len(field))
    {
        why = "does not fit in " + std::to_string(f4len(field)) + " characters";
        return false;
    }
    out.insert(0, f4len(field) - out.size(), ' ');
    return true;
}

// Stores one CSV value in a field by the field's type; false with a reason.
bool assign_value(FIELD4* field, const std::string& value, std::string& why)
{
    switch (field->type)
    {
    case 'N':
    case 'F':
    {
        const std::string number = strip_blanks(value);
        if (number.empty())
        {
            f4blank(field);
            return true;
        }
        std::string text;
        if (!numeric_text(number, field, text, why)) return false;
        f4assign_n(field, text.data(), static_cast<uint16_t>(text.size()));
        return true;
    }
    case 'D':
    {
        std::string date = strip_blanks(value);
        if (date.size() == 10 && date[4] == '-' && date[7] == '-')
            date = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
        if (date.empty())
        {
            f4blank(field);
            return true;
        }
        bool digits = date.size() == 8;
        for (char c : date)
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits || date4long(date.c_str()) <= 0)
        {
            why = "is not a date (YYYYMMDD or YYYY-MM-DD)";
            return false;
        }
        f4assign(field, date.c_str());
        return true;
    }
    case 'L':
    {
        const std::string flag = upper(strip_blanks(value));
        if (flag.empty())
        {
            f4blank(field);
            return true;
        }
        if (flag.size() != 1 || std::strchr("TFYN?", flag[0]) == nullptr)
        {
            why = "is not a logical value (T, F, Y, N or ?)";
            return false;
        }
        f4assign(field, flag.c_str());
        return true;
    }
    case 'M':
    case 'G':
    case 'B':
        // A memo text is stored whole, bytes as given.
        return f4memo_assign_n(field, value.data(), static_cast<uint32_t>(value.size())) == 0;
    default:
        if (value.size() > f4len(field))
        {
            why = "is " + std::to_string(value.size()) + " characters long, the field " +
                  std::to_string(f4len(field));
            return false;
        }
        f4assign_n(field, value.data(), static_cast<uint16_t>(value.size()));
        return true;
    }
}

// Reads the CSV rows and appends them; false after a message was shown.
bool append_rows(DATA4* data, std::FILE* in, const char* source)
{
    CSV4READER reader;
    csv4reader_init(&reader, in);
    std::vector<std::string> row;
    std::string error;
    const auto where = [&](long line) { return std::string(source) + ":" + std::to_string(line); };

    int rc = csv4read(&reader, row, error);
    if (rc == 0) return true;
    if (rc < 0) return complain(where(reader.line) + ": " + error);

    // Header row: each column names a field (any order, any case), or
    // _recno (ignored) or _deleted. A UTF-8 byte order mark, which some
    // spreadsheets put first, is not part of the first name.
    if (!row.empty() && row[0].compare(0, 3, "\xEF\xBB\xBF") == 0) row[0].erase(0, 3);
    std::vector<FIELD4*> columns;
    int deleted_column = -1;
    std::vector<bool> seen(static_cast<size_t>(d4num_fields(data)) + 1, false);
    for (size_t c = 0; c < row.size(); c++)
    {
        const std::string name = upper(strip_blanks(row[c]));
        FIELD4* field = nullptr;
        if (name == "_DELETED")
            deleted_column = static_cast<int>(c);
        else if (name != "_RECNO")
        {
            const int16_t saved = data->hub->field_name_error;
            data->hub->field_name_error = 0;
            const int16_t j = d4field_number(data, name.c_str());
            data->hub->field_name_error = saved;
            if (j < 1)
                return complain(where(reader.line) + ": column \"" + row[c] +
                                "\" is not a field of the table");
            if (seen[static_cast<size_t>(j)])
                return complain(where(reader.line) + ": column \"" + row[c] + "\" appears twice");
            seen[static_cast<size_t>(j)] = true;
            field = d4field_j(data, j);
        }
        columns.push_back(field);
    }

    while ((rc = csv4read(&reader, row, error)) != 0)
    {
        if (rc < 0) return complain(where(reader.line) + ": " + error);
        if (row.size() == 1 && row[0].empty() && columns.size() != 1) continue; // an empty line
        if (row.size() != columns.size())
            return complain(where(reader.line) + ": " + std::to_string(row.size()) +
                            " values, the header has " + std::to_string(columns.size()));
        d4blank(data);
        for (size_t c = 0; c < row.size(); c++)
        {
            if (static_cast<int>(c) == deleted_column)
            {
                const std::string flag = strip_blanks(row[c]);
                if (flag == "*")
                    d4delete(data);
                else if (!flag.empty())
                    return complain(where(reader.line) + ": _deleted must be * or empty");
                continue;
            }
            if (columns[c] == nullptr) continue;
            std::string why;
            if (!assign_value(columns[c], row[c], why))
                return complain(where(reader.line) + ": field " + f4name(columns[c]) +
                                ": value \"" + row[c] + "\" " + why);
        }
        if (d4append(data) != 0)
        {
            if (data->hub->error_code >= 0)
                fail(std::string(data->file.name) + ": the record could not be appended");
            return false;
        }
    }
    if (std::ferror(in)) return complain(std::string(source) + ": " + std::strerror(errno));
    return true;
}

} // namespace

int cmd_create(HUB4* hub, int argc, char** argv)
{
    // --block-size N: the memo file's block size (d4create checks its range).
    if (argc >= 2 && std::strcmp(argv[0], "--block-size") == 0)
    {
        uint16_t size = 0;
        if (!parse_number(argv[1], size) || size > 0x7FFF)
        {
            std::fprintf(stderr, "dbftool: --block-size takes a number of bytes (32 to 16384)\n");
            return usage();
        }
        hub->memo_block_size = static_cast<int16_t>(size);
        argc -= 2;
        argv += 2;
    }
    if (argc < 2 || argc > 3) return usage();
    const char* name = argv[0];
    std::vector<std::string> names;
    std::vector<FIELD4INFO> fields;
    std::string error;
    if (!parse_fields(argv[1], names, fields, error))
    {
        std::fprintf(stderr, "dbftool: %s\n", error.c_str());
        return usage();
    }
    std::FILE* in = stdin;
    const char* source = "standard input";
    if (argc == 3)
    {
        source = argv[2];
        in = std::fopen(argv[2], "rb");
        if (in == nullptr) return fail(std::string(argv[2]) + ": " + std::strerror(errno));
    }

    hub->auto_open = 0;
    DATA4* data = d4create(hub, name, fields.data());
    if (data == nullptr)
    {
        if (in != stdin) std::fclose(in);
        return exit_failure;
    }
    // d4close forgets the names with the DATA4; keep them to remove a table
    // left half-filled, with its memo file.
    const std::string created = data->file.name;
    const std::string memo = data->memo_file.file.name != nullptr ? data->memo_file.file.name : "";
    bool ok = append_rows(data, in, source);
    if (in != stdin) std::fclose(in);
    if (d4close(data) < 0) ok = false;
    if (!ok)
    {
        e4set(hub, 0);
        u4remove(created.c_str());
        if (!memo.empty()) u4remove(memo.c_str());
        return exit_failure;
    }
    return 0;
}
