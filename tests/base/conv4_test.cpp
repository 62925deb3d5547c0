// Tests of the text and number conversions: the writers fill exactly their
// width (checked by a guard byte after the field), the readers stop at the
// first character that does not belong to a number.

#include "engine/engine4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

namespace
{
// Runs a fixed-width writer on a buffer with guard bytes around the field.
template <typename Write> std::string written(int width, Write write)
{
    // For width 5 the buffer has 7 bytes and the field is bytes 1 to 5. A byte the writer skips
    // stays '#' and shows in the returned text; a terminating NUL after the field would break the
    // back guard.
    std::string buffer(static_cast<size_t>(width) + 2, '#');
    write(&buffer[1]);
    EXPECT_EQ(buffer.front(), '#') << "wrote before the field";
    EXPECT_EQ(buffer.back(), '#') << "wrote past the field";
    return buffer.substr(1, static_cast<size_t>(width));
}

// A number, the width asked for and the exact field it must give.
struct LtoaCase
{
    int32_t value;
    // A negative width asks for leading zeros in a field of its absolute value: 42 at -5 gives
    // "00042".
    int16_t width;
    const char* text;
};

// A number that doesn't fit fills the field with stars instead of losing digits: INT32_MIN needs
// 11 places, so width 10 gives ten stars. With leading zeros a negative number gives stars even
// where its digits would fit, as -42 at -5 does.
TEST(C4ltoa45, FillsExactlyTheWidth)
{
    const LtoaCase cases[] = {
        {42, 5, "   42"},
        {-42, 5, "  -42"},
        {0, 5, "    0"},
        {123456, 5, "*****"},
        {42, -5, "00042"},
        {-42, -5, "*****"},
        {12345, 5, "12345"},
        {-1234, 5, "-1234"},
        {-12345, 5, "*****"},
        {7, 1, "7"},
        {-7, 1, "*"},
        {0, -3, "000"},
        {INT32_MAX, 10, "2147483647"},
        {INT32_MIN, 11, "-2147483648"},
        {INT32_MIN, 10, "**********"},
        {99999, 5, "99999"},
        {100000, 5, "*****"},
    };
    for (const LtoaCase& c : cases)
    {
        // The buffer needs the absolute width, while the writer gets the signed one, since the
        // sign selects the zeros.
        const int n = c.width < 0 ? -c.width : c.width;
        EXPECT_EQ(written(n, [&](char* b) { c4ltoa45(c.value, b, c.width); }), c.text)
            << c.value << " width " << c.width;
    }
}

struct DtoaCase
{
    double value;
    int16_t width;
    // Brought into the range 0 to width - 1 by the writer: -1 acts as 0, and 20 in a field of 5
    // acts as 4.
    int16_t decimals;
    const char* text;
};

// Sign and point take places of the width: 99999.99 just fills 8, and -99999.99 would need 9.
// Rounding comes before the fit is judged, so 9.999 becomes 10.00. Infinities and NaN give stars,
// and a negative zero loses its sign.
TEST(C4dtoa45, FillsExactlyTheWidth)
{
    const DtoaCase cases[] = {
        {3.14159, 8, 2, "    3.14"},
        {-0.5, 8, 2, "   -0.50"},
        {1000000.0, 8, 2, "********"},
        {99999.99, 8, 2, "99999.99"},
        {-9999.99, 8, 2, "-9999.99"},
        {-99999.99, 8, 2, "********"},
        {42.6, 5, 0, "   43"},
        {42.5, 5, 0, "   43"}, // halves round away from zero
        {-42.5, 5, 0, "  -43"},
        {0.125, 6, 2, "  0.13"},
        {0.0, 6, 2, "  0.00"},
        {0.05, 6, 2, "  0.05"},
        {0.006, 6, 2, "  0.01"},
        {0.004, 6, 2, "  0.00"},
        {9.999, 6, 2, " 10.00"},
        {1.005, 4, 2, "1.00"},   // the double lies below the half
        {99.995, 5, 2, "*****"}, // the double lies above it: 100.00 does not fit
        {-0.5, 4, 2, "-.50"},    // one integer position: the sign takes it
        {0.5, 4, 2, "0.50"},
        {123.0, 3, 0, "123"},
        {1234.0, 3, 0, "***"},
        {-12.0, 3, 0, "-12"},
        {-123.0, 3, 0, "***"},
        {0.5, 5, 20, ".5000"}, // at most w - 1 decimals: no integer position
        {1.5, 5, 20, "*****"},
        {2.0, 4, -1, "   2"},
        {1e300, 8, 2, "********"},
        {INFINITY, 5, 1, "*****"},
        {NAN, 5, 1, "*****"},
        {-0.0, 4, 1, " 0.0"},
    };
    for (const DtoaCase& c : cases)
        EXPECT_EQ(written(c.width, [&](char* b) { c4dtoa45(c.value, b, c.width, c.decimals); }),
                  c.text)
            << c.value << " width " << c.width << " decimals " << c.decimals;
}

TEST(C4dtoa45, FifteenDecimalsAtMost)
{
    // Width 20 with 18 decimals asked: 15 decimals, the point at position 4.
    EXPECT_EQ(written(20, [](char* b) { c4dtoa45(1.0, b, 20, 18); }), "   1.000000000000000");
}

// One text with the values that the floating-point and the integer readers must both find in it.
struct AtoCase
{
    const char* text;
    int16_t len;
    double d;
    // The integer readers stop at the point, so "1.5e3" is 1500 as a double but 1 here.
    int32_t l;
};

TEST(C4ato, ReadsTheLeadingNumberOfTheGivenLength)
{
    const AtoCase cases[] = {
        {"12x", 3, 12, 12},
        {"   ", 3, 0, 0},
        {"", 0, 0, 0},
        {"  -42  ", 7, -42, -42},
        {"+7", 2, 7, 7},
        {"123456", 3, 123, 123}, // only the given length is read
        {"  3.75", 6, 3.75, 3},
        {"-0.5", 4, -0.5, 0},
        {"1.5e3", 5, 1500, 1},
        {"1.5e", 4, 1.5, 1}, // an exponent without digits is not read
        {".25", 3, 0.25, 0},
        {"-", 1, 0, 0},
        {"abc", 3, 0, 0},
        {"inf", 3, 0, 0}, // decimal notation only
        {"nan", 3, 0, 0},
        {"0x1A", 4, 0, 0},
        {"12\0"
         "34",
         5, 12, 12}, // a NUL ends the text
    };
    for (const AtoCase& c : cases)
    {
        EXPECT_DOUBLE_EQ(c4atod(c.text, c.len), c.d) << c.text;
        // No case expects -1, so a call that stored nothing would be noticed.
        double d = -1;
        c4atod2(c.text, c.len, &d);
        EXPECT_DOUBLE_EQ(d, c.d) << c.text;
        EXPECT_EQ(c4atol(c.text, c.len), c.l) << c.text;
        // The cast loses nothing, as the values in the table fit 16 bits; larger ones are tested
        // in IntegersSaturate.
        EXPECT_EQ(c4atoi(c.text, c.len), static_cast<int16_t>(c.l)) << c.text;
    }
}

// Field texts of every shape read to the very double strtod gives them (the
// sign of a zero included), also where c4atod takes its quicker way.
TEST(C4ato, DecimalTextsReadAsStrtodReadsThem)
{
    // The fixed seed gives the same texts in every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int n = 0; n < 200000; ++n)
    {
        std::string text(rng() % 4, ' ');
        if (rng() % 3 == 0) text += rng() % 2 ? '-' : '+';
        // Up to 19 digits, more than a double holds exactly, so the rounding is tested too.
        const int digits = 1 + static_cast<int>(rng() % 19);
        // Runs from -1 to digits. The loop never reaches digits, so that value leaves out the
        // point as well; 0 puts it before the first digit, as in ".25".
        const int point = static_cast<int>(rng() % (digits + 2)) - 1; // -1: no point
        for (int d = 0; d < digits; ++d)
        {
            if (d == point) text += '.';
            text += static_cast<char>('0' + (rng() % 5 == 0 ? 0 : rng() % 10));
        }
        // About one text in twenty gets an exponent from -20 to 19. The longest text has 28
        // characters, below the 49 that a double reads.
        if (rng() % 20 == 0) text += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
        const double want = std::strtod(text.c_str(), nullptr);
        const double got = c4atod(text.c_str(), static_cast<int16_t>(text.size()));
        // Comparing the bytes tells -0.0 from 0.0, which == would take as equal.
        ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << text;
    }
}

// Values out of range stop at the nearest limit instead of wrapping: 40000 cut to 16 bits would be
// -25536.
TEST(C4ato, IntegersSaturate)
{
    EXPECT_EQ(c4atoi("40000", 5), INT16_MAX);
    EXPECT_EQ(c4atoi("-40000", 6), INT16_MIN);
    EXPECT_EQ(c4atoi("-32768", 6), INT16_MIN);
    EXPECT_EQ(c4atol("99999999999999999999", 20), INT32_MAX);
    EXPECT_EQ(c4atol("-2147483648", 11), INT32_MIN);
    EXPECT_EQ(c4atol("-99999999999999999999", 21), INT32_MIN);
}

TEST(C4ato, LongTextsAreCut)
{
    // A double reads 49 characters: the 50th digit is not part of the value.
    const std::string forty_nine_zeros_then_one = std::string(49, '0') + "1";
    EXPECT_EQ(c4atod(forty_nine_zeros_then_one.c_str(), 50), 0.0);
    // The integer reader takes 127 characters, blanks included. The 7 is the 128th and isn't read;
    // starting one blank later makes it the 127th, and it is.
    const std::string blanks_then_seven = std::string(127, ' ') + "7";
    EXPECT_EQ(c4atol(blanks_then_seven.c_str(), 128), 0);
    EXPECT_EQ(c4atol(blanks_then_seven.c_str() + 1, 127), 7);
}

// The pictures stand in the order of c4encode's parameters, the result's before the source's.
struct EncodeCase
{
    const char* source;
    const char* result_picture;
    const char* source_picture;
    const char* result;
};

// Each picture letter takes the source character standing under the same letter of the source
// picture, first to first and second to second. In "CCYYMMDD" the YY lies over "93" of "19931231".
// A letter with no partner stays as it is: the third M of "MMM" gives "12M".
TEST(C4encode, RearrangesByPicture)
{
    const EncodeCase cases[] = {
        {"19931231", "MM/DD/YY", "CCYYMMDD", "12/31/93"},
        {"19931231", "CCYY.MM.DD", "CCYYMMDD", "1993.12.31"},
        {"12/31/93", "YYMMDD", "MM/DD/YY", "931231"},
        {"19931231", "DD", "CCYYMMDD", "31"},            // missing letters skipped
        {"19931231", "MMM DD", "CCYYMMDD", "12M 31"},    // shorter run keeps the rest
        {"1993123", "MM/DD/YY", "CCYYMMDD", "12/3D/93"}, // source ends early
        {"19931231", "", "CCYYMMDD", ""},
    };
    for (const EncodeCase& c : cases)
    {
        // c4encode isn't told the size, so the buffer must hold the result picture and its NUL.
        char result[32];
        c4encode(result, c.source, c.result_picture, c.source_picture);
        EXPECT_STREQ(result, c.result) << c.source << " " << c.source_picture;
    }
}

struct TrimCase
{
    const char* bytes;
    int16_t size;
    const char* text;
};

// The size includes the NUL, which goes into the last byte at the latest: "abc" with size 3 keeps
// only "ab", and "x" with size 1 becomes empty.
TEST(C4trim_n, EndsTheTextInsideTheBuffer)
{
    const TrimCase cases[] = {
        {"ab  \0", 5, "ab"},  {"abc", 3, "ab"},    {"    \0", 5, ""},
        {"a b \0", 5, "a b"}, {"ab\0  ", 5, "ab"}, {"x", 1, ""},
    };
    for (const TrimCase& c : cases)
    {
        char buffer[16];
        std::memcpy(buffer, c.bytes, static_cast<size_t>(c.size));
        // A guard just past the given size, which the trimming must leave alone.
        buffer[c.size] = '#';
        c4trim_n(buffer, c.size);
        EXPECT_STREQ(buffer, c.text) << c.bytes;
        EXPECT_EQ(buffer[c.size], '#');
    }
    char untouched[] = "ab";
    // Size 0 leaves no room even for the NUL, so nothing may be written.
    c4trim_n(untouched, 0);
    EXPECT_STREQ(untouched, "ab");
}

TEST(C4case, ChangesOnlyAsciiLetters)
{
    // The bytes above 127 must pass unchanged. The blank after \x9a is needed, as the hex escape
    // would otherwise take in the digits that follow.
    char text[] = "Abc-xyz \x81\x9a 09";
    EXPECT_EQ(c4upper(text), text);
    EXPECT_STREQ(text, "ABC-XYZ \x81\x9a 09");
    // Works on the text c4upper has just changed in place, so every letter is lowered from a
    // capital.
    EXPECT_STREQ(c4lower(text), "abc-xyz \x81\x9a 09");
}

TEST(C4calc_type, CountsHalvings)
{
    const uint32_t values[] = {0, 1, 2, 3, 4, 1023, 1024, 0xFFFFFFFFu};
    // Paired with values by index, and the loop is bounded by values alone, so both arrays need
    // the same length. Each entry is the base-2 logarithm rounded down, with 0 for the value 0:
    // 1023 gives 9, 1024 gives 10.
    const int16_t halvings[] = {0, 0, 1, 1, 2, 9, 10, 31};
    for (size_t k = 0; k < std::size(values); ++k)
        EXPECT_EQ(c4calc_type(values[k]), halvings[k]) << values[k];
}

// The size counts the NUL but the result doesn't: ten letters into size 4 leave "abc" and return
// 3.
TEST(U4ncpy, CopiesWithinTheSize)
{
    char to[8];
    std::memset(to, '#', sizeof to);
    EXPECT_EQ(u4ncpy(to, "abc", 8), 3);
    EXPECT_STREQ(to, "abc");
    std::memset(to, '#', sizeof to);
    EXPECT_EQ(u4ncpy(to, "abcdefghij", 4), 3);
    EXPECT_STREQ(to, "abc");
    EXPECT_EQ(to[4], '#');
    EXPECT_EQ(u4ncpy(to, "abc", 1), 0);
    EXPECT_STREQ(to, "");
    // With size 0 not even a NUL is stored, so the mark must survive.
    to[0] = '#';
    EXPECT_EQ(u4ncpy(to, "abc", 0), 0);
    EXPECT_EQ(to[0], '#');
}

TEST(U4ptr_equal, ComparesAddresses)
{
    int a = 0, b = 0;
    EXPECT_EQ(u4ptr_equal(&a, &a), 1);
    EXPECT_EQ(u4ptr_equal(&a, &b), 0);
    EXPECT_EQ(u4ptr_equal(nullptr, nullptr), 1);
}
} // namespace

namespace
{
// Writing a number and reading it back gives the number again (to the
// decimals written), for values spread over every magnitude and width.
TEST(C4roundTrip, WrittenNumbersReadBack)
{
    // Any start but zero will do: from zero the shifts and xors would give zero forever.
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state]()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int k = 0; k < 20000; ++k)
    {
        const int16_t width = static_cast<int16_t>(1 + next() % 20);
        // The shift by 0 to 31 bits keeps the sign and spreads the values from full size down to a
        // single digit.
        const int32_t value = static_cast<int32_t>(next()) >> (next() % 32);
        // Room for the widest field, 20. The writers add no NUL, so the text is always used
        // together with its width.
        char text[24];
        c4ltoa45(value, text, width);
        if (text[0] != '*')
        {
            ASSERT_EQ(c4atol(text, width), value) << std::string(text, width);
        }
        else
        {
            ASSERT_EQ(std::string(text, width), std::string(width, '*'));
            // Stars are allowed only where the number is too long: -1234 has 5 characters and may
            // give stars at width 4, not at 5.
            ASSERT_GT(std::to_string(value).size(), static_cast<size_t>(width)) << value;
        }

        const int16_t decimals = static_cast<int16_t>(next() % 6);
        // A whole number from -1000000 to 1000000, divided by a power of ten from 1 to 10000000.
        const double d = (static_cast<double>(static_cast<int64_t>(next() % 2000001)) - 1000000) /
                         std::pow(10.0, static_cast<double>(next() % 8));
        c4dtoa45(d, text, width, decimals);
        if (text[0] == '*') continue;
        // The same limit the writer applies, since the point takes a place: width 3 with 5
        // decimals asked shows 2.
        const int shown = decimals > width - 1 ? width - 1 : decimals;
        const double back = c4atod(text, width);
        // Rounding may move the value by half a unit of the last decimal shown, 0.005 for two
        // decimals; the small extra terms allow for binary error.
        ASSERT_LE(std::fabs(back - d), 0.5 * std::pow(10.0, -shown) * (1 + 1e-9) + 1e-12)
            << d << " as " << std::string(text, width);
    }
}
} // namespace
