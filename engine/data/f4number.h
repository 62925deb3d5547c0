// f4number.h: reading the numeric text of N and F fields, for the field calls
// (f4field.cpp) and the expressions' field items (engine/expr), which read
// every record's number and so want it inline. Internal to the engine: no
// public header includes it.
//
// The common numeric text is read without the general conversion: blanks,
// an optional sign, at most 15 digits with an optional point among them,
// blanks to the end of the field. For such text the result is exactly that
// of c4atol / c4atod: a mantissa below 2^53 divided by an exact power of ten
// is rounded once, as strtod rounds. Anything else takes the general
// conversion.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/base/base4.h"

// Plain decimal text taken apart.
struct f4plain_number
{
    bool negative;    // a '-' before the digits
    int64_t whole;    // the digits before the point
    int64_t mantissa; // all digits
    int decimals;     // digits after the point
};

// Takes text of `length` bytes apart when it has the plain form; false
// (and `out` unset) when it has not.
inline bool f4plain_read(const char* p, uint16_t length, f4plain_number& out)
{
    if (length > 49) return false;
    const char* end = p + length;
    while (p < end && *p == ' ')
        p++;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) p++;
    // Kept in locals, not in `out`: the text's bytes could alias it, and the
    // compiler would store and load it again at every byte.
    int64_t whole = 0, mantissa = 0;
    int decimals = 0, digits = 0;
    bool point = false;
    for (; p < end && *p != ' '; p++)
    {
        const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (digit < 10)
        {
            mantissa = mantissa * 10 + digit;
            if (point)
                decimals++;
            else
                whole = mantissa;
            if (++digits > 15) return false;
        }
        else if (*p == '.' && !point)
            point = true;
        else
            return false;
    }
    while (p < end && *p == ' ')
        p++;
    if (p != end || digits == 0) return false;
    out = {negative, whole, mantissa, decimals};
    return true;
}

// The value of numeric text of `length` bytes, as c4atod reads it (at most
// 49 bytes of it).
inline double f4number(const char* text, uint16_t length)
{
    static constexpr double powers_of_ten[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    f4plain_number n;
    if (f4plain_read(text, length, n))
    {
        // A whole number takes no division (a slow instruction, by 1 here).
        double value = static_cast<double>(n.mantissa);
        if (n.decimals > 0) value /= powers_of_ten[n.decimals];
        return n.negative ? -value : value;
    }
    return c4atod(text, std::min<uint16_t>(length, 49));
}
