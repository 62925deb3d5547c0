// date4.cpp: the calendar (leap years, days before a year or month, day
// numbers to and from year-month-day) and the date-text operations built on
// it: CCYYMMDD to and from Julian day numbers, today and now, the parts of a
// date, weekday and month names, and reading and writing dates through
// pictures such as "MM/DD/YY" or "DD MMM CCYY". The layout of the date text
// is in date4.h.
#include "engine/base/date4.h"

#include "engine/base/base4.h"
#include "platform/dosfile.h"

#include <cstdio>
#include <cstring>

namespace
{

// Days before the first of each month in a common year; entry 12 is the year.
constexpr int16_t days_before_month[13] = {0,   31,  59,  90,  120, 151, 181,
                                           212, 243, 273, 304, 334, 365};

// Entry 0 is empty so that a month number indexes the table directly. date4init compares names
// byte by byte, so the capital first letter and small rest matter.
constexpr const char* month_names[13] = {"",        "January",  "February", "March",  "April",
                                         "May",     "June",     "July",     "August", "September",
                                         "October", "November", "December"};

// Indexed by the result of date4dow, whose 0 for an invalid date lands on the empty entry.
constexpr const char* weekday_names[8] = {"",          "Sunday",   "Monday", "Tuesday",
                                          "Wednesday", "Thursday", "Friday", "Saturday"};

// Eight characters without a NUL, so it is compared and copied by length, not as a string.
constexpr char blank_date[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// date4format_mdx2 goes through this variable too, so its calls also overwrite a value reached
// through an earlier pointer.
double mdx_result; // the shared result of date4format_mdx

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The first `len` characters of a date part as a number (c4atoi's rules);
// two or four digits, the usual case, are read directly.
int16_t part(const char* text, int16_t len)
{
    int16_t value = 0;
    for (int16_t k = 0; k < len; k++)
    {
        // One non-digit hands the whole part to c4atoi, which skips leading blanks and stops at
        // the first other character: " 5" gives 5 and two blanks give 0.
        if (!is_digit(text[k])) return c4atoi(text, len);
        value = static_cast<int16_t>(value * 10 + (text[k] - '0'));
    }
    return value;
}

// Two decimal digits of 0..99 into `at`.
void put2(char* at, int32_t value)
{
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
}

void upper_in_place(char* text)
{
    c4upper(text);
}

} // namespace

// ---- the calendar ---------------------------------------------------------

int16_t date4leap(int32_t year)
{
    return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
}

int64_t date4days_before_year(int32_t year)
{
    // For 2000, p is 1999: 729635 + 499 + 4 - 19 = 730119 days lie before 1 January 2000.
    const int64_t p = int64_t{year} - 1;
    return p * 365 + p / 4 + p / 400 - p / 100;
}

int16_t date4month_days(int32_t year, int16_t month)
{
    if (month < 1 || month > 12) return 0;
    const int16_t n = static_cast<int16_t>(days_before_month[month] - days_before_month[month - 1]);
    return month == 2 ? static_cast<int16_t>(n + date4leap(year)) : n;
}

int16_t date4day_of_year(int32_t year, int16_t month, int16_t day)
{
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > date4month_days(year, month))
        return -1;
    // The table is for a common year, so the leap day counts from March on; 29 February itself is
    // 31 + 29 = 60 without it.
    const int16_t leap = month > 2 ? date4leap(year) : 0;
    return static_cast<int16_t>(days_before_month[month - 1] + day + leap);
}

int64_t date4from_ymd(int32_t year, int16_t month, int16_t day)
{
    const int16_t day_of_year = date4day_of_year(year, month, day);
    if (day_of_year < 0) return -1;
    // 1 January 2000 gives 730119 + 1 + 1721425 = 2451545.
    return date4days_before_year(year) + day_of_year + date4day_before_year_1;
}

// The year is estimated from the mean Gregorian year and corrected by one
// either way; within a year the month is the first whose last day is not
// before the day of the year.
void date4to_ymd(int64_t day_number, int32_t* year, int16_t* month, int16_t* day)
{
    // Days counted so that 1 January of year 1 is 1.
    const int64_t d = day_number - date4day_before_year_1;
    int32_t y = static_cast<int32_t>(static_cast<double>(d) / 365.2425) + 1;
    int64_t day_of_year = d - date4days_before_year(y);
    // The estimate can be a year too high near a year's end: for 31 December 2004, d is 731946 and
    // the estimate 2005, leaving day 0; stepping back makes it day 366 of 2004.
    if (day_of_year <= 0)
    {
        y--;
        day_of_year = d - date4days_before_year(y);
    }
    const int64_t year_length = 365 + date4leap(y);
    // It can also be a year too low: for 1 January 1904, d is 695056 and the estimate 1903, giving
    // day 366 of a 365-day year, which becomes day 1 of 1904.
    if (day_of_year > year_length)
    {
        y++;
        day_of_year -= year_length;
    }
    const int16_t leap = date4leap(y);
    int16_t m = 1;
    // Entry m is the last day of month m, moved by the leap day from February on. Day 60 stops at
    // February in a leap year (the 29th) and goes on to March 1 in a common year.
    while (m < 12 && days_before_month[m] + (m >= 2 ? leap : 0) < day_of_year)
        m++;
    *year = y;
    *month = m;
    *day = static_cast<int16_t>(day_of_year - days_before_month[m - 1] - (m > 2 ? leap : 0));
}

// ---- date texts -----------------------------------------------------------

int32_t date4long(const char* date)
{
    const int16_t year = part(date, 4);
    // Blank digits read as year 0, so the full comparison is needed just for that year. A text
    // with a year but a blank month or day goes on and yields -1.
    if (year == 0 && std::memcmp(date, blank_date, 8) == 0) return 0;
    const int64_t n = date4from_ymd(year, part(date + 4, 2), part(date + 6, 2));
    return static_cast<int32_t>(n);
}

void date4assign(char* date, int32_t day_number)
{
    // The -1 that date4long gives for an invalid text is written as blanks too, like the empty
    // date.
    if (day_number <= 0)
    {
        std::memcpy(date, blank_date, 8);
        return;
    }
    if (day_number > date4last_day)
    {
        std::memset(date, '*', 8);
        return;
    }
    int32_t year;
    int16_t month;
    int16_t day;
    date4to_ymd(day_number, &year, &month, &day);
    put2(date, year / 100);
    put2(date + 2, year % 100);
    put2(date + 4, month);
    put2(date + 6, day);
}

void date4today(char* date)
{
    DOS4DATE now{};
    dos4local_date(dos4time(), &now);
    put2(date, now.year / 100);
    put2(date + 2, now.year % 100);
    put2(date + 4, now.month);
    put2(date + 6, now.day);
}

void date4time_now(char* time_text)
{
    DOS4DATE now{};
    dos4local_date(dos4time(), &now);
    put2(time_text, now.hour);
    time_text[2] = ':';
    put2(time_text + 3, now.minute);
    time_text[5] = ':';
    put2(time_text + 6, now.second);
}

int16_t date4year(const char* date)
{
    return part(date, 4);
}

int16_t date4month(const char* date)
{
    return part(date + 4, 2);
}

int16_t date4day(const char* date)
{
    return part(date + 6, 2);
}

int16_t date4dow(const char* date)
{
    const int32_t n = date4long(date);
    if (n < 0) return 0;
    // Day 2451545 (1 January 2000) gives 2451546 % 7 + 1 = 7, a Saturday.
    return static_cast<int16_t>((n + 1) % 7 + 1);
}

const char* date4cdow(const char* date)
{
    return weekday_names[date4dow(date)];
}

const char* date4cmonth(const char* date)
{
    const int16_t month = date4month(date);
    return month >= 1 && month <= 12 ? month_names[month] : "";
}

void date4format(const char* date, char* result, char* picture)
{
    // The picture must be writable memory; a string literal cannot be passed.
    upper_in_place(picture);
    // c4encode starts from a copy of the picture, so offsets in picture and result agree. With
    // 20240305 and "DD MMM CCYY" it leaves "05 03M 2024", and the code below turns the M run into
    // "Mar".
    c4encode(result, date, picture, "CCYYMMDD");

    const char* first_m = std::strchr(picture, 'M');
    if (first_m == nullptr) return;
    const size_t at = static_cast<size_t>(first_m - picture);
    size_t run = 0;
    while (picture[at + run] == 'M')
        run++;
    if (run < 3) return;
    // Blanking the whole run removes the month digits and pads a name shorter than the run; a
    // blank month leaves it blank.
    std::memset(result + at, ' ', run);
    if (date[4] == ' ' && date[5] == ' ') return;
    int16_t month = date4month(date);
    // A month outside the calendar is shown as the nearest valid one, so the table index stays in
    // range: 00 as January, 13 as December.
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    size_t n = std::strlen(month_names[month]);
    if (n > run) n = run;
    if (n > 9) n = 9;
    std::memcpy(result + at, month_names[month], n);
}

// Characters of the text past its end count as blanks.
void date4init(char* date, const char* text, char* picture)
{
    std::memcpy(date, blank_date, 8);
    upper_in_place(picture);
    const size_t text_len = std::strlen(text);
    int count[4] = {0, 0, 0, 0}; // C, Y, M, D
    int first_m = -1;
    for (int i = 0; picture[i] != '\0'; i++)
    {
        int kind;
        switch (picture[i])
        {
        case 'C':
            kind = 0;
            break;
        case 'Y':
            kind = 1;
            break;
        case 'M':
            kind = 2;
            if (first_m < 0) first_m = i;
            break;
        case 'D':
            kind = 3;
            break;
        default:
            continue;
        }
        // Each kind owns two characters at 2 * kind, so further letters are counted but not
        // stored; the count of M's later tells a month name from digits.
        if (count[kind] < 2)
            date[2 * kind + count[kind]] = static_cast<size_t>(i) < text_len ? text[i] : ' ';
        count[kind]++;
    }
    // This test must come before the defaults, which would turn an empty input into a date.
    if (std::memcmp(date, blank_date, 8) == 0) return;

    // In the order of count. "03/05/24" read through "MM/DD/YY" has no century and becomes
    // 19240305.
    static constexpr char defaults[4][3] = {"19", "01", "01", "01"};
    for (int kind = 0; kind < 4; kind++)
        if (count[kind] == 0) std::memcpy(date + 2 * kind, defaults[kind], 2);

    if (count[2] >= 3)
    {
        char name[4] = {0, 0, 0, 0};
        int n = count[2] < 3 ? count[2] : 3;
        for (int k = 0; k < n; k++)
        {
            // Taking consecutive positions from the first M relies on the M's standing together in
            // the picture.
            const size_t pos = static_cast<size_t>(first_m + k);
            name[k] = pos < text_len ? text[pos] : ' ';
        }
        // Without its trailing blanks a short name matches as a prefix, and the first month in
        // calendar order wins: "Ma" is March.
        while (n > 0 && name[n - 1] == ' ')
            name[--n] = '\0';
        // The loop above stored the first two letters of the name here. If no month matches, the
        // blanks end up as "00", which date4long refuses.
        date[4] = date[5] = ' ';
        if (n > 0)
        {
            c4lower(name);
            if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
            for (int month = 1; month <= 12; month++)
                if (std::memcmp(month_names[month], name, static_cast<size_t>(n)) == 0)
                {
                    put2(date + 4, month);
                    break;
                }
        }
    }
    // Blank-padded digits become zero-padded: a day " 5" is stored as "05".
    for (int k = 0; k < 8; k++)
        if (date[k] == ' ') date[k] = '0';
}

double* date4format_mdx(const char* date)
{
    const int32_t n = date4long(date);
    // The huge value makes empty dates sort after all day numbers; an invalid text still gives
    // -1.0.
    mdx_result = n == 0 ? date4empty_mdx : static_cast<double>(n);
    return &mdx_result;
}

int16_t date4format_mdx2(const char* date, double* result)
{
    *result = *date4format_mdx(date);
    return 0;
}

double date4datetime(int32_t day, int64_t ms)
{
    return static_cast<double>(day) + static_cast<double>(ms) / 86400000.0;
}

int16_t date4datetime_parse(const char* text, uint16_t len, int32_t* day, int32_t* ms,
                            int16_t* time)
{
    while (len > 0 && text[len - 1] == ' ')
        len--;
    *day = 0;
    *ms = 0;
    *time = 0;
    if (len == 0) return 1;
    if (len < 8) return 0;
    // Refuses invalid dates, and also eight blanks followed by a time, since a time needs a date.
    const int32_t d = date4long(text);
    if (d <= 0) return 0;
    *day = d;
    if (len == 8) return 1;
    int h = 0, m = 0, sec = 0, milli = 0;
    char rest[24] = {0};
    // At most 23 of the 24 zeroed bytes are filled, so the text sscanf reads ends with a NUL.
    std::memcpy(rest, text + 8, len - 8 < 23 ? len - 8 : 23);
    char tail = 0;
    const int got = std::sscanf(rest, " %2d:%2d:%2d.%3d%c", &h, &m, &sec, &milli, &tail);
    // Two to four conversions mean HH:MM, with seconds, or with milliseconds; a fifth means a
    // character follows the milliseconds. The tests for negatives are needed because %d accepts a
    // sign. On refusal *day is already set, so callers must go by the return value.
    if (got < 2 || got > 4 || h > 23 || m > 59 || sec > 59 || h < 0 || m < 0 || sec < 0 ||
        milli < 0)
        return 0;
    *ms = ((h * 60 + m) * 60 + sec) * 1000 + milli;
    *time = 1;
    return 1;
}
