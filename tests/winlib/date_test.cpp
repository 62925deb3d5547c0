// Dates and numbers of the data-entry fields: Julian day numbers, leap
// years, formatting by picture and reading back, integer and fixed-point text.
#include "winlib/w4.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>

namespace
{

// Checks the date and number text functions against fixed tables and against std::chrono. The
// tables drive c4julian, c4dt_format and c4dt_unformat through parameterised suites, while plain
// loops send days through c4dt_julian and back through c4dt_str. Dates travel as eight characters,
// century and year first, then month and day; date_text builds that form and chrono_julian gives
// the day number expected for it. The closing tests cover c4ltoa, which fills a caller's buffer,
// and c4dtoa, which returns its text.
struct JulianCase
{
    int16_t year, month, day;
    int16_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JulianCase; without it a failing parameter is printed as raw bytes.
void PrintTo(const JulianCase& c, std::ostream* os)
{
    *os << c.year << "-" << c.month << "-" << c.day;
}

class JulianDayTest : public ::testing::TestWithParam<JulianCase>
{
};

TEST_P(JulianDayTest, DayOfYear)
{
    const JulianCase& c = GetParam();
    EXPECT_EQ(c4julian(c.year, c.month, c.day), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
}

// A day that does not exist gives -1. Otherwise the days of the earlier months are summed: 30
// April 1995 is 31+28+31+30 = 120, and 1 March is day 61 in leap year 1996 but 60 in 1995. Year 0
// is accepted, year -1 is not.
INSTANTIATE_TEST_SUITE_P(Dates, JulianDayTest,
                         ::testing::Values(JulianCase{1996, 2, 29, 60}, JulianCase{1900, 2, 29, -1},
                                           JulianCase{2000, 2, 29, 60},
                                           JulianCase{1995, 12, 31, 365},
                                           JulianCase{1996, 12, 31, 366},
                                           JulianCase{1995, 13, 1, -1}, JulianCase{1995, 0, 1, -1},
                                           JulianCase{1995, 1, 0, -1}, JulianCase{1995, 4, 31, -1},
                                           JulianCase{1995, 4, 30, 120}, JulianCase{1996, 3, 1, 61},
                                           JulianCase{1995, 3, 1, 60}, JulianCase{-1, 1, 1, -1},
                                           JulianCase{0, 1, 1, 1}, JulianCase{2100, 2, 29, -1},
                                           JulianCase{2400, 2, 29, 60}));

// Day numbers from the standard library's proleptic Gregorian calendar:
// 1 January 1970 is Julian day 2440588.
double chrono_julian(int y, unsigned m, unsigned d)
{
    using namespace std::chrono;
    // sys_days counts from 1 January 1970, so only the offset is added: 1 January 1995 is day
    // 9131, and 9131 + 2440588 = 2449719.
    return static_cast<double>(
        sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count() + 2440588);
}

std::string date_text(int y, unsigned m, unsigned d)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", y, m, d);
    return buf;
}

TEST(DateJulian, KnownDays)
{
    double j = 0;
    EXPECT_EQ(c4dt_julian("19950101", &j), 0);
    EXPECT_EQ(j, 2449719.0);
    EXPECT_EQ(c4dt_julian("00010101", &j), 0);
    EXPECT_EQ(j, 1721426.0);
    // Eight characters and a zero byte; clearing the array keeps the text terminated whether or
    // not c4dt_str writes a terminator.
    char out[9] = {};
    double v = 2449719.0;
    c4dt_str(out, &v);
    EXPECT_STREQ(out, "19950101");
}

TEST(DateJulian, BlankAndIllegalDates)
{
    // Starts at a value that is not the blank date, so the check below proves that the call stored
    // c4blank_date. A wholly blank date returns -2, a partly blank or impossible one -1.
    double j = 5;
    EXPECT_EQ(c4dt_julian("        ", &j), -2);
    EXPECT_EQ(j, c4blank_date);
    EXPECT_EQ(c4dt_julian("19950229", &j), -1);
    EXPECT_EQ(c4dt_julian("19951301", &j), -1);
    EXPECT_EQ(c4dt_julian("1995    ", &j), -1);
    char out[9] = "xxxxxxxx";
    double blank = c4blank_date;
    c4dt_str(out, &blank);
    EXPECT_STREQ(out, "        ");
}

TEST(DateJulian, EveryDayAgreesWithCalendarBothWays)
{
    // Every day of a span of centuries, leap rules at 1600, 1700, 1900, 2000.
    using namespace std::chrono;
    sys_days day = sys_days(year(1583) / January / 1);
    sys_days end = sys_days(year(2500) / December / 31);
    int failures = 0;
    // The span is about 335,000 days, so the loop stops at five failures rather than flood the
    // log; one day can add two.
    for (; day <= end && failures < 5; day += days(1))
    {
        year_month_day ymd(day);
        int y = static_cast<int>(ymd.year());
        unsigned m = static_cast<unsigned>(ymd.month()), d = static_cast<unsigned>(ymd.day());
        std::string text = date_text(y, m, d);
        double expected = chrono_julian(y, m, d);
        double j = 0;
        if (c4dt_julian(text.c_str(), &j) != 0 || j != expected)
        {
            ADD_FAILURE() << text << " gives " << j << ", not " << expected;
            ++failures;
        }
        char out[9] = {};
        // Converts the calendar's number, not j, so this direction is tested even when c4dt_julian
        // got the day wrong.
        c4dt_str(out, &expected);
        if (text != out)
        {
            ADD_FAILURE() << expected << " gives " << out << ", not " << text;
            ++failures;
        }
    }
}

TEST(DateJulian, EarlyYearsRoundTrip)
{
    for (int y : {1, 2, 3, 4, 5, 99, 100, 101, 400, 401})
    {
        for (unsigned m : {1u, 2u, 12u})
        {
            // 28 is valid for February in every year, leap or not; January and December both have
            // 31 days.
            unsigned d = m == 2 ? 28 : 31;
            std::string text = date_text(y, m, d);
            double j = 0;
            ASSERT_EQ(c4dt_julian(text.c_str(), &j), 0) << text;
            EXPECT_EQ(j, chrono_julian(y, m, d)) << text;
            char out[9] = {};
            c4dt_str(out, &j);
            EXPECT_EQ(std::string(out), text);
        }
    }
}

TEST(DateJulian, ValuesNoDayCanBeGiveNoDate)
{
    char out[9] = {};
    // These lie far outside the range of a 64-bit integer, where a plain conversion would be
    // undefined; the result has to be a blank date.
    for (double v : {1e30, -1e30, 1e99})
    {
        c4dt_str(out, &v);
        EXPECT_STREQ(out, "        ") << v;
    }
}

struct FormatCase
{
    const char *date, *picture, *expected;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.date << " as " << c.picture;
}

class DateFormatTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(DateFormatTest, Format)
{
    EXPECT_STREQ(c4dt_format(GetParam().date, GetParam().picture), GetParam().expected);
}

// Three or more M's give the month name, cut or padded to the run: nine give "March" and four
// blanks, four give "Dece". MM gives digits. With a name picture, month 00 gives blanks and month
// 13 reads as December. A blank date still shows the picture's separators.
INSTANTIATE_TEST_SUITE_P(Dates, DateFormatTest,
                         ::testing::Values(FormatCase{"19940305", "MMM/DD/YY", "Mar/05/94"},
                                           FormatCase{"19940305", "MMMMMMMMM DD, CCYY",
                                                      "March     05, 1994"},
                                           FormatCase{"19940005", "MMM/DD/YY", "   /05/94"},
                                           FormatCase{"19940305", "MM/DD/YY", "03/05/94"},
                                           FormatCase{"19931231", "DD.MM.CCYY", "31.12.1993"},
                                           FormatCase{"19940905", "MMMMMMMMMMMM", "September   "},
                                           FormatCase{"19941305", "MMMM", "Dece"},
                                           FormatCase{"19940205", "YY MMM", "94 Feb"},
                                           FormatCase{"        ", "MM/DD/YY", "  /  /  "},
                                           FormatCase{"19940305", "CCYYMMDD", "19940305"}));

TEST(DateFormat, LongPictureIsCutToBuffer)
{
    std::string picture(500, 'D');
    const char* r = c4dt_format("19940305", picture.c_str());
    EXPECT_EQ(std::strlen(r), 129u);
    EXPECT_EQ(std::string(r, 2), "05");
}

struct UnformatCase
{
    const char *text, *picture, *expected;
};

void PrintTo(const UnformatCase& c, std::ostream* os)
{
    *os << "'" << c.text << "' as " << c.picture;
}

class DateUnformatTest : public ::testing::TestWithParam<UnformatCase>
{
};

TEST_P(DateUnformatTest, Unformat)
{
    EXPECT_STREQ(c4dt_unformat(GetParam().text, GetParam().picture), GetParam().expected);
}

// Parts the picture lacks default to 01, so "05/94" gives 19940501, but parts present and blank
// become 00. "Ma" therefore gives month 03 from the first name that fits, day 00 and year 1900. A
// wholly blank text gives a blank date.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateUnformatTest,
    ::testing::Values(UnformatCase{"Mar/05/94", "MMM/DD/YY", "19940305"},
                      UnformatCase{"12/31/93", "MM/DD/YY", "19931231"},
                      UnformatCase{"         ", "MMM/DD/YY", "        "},
                      UnformatCase{"mAR/05/94", "MMM/DD/YY", "19940305"},
                      UnformatCase{"Ju /05/94", "MMM/DD/YY", "19940605"}, // first name that fits
                      UnformatCase{"Xyz/05/94", "MMM/DD/YY", "19940005"},
                      UnformatCase{"Dec 31, 2001", "MMM DD, CCYY", "20011231"},
                      UnformatCase{"31.12.2001", "DD.MM.CCYY", "20011231"},
                      UnformatCase{"05/94", "MM/YY", "19940501"},
                      UnformatCase{"2001", "CCYY", "20010101"},
                      UnformatCase{" 1/ 5/94", "MM/DD/YY", "19940105"}, // blanks become zeros
                      UnformatCase{"Ma", "MMM/DD/YY", "19000300"})); // short text reads as blanks

TEST(DateUnformat, TwoDigitYearIsNineteenHundreds)
{
    for (const char* year : {"00", "49", "50", "99"})
    {
        std::string text = std::string("01/01/") + year;
        EXPECT_EQ(std::string(c4dt_unformat(text.c_str(), "MM/DD/YY"), 4),
                  std::string("19") + year);
    }
}

TEST(DateUnformat, FormatThenUnformatGivesDateBack)
{
    const char* pictures[] = {"MMM/DD/YY", "MM/DD/YY", "DD.MM.CCYY", "MMMMMMMMM DD, CCYY",
                              "CCYYMMDD"};
    for (const char* picture : pictures)
    {
        for (int m = 1; m <= 12; ++m)
        {
            // The year is in the 1900s because pictures with only YY read back as 19xx; day 17
            // can't be mistaken for a month.
            std::string date = date_text(1994, static_cast<unsigned>(m), 17);
            std::string shown = c4dt_format(date.c_str(), picture);
            EXPECT_EQ(std::string(c4dt_unformat(shown.c_str(), picture)), date)
                << picture << " " << shown;
        }
    }
}

TEST(Numbers, LtoaFillsExactlyTheWidth)
{
    // A negative width asks for leading zeros. Stars fill the width when the number doesn't fit,
    // and also for a negative number with leading zeros.
    struct
    {
        int32_t value;
        int16_t width;
        const char* expected;
    } cases[] = {{42, 5, "   42"},  {-42, 5, "  -42"},  {0, 5, "    0"}, {123456, 5, "*****"},
                 {42, -5, "00042"}, {-42, -5, "*****"}, {7, 1, "7"},     {-7, 2, "-7"}};
    for (const auto& c : cases)
    {
        char buf[16];
        // The filler shows how far c4ltoa writes: the byte just after the width must still be '#'.
        // As no terminator is written, the text is compared by length.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(c4ltoa(c.value, buf, c.width), buf);
        size_t n = std::strlen(c.expected);
        EXPECT_EQ(std::string(buf, n), c.expected) << c.value << " in " << c.width;
        EXPECT_EQ(buf[n], '#') << "no terminator written";
    }
}

TEST(Numbers, DtoaTerminatesAndCapsWidth)
{
    EXPECT_STREQ(c4dtoa(3.14159, 8, 2), "    3.14");
    EXPECT_STREQ(c4dtoa(-0.5, 8, 2), "   -0.50");
    EXPECT_STREQ(c4dtoa(42.6, 5, 0), "   43");
    // Needs eleven characters, 10000000.00, so a width of eight is filled with stars.
    EXPECT_STREQ(c4dtoa(1e7, 8, 2), "********");
    EXPECT_EQ(std::strlen(c4dtoa(1.0, 300, 0)), 128u);
}

} // namespace
