// c4date.cpp: date and number formatting for the window library's
// data-entry fields. Dates are 8 characters CCYYMMDD (8 blanks = no date) or
// their Julian form, a day number counted so that 1 January of year 1 is
// 1721426 (the blank date is c4blank_date). Results of c4dt_format,
// c4dt_unformat and c4dtoa share one static buffer that each call overwrites.
#include "winlib/w4.h"
#include "platform/ascii4.h"

#include "engine/base/base4.h"
#include "engine/base/date4.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int result_size = 130;
char result_buffer[result_size];

constexpr char c4month_names[13][10] = {
    "         ", "January  ", "February ", "March    ", "April    ", "May      ", "June     ",
    "July     ", "August   ", "September", "October  ", "November ", "December ",
};

} // namespace

char* c4dt_format(const char* date, const char* picture)
{
    // The picture is the shape of the result; a longer one than the buffer
    // holds is cut so that the result always fits.
    char pic[result_size];
    std::strncpy(pic, picture, result_size - 1);
    pic[result_size - 1] = '\0';

    std::memset(result_buffer, ' ', result_size);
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
            std::memcpy(result_buffer + pos, c4month_names[month], static_cast<size_t>(named));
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
                if (std::memcmp(c4month_names[month], name, static_cast<size_t>(n)) == 0)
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
    if (w > result_size - 2) w = result_size - 2;
    c4dtoa45(value, result_buffer, w, decimals);
    result_buffer[w] = '\0';
    return result_buffer;
}

int16_t c4julian(int16_t year, int16_t month, int16_t day)
{
    return date4day_of_year(year, month, day);
}

int16_t c4dt_julian(const char* date, double* result)
{
    int16_t year = c4atoi(date, 4);
    if (year == 0 && std::memcmp(date, "        ", 8) == 0)
    {
        *result = c4blank_date;
        return -2;
    }
    int16_t month = c4atoi(date + 4, 2);
    int16_t day = c4atoi(date + 6, 2);
    const int64_t n = date4from_ymd(year, month, day);
    if (n < 0) return -1;
    *result = static_cast<double>(n);
    return 0;
}

void c4dt_str(char* result, double* julian)
{
    double value = *julian;
    // The blank date, and anything no day number can be (beyond the range of
    // a long, or not a number), give no date.
    if (value == c4blank_date || !(value > -2147483648.0 && value < 2147483648.0))
    {
        std::memset(result, ' ', 8);
        return;
    }
    int32_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    date4to_ymd(static_cast<int64_t>(value), &year, &month, &day);
    c4ltoa(year, result, -4);
    c4ltoa(month, result + 4, -2);
    c4ltoa(day, result + 6, -2);
}
