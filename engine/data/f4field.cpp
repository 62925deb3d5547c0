// f4field.cpp: reading and writing the value of one field in the current
// record buffer, exactly `length` bytes at the field's offset. In every
// table C is text left-justified and blank-padded, N and F right-justified
// decimal text, D eight digits CCYYMMDD or blanks, L one character. The
// newer tables add binary fields (I Y B T, 4-byte memo references), varchar
// V and Q with their length bits, and NULL as a value of its own (the layouts
// in data4.h); the numeric and text calls read and write those by their
// type, and every write clears the field's null bit. Writes mark the record
// as changed; there is no type checking beyond the conversions.
#include "engine/data/data4.h"

#include "engine/base/bytes4.h"
#include "engine/data/f4number.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

// The record buffer of the field's table, holding the current record: read
// first when the buffer stands on it unread (d4record_load). Every read and
// write of a field goes through it.
char* record_of(const FIELD4* field)
{
    DATA4* data = field->data;
    if (data->record_unread) d4record_load(data);
    return data->record;
}

// The first 8 bytes of a D field, blank-padded when the field is shorter:
// date text is always read as 8 characters.
void date_text(FIELD4* field, char* date)
{
    std::memset(date, ' ', 8);
    std::memcpy(date, f4ptr(field), std::min<uint16_t>(field->length, 8));
}

void assign_date(FIELD4* field, int32_t day)
{
    char date[8];
    date4assign(date, day);
    std::memcpy(f4assign_ptr(field), date, std::min<uint16_t>(field->length, 8));
}

constexpr int32_t ms_per_day = 86400000;

// ---- the newer tables' fields over a record image ---------------------------

// How a field's bytes hold its value.
enum F4FORM
{
    form_text,     // text (C N F D L, and every field of the older tables)
    form_integer,  // I: 4 bytes
    form_currency, // Y: 8 bytes, x 10000
    form_double,   // B: 8 bytes IEEE
    form_datetime, // T: day and milliseconds
    form_varchar,  // V, Q
    form_reference // a memo field's 4-byte block number
};

F4FORM form_of(const FIELD4* field)
{
    if (!field->data->vfp) return form_text;
    switch (field->type)
    {
    case 'I':
        return field->length == 4 ? form_integer : form_text;
    case 'Y':
        return field->length == 8 ? form_currency : form_text;
    case 'B':
        return field->length == 8 ? form_double : form_text;
    case 'T':
        return field->length == 8 ? form_datetime : form_text;
    case 'V':
    case 'Q':
        return form_varchar;
    default:
        return field->memo != nullptr && field->length == 4 ? form_reference : form_text;
    }
}

const uint8_t* bytes_in(const FIELD4* field, const char* record)
{
    return reinterpret_cast<const uint8_t*>(record) + field->offset;
}

uint8_t* bytes_in(const FIELD4* field, char* record)
{
    return reinterpret_cast<uint8_t*>(record) + field->offset;
}

bool bit_in(const FIELD4* field, const char* record, int16_t bit)
{
    const FIELD4* flags = field->data->null_flags;
    if (bit < 0 || flags == nullptr) return false;
    return (bytes_in(flags, record)[bit / 8] >> (bit % 8)) & 1;
}

void set_bit_in(const FIELD4* field, char* record, int16_t bit, bool on)
{
    const FIELD4* flags = field->data->null_flags;
    if (bit < 0 || flags == nullptr) return;
    uint8_t* p = bytes_in(flags, record) + bit / 8;
    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    *p = static_cast<uint8_t>(on ? *p | mask : *p & ~mask);
}

int64_t get64(const uint8_t* p)
{
    return static_cast<int64_t>(static_cast<uint64_t>(x4get32(p)) |
                                (static_cast<uint64_t>(x4get32(p + 4)) << 32));
}

void put64(uint8_t* p, int64_t v)
{
    x4put32(p, static_cast<uint32_t>(static_cast<uint64_t>(v)));
    x4put32(p + 4, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}

double get_double(const uint8_t* p)
{
    const uint64_t bits = static_cast<uint64_t>(get64(p));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void put_double(uint8_t* p, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put64(p, static_cast<int64_t>(bits));
}

// A double rounded to a 64-bit integer within +-limit (not a number: 0).
int64_t rounded(double value, double limit)
{
    if (!(value == value)) return 0;
    value = std::nearbyint(value);
    if (value > limit) return static_cast<int64_t>(limit);
    if (value < -limit) return static_cast<int64_t>(-limit);
    return static_cast<int64_t>(value);
}

int32_t clamp32(double value)
{
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The stored length of a V or Q value: the last byte when the length bit is
// set (at most the field's width less that byte), else the whole field.
uint16_t varchar_len_in(const FIELD4* field, const char* record)
{
    if (!bit_in(field, record, field->length_bit)) return field->length;
    const uint8_t n = bytes_in(field, record)[field->length - 1];
    return std::min<uint16_t>(n, static_cast<uint16_t>(field->length - 1));
}

// The bytes of a blank value (and a new record's field): blanks for text,
// zeros for the binary forms, an empty varchar (zeros, length 0).
void blank_in(const FIELD4* field, char* record)
{
    const F4FORM form = form_of(field);
    uint8_t* p = bytes_in(field, record);
    const bool zeros = form != form_text || field->type == '0';
    std::memset(p, zeros ? 0 : ' ', field->length);
    if (form == form_varchar)
    {
        if (field->length_bit >= 0)
            set_bit_in(field, record, field->length_bit, true);
        else if (field->type == 'V')
            std::memset(p, ' ', field->length); // full width without a length bit
    }
}

// Stores `count` bytes as a V or Q value: zeros after it, its length in the
// last byte and the length bit set when it is shorter than the field.
void assign_varchar(FIELD4* field, const char* text, uint16_t count)
{
    char* record = record_of(field);
    uint8_t* p = reinterpret_cast<uint8_t*>(f4assign_ptr(field));
    const uint16_t n = std::min(count, field->length);
    std::memcpy(p, text, n);
    if (n == field->length || field->length_bit < 0)
    {
        std::memset(p + n, field->type == 'V' ? ' ' : 0, field->length - n);
        set_bit_in(field, record, field->length_bit, false);
        return;
    }
    std::memset(p + n, 0, field->length - n);
    p[field->length - 1] = static_cast<uint8_t>(n);
    set_bit_in(field, record, field->length_bit, true);
}

void assign_datetime_in(FIELD4* field, int64_t day, int64_t ms)
{
    uint8_t* p = reinterpret_cast<uint8_t*>(f4assign_ptr(field));
    if (day <= 0 || day > INT32_MAX)
    {
        std::memset(p, 0, 8);
        return;
    }
    x4put32(p, static_cast<uint32_t>(day));
    x4put32(p + 4, static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, ms_per_day - 1)));
}

// The shortest of %.15g, %.16g, %.17g that reads back as the same double.
int shortest_double(char* out, size_t size, double value)
{
    int n = 0;
    for (int digits = 15; digits <= 17; digits++)
    {
        n = std::snprintf(out, size, "%.*g", digits, value);
        if (std::strtod(out, nullptr) == value) break;
    }
    return n;
}

// The text form of a binary value into out (at least 32 bytes); its length.
int binary_text(const FIELD4* field, const char* record, char* out, size_t size)
{
    const uint8_t* p = bytes_in(field, record);
    switch (form_of(field))
    {
    case form_integer:
        return std::snprintf(out, size, "%ld", static_cast<long>(static_cast<int32_t>(x4get32(p))));
    case form_currency:
    {
        const int64_t v = get64(p);
        const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        return std::snprintf(out, size, "%s%llu.%04llu", v < 0 ? "-" : "",
                             static_cast<unsigned long long>(magnitude / 10000),
                             static_cast<unsigned long long>(magnitude % 10000));
    }
    case form_double:
        return shortest_double(out, size, get_double(p));
    case form_datetime:
    {
        const int32_t day = static_cast<int32_t>(x4get32(p));
        const uint32_t ms = x4get32(p + 4);
        if (day == 0 && ms == 0) return 0;
        int32_t year;
        int16_t month, dom;
        date4to_ymd(day, &year, &month, &dom);
        return std::snprintf(
            out, size, "%04ld%02d%02d %02lu:%02lu:%02lu.%03lu", static_cast<long>(year), month, dom,
            static_cast<unsigned long>(ms / 3600000 % 100),
            static_cast<unsigned long>(ms / 60000 % 60), static_cast<unsigned long>(ms / 1000 % 60),
            static_cast<unsigned long>(ms % 1000));
    }
    case form_reference:
        return std::snprintf(out, size, "%lu", static_cast<unsigned long>(x4get32(p)));
    default:
        return 0;
    }
}

// Parses "CCYYMMDD[ HH:MM[:SS[.mmm]]]" (or blanks) into a day and milliseconds;
// false for anything else.
bool parse_datetime(const char* text, uint16_t count, int32_t* day, int32_t* ms)
{
    int16_t time = 0;
    return date4datetime_parse(text, count, day, ms, &time) != 0;
}

} // namespace

char* f4ptr(FIELD4* field)
{
    return record_of(field) + field->offset;
}

char* f4assign_ptr(FIELD4* field)
{
    char* record = record_of(field);
    field->data->changed = 1;
    // Every write gives the field a value: NULL no more.
    if (field->null_bit >= 0) set_bit_in(field, record, field->null_bit, false);
    return record + field->offset;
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
    f4assign_ptr(field);
    blank_in(field, record_of(field));
}

void f4assign(FIELD4* field, const char* text)
{
    const size_t n = std::strlen(text);
    f4assign_n(field, text, static_cast<uint16_t>(std::min<size_t>(n, 0xFFFF)));
}

void f4assign_n(FIELD4* field, const char* text, uint16_t count)
{
    switch (form_of(field))
    {
    case form_varchar:
        assign_varchar(field, text, count);
        return;
    case form_integer:
    case form_currency:
    case form_double:
    {
        // Text into a binary number: read as a number (blanks give 0).
        f4assign_double(field, c4atod(text, static_cast<int16_t>(std::min<uint16_t>(count, 49))));
        return;
    }
    case form_datetime:
    {
        int32_t day, ms;
        if (!parse_datetime(text, count, &day, &ms)) day = ms = 0;
        assign_datetime_in(field, day, ms);
        return;
    }
    default:
        break;
    }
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
    const F4FORM form = form_of(field);
    // The binary forms give their text (at most 31 characters).
    const uint16_t room = form == form_text || form == form_varchar
                              ? field->length
                              : std::max<uint16_t>(field->length, 31);
    if (hub->field_buffer_len <= room)
    {
        if (u4alloc_again(hub, &hub->field_buffer, &hub->field_buffer_len,
                          static_cast<uint16_t>(room + 1)) != 0)
            return nullptr;
    }
    if (form == form_text || form == form_varchar)
    {
        const uint16_t n =
            form == form_varchar ? varchar_len_in(field, record_of(field)) : field->length;
        std::memcpy(hub->field_buffer, f4ptr(field), n);
        hub->field_buffer[n] = 0;
        return hub->field_buffer;
    }
    const int n = binary_text(field, record_of(field), hub->field_buffer, room + 1u);
    hub->field_buffer[n < 0 ? 0 : std::min<int>(n, room)] = 0;
    return hub->field_buffer;
}

int32_t f4long(FIELD4* field)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(f4ptr(field));
    switch (form_of(field))
    {
    case form_integer:
        return static_cast<int32_t>(x4get32(p));
    case form_datetime:
        return static_cast<int32_t>(x4get32(p));
    case form_reference:
        return static_cast<int32_t>(x4get32(p) & 0x7FFFFFFF);
    case form_currency:
        return clamp32(static_cast<double>(get64(p) / 10000));
    case form_double:
        return clamp32(get_double(p));
    default:
        break;
    }
    if (field->type == 'D')
    {
        char date[8];
        date_text(field, date);
        return date4long(date);
    }
    f4plain_number n;
    if (f4plain_read(f4ptr(field), field->length, n) && n.whole <= INT32_MAX)
        return static_cast<int32_t>(n.negative ? -n.whole : n.whole);
    return c4atol(f4ptr(field), std::min<uint16_t>(field->length, 127));
}

double f4double(FIELD4* field)
{
    return f4double_in(field, record_of(field));
}

double f4double_in(const FIELD4* field, const char* record)
{
    const uint8_t* p = bytes_in(field, record);
    switch (form_of(field))
    {
    case form_integer:
        return static_cast<int32_t>(x4get32(p));
    case form_currency:
        return static_cast<double>(get64(p)) / 10000.0;
    case form_double:
        return get_double(p);
    case form_datetime:
        return date4datetime(static_cast<int32_t>(x4get32(p)), x4get32(p + 4));
    case form_reference:
        return x4get32(p);
    default:
        break;
    }
    const char* text = reinterpret_cast<const char*>(p);
    if (field->type == 'D')
    {
        char date[8];
        std::memset(date, ' ', 8);
        std::memcpy(date, text, std::min<uint16_t>(field->length, 8));
        return date4long(date);
    }
    return f4number(text, field->length);
}

int16_t f4double2(FIELD4* field, double* result)
{
    *result = f4double(field);
    return 0;
}

void f4assign_long(FIELD4* field, int32_t value)
{
    if (e4pending(field->data->hub)) return;
    const F4FORM form = form_of(field);
    if (form == form_integer || form == form_reference)
    {
        x4put32(reinterpret_cast<uint8_t*>(f4assign_ptr(field)), static_cast<uint32_t>(value));
        return;
    }
    if (form == form_currency)
    {
        put64(reinterpret_cast<uint8_t*>(f4assign_ptr(field)), static_cast<int64_t>(value) * 10000);
        return;
    }
    if (form == form_datetime)
    {
        assign_datetime_in(field, value, 0);
        return;
    }
    if (form == form_double)
    {
        put_double(reinterpret_cast<uint8_t*>(f4assign_ptr(field)), value);
        return;
    }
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
    uint8_t* p;
    switch (form_of(field))
    {
    case form_integer:
        // Rounded to the nearest integer, held within the 32 bits.
        p = reinterpret_cast<uint8_t*>(f4assign_ptr(field));
        x4put32(p, static_cast<uint32_t>(static_cast<int32_t>(rounded(value, 2147483647.0))));
        return;
    case form_currency:
        p = reinterpret_cast<uint8_t*>(f4assign_ptr(field));
        put64(p, rounded(value * 10000.0, 9.2e18));
        return;
    case form_double:
        put_double(reinterpret_cast<uint8_t*>(f4assign_ptr(field)), value);
        return;
    case form_datetime:
    {
        if (!(value > 0 && value < 2147483647.0))
        {
            assign_datetime_in(field, 0, 0);
            return;
        }
        int64_t day = static_cast<int64_t>(value);
        int64_t ms =
            static_cast<int64_t>(std::nearbyint((value - static_cast<double>(day)) * ms_per_day));
        if (ms >= ms_per_day)
        {
            day++;
            ms -= ms_per_day;
        }
        assign_datetime_in(field, day, ms);
        return;
    }
    case form_reference:
        f4assign_long(field, clamp32(value));
        return;
    default:
        break;
    }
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

// ---- NULL, varchar lengths, date-times --------------------------------------

int16_t f4null(FIELD4* field)
{
    return f4null_in(field, record_of(field));
}

int16_t f4null_in(const FIELD4* field, const char* record)
{
    return bit_in(field, record, field->null_bit) ? 1 : 0;
}

int16_t f4assign_null(FIELD4* field)
{
    HUB4* hub = field->data->hub;
    if (e4pending(hub)) return -1;
    if (field->null_bit < 0) return e4describe(hub, e4parm, "Field cannot hold NULL:", field->name);
    f4blank(field);
    set_bit_in(field, record_of(field), field->null_bit, true);
    return 0;
}

int16_t f4nullable(FIELD4* field)
{
    return field->null_bit >= 0 ? 1 : 0;
}

uint16_t f4value_len(FIELD4* field)
{
    return f4value_len_in(field, record_of(field));
}

uint16_t f4value_len_in(const FIELD4* field, const char* record)
{
    return form_of(field) == form_varchar ? varchar_len_in(field, record) : field->length;
}

int16_t f4datetime(FIELD4* field, int32_t* day, int32_t* ms)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(f4ptr(field));
    if (form_of(field) == form_datetime)
    {
        *day = static_cast<int32_t>(x4get32(p));
        *ms = static_cast<int32_t>(x4get32(p + 4));
        return 0;
    }
    if (field->type == 'D')
    {
        *day = f4long(field);
        *ms = 0;
        return 0;
    }
    *day = 0;
    *ms = 0;
    return -1;
}

void f4assign_datetime(FIELD4* field, int32_t day, int32_t ms)
{
    if (e4pending(field->data->hub)) return;
    if (form_of(field) == form_datetime)
        assign_datetime_in(field, day, ms);
    else if (field->type == 'D')
        assign_date(field, day);
}

int16_t f4binary(const FIELD4* field)
{
    const F4FORM form = form_of(field);
    return form != form_text && form != form_varchar ? 1 : 0;
}

void d4record_blank(DATA4* data, char* record)
{
    std::memset(record, ' ', data->record_width);
    if (!data->vfp) return;
    for (int16_t i = 0; i < data->field_count; i++)
        blank_in(&data->fields[i], record);
    // A new record of these tables is NULL in every nullable field.
    for (int16_t i = 0; i < data->field_count; i++)
        set_bit_in(&data->fields[i], record, data->fields[i].null_bit, true);
}
