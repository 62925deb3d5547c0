// date4.h: dates. A date is held either as the 8 characters CCYYMMDD of a
// data file (8 blanks: no date) or as a Julian day number counted so that
// 1 January of year 1 is day 1721426 (1 January 2000 is 2451545), with the
// Gregorian calendar applied to every year. Day number 0 stands for the empty
// date and -1 for a text that is not a date. This is the engine's one
// calendar: field access, the expression functions, index keys and the
// window library's date fields all count days through it. Declared through
// engine4.h; the code is in engine/base/date4.cpp.
//
// Date text (read only for its first 8 characters; no NUL needed; the
// operations that write one write exactly 8 characters and no NUL):
//
//   OFFSET  SIZE  MEANING
//   0       2     century digits (CC)
//   2       2     year digits within the century (YY)
//   4       2     month 01..12 (MM)
//   6       2     day of the month 01..31 (DD)
#pragma once

#include <cstdint>

inline constexpr int32_t date4day_before_year_1 = 1721425; // day number of 31 Dec of year 0
inline constexpr int32_t date4last_day = 5373484;          // 31 December 9999
inline constexpr double date4empty_mdx = 1.0E100;          // date4format_mdx of an empty date

// ---- the calendar ---------------------------------------------------------

// 1 when the year is a leap year (divisible by 4 and not by 100, or by 400).
int16_t date4leap(int32_t year);
// Days of the years before `year`, counted from year 1 (integer division
// truncating toward zero, so exact for every year from 1 on).
int64_t date4days_before_year(int32_t year);
// Days in the month (1..12) of the year; 0 for a month outside 1..12.
int16_t date4month_days(int32_t year, int16_t month);
// Day of the year (1..366) of a date; -1 when year < 0 or the month or day
// is outside the calendar.
int16_t date4day_of_year(int32_t year, int16_t month, int16_t day);
// Julian day number of a date, -1 when date4day_of_year refuses it.
int64_t date4from_ymd(int32_t year, int16_t month, int16_t day);
// Year, month and day of a Julian day number (any value, also before year 1).
void date4to_ymd(int64_t day_number, int32_t* year, int16_t* month, int16_t* day);

// ---- date texts -----------------------------------------------------------

// Julian day number of the text CCYYMMDD: 0 for 8 blanks, -1 for a text that
// is not a valid date.
int32_t date4long(const char* date);
// Writes CCYYMMDD for the day number; 8 blanks for n <= 0, 8 '*' for a day
// after 31 December 9999 (which has no 4-digit year).
void date4assign(char* date, int32_t day_number);
// Writes today's local date as CCYYMMDD.
void date4today(char* date);
// Writes the local time as HH:MM:SS (8 characters, no NUL).
void date4time_now(char* time_text);
// The year (first 4 characters), month or day of the text as a number; 0 for
// blanks.
int16_t date4year(const char* date);
// The month (1-12) of a CCYYMMDD text; 0 for a blank date.
int16_t date4month(const char* date);
// The day of the month of a CCYYMMDD text; 0 for a blank date.
int16_t date4day(const char* date);
// Weekday 1 (Sunday) to 7 (Saturday); 0 for an invalid date (2 for an empty
// one, whose day number is 0).
int16_t date4dow(const char* date);
// The weekday name of date4dow ("" for 0).
const char* date4cdow(const char* date);
// The month name of date4month ("" for a month outside 1..12).
const char* date4cmonth(const char* date);
// Writes the date through the picture into `result` (strlen(picture) + 1
// bytes; ends with a NUL). C, Y, M, D take the century, year, month and day
// digits; three or more M's take the month name. The picture is upper-cased
// in place.
void date4format(const char* date, char* result, char* picture);
// Reads `text` through the picture into a date text CCYYMMDD (8 characters,
// no NUL); parts the picture does not hold default to 19, 01, 01, 01, and
// 8 blanks stay an empty date. The picture is upper-cased in place.
void date4init(char* date, const char* text, char* picture);
// The day number as a double, 1.0E100 for an empty date; the result lies in
// a shared double that the next call overwrites.
double* date4format_mdx(const char* date);
// Stores the value of date4format_mdx through `result`; returns 0.
int16_t date4format_mdx2(const char* date, double* result);

// ---- date-times -------------------------------------------------------------
//
// A date-time is a day number and the milliseconds since midnight (0 ..
// 86,399,999). As one number (expressions, index keys) it is the day plus
// the milliseconds divided by 86,400,000, in double arithmetic, the form the
// programs that write date-time keys compute; the empty date-time is 0.
// Date-time text: CCYYMMDD, then optionally a blank and HH:MM, HH:MM:SS or
// HH:MM:SS.mmm; blanks alone are the empty date-time.

// The date-time as one number (0 and 0: the empty one gives 0).
double date4datetime(int32_t day, int64_t ms);
// Reads a date-time text of `len` bytes (trailing blanks ignored): 1 with
// *day and *ms set (both 0 for the empty one), *time set when the text has a
// time of day; 0 when it is not a date-time.
int16_t date4datetime_parse(const char* text, uint16_t len, int32_t* day, int32_t* ms,
                            int16_t* time);
