// rows.cpp: CSV rows into records, shared by `create` and `append`: the
// header row names the columns, each value is checked against its field's
// type and stored as the table keeps it, and with --utf8 text is turned
// from UTF-8 into the table's code page first. A mistake is told naming the
// source, its line and the field.
#include "dbftool/dbftool.h"
#include "platform/ascii4.h"

#include "dbftool/csv.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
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

} // namespace

bool assign_value(FIELD4* field, const std::string& value, std::string& why)
{
    // An empty cell is NULL where the field can hold it (as dump writes NULL).
    if (value.empty() && f4nullable(field)) return f4assign_null(field) == 0;
    if (f4binary(field) && field->memo == nullptr)
    {
        const std::string text = strip_blanks(value);
        if (text.empty())
        {
            f4blank(field);
            return true;
        }
        if (field->type == 'T')
        {
            // CCYYMMDD HH:MM:SS.mmm (or YYYY-MM-DD and a T or blank before the time).
            std::string t = text;
            if (t.size() >= 10 && t[4] == '-' && t[7] == '-')
                t = t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) +
                    (t.size() > 10 ? " " + t.substr(11) : "");
            f4assign_n(field, t.data(), static_cast<uint16_t>(t.size()));
            int32_t day = 0, ms = 0;
            f4datetime(field, &day, &ms);
            if (day <= 0)
            {
                why = "is not a date-time (YYYYMMDD HH:MM:SS.mmm)";
                return false;
            }
            return true;
        }
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != 0 || !(number == number))
        {
            why = "is not a number";
            return false;
        }
        if (field->type == 'I' && (number != static_cast<double>(static_cast<int64_t>(number)) ||
                                   number < -2147483648.0 || number > 2147483647.0))
        {
            why = "is not a whole number of 32 bits";
            return false;
        }
        if (field->type == 'Y' && (number < -922337203685477.0 || number > 922337203685477.0))
        {
            why = "does not fit in a currency field";
            return false;
        }
        f4assign_double(field, number);
        return true;
    }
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
    case 'W':
        if (field->memo == nullptr) break;
        // A memo text is stored whole, bytes as given.
        return f4memo_assign_n(field, value.data(), static_cast<uint32_t>(value.size())) == 0;
    default:
        break;
    }
    {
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

namespace
{

bool is_memo(const FIELD4* field)
{
    return field->memo != nullptr;
}

// One row checked and ready: the record as it will be stored, and the texts
// of its memo fields (stored only when the record is appended).
struct READY
{
    std::string record;
    std::vector<std::string> memos; // one per memo column, in column order
};

} // namespace

bool append_rows(DATA4* data, std::FILE* in, const std::string& source, int32_t* appended,
                 bool creating)
{
    *appended = 0;
    CSV4READER reader;
    csv4reader_init(&reader, in);
    std::vector<std::string> row;
    std::string error;
    const std::string table = shown_name(data->file.name);
    const auto where = [&](long line) { return source + ":" + std::to_string(line); };
    // A row refused half-way leaves the record buffer blank and changed: it
    // must not be written over the record it still stands on.
    const auto refuse = [&](const std::string& message)
    {
        d4changed(data, 0);
        return complain(message + "; nothing appended");
    };

    int rc = csv4read(&reader, row, error);
    if (rc == 0) return true;
    if (rc < 0) return refuse(where(reader.line) + ": " + error);

    // Header row: each column names a field (any order, any case), or
    // _recno (ignored) or _deleted. A UTF-8 byte order mark, which some
    // spreadsheets put first, is not part of the first name.
    if (!row.empty() && row[0].compare(0, 3, "\xEF\xBB\xBF") == 0) row[0].erase(0, 3);
    std::vector<FIELD4*> columns;
    std::vector<FIELD4*> memo_columns;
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
                return refuse(where(reader.line) + ": column \"" + row[c] +
                              "\" is not a field of the table");
            if (seen[static_cast<size_t>(j)])
                return refuse(where(reader.line) + ": column \"" + row[c] + "\" appears twice");
            seen[static_cast<size_t>(j)] = true;
            field = d4field_j(data, j);
            if (is_memo(field)) memo_columns.push_back(field);
        }
        columns.push_back(field);
    }

    // First every row, checked and made into its record; nothing is stored
    // unless all of them are good.
    std::vector<READY> rows;
    while ((rc = csv4read(&reader, row, error)) != 0)
    {
        if (rc < 0) return refuse(where(reader.line) + ": " + error);
        if (row.size() == 1 && row[0].empty() && columns.size() != 1) continue; // an empty line
        if (row.size() != columns.size())
            return refuse(where(reader.line) + ": " + std::to_string(row.size()) +
                          " values, the header has " + std::to_string(columns.size()));
        d4blank(data);
        READY ready;
        for (size_t c = 0; c < row.size(); c++)
        {
            if (static_cast<int>(c) == deleted_column)
            {
                const std::string flag = strip_blanks(row[c]);
                if (flag == "*")
                    d4delete(data);
                else if (!flag.empty())
                    return refuse(where(reader.line) + ": _deleted must be * or empty");
                continue;
            }
            if (columns[c] == nullptr) continue;
            const std::string what =
                where(reader.line) + ": field " + f4name(columns[c]) + ": value \"" + row[c] + "\"";
            std::string value;
            if (!to_table_text(row[c], value, what, "; nothing appended"))
            {
                d4changed(data, 0);
                return false;
            }
            if (is_memo(columns[c]))
            {
                ready.memos.push_back(std::move(value));
                continue;
            }
            std::string why;
            if (!assign_value(columns[c], value, why)) return refuse(what + " " + why);
        }
        ready.record.assign(d4record(data), d4record_width(data));
        rows.push_back(std::move(ready));
    }
    d4changed(data, 0);
    if (std::ferror(in))
        return complain(source + ": " + std::strerror(errno) + "; nothing appended");

    // Then the records. A failure here (a full disk, a unique tag, a lock)
    // stores none of them under the journal; without one, it says how many
    // this run stored.
    int32_t first = 0;
    progress_rows_begin(table.c_str(), "appended");
    for (const READY& ready : rows)
    {
        progress_rows(*appended, static_cast<int64_t>(rows.size()));
        d4blank(data);
        std::memcpy(d4record(data), ready.record.data(), ready.record.size());
        bool ok = true;
        for (size_t m = 0; ok && m < memo_columns.size(); m++)
            ok = f4memo_assign_n(memo_columns[m], ready.memos[m].data(),
                                 static_cast<uint32_t>(ready.memos[m].size())) == 0;
        const int16_t appended_rc = ok ? d4append(data) : -1;
        if (appended_rc != 0)
        {
            d4changed(data, 0);
            if (appended_rc == r4unique)
                fail(table + ": row " + std::to_string(*appended + 1) +
                     ": its key is held by another record in a unique tag");
            else if (engine_error() != 0)
                fail_engine(table.c_str(), dbf4working);
            else
                fail(table + ": the record could not be appended");
            progress_end();
            if (creating) return false; // the new table goes: nothing more to say
            // Under the table's journal the rows stored so far go back with
            // the failure (append closes with d4close_rollback).
            if (*appended == 0 || data->journal != nullptr)
                fail(table + ": nothing appended");
            else
                fail(table + ": " + std::to_string(*appended) + " of the " +
                     std::to_string(rows.size()) + " rows were appended (records " +
                     std::to_string(first) + " to " + std::to_string(first + *appended - 1) +
                     "), the rest not");
            return false;
        }
        if (*appended == 0) first = d4recno(data);
        ++*appended;
    }
    progress_end();
    return true;
}
