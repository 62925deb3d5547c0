// expr4time.cpp: dates and date-times beyond the first functions (DOW, CDOW,
// CMONTH, GOMONTH, DTOT, TTOD, TTOC, HOUR, MINUTE, SEC, DATETIME, date-time
// arithmetic, date-time fields), the NULL functions (ISNULL, NVL, EVL) and
// the binary keys of integers (BINTOC, CTOBIN).
//
// A date-time value (type t) is a double: the Julian day number plus the
// milliseconds since midnight divided by 86,400,000, as the programs that
// write date-time keys compute it; the empty date-time is 0, as the blank
// date is. A double holds a day number of this era to about 0.04 ms, so
// the milliseconds come back exactly (split below). Date-time + n and - n
// count n in seconds; date-time - date-time gives seconds.
#include "engine/expr/expr4run.h"

#include "engine/base/date4.h"
#include "platform/dosfile.h"

#include <cmath>
#include <cstdio>

using namespace e4run;

namespace
{

constexpr int64_t ms_per_day = 86400000;

double join(int64_t day, int64_t ms)
{
    if (day <= 0) return 0.0;
    return date4datetime(static_cast<int32_t>(day), ms);
}

// The day and the milliseconds of a date-time; both 0 for the empty one.
void split(double v, int64_t* day, int64_t* ms)
{
    *day = 0;
    *ms = 0;
    if (!(v > 0.0) || v > 1.0e9) return;
    const double whole = std::floor(v);
    int64_t d = static_cast<int64_t>(whole);
    int64_t m = static_cast<int64_t>(std::llround((v - whole) * static_cast<double>(ms_per_day)));
    if (m >= ms_per_day)
    {
        d++;
        m -= ms_per_day;
    }
    *day = d;
    *ms = m;
}

// A date-time moved by a number of seconds; the empty one stays empty.
double add_seconds(double t, double seconds)
{
    int64_t day, ms;
    split(t, &day, &ms);
    if (day <= 0 || !std::isfinite(seconds) || std::fabs(seconds) > 1.0e14) return 0.0;
    const int64_t total = day * ms_per_day + ms + std::llround(seconds * 1000.0);
    const int64_t new_day =
        total >= 0 ? total / ms_per_day : -((-total + ms_per_day - 1) / ms_per_day);
    return join(new_day, total - new_day * ms_per_day);
}

void two_digits(char* to, int64_t v)
{
    to[0] = static_cast<char>('0' + (v / 10) % 10);
    to[1] = static_cast<char>('0' + v % 10);
}

// The day of a date or date-time parameter; 0 when it is blank or empty.
int32_t day_of(double v)
{
    return v > 0.0 ? to_int32(std::floor(v)) : 0;
}

void name_out(const char* name)
{
    char* r = result_area();
    const size_t n =
        std::strlen(name) < expr4info_ptr->len ? std::strlen(name) : expr4info_ptr->len;
    std::memcpy(r, name, n);
    std::memset(r + n, 0, expr4info_ptr->len - n);
    drop_parameters();
    push(r);
}

void time_part(int64_t divisor, int64_t modulo)
{
    int64_t day, ms;
    split(get_double(expr4[-1]), &day, &ms);
    char* r = result_area();
    put_double(r, static_cast<double>((ms / divisor) % modulo));
    expr4[-1] = r;
}

} // namespace

// The value of a binary field of the newer tables (I, Y, B, and T as day
// and day fraction) in the record the item reads.
void e4field_double_in()
{
    char* r = result_area();
    put_double(r, f4double_in(expr4info_ptr->field, record_of(expr4info_ptr)));
    push(r);
}

// A V or Q field: its value (without the length byte and what lies behind
// it), blank-padded to the field's length.
void e4field_varchar()
{
    const char* record = record_of(expr4info_ptr);
    const uint16_t n = f4value_len_in(expr4info_ptr->field, record);
    char* r = result_area();
    std::memcpy(r, field_of(expr4info_ptr), n);
    std::memset(r + n, ' ', expr4info_ptr->len - n);
    push(r);
}

void e4add_seconds()
{
    const double b = get_double(pop());
    const double a = get_double(pop());
    const bool first_is_time = v4functions[expr4info_ptr->func].parm_type[0] == 't';
    char* r = result_area();
    put_double(r, first_is_time ? add_seconds(a, b) : add_seconds(b, a));
    push(r);
}

void e4sub_seconds()
{
    const double b = get_double(pop());
    const double a = get_double(pop());
    char* r = result_area();
    put_double(r, add_seconds(a, -b));
    push(r);
}

void e4sub_datetimes()
{
    const double b = get_double(pop());
    const double a = get_double(pop());
    int64_t day_a, ms_a, day_b, ms_b;
    split(a, &day_a, &ms_a);
    split(b, &day_b, &ms_b);
    double seconds = 0.0;
    if (day_a > 0 && day_b > 0)
        seconds = static_cast<double>((day_a - day_b) * ms_per_day + (ms_a - ms_b)) / 1000.0;
    char* r = result_area();
    put_double(r, seconds);
    push(r);
}

void e4dow()
{
    const int32_t day = day_of(get_double(expr4[-1]));
    char* r = result_area();
    put_double(r, day > 0 ? (day + 1) % 7 + 1 : 0);
    expr4[-1] = r;
}

void e4cdow()
{
    char date[8];
    date4assign(date, day_of(get_double(expr4[-1])));
    name_out(date[0] == ' ' ? "" : date4cdow(date));
}

void e4cmonth()
{
    char date[8];
    date4assign(date, day_of(get_double(expr4[-1])));
    name_out(date[0] == ' ' ? "" : date4cmonth(date));
}

// GOMONTH(date, months): the same day that many months on (or back), the
// last day of the month where that one has fewer days; a blank date stays blank.
void e4gomonth()
{
    const double months = std::trunc(get_double(pop()));
    const int32_t day = day_of(get_double(expr4[-1]));
    double out = 0.0;
    if (day > 0 && std::fabs(months) < 120000)
    {
        int32_t y;
        int16_t m, d;
        date4to_ymd(day, &y, &m, &d);
        int64_t month_index = static_cast<int64_t>(y) * 12 + (m - 1) + static_cast<int64_t>(months);
        const int32_t ny = static_cast<int32_t>(month_index >= 0 ? month_index / 12 : -1);
        const int16_t nm = static_cast<int16_t>(month_index - static_cast<int64_t>(ny) * 12 + 1);
        if (ny >= 1 && ny <= 9999)
        {
            const int16_t last = date4month_days(ny, nm);
            const int64_t n = date4from_ymd(ny, nm, d < last ? d : last);
            out = n > 0 ? static_cast<double>(n) : 0.0;
        }
    }
    char* r = result_area();
    put_double(r, out);
    expr4[-1] = r;
}

void e4dtot()
{
    const int32_t day = day_of(get_double(expr4[-1]));
    char* r = result_area();
    put_double(r, join(day, 0));
    expr4[-1] = r;
}

void e4ttod()
{
    const int32_t day = day_of(get_double(expr4[-1]));
    char* r = result_area();
    put_double(r, day);
    expr4[-1] = r;
}

// TTOC(t): the date through the context's picture, a blank and the time as
// hh:mm:ss AM; TTOC(t, 1) CCYYMMDDhhmmss, the form for keys; TTOC(t, 2) the
// time alone; TTOC(t, 3) CCYY-MM-DDThh:mm:ss. The type pass checks the form
// and stored it in extra (with the picture's position in the constants for
// form 0, after the form in the high bits: form | position << 2). The empty
// date-time gives blanks.
void e4ttoc()
{
    char** p = parameters();
    int64_t day, ms;
    split(get_double(p[0]), &day, &ms);
    const uint16_t len = expr4info_ptr->len;
    const int form = expr4info_ptr->extra & 3;
    char out[64];
    std::memset(out, ' ', sizeof out);
    if (day > 0)
    {
        char date[8];
        date4assign(date, static_cast<int32_t>(day));
        const int64_t hour = ms / 3600000, minute = ms / 60000 % 60, second = ms / 1000 % 60;
        char clock[11];
        const int64_t h12 = hour % 12 == 0 ? 12 : hour % 12;
        two_digits(clock, h12);
        clock[2] = ':';
        two_digits(clock + 3, minute);
        clock[5] = ':';
        two_digits(clock + 6, second);
        clock[8] = ' ';
        clock[9] = hour < 12 ? 'A' : 'P';
        clock[10] = 'M';
        if (form == 1)
        {
            std::memcpy(out, date, 8);
            two_digits(out + 8, hour);
            two_digits(out + 10, minute);
            two_digits(out + 12, second);
        }
        else if (form == 2)
            std::memcpy(out, clock, 11);
        else if (form == 3)
        {
            std::memcpy(out, date, 4);
            out[4] = '-';
            std::memcpy(out + 5, date + 4, 2);
            out[7] = '-';
            std::memcpy(out + 8, date + 6, 2);
            out[10] = 'T';
            two_digits(out + 11, hour);
            out[13] = ':';
            two_digits(out + 14, minute);
            out[16] = ':';
            two_digits(out + 17, second);
        }
        else
        {
            char formatted[sizeof(HUB4::date_format) + 1];
            char* picture = expr4constants + ((static_cast<uint16_t>(expr4info_ptr->extra)) >> 2);
            date4format(date, formatted, picture);
            const size_t n = len >= 12 ? len - 12u : 0u;
            std::memcpy(out, formatted, n);
            out[n] = ' ';
            std::memcpy(out + n + 1, clock, 11);
        }
    }
    char* r = result_area();
    std::memcpy(r, out, len);
    drop_parameters();
    push(r);
}

void e4hour()
{
    time_part(3600000, 24);
}

void e4minute()
{
    time_part(60000, 60);
}

void e4sec()
{
    time_part(1000, 60);
}

// DATETIME(): now, to the second; DATETIME(year, month, day [, hour [,
// minute [, second]]]): that moment, or the empty date-time when it is no
// date of the calendar or the time is out of its range.
void e4datetime()
{
    char** p = parameters();
    const uint16_t n = expr4info_ptr->n_parms;
    double out = 0.0;
    if (n == 0)
    {
        DOS4DATE now{};
        dos4local_date(dos4time(), &now);
        const int64_t day = date4from_ymd(now.year, now.month, now.day);
        out = join(day, (now.hour * 3600 + now.minute * 60 + now.second) * 1000);
    }
    else
    {
        int32_t v[6] = {0, 0, 0, 0, 0, 0};
        for (uint16_t k = 0; k < n && k < 6; k++)
            v[k] = to_int32(std::trunc(get_double(p[k])));
        const bool time_ok =
            v[3] >= 0 && v[3] < 24 && v[4] >= 0 && v[4] < 60 && v[5] >= 0 && v[5] < 60;
        if (v[0] >= 1 && v[0] <= 9999 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31 &&
            time_ok)
        {
            const int64_t day =
                date4from_ymd(v[0], static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]));
            if (day > 0) out = join(day, (v[3] * 3600LL + v[4] * 60 + v[5]) * 1000);
        }
    }
    char* r = result_area();
    put_double(r, out);
    drop_parameters();
    push(r);
}

// ---- NULL ---------------------------------------------------------------------------
//
// A NULL comes from a field whose null bit is set, and passes through every
// operator and function into their results, as the programs that write
// such tables have it, except through ISNULL, NVL and EVL, which take it in.
// So a value is NULL when a field item of its sub-expression (outside those
// three) reads NULL in the record.

namespace
{

bool item_is_null(const EXPR4ITEM* item)
{
    return item->field != nullptr && item->field->null_bit >= 0 &&
           f4null_in(item->field, record_of(item)) != 0;
}

// Whether the sub-expression that ends at `last` reads a NULL field.
bool sub_expression_null(const EXPR4ITEM* last)
{
    const EXPR4ITEM* first = last - last->n_items + 1;
    for (const EXPR4ITEM* item = last; item >= first;)
    {
        const int16_t code = v4functions[item->func].code;
        if (code == e4code_isnull || code == e4code_nvl || code == e4code_evl)
        {
            item -= item->n_items; // takes its NULLs in
            continue;
        }
        if (item_is_null(item)) return true;
        item--;
    }
    return false;
}

bool empty_value(const char* p, int k)
{
    switch (v4functions[expr4info_ptr->func].parm_type[0])
    {
    case 'C':
    {
        const uint16_t n = producer(k)->len;
        for (uint16_t j = 0; j < n; j++)
            if (p[j] != ' ' && p[j] != '\t' && p[j] != '\r' && p[j] != '\n' && p[j] != '\0')
                return false;
        return true;
    }
    case 'L':
        return get_logical(p) == 0;
    default:
        return get_double(p) == 0.0;
    }
}

// NVL and EVL: the first value, or the second when the first is NULL (EVL:
// or empty). Texts of both have one length (the result's; the shorter one is
// blank-padded).
void first_or_second(bool or_empty)
{
    char** p = parameters();
    const bool second = sub_expression_null(producer(0)) || (or_empty && empty_value(p[0], 0));
    const int k = second ? 1 : 0;
    const uint16_t len = expr4info_ptr->len;
    const bool text = v4functions[expr4info_ptr->func].type == 'C';
    const uint16_t n = text ? param_text_len(k, p[k]) : len;
    std::memmove(scratch, p[k], n);
    if (n < len) std::memset(scratch + n, ' ', len - n);
    char* r = result_area();
    std::memcpy(r, scratch, len);
    drop_parameters();
    push(r);
}

} // namespace

void e4isnull()
{
    const bool null = sub_expression_null(producer(0));
    drop_parameters();
    push_logical(null ? 1 : 0);
}

void e4nvl()
{
    first_or_second(false);
}

void e4evl_text()
{
    first_or_second(true);
}

void e4evl_double()
{
    first_or_second(true);
}

void e4evl_logical()
{
    first_or_second(true);
}

// ---- binary keys ----------------------------------------------------------------------
//
// BINTOC(n [, size]) is the integer as `size` bytes (1, 2 or 4; 4 when not
// given), most significant first, with the sign bit inverted, so that the
// bytes compared as unsigned sort as the numbers do: BINTOC(0) is 80 00 00 00,
// BINTOC(-1) 7F FF FF FF. CTOBIN reads such bytes back. An integer outside
// the size's range is reported as -440.

void e4bintoc()
{
    char** p = parameters();
    const double v = std::trunc(get_double(p[0]));
    const uint16_t size = expr4info_ptr->len;
    const double limit = std::ldexp(1.0, size * 8 - 1);
    uint32_t bits = 0;
    if (!(v >= -limit && v < limit))
    {
        HUB4* hub = expr4ptr->hub;
        if (hub->error_code >= 0)
            e4describe(hub, e4overflow, expr4ptr->source, "BINTOC() value out of range.");
    }
    else
        bits = static_cast<uint32_t>(static_cast<int64_t>(v)) ^ (1u << (size * 8 - 1));
    char* r = result_area();
    for (uint16_t k = 0; k < size; k++)
        r[k] = static_cast<char>(bits >> (8 * (size - 1 - k)));
    drop_parameters();
    push(r);
}

void e4ctobin()
{
    const char* p = expr4[-1];
    const uint16_t n = param_text_len(0, p);
    double v = 0.0;
    if (n == 1 || n == 2 || n == 4)
    {
        uint32_t bits = 0;
        for (uint16_t k = 0; k < n; k++)
            bits = (bits << 8) | static_cast<unsigned char>(p[k]);
        const uint32_t sign = 1u << (n * 8 - 1);
        v = static_cast<double>(static_cast<int64_t>(bits ^ sign) -
                                (static_cast<int64_t>(bits ^ sign) & sign) * 2);
    }
    char* r = result_area();
    put_double(r, v);
    expr4[-1] = r;
}
