// values.cpp: the one place where a stored value or an expression's result
// becomes the text of an output cell (output.h): texts without their padding
// blanks (a memo its whole text), in UTF-8 when the table's code page is
// known; numbers without their leading blanks; dates CCYYMMDD; logicals T or
// F. A blank number, date or logical is no value (null in json), and so is
// NULL in the newer tables (an empty csv cell); their binary numbers and
// date-times give their text, a varchar its value.
#include "dbftool/dbftool.h"
#include "dbftool/output.h"

#include <cstring>

DBF4KIND field_kind(const FIELD4* field)
{
    switch (field->type)
    {
    case 'N':
    case 'F':
        return kind_number;
    case 'I':
    case 'Y':
    case 'B':
        return f4binary(field) ? kind_number : kind_text;
    case 'D':
        return kind_date;
    case 'L':
        return kind_logical;
    default:
        return kind_text;
    }
}

bool field_cell(FIELD4* field, DBF4CELL& cell)
{
    cell.null = false;
    if (f4null(field))
    {
        cell.null = true;
        cell.text.clear();
        return true;
    }
    if (f4binary(field) && field->memo == nullptr)
    {
        // I Y B as numbers, T as CCYYMMDD HH:MM:SS.mmm (empty: none).
        cell.text = f4str(field);
        cell.null = cell.text.empty();
        return true;
    }
    if (field->type == 'V' || field->type == 'Q')
    {
        // A varchar's value whole, trailing blanks included; varbinary bytes as they are.
        const char* value = f4str(field);
        cell.text = field->type == 'Q' || (field->flags & f4flag_binary)
                        ? std::string(value, f4value_len(field))
                        : from_table_text(value, f4value_len(field));
        return true;
    }
    if (field->memo != nullptr)
    {
        const char* memo = f4memo_ptr(field);
        if (memo == nullptr) return false;
        cell.text = from_table_text(memo, f4memo_len(field));
        return true;
    }
    const std::string raw = trimmed(f4ptr(field), f4len(field));
    switch (field_kind(field))
    {
    case kind_number:
    {
        // A number stands right-justified in its field.
        const size_t lead = raw.find_first_not_of(' ');
        cell.text = lead == std::string::npos ? "" : raw.substr(lead);
        cell.null = cell.text.empty();
        return true;
    }
    case kind_date:
        cell.text = raw;
        cell.null = raw.empty();
        return true;
    case kind_logical:
        // The letter as the field holds it (T, F, Y, N); "?" or blank: none.
        cell.text = raw;
        cell.null = raw.empty() || std::strchr("TtYyFfNn", raw[0]) == nullptr;
        return true;
    default:
        cell.text = from_table_text(raw.data(), raw.size());
        return true;
    }
}

DBF4KIND expr_kind(EXPR4* expr)
{
    switch (expr4type(expr))
    {
    case 'N':
    case 'n':
        return kind_number;
    case 'D':
    case 'd':
        return kind_date;
    case 'L':
        return kind_logical;
    default:
        return kind_text;
    }
}

DBF4CELL expr_cell(EXPR4* expr, const char* result, int16_t len)
{
    DBF4CELL cell;
    const std::string text = value_text(expr, result, len);
    const DBF4KIND kind = expr_kind(expr);
    cell.text = kind == kind_text ? from_table_text(text.data(), text.size()) : text;
    cell.null = kind == kind_date && text.empty();
    return cell;
}
