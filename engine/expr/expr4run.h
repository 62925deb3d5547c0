// expr4run.h: what the routines of v4functions share, inside engine/expr
// only: the evaluation stack and work buffer seen from one item, values read
// and written byte-wise (results in the work buffer are not aligned), the
// texts of parameters, and the declarations of the routines kept in
// expr4text.cpp (texts), expr4num.cpp (numbers) and expr4time.cpp (dates,
// date-times, NULL and binary keys). The table itself and the routines the
// first functions had are in expr4func.cpp.
//
// Texts and the room a trim left: a text result has the fixed length the
// type pass gave it. TRIM, ALLTRIM, RIGHT of a trimmed text, STRTRAN and the
// other functions whose text may come out shorter fill the rest with NUL
// bytes. Those bytes are not part of the text for the functions that measure
// it (LEN, PADL, AT ...): the type pass marks in the item's ref which of its
// parameters may end in them (param_text_len below). As index keys, trailing
// NUL bytes become blanks (has_trim), so a shortened text keys as its
// blank-padded form.
#pragma once

#include "engine/expr/expr4.h"

#include "engine/base/page4.h"
#include "platform/ascii4.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace e4run
{

inline char* result_area()
{
    return expr4buf + expr4info_ptr->result_pos;
}

inline double get_double(const char* p)
{
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

inline void put_double(char* p, double d)
{
    std::memcpy(p, &d, sizeof d);
}

inline int16_t get_logical(const char* p)
{
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void put_logical(char* p, int16_t v)
{
    std::memcpy(p, &v, sizeof v);
}

inline void push(char* p)
{
    *expr4++ = p;
}

inline char* pop()
{
    return *--expr4;
}

// The parameters of the current item, oldest first; the stack keeps them
// until drop_parameters.
inline char** parameters()
{
    return expr4 - expr4info_ptr->n_parms;
}

inline void drop_parameters()
{
    expr4 -= expr4info_ptr->n_parms;
}

// The record buffer of a field item, DEL or DELETED (ref holds the DATA4),
// read first when the buffer stands on its record unread (d4record_load), or
// the image an evaluation over a given record reads in its place.
inline char* record_of(const EXPR4ITEM* item)
{
    DATA4* const data = static_cast<DATA4*>(item->ref);
    if (data == expr4record_of) return expr4record;
    if (data->record_unread) d4record_load(data);
    return data->record;
}

inline char* field_of(const EXPR4ITEM* item)
{
    return record_of(item) + static_cast<uint16_t>(item->extra);
}

// The item that produced parameter k (0 first) of the current item.
inline const EXPR4ITEM* producer(int k)
{
    const EXPR4ITEM* p = expr4info_ptr - 1;
    for (int j = expr4info_ptr->n_parms - 1; j > k; j--)
        p -= p->n_items;
    return p;
}

// The length of text parameter k at p: its result length, less the NUL bytes
// that end it when the type pass marked it as one that may end in them.
inline uint16_t param_text_len(int k, const char* p)
{
    uint16_t len = producer(k)->len;
    if ((reinterpret_cast<uintptr_t>(expr4info_ptr->ref) >> k) & 1)
        while (len > 0 && p[len - 1] == '\0')
            len--;
    return len;
}

// A letter's capital and small forms: in the code page of the expression's
// table (the item's ref, set by the type pass for UPPER, LOWER and PROPER),
// or ASCII's when the table is unmarked (ref none).
inline char case_upper(char c)
{
    const PAGE4* page = static_cast<const PAGE4*>(expr4info_ptr->ref);
    return page == nullptr ? ascii4upper(c)
                           : static_cast<char>(page->upper[static_cast<uint8_t>(c)]);
}

inline char case_lower(char c)
{
    const PAGE4* page = static_cast<const PAGE4*>(expr4info_ptr->ref);
    return page == nullptr ? ascii4lower(c)
                           : static_cast<char>(page->lower[static_cast<uint8_t>(c)]);
}

// A day number or count held in a double, as a 32-bit integer (saturated).
inline int32_t to_int32(double v)
{
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

inline void push_logical(int16_t v)
{
    char* r = result_area();
    put_logical(r, v);
    push(r);
}

// Stores a computed number. A result that is no finite number (an overflow,
// the root of a negative number, the logarithm of 0) is reported as -440
// naming the expression, once per evaluation, and 0 is stored in its place
// (not_finite).
void not_finite(char* p);

inline void put_number(char* p, double d)
{
    if (std::isfinite(d)) [[likely]]
        put_double(p, d);
    else
        not_finite(p);
}

// The number rounded to `places` decimals (negative: tens, hundreds ...),
// halves away from zero as a person reads the decimal digits (1.005 to two
// places is 1.01).
double round_half_away(double v, double places);

// Room for a text being built before it goes to the result area, which its
// parameters may overlap: the longest result and a NUL.
extern char scratch[e4result_max + 1];

} // namespace e4run

// ---- routines of expr4text.cpp --------------------------------------------------
void e4alltrim();
void e4lower();
void e4len_of();
void e4right();
void e4at();
void e4rat();
void e4space();
void e4replicate();
void e4padl();
void e4padr();
void e4padc();
void e4strtran();
void e4stuff();
void e4proper();
void e4asc();
void e4occurs();
void e4chrtran();
void e4empty_text();
void e4empty_double();
void e4empty_logical();
void e4isblank_text();
void e4isblank_false();
void e4between_text();
void e4between_double();
void e4inlist_text();
void e4inlist_value();
void e4transform_text();
void e4transform_number();
void e4max_text();
void e4min_text();

// ---- routines of expr4num.cpp ---------------------------------------------------
void e4negate();
void e4int();
void e4round();
void e4abs();
void e4max_double();
void e4min_double();
void e4mod();
void e4sign();
void e4ceiling();
void e4floor();
void e4sqrt();
void e4exp();
void e4log();
void e4log10();

// ---- routines of expr4time.cpp --------------------------------------------------
void e4field_double_in();
void e4field_varchar();
void e4add_seconds();
void e4sub_seconds();
void e4sub_datetimes();
void e4dow();
void e4cdow();
void e4cmonth();
void e4gomonth();
void e4dtot();
void e4ttod();
void e4ttoc();
void e4hour();
void e4minute();
void e4sec();
void e4datetime();
void e4isnull();
void e4nvl();
void e4evl_text();
void e4evl_double();
void e4evl_logical();
void e4bintoc();
void e4ctobin();
