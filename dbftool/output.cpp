// output.cpp: the four formats of output.h. csv keeps what scripts have
// read all along (_recno,_deleted first, dates CCYYMMDD, logicals T or F);
// json and jsonl give numbers as numbers, logicals true/false, dates ISO and
// an empty number, date or logical as null; table buffers the rows, sizes
// each column to its widest value (at most 40 characters, longer ones cut
// with "…") and leaves out the columns past the terminal's width, saying so.
#include "dbftool/output.h"

#include "dbftool/csv.h"
#include "dbftool/dbftool.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace
{

DBF4OUTPUT settings;
std::vector<DBF4COLUMN> columns; // the meta columns first, when shown
int64_t rows_written = 0;
std::vector<std::vector<std::string>> table_rows; // table: the cells as shown

constexpr size_t table_cell_max = 40;

std::string iso(const std::string& date)
{
    return date.size() == 8 ? date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6)
                            : date;
}

// Whether the text is a number as JSON writes one.
bool json_number(const std::string& t)
{
    size_t i = 0;
    if (i < t.size() && t[i] == '-') i++;
    const size_t digits = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        i++;
    if (i == digits || (t[digits] == '0' && i - digits > 1)) return false;
    if (i < t.size() && t[i] == '.')
    {
        const size_t f = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            i++;
        if (i == f) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E'))
    {
        if (++i < t.size() && (t[i] == '+' || t[i] == '-')) i++;
        const size_t e = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            i++;
        if (i == e) return false;
    }
    return i == t.size();
}

// A number text as JSON takes it: ".5" as 0.5, "-.5" as -0.5, "+3" as 3.
std::string json_number_text(std::string t)
{
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    const size_t sign = !t.empty() && t[0] == '-' ? 1 : 0;
    if (t.size() > sign && t[sign] == '.') t.insert(sign, "0");
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
}

// A JSON string. Bytes that are not UTF-8 (text taken --raw) are written as
// the characters of their byte values, so that the output stays JSON and no
// byte is lost.
void json_string(const std::string& text, std::string& out)
{
    out += '"';
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char c = s[i];
        char32_t ch = 0;
        const size_t len = c >= 0x80 ? page4utf8_char(s + i, text.size() - i, &ch) : 1;
        if (c >= 0x80 && len > 0)
        {
            out.append(text, i, len);
            i += len;
            continue;
        }
        i++;
        if (c == '"' || c == '\\')
            (out += '\\') += static_cast<char>(c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c >= 0x7F)
        {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        }
        else
            out += static_cast<char>(c);
    }
    out += '"';
}

void json_value(const DBF4COLUMN& column, const DBF4CELL& cell, std::string& out)
{
    if (cell.null)
    {
        out += "null";
        return;
    }
    switch (column.kind)
    {
    case kind_number:
    {
        const std::string n = json_number_text(cell.text);
        if (json_number(n))
            out += n;
        else
            json_string(cell.text, out); // a damaged field's "***", "inf"
        return;
    }
    case kind_logical:
        out += std::strchr("TtYy", cell.text[0]) != nullptr ? "true" : "false";
        return;
    case kind_date:
        json_string(iso(cell.text), out);
        return;
    default:
        json_string(cell.text, out);
    }
}

// A cell as csv and table show it (an empty number or date is empty text;
// a logical "?" stays "?").
std::string plain(const DBF4COLUMN& column, const DBF4CELL& cell, bool iso_dates)
{
    return column.kind == kind_date && iso_dates ? iso(cell.text) : cell.text;
}

// Characters of UTF-8 text (a byte that is not UTF-8 counts as one).
size_t shown_width(const std::string& text)
{
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// A table cell: control characters as their pictures (U+2400 ...), cut to
// `width` characters with "…" when longer.
std::string table_cell(const std::string& text)
{
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); i++)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) chars++;
        if (chars > table_cell_max)
        {
            // Drop the last character kept, for the mark.
            size_t cut = out.size();
            while (cut > 0 && (static_cast<unsigned char>(out[cut - 1]) & 0xC0) == 0x80)
                cut--;
            if (cut > 0) cut--;
            out.erase(cut);
            out += "\xE2\x80\xA6";
            return out;
        }
        if (c < 0x20)
            page4append_utf8(out, 0x2400 + c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

size_t terminal_width()
{
    winsize ws{};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    if (const char* env = std::getenv("COLUMNS"))
    {
        const long n = std::strtol(env, nullptr, 10);
        if (n > 0) return static_cast<size_t>(n);
    }
    return 0; // no limit: a file or a pipe
}

std::string repeat(const char* piece, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += piece;
    return s;
}

bool table_end()
{
    const size_t n = columns.size();
    std::vector<size_t> width(n, 0);
    for (size_t c = 0; c < n; c++)
        if (settings.header) width[c] = shown_width(table_cell(columns[c].name));
    for (auto& row : table_rows)
        for (size_t c = 0; c < n; c++)
        {
            row[c] = table_cell(row[c]);
            width[c] = std::max(width[c], shown_width(row[c]));
        }
    // Columns from the left while they fit: "│ " + value + " " each, and "│".
    const size_t limit = terminal_width();
    size_t shown = n, used = 1;
    for (size_t c = 0; c < n; c++)
    {
        if (limit != 0 && used + width[c] + 3 > limit && c > 0)
        {
            shown = c;
            break;
        }
        used += width[c] + 3;
    }
    const auto rule = [&](const char* left, const char* mid, const char* right)
    {
        std::string line = left;
        for (size_t c = 0; c < shown; c++)
            line += repeat("\xE2\x94\x80", width[c] + 2) + (c + 1 < shown ? mid : right);
        return line + "\n";
    };
    const auto line_of = [&](const std::vector<std::string>& cells, bool names)
    {
        std::string line = "\xE2\x94\x82";
        for (size_t c = 0; c < shown; c++)
        {
            const size_t pad = width[c] - shown_width(cells[c]);
            const bool right = !names && columns[c].kind == kind_number;
            line += " " +
                    (right ? std::string(pad, ' ') + cells[c] : cells[c] + std::string(pad, ' ')) +
                    " \xE2\x94\x82";
        }
        return line + "\n";
    };
    std::string text = rule("\xE2\x94\x8C", "\xE2\x94\xAC", "\xE2\x94\x90");
    if (settings.header)
    {
        std::vector<std::string> names;
        for (const DBF4COLUMN& column : columns)
            names.push_back(table_cell(column.name));
        text += line_of(names, true) + rule("\xE2\x94\x9C", "\xE2\x94\xBC", "\xE2\x94\xA4");
    }
    bool ok = put(text);
    for (size_t r = 0; ok && r < table_rows.size(); r++)
        ok = put(line_of(table_rows[r], false));
    ok = ok && put(rule("\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\x98"));
    table_rows.clear();
    if (ok && shown < n)
    {
        std::string cut;
        for (size_t c = shown; c < n; c++)
            cut += (c == shown ? "" : ", ") + columns[c].name;
        fail("the terminal is " + std::to_string(limit) + " columns wide: " + cut +
             " left out (--fields chooses the columns)");
    }
    return ok;
}

} // namespace

bool output_options(const DBF4ARGS& args, DBF4OUTPUT& out)
{
    if (const char* f = option_value(args, "--format"))
    {
        const std::string name = f;
        if (name == "csv")
            out.format = format_csv;
        else if (name == "table")
            out.format = format_table;
        else if (name == "json")
            out.format = format_json;
        else if (name == "jsonl")
            out.format = format_jsonl;
        else
            return usage("--format " + name + ": one of csv, table, json and jsonl") == 0;
    }
    out.meta =
        out.format == format_csv ? !has_option(args, "--no-meta") : has_option(args, "--meta");
    if (has_option(args, "--meta") && has_option(args, "--no-meta"))
        return usage("--meta and --no-meta say opposite things") == 0;
    out.header = !has_option(args, "--no-header");
    out.iso_dates = has_option(args, "--iso-dates");
    if (has_option(args, "--crlf")) out.line_end = "\r\n";
    if (const char* l = option_value(args, "--limit"))
    {
        char* end = nullptr;
        const long long n = std::strtoll(l, &end, 10);
        if (end == l || *end != 0 || n < 0)
            return usage(std::string("--limit ") + l + ": a number of records (0 or more)") == 0;
        out.limit = n;
    }
    return true;
}

bool rows_begin(const DBF4OUTPUT& out, const std::vector<DBF4COLUMN>& values)
{
    settings = out;
    columns.clear();
    if (out.meta)
    {
        columns.push_back({"_recno", kind_number});
        if (out.deleted) columns.push_back({"_deleted", kind_logical});
    }
    columns.insert(columns.end(), values.begin(), values.end());
    rows_written = 0;
    table_rows.clear();
    if (out.format == format_json) return put("[");
    if (out.format != format_csv || !out.header) return true;
    std::string line;
    for (size_t c = 0; c < columns.size(); c++)
    {
        if (c > 0) line += ',';
        csv4field(columns[c].name, line);
    }
    return put(line + out.line_end);
}

bool rows_full()
{
    return settings.limit >= 0 && rows_written >= settings.limit;
}

bool rows_put(int32_t recno, bool deleted, const std::vector<DBF4CELL>& values)
{
    std::vector<DBF4CELL> cells;
    if (settings.meta)
    {
        cells.push_back({false, std::to_string(recno)});
        if (settings.deleted) cells.push_back({false, deleted ? "T" : "F"});
    }
    cells.insert(cells.end(), values.begin(), values.end());
    std::string line;
    switch (settings.format)
    {
    case format_csv:
        for (size_t c = 0; c < cells.size(); c++)
        {
            if (c > 0) line += ',';
            if (settings.meta && settings.deleted && c == 1)
            {
                line += deleted ? "*" : "";
                continue;
            }
            const std::string text = plain(columns[c], cells[c], settings.iso_dates);
            // CSV readers take no NUL byte (and the readers that do cannot
            // say where it was): refused, naming the record and the field.
            if (text.find('\0') != std::string::npos)
                return complain("record " + std::to_string(recno) + ": " + columns[c].name +
                                " holds a NUL byte, which CSV cannot carry (--format json "
                                "writes it as \\u0000)");
            csv4field(text, line);
        }
        line += settings.line_end;
        break;
    case format_table:
    {
        std::vector<std::string> row;
        for (size_t c = 0; c < cells.size(); c++)
            row.push_back(settings.meta && settings.deleted && c == 1
                              ? (deleted ? "*" : "")
                              : plain(columns[c], cells[c], true));
        table_rows.push_back(std::move(row));
        break;
    }
    case format_json:
    case format_jsonl:
        if (settings.format == format_json) line += rows_written == 0 ? "\n" : ",\n";
        line += '{';
        for (size_t c = 0; c < cells.size(); c++)
        {
            if (c > 0) line += ',';
            json_string(columns[c].name, line);
            line += ':';
            json_value(columns[c], cells[c], line);
        }
        line += '}';
        if (settings.format == format_jsonl) line += '\n';
        break;
    }
    rows_written++;
    return line.empty() || put(line);
}

bool rows_end()
{
    if (settings.format == format_table) return table_end();
    if (settings.format == format_json) return put(rows_written == 0 ? "]\n" : "\n]\n");
    return true;
}
