// f4field.cpp: reading and writing the value of one field in the current
// record buffer. Every value is text, exactly `length` bytes at the field's
// offset: C left-justified and blank-padded, N and F right-justified decimal
// text, D eight digits CCYYMMDD or blanks, L one character. Writes mark the
// record as changed; there is no type checking.
#include "engine/data/data4.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

// The first 8 bytes of a D field, blank-padded when the field is shorter:
// date text is always read as 8 characters.
void date_text(FIELD4* field, char* date)
{
    std::memset(date, ' ', 8);
    std::memcpy(date, f4ptr(field), std::min<uint16_t>(field->length, 8));
}

// The common numeric text, read without the general conversion: blanks, an
// optional sign, at most 15 digits with an optional point among them, blanks
// to the end of the field. For such text the result is exactly that of
// c4atol / c4atod: a mantissa below 2^53 divided by an exact power of ten is
// rounded once, as strtod rounds. Anything else answers false and takes the
// general conversion.
struct PlainNumber
{
    bool negative;
    int64_t whole;    // the digits before the point
    int64_t mantissa; // all digits
    int decimals;     // digits after the point
};

bool plain_number(const char* p, uint16_t length, PlainNumber& out)
{
    if (length > 49) return false;
    const char* end = p + length;
    while (p < end && *p == ' ')
        p++;
    out.negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) p++;
    out.whole = 0;
    out.mantissa = 0;
    out.decimals = 0;
    int digits = 0;
    bool point = false;
    for (; p < end && *p != ' '; p++)
    {
        if (*p >= '0' && *p <= '9')
        {
            out.mantissa = out.mantissa * 10 + (*p - '0');
            if (point)
                out.decimals++;
            else
                out.whole = out.mantissa;
            if (++digits > 15) return false;
        }
        else if (*p == '.' && !point)
            point = true;
        else
            return false;
    }
    while (p < end && *p == ' ')
        p++;
    return p == end && digits > 0;
}

constexpr double powers_of_ten[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

void assign_date(FIELD4* field, int32_t day)
{
    char date[8];
    date4assign(date, day);
    std::memcpy(f4assign_ptr(field), date, std::min<uint16_t>(field->length, 8));
}

} // namespace

char* f4ptr(FIELD4* field)
{
    return field->data->record + field->offset;
}

char* f4assign_ptr(FIELD4* field)
{
    field->data->changed = 1;
    return f4ptr(field);
}

DATA4* f4data(FIELD4* field)
{
    return field->data;
}

const char* f4name(FIELD4* field)
{
    return field->name;
}

uint16_t f4len(FIELD4* field)
{
    return field->length;
}

int16_t f4decimals(FIELD4* field)
{
    return field->decimals;
}

int16_t f4type(FIELD4* field)
{
    return field->type == 'F' ? static_cast<int16_t>('N') : field->type;
}

void f4blank(FIELD4* field)
{
    std::memset(f4assign_ptr(field), ' ', field->length);
}

void f4assign(FIELD4* field, const char* text)
{
    const size_t n = std::strlen(text);
    f4assign_n(field, text, static_cast<uint16_t>(std::min<size_t>(n, 0xFFFF)));
}

void f4assign_n(FIELD4* field, const char* text, uint16_t count)
{
    char* p = f4assign_ptr(field);
    const uint16_t n = std::min(count, field->length);
    std::memcpy(p, text, n);
    std::memset(p + n, ' ', field->length - n);
}

uint16_t f4ncpy(FIELD4* field, char* destination, uint16_t size)
{
    if (size == 0) return 0;
    const uint16_t n = size > field->length ? field->length : static_cast<uint16_t>(size - 1);
    std::memcpy(destination, f4ptr(field), n);
    destination[n] = 0;
    return n;
}

char* f4str(FIELD4* field)
{
    HUB4* hub = field->data->hub;
    if (hub->field_buffer_len <= field->length)
    {
        if (u4alloc_again(hub, &hub->field_buffer, &hub->field_buffer_len,
                          static_cast<uint16_t>(field->length + 1)) != 0)
            return nullptr;
    }
    else
        hub->field_buffer[field->length] = 0;
    std::memcpy(hub->field_buffer, f4ptr(field), field->length);
    return hub->field_buffer;
}

int32_t f4long(FIELD4* field)
{
    if (field->type == 'D')
    {
        char date[8];
        date_text(field, date);
        return date4long(date);
    }
    PlainNumber n;
    if (plain_number(f4ptr(field), field->length, n) && n.whole <= INT32_MAX)
        return static_cast<int32_t>(n.negative ? -n.whole : n.whole);
    return c4atol(f4ptr(field), std::min<uint16_t>(field->length, 127));
}

double f4double(FIELD4* field)
{
    if (field->type == 'D')
    {
        char date[8];
        date_text(field, date);
        return date4long(date);
    }
    PlainNumber n;
    if (plain_number(f4ptr(field), field->length, n))
    {
        const double value = static_cast<double>(n.mantissa) / powers_of_ten[n.decimals];
        return n.negative ? -value : value;
    }
    return c4atod(f4ptr(field), std::min<uint16_t>(field->length, 49));
}

int16_t f4double2(FIELD4* field, double* result)
{
    *result = f4double(field);
    return 0;
}

void f4assign_long(FIELD4* field, int32_t value)
{
    if (e4pending(field->data->hub)) return;
    if (field->type == 'D')
        assign_date(field, value);
    else if (field->decimals == 0)
        c4ltoa45(value, f4assign_ptr(field), field->length);
    else
        f4assign_double(field, static_cast<double>(value));
}

void f4assign_double(FIELD4* field, double value)
{
    if (e4pending(field->data->hub)) return;
    if (field->type == 'D')
    {
        // Truncated toward zero; a value outside the day numbers of 32 bits
        // (or not a number) gives no date rather than an undefined conversion.
        const bool fits = value > -2147483648.0 && value < 2147483648.0;
        assign_date(field, fits ? static_cast<int32_t>(value) : 0);
    }
    else
        c4dtoa45(value, f4assign_ptr(field), field->length, field->decimals);
}
