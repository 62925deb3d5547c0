// eval.cpp: `dbftool eval EXPR FILE`: the value of a dBASE expression for
// every record, as CSV on standard output (lines end in LF, CR LF with
// --crlf), and the --where filter that eval
// and dump share. A parse error is shown by the engine's report (code,
// message, expression) followed by the expression with a caret under the
// place where the parser stopped.
#include "dbftool/dbftool.h"

#include "dbftool/csv.h"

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
    default:
        return std::string(result, static_cast<size_t>(len));
    }
}

EXPR4* parse_shown(DATA4* data, const char* text)
{
    int32_t stop = 0;
    EXPR4* expr = expr4parse_stop(data, text, &stop);
    if (expr != nullptr) return expr;
    tell_engine_error(); // the engine's report first, then the caret under it
    std::fprintf(stderr, "  %s\n  %*s^\n", text, static_cast<int>(stop), "");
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

int cmd_eval(HUB4* hub, int argc, char** argv)
{
    bool with_index = true;
    const char* line_end = "\n";
    const char* where_text = nullptr;
    const char* text = nullptr;
    const char* name = nullptr;
    for (int i = 0; i < argc; i++)
    {
        if (std::strcmp(argv[i], "--no-index") == 0)
            with_index = false;
        else if (std::strcmp(argv[i], "--crlf") == 0)
            line_end = "\r\n";
        else if (std::strcmp(argv[i], "--where") == 0)
        {
            if (i + 1 >= argc) return usage("--where needs an expression");
            if (where_text != nullptr) return usage("--where is given twice");
            where_text = argv[++i];
        }
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            return usage(std::string("unknown option '") + argv[i] + "'");
        else if (text == nullptr)
            text = argv[i];
        else if (name == nullptr)
            name = argv[i];
        else
            return usage(std::string("'") + argv[i] + "' is one argument too many");
    }
    if (text == nullptr) return usage("EXPR and FILE are missing");
    if (name == nullptr) return usage("FILE is missing");
    if (is_stdio(name)) return usage("a table is a file; '-' cannot stand for one");

    DATA4* data = open_for_reading(hub, name, with_index);
    if (data == nullptr) return exit_failure;
    EXPR4* expr = parse_shown(data, text);
    EXPR4* where =
        expr != nullptr && where_text != nullptr ? where_parse(data, where_text) : nullptr;
    const int32_t count = d4reccount(data);
    bool ok = expr != nullptr && (where_text == nullptr || where != nullptr) && count >= 0;
    if (ok)
    {
        std::string line = "_recno,";
        csv4field(text, line);
        line += line_end;
        ok = put(line);
    }
    for (int32_t r = 1; ok && r <= count; r++)
    {
        ok = d4go(data, r) == 0;
        const int pass = ok ? where_passes(where) : -1;
        ok = pass >= 0;
        if (pass != 1) continue;
        char* result = nullptr;
        const int16_t len = expr4vary(expr, &result);
        ok = len >= 0;
        if (!ok) break;
        std::string line = std::to_string(r) + ",";
        csv4field(value_text(expr, result, len), line);
        line += line_end;
        ok = put(line);
    }
    if (count < 0 && expr != nullptr)
        fail(std::string(name) + ": the record count in the header cannot be read "
                                 "(damaged header)");
    expr4free(expr);
    expr4free(where);
    const int16_t rc = d4close(data);
    const int out = finish_output();
    return ok && rc >= 0 ? out : exit_failure;
}
