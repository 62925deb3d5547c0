// c4date.cpp: date and number formatting for the window library's
// data-entry fields. Dates are 8 characters CCYYMMDD (8 blanks = no date) or
// their Julian form, a day number counted so that 1 January of year 1 is
// 1721426 (the blank date is C4BLANK_DATE). Results of c4dt_format,
// c4dt_unformat and c4dtoa share one static buffer that each call overwrites.
#include "winlib/w4.h"
#include "platform/ascii4.h"

#include "engine/engine4.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int kResultSize = 130;
char result_buffer[kResultSize];

constexpr char kMonthNames[13][10] = {
    "         ", "January  ", "February ", "March    ", "April    ", "May      ", "June     ",
    "July     ", "August   ", "September", "October  ", "November ", "December ",
};

// Entry k (1..13): days of a non-leap year before month k; entry 13 is the year.
constexpr int16_t kDaysBefore[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

constexpr int32_t kJulianBase = 1721425; // Julian form of day 0 of year 1

bool is_leap(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of all years before `year`, counted from year 1.
int64_t days_before_year(int64_t year)
{
    int64_t y = year - 1;
    return 365 * y + y / 4 - y / 100 + y / 400;
}

} // namespace

char* c4dt_format(const char* date, const char* picture)
{
    // The picture is the shape of the result; a longer one than the buffer
    // holds is cut so that the result always fits.
    char pic[kResultSize];
    std::strncpy(pic, picture, kResultSize - 1);
    pic[kResultSize - 1] = '\0';

    std::memset(result_buffer, ' ', kResultSize);
    c4encode(result_buffer, date, pic, "CCYYMMDD");

    const char* first_m = std::strchr(pic, 'M');
    if (first_m != nullptr)
    {
        int pos = static_cast<int>(first_m - pic);
        int run = 0;
        while (pic[pos + run] == 'M')
            ++run;
        if (run > 2)
        {
            int month = c4atoi(date + 4, 2);
            if (month < 0) month = 1;
            if (month > 12) month = 12;
            int named = run < 9 ? run : 9;
            std::memcpy(result_buffer + pos, kMonthNames[month], static_cast<size_t>(named));
            if (run > 9) std::memset(result_buffer + pos + 9, ' ', static_cast<size_t>(run - 9));
        }
    }
    return result_buffer;
}

char* c4dt_unformat(const char* text, const char* picture)
{
    std::memset(result_buffer, ' ', 8);
    result_buffer[8] = '\0';

    // Characters of the text beyond its end count as blanks.
    size_t text_len = std::strlen(text);
    int count_c = 0, count_y = 0, count_m = 0, count_d = 0;
    int first_m = -1;
    for (int i = 0; picture[i] != '\0'; ++i)
    {
        char ch = static_cast<size_t>(i) < text_len ? text[i] : ' ';
        int* count = nullptr;
        int base = 0;
        switch (picture[i])
        {
        case 'C':
            count = &count_c;
            base = 0;
            break;
        case 'Y':
            count = &count_y;
            base = 2;
            break;
        case 'M':
            count = &count_m;
            base = 4;
            if (first_m < 0) first_m = i;
            break;
        case 'D':
            count = &count_d;
            base = 6;
            break;
        default:
            continue;
        }
        if (*count < 2) result_buffer[base + *count] = ch;
        ++*count;
    }

    if (std::memcmp(result_buffer, "        ", 8) == 0) return result_buffer;

    if (count_c == 0) std::memcpy(result_buffer, "19", 2);
    if (count_y == 0) std::memcpy(result_buffer + 2, "01", 2);
    if (count_m == 0) std::memcpy(result_buffer + 4, "01", 2);
    if (count_d == 0) std::memcpy(result_buffer + 6, "01", 2);

    if (count_m > 2)
    {
        // A month name: up to three letters, matched against the names' starts.
        char name[4] = {0, 0, 0, 0};
        int n = count_m < 3 ? count_m : 3;
        for (int k = 0; k < n; ++k)
        {
            size_t at = static_cast<size_t>(first_m + k);
            name[k] = at < text_len ? text[at] : ' ';
        }
        n = static_cast<int>(ascii4trim_len(name, static_cast<size_t>(n)));
        name[n] = '\0';
        result_buffer[4] = result_buffer[5] = ' ';
        if (n > 0)
        {
            u4lower(name);
            name[0] = static_cast<char>(u4toupper(static_cast<uint8_t>(name[0])));
            for (int month = 1; month <= 12; ++month)
            {
                if (std::memcmp(kMonthNames[month], name, static_cast<size_t>(n)) == 0)
                {
                    result_buffer[4] = month >= 10 ? '1' : ' ';
                    result_buffer[5] = static_cast<char>('0' + month % 10);
                    break;
                }
            }
        }
    }

    for (int k = 0; k < 8; ++k)
        if (result_buffer[k] == ' ') result_buffer[k] = '0';
    return result_buffer;
}

char* c4ltoa(int32_t value, char* buffer, int16_t width)
{
    c4ltoa45(value, buffer, width);
    return buffer;
}

char* c4dtoa(double value, int16_t width, int16_t decimals)
{
    int w = std::abs(static_cast<int>(width));
    if (w > kResultSize - 2) w = kResultSize - 2;
    c4dtoa45(value, result_buffer, w, decimals);
    result_buffer[w] = '\0';
    return result_buffer;
}

int16_t c4julian(int16_t year, int16_t month, int16_t day)
{
    if (year < 0 || month < 1 || month > 12 || day < 1) return -1;
    int leap = is_leap(year) ? 1 : 0;
    int length = kDaysBefore[month + 1] - kDaysBefore[month] + (month == 2 ? leap : 0);
    if (day > length) return -1;
    return static_cast<int16_t>(kDaysBefore[month] + day + (month > 2 ? leap : 0));
}

int16_t c4dt_julian(const char* date, double* result)
{
    int16_t year = c4atoi(date, 4);
    if (year == 0 && std::memcmp(date, "        ", 8) == 0)
    {
        *result = C4BLANK_DATE;
        return -2;
    }
    int16_t month = c4atoi(date + 4, 2);
    int16_t day = c4atoi(date + 6, 2);
    int16_t d = c4julian(year, month, day);
    if (d <= 0) return -1;
    *result = static_cast<double>(d + days_before_year(year) + kJulianBase);
    return 0;
}

void c4dt_str(char* result, double* julian)
{
    double value = *julian;
    // The blank date, and anything no day number can be (beyond the range of
    // a long, or not a number), give no date.
    if (value == C4BLANK_DATE || !(value > -2147483648.0 && value < 2147483648.0))
    {
        std::memset(result, ' ', 8);
        return;
    }
    int64_t j = static_cast<int64_t>(value) - kJulianBase;
    int64_t year = static_cast<int64_t>(static_cast<double>(j) / 365.2425) + 1;
    int64_t d = j - days_before_year(year);
    if (d <= 0)
    {
        --year;
        d = j - days_before_year(year);
    }
    else
    {
        int64_t length = is_leap(year) ? 366 : 365;
        if (d > length)
        {
            ++year;
            d -= length;
        }
    }
    int leap_shift = is_leap(year) && d >= 60 ? 1 : 0;
    int month = 0;
    for (int m = 1; m <= 12; ++m)
    {
        if (kDaysBefore[m + 1] + leap_shift >= d)
        {
            month = m;
            break;
        }
    }
    if (month == 0) u4error(950, "c4dt_str()", nullptr);
    int64_t day = d - kDaysBefore[month] - (month > 2 ? leap_shift : 0);
    c4ltoa(static_cast<int32_t>(year), result, -4);
    c4ltoa(month, result + 4, -2);
    c4ltoa(static_cast<int32_t>(day), result + 6, -2);
}
