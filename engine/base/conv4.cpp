// conv4.cpp: text and number conversions on caller buffers of given lengths,
// for fixed-width, blank-padded field contents. None of them allocates; the
// number writers fill exactly the width asked for and write no NUL.
//
// Reading numbers accepts decimal notation only (blanks, sign, digits, for
// doubles a fraction and an exponent): the texts come from data files and
// keys, and words such as "inf" or "nan" or hexadecimal forms are not numbers
// there. Integer readings that do not fit their width saturate.

#include "engine/base/base4.h"
#include "platform/ascii4.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int double_text_max = 49;   // characters read for a double
constexpr int integer_text_max = 127; // characters read for an integer

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Copies at most `max` characters of the text (fewer when a NUL comes first).
int copy_text(char* to, const char* text, int16_t len, int max)
{
    int n = 0;
    if (text != nullptr)
        while (n < len && n < max && text[n] != '\0')
        {
            to[n] = text[n];
            ++n;
        }
    to[n] = '\0';
    return n;
}

// The value of the leading decimal number of `s`, saturated to [low, high].
int64_t read_integer(const char* s, int64_t low, int64_t high)
{
    while (is_space(*s))
        ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    int64_t value = 0;
    const int64_t bound = negative ? -low : high;
    for (; is_digit(*s); ++s)
    {
        value = value * 10 + (*s - '0');
        if (value > bound)
        {
            value = bound;
            while (is_digit(*s))
                ++s;
            break;
        }
    }
    return negative ? -value : value;
}

// Cuts `s` after its leading decimal number; an empty text when there is none.
void keep_decimal_prefix(char* s)
{
    char* p = s;
    while (is_space(*p))
        ++p;
    if (*p == '-' || *p == '+') ++p;
    int digits = 0;
    for (; is_digit(*p); ++p)
        ++digits;
    if (*p == '.')
        for (++p; is_digit(*p); ++p)
            ++digits;
    if (digits == 0)
    {
        *s = '\0';
        return;
    }
    if (*p == 'e' || *p == 'E')
    {
        char* e = p + 1;
        if (*e == '-' || *e == '+') ++e;
        if (is_digit(*e))
        {
            while (is_digit(*e))
                ++e;
            p = e;
        }
    }
    *p = '\0';
}

// Decimal digits of |value| rounded half away from zero to `decimals`
// places: `whole` gets the integer digits without leading zeros (empty below
// 1), `fraction` exactly `decimals` digits. False for infinities and NaN.
bool split_decimal(double value, int decimals, char* whole, int whole_size, char* fraction)
{
    if (!std::isfinite(value)) return false;
    // 17 significant digits tell every double apart; rounding happens on them.
    char e_form[40];
    std::snprintf(e_form, sizeof e_form, "%.16e", std::fabs(value));
    char digits[400];
    int n = 0;
    for (const char* p = e_form; *p != 'e'; ++p)
        if (is_digit(*p)) digits[n++] = *p;
    int point = std::atoi(std::strchr(e_form, 'e') + 1) + 1; // digits before the point
    if (value == 0) point = 1;

    int keep = point + decimals; // digits that stay
    if (keep < 0)
    {
        n = 0;
        keep = 0;
    }
    while (n < keep)
        digits[n++] = '0';
    if (n > keep)
    {
        const bool up = digits[keep] >= '5';
        n = keep;
        if (up)
        {
            int k = n - 1;
            while (k >= 0 && digits[k] == '9')
                digits[k--] = '0';
            if (k >= 0)
                ++digits[k];
            else
            {
                std::memmove(digits + 1, digits, n);
                digits[0] = '1';
                ++n;
                ++point;
            }
        }
    }
    // Integer digits: the first `point` of the kept ones (none when point <= 0).
    int w = 0;
    for (int k = 0; k < point && k < n; ++k)
    {
        if (w == 0 && digits[k] == '0') continue;
        if (w + 1 >= whole_size) return false;
        whole[w++] = digits[k];
    }
    whole[w] = '\0';
    // Fraction digits: positions point .. point + decimals - 1, zeros before
    // the first kept digit when the value is below 0.1.
    for (int k = 0; k < decimals; ++k)
    {
        const int at = point + k;
        fraction[k] = at >= 0 && at < n ? digits[at] : '0';
    }
    fraction[decimals] = '\0';
    return true;
}

void fill(char* buffer, int width, char c)
{
    std::memset(buffer, c, static_cast<size_t>(width));
}
} // namespace

namespace
{
// The decimal text s (as keep_decimal_prefix leaves it) read without strtod
// when that gives the same double: at most 15 digits and no exponent, so that
// the digits make an integer below 2^53 and the power of ten dividing it is
// exact; one division of two exact numbers is correctly rounded, as strtod's
// result is. False for any other text.
bool quick_decimal(const char* s, double* result)
{
    static const double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    while (is_space(*s))
        ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    uint64_t digits = 0;
    int count = 0, decimals = 0;
    for (; is_digit(*s); ++s, ++count)
        digits = digits * 10 + static_cast<uint64_t>(*s - '0');
    if (*s == '.')
        for (++s; is_digit(*s); ++s, ++count, ++decimals)
            digits = digits * 10 + static_cast<uint64_t>(*s - '0');
    if (*s != '\0' || count > 15) return false;
    const double value = static_cast<double>(digits) / powers[decimals];
    *result = negative ? -value : value;
    return true;
}
} // namespace

double c4atod(const char* text, int16_t len)
{
    char s[double_text_max + 1];
    copy_text(s, text, len, double_text_max);
    keep_decimal_prefix(s);
    if (s[0] == '\0') return 0.0;
    double quick;
    if (quick_decimal(s, &quick)) return quick;
    return std::strtod(s, nullptr);
}

void c4atod2(const char* text, int16_t len, double* result)
{
    *result = c4atod(text, len);
}

int16_t c4atoi(const char* text, int16_t len)
{
    char s[integer_text_max + 1];
    copy_text(s, text, len, integer_text_max);
    return static_cast<int16_t>(read_integer(s, INT16_MIN, INT16_MAX));
}

int32_t c4atol(const char* text, int16_t len)
{
    char s[integer_text_max + 1];
    copy_text(s, text, len, integer_text_max);
    return static_cast<int32_t>(read_integer(s, INT32_MIN, INT32_MAX));
}

// Width w > 0: blank-filled, right-aligned; w < 0: |w| positions zero-filled.
// A negative value needs a blank for its '-'; where there is none the field
// is all '*', as it is when the digits do not fit.
void c4ltoa45(int32_t value, char* buffer, int16_t width)
{
    const int n = width < 0 ? -width : width;
    if (n == 0) return;
    uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{value})
                                   : static_cast<uint64_t>(value);
    for (int k = n - 1; k >= 0; --k)
    {
        buffer[k] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (magnitude != 0)
    {
        fill(buffer, n, '*');
        return;
    }
    int first = 0; // position of the first digit shown
    if (width > 0)
        for (; first < n - 1 && buffer[first] == '0'; ++first)
            buffer[first] = ' ';
    if (value < 0)
    {
        if (width < 0 || first == 0)
            fill(buffer, n, '*');
        else
            buffer[first - 1] = '-';
    }
}

void c4dtoa45(double value, char* buffer, int16_t width, int16_t decimals)
{
    if (width <= 0) return;
    const int w = width;
    fill(buffer, w, '0');

    int d = decimals;
    if (d > 15) d = 15;
    if (d > w - 1) d = w - 1;
    if (d < 0) d = 0;
    const int i = d > 0 ? w - d - 1 : w; // integer positions; the '.' sits at i

    char whole[330];
    char fraction[16];
    if (!split_decimal(value, d, whole, sizeof whole, fraction))
    {
        fill(buffer, w, '*');
        return;
    }
    const int p = static_cast<int>(std::strlen(whole));
    const bool negative = value < 0;
    const int sign_at = p > 0 ? i - p - 1 : (i == 1 ? 0 : i - 2);
    if (p > i || (negative && sign_at < 0))
    {
        fill(buffer, w, '*');
        return;
    }
    if (p > 0)
    {
        fill(buffer, i - p, ' ');
        std::memcpy(buffer + i - p, whole, static_cast<size_t>(p));
    }
    else if (i >= 1)
        fill(buffer, i - 1, ' ');
    if (negative) buffer[sign_at] = '-';
    if (d > 0)
    {
        buffer[i] = '.';
        std::memcpy(buffer + i + 1, fraction, static_cast<size_t>(d));
    }
}

void c4encode(char* result, const char* source, const char* result_picture,
              const char* source_picture)
{
    std::strcpy(result, result_picture);
    size_t s = 0;
    while (source_picture[s] != '\0')
    {
        const char letter = source_picture[s];
        size_t run = 1;
        while (source_picture[s + run] == letter)
            ++run;
        const char* at = std::strchr(result_picture, letter);
        for (size_t k = 0; k < run; ++k)
        {
            // A source shorter than its picture ends the copy at its NUL.
            if (source[s + k] == '\0') return;
            if (at != nullptr && at[k] == letter)
                result[at - result_picture + k] = source[s + k];
            else
                at = nullptr;
        }
        s += run;
    }
}

void c4trim_n(char* text, int16_t size)
{
    if (size <= 0) return;
    int end = 0;
    while (end < size - 1 && text[end] != '\0')
        ++end;
    text[end] = '\0';
    for (int k = end - 1; k >= 0 && (text[k] == ' ' || text[k] == '\0'); --k)
        text[k] = '\0';
}

char* c4upper(char* text)
{
    for (char* p = text; *p != '\0'; ++p)
        *p = ascii4upper(*p);
    return text;
}

char* c4lower(char* text)
{
    for (char* p = text; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}

int16_t c4calc_type(uint32_t value)
{
    int16_t halvings = 0;
    for (; value > 1; value /= 2)
        ++halvings;
    return halvings;
}

// With a size of 0 there is no room even for the NUL: nothing is written.
int16_t u4ncpy(char* to, const char* from, uint16_t size)
{
    if (size == 0) return 0;
    uint16_t n = 0;
    while (n + 1 < size && from[n] != '\0')
    {
        to[n] = from[n];
        ++n;
    }
    to[n] = '\0';
    return static_cast<int16_t>(n);
}

int16_t u4ptr_equal(const void* a, const void* b)
{
    return a == b ? 1 : 0;
}

char* c4show_controls(char* out, uint32_t size, const char* text)
{
    if (size == 0) return out;
    uint32_t n = 0;
    for (const char* p = text != nullptr ? text : ""; *p != 0; p++)
    {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c >= 0x20 && c != 0x7F)
        {
            if (n + 1 >= size) break;
            out[n++] = static_cast<char>(c);
            continue;
        }
        static const char hex[] = "0123456789ABCDEF";
        if (n + 4 >= size) break;
        out[n++] = '\\';
        out[n++] = 'x';
        out[n++] = hex[c >> 4];
        out[n++] = hex[c & 15];
    }
    out[n] = 0;
    return out;
}
