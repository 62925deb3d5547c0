// eval.cpp: `dbftool eval EXPR FILE`: the value of a dBASE expression for
// every record, in the formats of output.h on standard output; `dbftool
// count FILE`: how many records pass --where; and the --where filter that
// the verbs share. A parse error is shown by the engine's report (code,
// message, expression) followed by the expression with a caret under the
// place where the parser stopped.
#include "dbftool/dbftool.h"

#include "dbftool/output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// The largest decimals of the numeric fields the expression reads: numbers
// are shown with at least these.
int field_decimals(const EXPR4* expr)
{
    int decimals = 0;
    for (uint16_t i = 0; i < expr->info_n; i++)
    {
        const FIELD4* field = expr->info[i].field;
        if (field != nullptr && (field->type == 'N' || field->type == 'F') &&
            field->decimals > decimals)
            decimals = field->decimals;
    }
    return decimals;
}

// The number with at least `decimals` decimals and as many more as it takes
// to show its value to 15 significant digits.
std::string number_text(double value, int decimals)
{
    if (value == 0) value = 0; // no "-0"
    char buffer[400];
    if (!std::isfinite(value))
    {
        std::snprintf(buffer, sizeof buffer, "%g", value);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    const double wanted = std::strtod(buffer, nullptr);
    for (int d = decimals; d <= 15; d++)
    {
        std::snprintf(buffer, sizeof buffer, "%.*f", d, value);
        if (std::strtod(buffer, nullptr) == wanted) break;
    }
    return buffer;
}

std::string date_text(const char* date)
{
    if (std::memcmp(date, "        ", 8) == 0) return "";
    return std::string(date, 8);
}

} // namespace

std::string value_text(EXPR4* expr, const char* result, int16_t len)
{
    switch (expr4type(expr))
    {
    case 'C':
    {
        size_t n = static_cast<size_t>(len);
        while (n > 0 && result[n - 1] == '\0')
            n--;
        return std::string(result, n);
    }
    case 'N':
        return number_text(c4atod(result, len), field_decimals(expr));
    case 'n':
    {
        double d;
        std::memcpy(&d, result, sizeof d);
        return number_text(d, field_decimals(expr));
    }
    case 'D':
        return date_text(result);
    case 'd':
    {
        double d;
        std::memcpy(&d, result, sizeof d);
        char date[8];
        date4assign(date, d > 2147483647.0 ? 2147483647 : d < 0 ? 0 : static_cast<int32_t>(d));
        return date_text(date);
    }
    case 'L':
    {
        int16_t v;
        std::memcpy(&v, result, sizeof v);
        return v ? "T" : "F";
    }
    case 't': // a date-time: day and fraction of the day; empty for 0
    {
        double t;
        std::memcpy(&t, result, sizeof t);
        if (!(t > 0.0) || t > 2147483647.0) return "";
        const int32_t day = static_cast<int32_t>(t);
        const int64_t ms = std::llround((t - day) * 86400000.0);
        char date[9] = {};
        date4assign(date, ms >= 86400000 ? day + 1 : day);
        const int64_t in_day = ms % 86400000;
        char out[32];
        std::snprintf(out, sizeof out, "%.8s %02d:%02d:%02d.%03d", date,
                      static_cast<int>(in_day / 3600000), static_cast<int>(in_day / 60000 % 60),
                      static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
        return out;
    }
    default:
        return std::string(result, static_cast<size_t>(len));
    }
}

EXPR4* parse_shown(DATA4* data, const char* text)
{
    // The expression's literals are typed in UTF-8: in the table's code page
    // first. Each character becomes one byte, so the place where the parser
    // stopped is the same count of characters in what was typed.
    std::string source;
    if (!to_table_text(text, source, std::string("expression ") + text)) return nullptr;
    int32_t stop = 0;
    EXPR4* expr = expr4parse_stop(data, source.c_str(), &stop);
    if (expr != nullptr) return expr;
    tell_engine_error(); // the engine's report first, then the caret under it
    // Control bytes are shown escaped (c4show_controls), the caret moved by
    // what they take.
    std::string shown(std::strlen(text) * 4 + 1, '\0');
    c4show_controls(shown.data(), static_cast<uint32_t>(shown.size()), text);
    int32_t column = 0;
    int32_t chars = 0;
    for (const char* p = text; *p != 0 && chars < stop; p++)
    {
        const uint8_t c = static_cast<uint8_t>(*p);
        if ((c & 0xC0) == 0x80) continue; // a UTF-8 character's later bytes
        column += c < 0x20 || c == 0x7F ? 4 : 1;
        chars++;
    }
    std::fprintf(stderr, "  %s\n  %*s^\n", shown.c_str(), static_cast<int>(column), "");
    // The report is told: nothing that follows takes it for its own error.
    e4set(data->hub, 0);
    return nullptr;
}

EXPR4* where_parse(DATA4* data, const char* text)
{
    EXPR4* where = parse_shown(data, text);
    if (where != nullptr && expr4type(where) != 'L')
    {
        fail(std::string("--where ") + text + ": not a logical expression");
        expr4free(where);
        return nullptr;
    }
    return where;
}

int where_passes(EXPR4* where)
{
    if (where == nullptr) return 1;
    const int16_t rc = expr4true(where);
    return rc < 0 ? -1 : rc;
}

namespace
{
// Opens the table for eval and count, the text side chosen and --where
// parsed; none after the message.
DATA4* open_filtered(HUB4* hub, const DBF4ARGS& args, const char* name, EXPR4** where)
{
    *where = nullptr;
    DATA4* data = open_for_reading(hub, name, !has_option(args, "--no-index"));
    if (data == nullptr) return nullptr;
    const char* w = option_value(args, "--where");
    if (!choose_page(data, args, name) ||
        (w != nullptr && (*where = where_parse(data, w)) == nullptr))
    {
        d4close(data);
        return nullptr;
    }
    return data;
}
} // namespace

int cmd_eval(HUB4* hub, const DBF4ARGS& args)
{
    DBF4OUTPUT out;
    if (!output_options(args, out)) return exit_usage;
    out.deleted = false; // _recno only, as scripts have read it
    const char* text = word_at(args, 0);
    const char* name = word_at(args, 1);
    EXPR4* where = nullptr;
    DATA4* data = open_filtered(hub, args, name, &where);
    if (data == nullptr) return exit_usage_or_failure();
    EXPR4* expr = parse_shown(data, text);
    // In the newer tables a value may be NULL (an empty cell, null in json):
    // ISNULL() of the same expression says so for each record.
    EXPR4* is_null = nullptr;
    if (expr != nullptr && data->null_flags != nullptr)
    {
        const int16_t quiet = hub->expr_error;
        hub->expr_error = 0;
        is_null = expr4parse(data, ("ISNULL(" + std::string(text) + ")").c_str());
        hub->expr_error = quiet;
        e4set(hub, 0);
    }
    const int32_t count = expr != nullptr ? d4reccount(data) : 0;
    bool ok = expr != nullptr;
    if (ok && count < 0)
        ok = complain(std::string(name) + ": the record count in the header cannot be read "
                                          "(damaged header)");
    if (ok) ok = rows_begin(out, {{text, expr_kind(expr)}});
    progress_rows_begin(name, "evaluated", true);
    for (int32_t r = 1; ok && r <= count && !rows_full(); r++)
    {
        progress_rows(r, count);
        const int pass = d4go(data, r) == 0 ? where_passes(where) : -1;
        if (pass < 0)
        {
            ok = fail_engine(name, dbf4working) == 0;
            break;
        }
        if (pass != 1) continue;
        char* result = nullptr;
        const int16_t len = expr4vary(expr, &result);
        if (len < 0)
        {
            ok = fail_engine(name, dbf4working) == 0;
            break;
        }
        DBF4CELL cell = expr_cell(expr, result, len);
        if (is_null != nullptr && expr4true(is_null) > 0)
        {
            cell.null = true;
            cell.text.clear();
        }
        ok = rows_put(r, d4deleted(data) != 0, {cell});
    }
    progress_end();
    ok = ok && rows_end();
    expr4free(is_null);
    expr4free(expr);
    expr4free(where);
    const int16_t rc = d4close(data);
    const int written = finish_output();
    return ok && rc >= 0 ? written : exit_failure;
}

int cmd_count(HUB4* hub, const DBF4ARGS& args)
{
    const char* name = word_at(args, 0);
    EXPR4* where = nullptr;
    DATA4* data = open_filtered(hub, args, name, &where);
    if (data == nullptr) return exit_usage_or_failure();
    const int32_t count = d4reccount(data);
    bool ok = true;
    if (count < 0)
        ok = complain(std::string(name) + ": the record count in the header cannot be read "
                                          "(damaged header)");
    int32_t passing = 0;
    progress_rows_begin(name, "counted");
    for (int32_t r = 1; ok && r <= count; r++)
    {
        progress_rows(r, count);
        if (where == nullptr)
        {
            passing = count;
            break;
        }
        const int pass = d4go(data, r) == 0 ? where_passes(where) : -1;
        if (pass < 0) ok = fail_engine(name, dbf4working) == 0;
        passing += pass == 1;
    }
    progress_end();
    expr4free(where);
    const int16_t rc = d4close(data);
    if (ok) std::printf("%ld\n", static_cast<long>(passing));
    const int written = finish_output();
    return ok && rc >= 0 ? written : exit_failure;
}
