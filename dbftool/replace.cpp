// replace.cpp: `dbftool replace FILE FIELD EXPR [--where EXPR]`, dBASE's
// REPLACE FIELD WITH EXPR FOR EXPR: the field of every record that passes
// the filter (every record without one) gets the expression's value, the
// production index kept up to date. Every value is worked out and checked
// against the field first (a text longer than the field, a number too wide
// for it, a value of another type are refused before anything is written);
// then the records are written, the table locked whole for the run.
// Numbers are rounded to the field's decimals, as REPLACE rounds them.
#include "dbftool/dbftool.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The kind of value a field takes, as the expression types name them.
bool type_fits(const FIELD4* field, uint16_t expr_type)
{
    // The newer tables' binary fields: numbers (I Y B) and date-times (T).
    if (f4binary(field) && field->memo == nullptr)
        return field->type == 'T' ? expr_type == 't' || expr_type == 'D' || expr_type == 'd'
                                  : expr_type == 'N' || expr_type == 'n';
    switch (field->type)
    {
    case 'N':
    case 'F':
        return expr_type == 'N' || expr_type == 'n';
    case 'D':
        return expr_type == 'D' || expr_type == 'd';
    case 'L':
        return expr_type == 'L';
    default: // C, and memo texts
        return expr_type == 'C';
    }
}

const char* type_name(int field_type)
{
    switch (field_type)
    {
    case 'N':
    case 'F':
    case 'n':
    case 'I':
    case 'Y':
        return "a number";
    case 'D':
    case 'd':
        return "a date";
    case 'T':
    case 't':
        return "a date-time";
    case 'L':
        return "a logical value";
    case 'M':
    case 'G':
    case 'B':
        return "a memo text";
    default:
        return "a text";
    }
}

// The value of the expression for the current record as the field stores it
// (or, for a memo field, its text). False with the reason when it does not fit.
bool field_value(FIELD4* field, EXPR4* expr, std::string& out, std::string& why)
{
    char* result = nullptr;
    const int16_t len = expr4vary(expr, &result);
    if (len < 0)
    {
        why = "cannot be worked out";
        return false;
    }
    switch (field->type)
    {
    case 'N':
    case 'F':
    {
        double value;
        if (expr4type(expr) == 'n')
            std::memcpy(&value, result, sizeof value);
        else
            value = c4atod(result, len);
        std::string text(f4len(field), ' ');
        c4dtoa45(value, text.data(), static_cast<int16_t>(f4len(field)), f4decimals(field));
        if (text.find('*') != std::string::npos)
        {
            why = "does not fit in " + std::to_string(f4len(field)) + " characters";
            return false;
        }
        out = text;
        return true;
    }
    case 'C':
    {
        std::string text = value_text(expr, result, len);
        if (text.size() > f4len(field))
        {
            if (text.find_first_not_of(' ', f4len(field)) != std::string::npos)
            {
                why = "is " + std::to_string(text.size()) + " characters long, the field " +
                      std::to_string(f4len(field));
                return false;
            }
            text.resize(f4len(field));
        }
        text.resize(f4len(field), ' ');
        out = text;
        return true;
    }
    default: // dates, logicals and memo texts: checked by the CSV rules
        out = value_text(expr, result, len);
        return true;
    }
}

} // namespace

int cmd_replace(HUB4* hub, const DBF4ARGS& args)
{
    const char* where_text = option_value(args, "--where");
    const char* name = word_at(args, 0);
    const char* field_name = word_at(args, 1);
    const char* expr_text = word_at(args, 2);

    DATA4* data = open_for_writing(hub, name);
    if (data == nullptr) return exit_failure;
    if (!choose_page(data, args, name))
    {
        d4close(data);
        return exit_usage_or_failure();
    }
    hub->field_name_error = 0;
    FIELD4* field = d4field(data, field_name);
    hub->field_name_error = 1;
    EXPR4* expr = nullptr;
    EXPR4* where = nullptr;
    bool ok = true;
    if (field == nullptr)
        ok = complain(std::string(name) + ": " + field_name + " is not a field of the table");
    if (ok) ok = (expr = parse_shown(data, expr_text)) != nullptr;
    if (ok && !type_fits(field, expr4type(expr)))
        ok = complain(std::string("field ") + f4name(field) + " takes " + type_name(field->type) +
                      ", " + expr_text + " gives " + type_name(expr4type(expr)));
    if (ok && where_text != nullptr) ok = (where = where_parse(data, where_text)) != nullptr;

    // First every value, checked; nothing is written unless all of them fit.
    struct Change
    {
        int32_t recno;
        std::string value;
    };
    std::vector<Change> changes;
    const int32_t count = ok ? d4reccount(data) : 0;
    if (count < 0) ok = fail_engine(name, dbf4working) == 0;
    progress_rows_begin(name, "read");
    for (int32_t r = 1; ok && r <= count; r++)
    {
        progress_rows(r, count);
        if (d4go(data, r) != 0)
        {
            ok = fail_engine(name, dbf4working) == 0;
            break;
        }
        const int pass = where_passes(where);
        if (pass < 0) ok = fail_engine(name, dbf4working) == 0;
        if (pass != 1) continue;
        Change c{r, ""};
        std::string why;
        if (!field_value(field, expr, c.value, why))
        {
            ok = complain(std::string(name) + ": record " + std::to_string(r) + ": field " +
                          f4name(field) + ": value " + why + "; nothing replaced");
            break;
        }
        changes.push_back(std::move(c));
    }
    // Dates, logicals and memo texts go through the rules of create's CSV
    // values; a value refused there is refused before the first write too.
    if (ok && field->type != 'N' && field->type != 'F' && field->type != 'C' && !changes.empty())
    {
        for (const Change& c : changes)
        {
            if (field->memo != nullptr) break;
            std::string why;
            const std::string saved(f4ptr(field), f4len(field));
            const bool fits = assign_value(field, c.value, why);
            f4assign_n(field, saved.data(), static_cast<uint16_t>(saved.size()));
            d4changed(data, 0);
            if (!fits)
            {
                ok = complain(std::string(name) + ": record " + std::to_string(c.recno) +
                              ": field " + f4name(field) + ": value \"" + c.value + "\" " + why +
                              "; nothing replaced");
                break;
            }
        }
    }

    progress_end();
    int32_t replaced = 0;
    for (const Change& c : changes)
    {
        if (!ok) break;
        if (d4go(data, c.recno) != 0)
        {
            ok = false;
            break;
        }
        const bool memo = field->memo != nullptr;
        if (!memo && std::string(f4ptr(field), f4len(field)) == c.value) continue;
        std::string why;
        if (field->type == 'N' || field->type == 'F' || field->type == 'C')
            f4assign_n(field, c.value.data(), static_cast<uint16_t>(c.value.size()));
        else if (!assign_value(field, c.value, why))
        {
            ok = complain(std::string(name) + ": record " + std::to_string(c.recno) + ": " + why);
            break;
        }
        // Written as the table moves on (or at the end), keys and all.
        const int16_t rc = d4write(data, c.recno);
        if (rc != 0)
        {
            d4changed(data, 0);
            if (rc == r4unique)
                complain(std::string(name) + ": record " + std::to_string(c.recno) +
                         ": its new key is held by another record in a unique tag");
            else
                fail_engine(name, dbf4working);
            ok = false;
            break;
        }
        replaced++;
    }
    expr4free(expr);
    expr4free(where);
    // A stop half-way (a full disk, a key a unique tag refuses) takes back
    // every record this run wrote: the table's journal puts it as before.
    if (!ok && replaced > 0) fail(std::string(name) + ": nothing replaced");
    if ((ok ? d4close(data) : d4close_rollback(data)) < 0 && ok)
        ok = fail_engine(name, dbf4working) == 0;
    if (!ok) return exit_failure;
    std::printf("%s\n", records_text(replaced, "replaced").c_str());
    return finish_output();
}
