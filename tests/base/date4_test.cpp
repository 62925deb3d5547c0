// Dates: the calendar against the standard library's civil calendar for
// every day of the years 1 to 9999, the parts, weekdays and names of a date,
// and reading and writing dates through pictures.
#include "engine/engine4.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Julian day number of a civil date: days since 1970-01-01 plus the day
// number of that date (2440588).
int32_t civil_day(const std::chrono::year_month_day& ymd)
{
    // sys_days counts 0 on 1970-01-01, so that date gives 2440588; 2000-01-01 lies 10957 days
    // later and gives 2451545.
    return static_cast<int32_t>(std::chrono::sys_days(ymd).time_since_epoch().count()) + 2440588;
}

std::string text8(const char* date)
{
    // A date text is eight characters with no terminator of its own, so the length must be passed.
    return std::string(date, 8);
}

// The day number and the calendar date advance in step, and each day is checked both ways: text to
// number through date4long, number to text through date4assign.
TEST(Date4, EveryDayOfYears1To9999RoundTrips)
{
    using namespace std::chrono;
    const sys_days first = sys_days(year(1) / January / 1);
    const sys_days last = sys_days(year(9999) / December / 31);
    // The two ends tie the counter below to the standard calendar: it starts at 1721426 and, one
    // step a day, has to arrive at date4last_day.
    EXPECT_EQ(civil_day(year_month_day(first)), 1721426);
    EXPECT_EQ(civil_day(year_month_day(last)), date4last_day);
    int failures = 0;
    int32_t expected = 1721426;
    // The limit of five failures keeps a systematic error from printing a message for each of
    // 3652059 days.
    for (sys_days day = first; day <= last && failures < 5; day += days(1), expected++)
    {
        const year_month_day ymd(day);
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        const int32_t n = date4long(text);
        // Exactly eight bytes, with no room for a terminator, so the result is compared with
        // memcmp and printed through text8.
        char back[8];
        date4assign(back, expected);
        if (n != expected || std::memcmp(back, text, 8) != 0)
        {
            ADD_FAILURE() << text << " gives " << n << ", " << expected << " gives " << text8(back);
            failures++;
        }
    }
}

TEST(Date4, DayNumbersOfTextsAndTextsOfDayNumbers)
{
    struct Case
    {
        const char* text;
        int32_t day;
    };
    // A blank date is 0 and an impossible one -1: 1900 was no leap year, 2000 was. Leading blanks
    // in the year count as zeros, so "  931225" is 25 December of the year 93, but a blank month
    // and day are refused.
    for (const Case& c :
         {Case{"20000101", 2451545}, Case{"        ", 0}, Case{"19930230", -1},
          Case{"19930001", -1}, Case{"19931301", -1}, Case{"19000229", -1},
          Case{"20000229", 2451604}, Case{"00010101", 1721426}, Case{"1993    ", -1},
          Case{"  931225", 1755387}, Case{"99991231", 5373484}})
        EXPECT_EQ(date4long(c.text), c.day) << c.text;

    char out[9] = {};
    date4assign(out, 2451604);
    EXPECT_STREQ(out, "20000229");
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
    // literal.
    for (int32_t n : {0, -1, -2147483647 - 1})
    {
        date4assign(out, n);
        EXPECT_STREQ(out, "        ") << n;
    }
    // No 4-digit year after 9999: the text says so instead of wrapping.
    date4assign(out, date4last_day + 1);
    EXPECT_STREQ(out, "********");
}

TEST(Date4, PartsWeekdaysAndNames)
{
    EXPECT_EQ(date4year("19931225"), 1993);
    EXPECT_EQ(date4month("19931225"), 12);
    EXPECT_EQ(date4day("19931225"), 25);
    EXPECT_EQ(date4year("        "), 0);
    EXPECT_EQ(date4month("        "), 0);
    EXPECT_EQ(date4dow("20000101"), 7); // a Saturday
    EXPECT_EQ(date4dow("20000102"), 1);
    EXPECT_EQ(date4dow("19930230"), 0);
    // A blank date has day number 0. Counting back from 2451545, a 7, the remainder 2451545 mod 7
    // is 5, and 7 - 5 gives 2.
    EXPECT_EQ(date4dow("        "), 2);
    EXPECT_STREQ(date4cdow("20000101"), "Saturday");
    EXPECT_STREQ(date4cdow("19930230"), "");
    EXPECT_STREQ(date4cmonth("19931225"), "December");
    EXPECT_STREQ(date4cmonth("19931325"), "");
    EXPECT_STREQ(date4cmonth("        "), "");
    EXPECT_EQ(*date4format_mdx("20000101"), 2451545.0);
    // A blank date becomes a number far above every day number, while an impossible date stays at
    // -1.
    EXPECT_EQ(*date4format_mdx("        "), 1.0E100);
    double d = 0;
    EXPECT_EQ(date4format_mdx2("19930230", &d), 0);
    EXPECT_EQ(d, -1.0);
}

TEST(Date4, TodayAndNowHaveTheirShapes)
{
    char today[9] = {};
    date4today(today);
    EXPECT_GT(date4long(today), 2451545) << today;
    char now[9] = {};
    date4time_now(now);
    EXPECT_EQ(now[2], ':');
    EXPECT_EQ(now[5], ':');
    // atoi stops at the first colon, so this checks the hour alone.
    EXPECT_LE(std::atoi(now), 23);
}

struct PictureCase
{
    const char* date;
    const char* picture;
    const char* shown;
};

class Date4Format : public ::testing::TestWithParam<PictureCase>
{
};

TEST_P(Date4Format, ShowsTheDateThroughThePicture)
{
    const PictureCase& c = GetParam();
    // The picture is passed as a writable copy, so the call never gets the string literal itself.
    char picture[32];
    std::strcpy(picture, c.picture);
    char shown[32];
    // The filler makes a missing terminator visible: the comparison would run on into the x
    // characters.
    std::memset(shown, 'x', sizeof shown);
    date4format(c.date, shown, picture);
    EXPECT_STREQ(shown, c.shown) << c.date << " through " << c.picture;
}

// A month name is padded to the number of Ms, so nine give "December ". A repeated part stays as
// plain text, a single Y shows the first digit of 93, and a month out of range shows as the
// nearest one: 00 as Jan, 15 as Dec.
INSTANTIATE_TEST_SUITE_P(Pictures, Date4Format,
                         ::testing::Values(PictureCase{"19931225", "MM/DD/YY", "12/25/93"},
                                           PictureCase{"19931225", "MM/DD/CCYY", "12/25/1993"},
                                           PictureCase{"19931225", "DD MMM CCYY", "25 Dec 1993"},
                                           PictureCase{"19931225", "MMMMMMMMM", "December "},
                                           PictureCase{"19930525", "MMMMMMMMMMM", "May        "},
                                           PictureCase{"19931225", "mm/dd/yy", "12/25/93"},
                                           PictureCase{"19931225", "Y", "9"},
                                           PictureCase{"19931225", "YY.MM.DD MM", "93.12.25 MM"},
                                           PictureCase{"        ", "MM/DD/YY", "  /  /  "},
                                           PictureCase{"        ", "DD MMM", "      "},
                                           PictureCase{"19930025", "MMM", "Jan"},
                                           PictureCase{"19931525", "MMM", "Dec"},
                                           PictureCase{"19931225", "no letters", "NO LETTERS"}));

class Date4Init : public ::testing::TestWithParam<PictureCase>
{
};

TEST_P(Date4Init, ReadsTheTextThroughThePicture)
{
    const PictureCase& c = GetParam(); // date: the text read; shown: the date text
    char picture[32];
    std::strcpy(picture, c.picture);
    char date[9] = {};
    date4init(date, c.date, picture);
    EXPECT_STREQ(date, c.shown) << c.date << " through " << c.picture;
}

// Incomplete texts are filled up: without a year the result is 1901, and a one-digit day "2"
// becomes 20. YYYY takes only the first two digits of 1993 as the year, giving 1919, whereas CCYY
// reads all four. An unknown month name leaves month 00.
INSTANTIATE_TEST_SUITE_P(Pictures, Date4Init,
                         ::testing::Values(PictureCase{"12/25/93", "MM/DD/YY", "19931225"},
                                           PictureCase{"25 Dec 1993", "DD MMM CCYY", "19931225"},
                                           PictureCase{"25 dec 1993", "dd mmm ccyy", "19931225"},
                                           PictureCase{"25 Dec 1993", "DD MMM YYYY", "19191225"},
                                           PictureCase{"12/25", "MM/DD", "19011225"},
                                           PictureCase{"25 Xyz 1993", "DD MMM CCYY", "19930025"},
                                           PictureCase{"        ", "MM/DD/YY", "        "},
                                           PictureCase{"12/2", "MM/DD/YY", "19001220"},
                                           PictureCase{"1 May", "D MMM", "19010510"}));

} // namespace
