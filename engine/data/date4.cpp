// date4.cpp: conversions between date text CCYYMMDD (8 blanks = no date) and
// Julian day numbers (day 1721426 is 1 January of year 1, Gregorian calendar
// throughout; 0 = no date, -1 = not a valid date), as field access needs them.
#include "engine/data/data4.h"

#include <cstring>

namespace
{

constexpr int32_t day_before_year_1 = 1721425;
// Entry [m - 1] holds the days before month m in a common year; the thirteenth entry lets
// month_length subtract for December too.
constexpr int16_t days_before_month[13] = {0,   31,  59,  90,  120, 151, 181,
                                           212, 243, 273, 304, 334, 365};

bool is_leap(int32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t days_before_year(int32_t year)
{
    const int32_t p = year - 1;
    // For 2001, p is 2000 and the sum 730000 + 500 + 5 - 20 = 730485.
    return p * 365 + p / 4 + p / 400 - p / 100;
}

int32_t month_length(int32_t year, int32_t month)
{
    int32_t n = days_before_month[month] - days_before_month[month - 1];
    return month == 2 && is_leap(year) ? n + 1 : n;
}

} // namespace

int32_t date4long(const char* date)
{
    int32_t year;
    int32_t month;
    int32_t day;
    int k = 0;
    while (k < 8 && date[k] >= '0' && date[k] <= '9')
        k++;
    if (k == 8)
    {
        // Eight digits, the usual case, read without the general conversion.
        year =
            (date[0] - '0') * 1000 + (date[1] - '0') * 100 + (date[2] - '0') * 10 + (date[3] - '0');
        month = (date[4] - '0') * 10 + (date[5] - '0');
        day = (date[6] - '0') * 10 + (date[7] - '0');
    }
    else
    {
        year = c4atoi(date, 4);
        // Only eight blanks mean no date; other text goes on to the range test.
        if (year == 0 && std::memcmp(date, "        ", 8) == 0) return 0;
        month = c4atoi(date + 4, 2);
        day = c4atoi(date + 6, 2);
    }
    // The month is checked first because month_length indexes the table with it.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > month_length(year, month))
        return -1;
    int32_t day_of_year = days_before_month[month - 1] + day;
    if (month > 2 && is_leap(year)) day_of_year++;
    return days_before_year(year) + day_of_year + day_before_year_1;
}

// Writes exactly eight characters and no terminating NUL.
void date4assign(char* date, int32_t day)
{
    // 31 December 9999 is the last day that has four year digits.
    if (day <= 0)
    {
        std::memset(date, ' ', 8);
        return;
    }
    if (day > 5373484)
    {
        std::memset(date, '*', 8);
        return;
    }
    const int32_t d = day - day_before_year_1;
    // Dividing by the mean year length can miss by one year either way, which the two steps below
    // correct.
    int32_t year = static_cast<int32_t>(d / 365.2425) + 1;
    int32_t day_of_year = d - days_before_year(year);
    if (day_of_year <= 0)
    {
        // 31 December of year 4 has d = 1461: the estimate is year 5, day 0, which becomes year 4,
        // day 366.
        year--;
        day_of_year = d - days_before_year(year);
    }
    const int32_t year_length = is_leap(year) ? 366 : 365;
    if (day_of_year > year_length)
    {
        // 1 January 1904 is first estimated as day 366 of 1903, a common year.
        year++;
        day_of_year -= year_length;
    }
    const int32_t leap = is_leap(year) ? 1 : 0;
    int32_t month = 1;
    // The entry for month 2 already includes February, so the leap day counts from there: day 60
    // is 29 February in a leap year, otherwise 1 March.
    while (month < 12 && days_before_month[month] + (month >= 2 ? leap : 0) < day_of_year)
        month++;
    const int32_t day_of_month =
        day_of_year - days_before_month[month - 1] - (month > 2 ? leap : 0);
    const int32_t digits[8] = {year / 1000, year / 100 % 10, year / 10 % 10,    year % 10,
                               month / 10,  month % 10,      day_of_month / 10, day_of_month % 10};
    for (int i = 0; i < 8; i++)
        date[i] = static_cast<char>('0' + digits[i]);
}
