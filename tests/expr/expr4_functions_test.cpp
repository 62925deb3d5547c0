// The functions added to the first table, over the small table of
// expr_test.h: per family a table of cases (ordinary values, blanks,
// boundaries, trimmed texts), the results Visual FoxPro documents where the
// dialects differ; parameters refused at parse time with their codes and
// the place shown; numbers that are not finite refused at evaluation; keys.
#include "tests/expr/expr_test.h"

#include <string>

namespace
{

using expr_test::evaluate;
using expr_test::ExprTest;
using expr_test::Shown;

// One row of a table test. check() moves to record recno, evaluates text there and compares the
// type letter and the printed value, so a new case is one more line in a table. The tables of the
// tests up to the key test all go through check(); the tests after them parse for themselves,
// because they look at keys, at refusals or at the recorded error, which a plain type and value
// cannot show.
struct Case
{
    // The expression source; it is also printed when a comparison fails, so a failed row can be
    // found by its text.
    const char* text;
    int32_t recno;
    // 'C' is text, 'n' a calculated number, 'N' a numeric field passed through with its blanks,
    // 'd' a date as its day number and 'L' a logical shown as T or F.
    char type;
    // A std::string and not a char pointer, so that zero bytes and the full length take part in
    // the comparison.
    std::string value;
};

// Built by count, because a string made from the literal "\0" would be empty.
const std::string nul(1, '\0');
// The room a trimming function leaves. A result keeps the length fixed for its expression and the
// unused end is filled with zero bytes: "  jones" in the 10-byte NAME trims to 5 letters and
// nuls(5).
std::string nuls(size_t n)
{
    return std::string(n, '\0');
}

// Record 1: NAME "Smith", CITY "Boston", AMOUNT 150.25, QTY 12, BIRTH
// 19931225 (a Saturday), ACTIVE T, CODE "ab". Record 2 (deleted): NAME
// "  jones", AMOUNT -20.5, QTY 0, BIRTH blank, ACTIVE F, CODE "abc".
// Record 3: all blank.
void check(HUB4* hub, DATA4* data, const std::vector<Case>& cases)
{
    // The expectations do not stop the loop, so a single run reports every row that is wrong.
    for (const Case& c : cases)
    {
        // Must come before evaluate(), since the fields in the expression are read from the
        // current record.
        EXPECT_EQ(d4go(data, c.recno), 0);
        const Shown shown = evaluate(data, c.text);
        EXPECT_EQ(shown.type, c.type) << c.text << " (record " << c.recno << ")";
        EXPECT_EQ(shown.value, c.value) << c.text << " (record " << c.recno << ")";
        // A right value is not enough: a row that records an error on the way fails too. The count
        // has to be read before the next line clears it.
        EXPECT_EQ(e4record_count(), 0) << c.text;
        e4record_clear();
        // Record list and error code are both reset, so an error in one row cannot make the
        // following rows fail.
        e4set(hub, 0);
    }
}

// Zero bytes in the expected values are trim room, and they move to the end when texts are joined:
// ALLTRIM(NAME) + '|' gives "jones|" and then five zeros, not a bar after the gap. LEN and RIGHT
// count only the bytes before the room, so RIGHT(TRIM(CODE), 3) has just "ab" to give.
TEST_F(ExprTest, TextFunctions)
{
    // Some rows fix choices that are easy to change by accident. AT and OCCURS count overlapping
    // matches, so 'aa' occurs 3 times in 'aaaa'. PADL and PADR both keep the left end of a text
    // that is too long. PADC puts the odd blank on the right: 8 - 3 leaves 5, 2 before and 3
    // after. An empty pad text falls back to blanks. MAX and MIN fill the chosen text with blanks
    // to the longest parameter, hence the 15 bytes of MIN(NAME, CITY, 'Dallas').
    check(&hub, data,
          {
              {"ALLTRIM(NAME)", 2, 'C', "jones" + nuls(5)},
              {"ALLTRIM(NAME) + '|'", 2, 'C', "jones|" + nuls(5)},
              {"ALLTRIM('  a b  ')", 1, 'C', "a b" + nuls(4)},
              {"ALLTRIM(NAME)", 3, 'C', nuls(10)},
              {"RTRIM(CODE)", 1, 'C', "ab" + nul},
              {"LOWER(NAME)", 1, 'C', "smith     "},
              {"LOWER('AbC' + CHR(200))", 1, 'C', "abc\xC8"},
              {"PROPER('hello wORLD  x')", 1, 'C', "Hello World  X"},
              {"LEN(NAME)", 1, 'n', "10"},
              {"LEN(TRIM(NAME))", 1, 'n', "5"},
              {"LEN(ALLTRIM(NAME))", 2, 'n', "5"},
              {"LEN(TRIM(CODE))", 3, 'n', "0"},
              {"LEN('')", 1, 'n', "0"},
              {"LEN(SUBSTR(NAME, 4))", 1, 'n', "7"},
              {"RIGHT(NAME, 3)", 1, 'C', "   "},
              {"RIGHT(TRIM(NAME), 3)", 1, 'C', "ith"},
              {"RIGHT('abc', 5)", 1, 'C', "abc"},
              {"RIGHT(TRIM(CODE), 3)", 1, 'C', "ab" + nul},
              {"RIGHT('abc', 0)", 1, 'C', ""},
              {"AT('o', CITY)", 1, 'n', "2"},
              {"AT('o', CITY, 2)", 1, 'n', "5"},
              {"AT('o', CITY, 3)", 1, 'n', "0"},
              {"AT('o', CITY, 0)", 1, 'n', "0"},
              {"AT('x', CITY)", 1, 'n', "0"},
              {"AT('', CITY)", 1, 'n', "0"},
              {"AT('aa', 'aaaa', 2)", 1, 'n', "2"},
              {"AT(TRIM(CODE), 'xxab')", 1, 'n', "3"},
              {"AT('abcd', 'abc')", 1, 'n', "0"},
              {"RAT('o', CITY)", 1, 'n', "5"},
              {"RAT('o', CITY, 2)", 1, 'n', "2"},
              {"RAT('b', TRIM(CODE))", 1, 'n', "2"},
              {"SPACE(3)", 1, 'C', "   "},
              {"SPACE(0)", 1, 'C', ""},
              {"SPACE(-2)", 1, 'C', ""},
              {"REPLICATE('ab', 3)", 1, 'C', "ababab"},
              {"REPLICATE(TRIM(CODE), 2)", 1, 'C', "abab" + nuls(2)},
              {"REPLICATE('x', 0)", 1, 'C', ""},
              {"PADL(TRIM(NAME), 8)", 1, 'C', "   Smith"},
              {"PADL(NAME, 12)", 1, 'C', "  Smith     "},
              {"PADL('abc', 6, '*')", 1, 'C', "***abc"},
              {"PADR('abc', 6, '-+')", 1, 'C', "abc---"},
              {"PADC('abc', 8, '.')", 1, 'C', "..abc..."},
              {"PADL('abcdef', 3)", 1, 'C', "abc"},
              {"PADR('abcdef', 3)", 1, 'C', "abc"},
              {"PADR(ALLTRIM(NAME), 8)", 2, 'C', "jones   "},
              {"PADL(ALLTRIM(STR(QTY)), 5, '0')", 1, 'C', "00012"},
              {"PADL(TRIM(CODE), 4, TRIM(CODE))", 3, 'C', "    "},
              {"STRTRAN('banana', 'an', 'AN')", 1, 'C', "bANANa"},
              {"STRTRAN('banana', 'a')", 1, 'C', "bnn" + nuls(3)},
              {"STRTRAN('aaa', 'a', 'bb')", 1, 'C', "bbbbbb"},
              {"STRTRAN('abc', '', 'x')", 1, 'C', "abc"},
              {"STRTRAN(NAME, ' ', '')", 2, 'C', "jones" + nuls(5)},
              {"STRTRAN('aXbX', TRIM(CODE) + 'X', '--')", 3, 'C', "a--b--" + nuls(2)},
              {"STUFF('abcdef', 3, 2, 'XYZ')", 1, 'C', "abXYZef" + nuls(2)},
              {"STUFF('abc', 2, 0, '-')", 1, 'C', "a-bc"},
              {"STUFF('abc', 10, 1, 'x')", 1, 'C', "abcx"},
              {"STUFF('abc', 1, 9, '')", 1, 'C', nuls(3)},
              {"ASC('A')", 1, 'n', "65"},
              {"ASC(CHR(200))", 1, 'n', "200"},
              {"ASC(TRIM(CODE))", 3, 'n', "0"},
              {"OCCURS('a', 'banana')", 1, 'n', "3"},
              {"OCCURS('aa', 'aaaa')", 1, 'n', "3"},
              {"OCCURS('', 'abc')", 1, 'n', "0"},
              {"CHRTRAN('abcabc', 'ab', 'x')", 1, 'C', "xcxc" + nuls(2)},
              {"CHRTRAN('abc', 'abc', 'ABC')", 1, 'C', "ABC"},
              {"MAX('abc', 'abd')", 1, 'C', "abd"},
              {"MAX('b', 'abc')", 1, 'C', "b  "},
              {"MAX('ab', 'abc')", 1, 'C', "abc"},
              {"MIN(NAME, CITY, 'Dallas')", 1, 'C', "Boston         "},
          });
}

// EMPTY and ISBLANK part ways on numbers. QTY is 0 in record 2, which is empty but not blank; in
// record 3 the field holds only blanks and is both. A constant 0 is likewise empty and never
// blank.
TEST_F(ExprTest, TestsOnValues)
{
    // BETWEEN includes both ends, as the row with 12 and 12 shows, and compares texts byte by byte
    // from the left, so 'b' lies beyond 'ab' although it is shorter. Rows using DATE() are chosen
    // so that the day of the run does not change their result.
    check(&hub, data,
          {
              {"EMPTY(NAME)", 3, 'L', "T"},
              {"EMPTY(NAME)", 1, 'L', "F"},
              {"EMPTY(CHR(9) + CHR(13) + CHR(10) + ' ')", 1, 'L', "T"},
              {"EMPTY(AMOUNT)", 3, 'L', "T"},
              {"EMPTY(QTY)", 2, 'L', "T"},
              {"EMPTY(QTY)", 1, 'L', "F"},
              {"EMPTY(BIRTH)", 2, 'L', "T"},
              {"EMPTY(BIRTH)", 1, 'L', "F"},
              {"EMPTY(ACTIVE)", 2, 'L', "T"},
              {"EMPTY(TRIM(CODE))", 3, 'L', "T"},
              {"EMPTY(0)", 1, 'L', "T"},
              {"EMPTY(DATE())", 1, 'L', "F"},
              {"ISBLANK(QTY)", 2, 'L', "F"},
              {"ISBLANK(QTY)", 3, 'L', "T"},
              {"ISBLANK(BIRTH)", 2, 'L', "T"},
              {"ISBLANK(BIRTH)", 1, 'L', "F"},
              {"ISBLANK(NAME)", 3, 'L', "T"},
              {"ISBLANK(TRIM(NAME))", 3, 'L', "T"},
              {"ISBLANK(0)", 1, 'L', "F"},
              {"ISBLANK(ACTIVE)", 1, 'L', "F"},
              {"BETWEEN(QTY, 10, 20)", 1, 'L', "T"},
              {"BETWEEN(QTY, 12, 12)", 1, 'L', "T"},
              {"BETWEEN(AMOUNT, 0, 100)", 1, 'L', "F"},
              {"BETWEEN(NAME, 'R', 'T')", 1, 'L', "T"},
              {"BETWEEN('b', 'a', 'ab')", 1, 'L', "F"},
              {"BETWEEN(BIRTH, STOD('19930101'), STOD('19931231'))", 1, 'L', "T"},
              {"INLIST(QTY, 1, 12, 3)", 1, 'L', "T"},
              {"INLIST(QTY, 1, 3)", 1, 'L', "F"},
              {"INLIST(CODE, 'xy', 'ab')", 1, 'L', "T"},
              {"INLIST(ACTIVE, .F.)", 1, 'L', "F"},
              {"INLIST(BIRTH, STOD('19931225'), DATE())", 1, 'L', "T"},
          });
}

// Without a picture a number becomes a 24-byte text with trim room at the end: "150.25" is 6 bytes
// and nuls(18) the rest. With a picture the picture sets the width, and a number that does not fit
// is shown as asterisks.
TEST_F(ExprTest, Transform)
{
    // A comma with no digit before it turns into a blank, so 150.25 in '999,999.99' has four
    // blanks in front. For texts, @R inserts the picture's own characters, while without it they
    // take the place of a character: '999-999' over '1234567890' gives "123-567", the 4 being lost
    // under the dash.
    check(&hub, data,
          {
              {"TRANSFORM(AMOUNT)", 1, 'C', "150.25" + nuls(18)},
              {"TRANSFORM(QTY)", 1, 'C', "12" + nuls(22)},
              {"TRANSFORM(1 / 4)", 1, 'C', "0.25" + nuls(20)},
              {"TRANSFORM(NAME)", 1, 'C', "Smith     "},
              {"TRANSFORM(QTY, '99999')", 1, 'C', "   12"},
              {"TRANSFORM(AMOUNT, '999,999.99')", 1, 'C', "    150.25"},
              {"TRANSFORM(1234567.891, '9,999,999.99')", 1, 'C', "1,234,567.89"},
              {"TRANSFORM(-5, '999')", 1, 'C', " -5"},
              {"TRANSFORM(AMOUNT, '9999.9')", 2, 'C', " -20.5"},
              {"TRANSFORM(12345, '999')", 1, 'C', "***"},
              {"TRANSFORM(0.5, '9.99')", 1, 'C', "0.50"},
              {"TRANSFORM(0.5, '.99')", 1, 'C', ".50"},
              {"TRANSFORM(0.125, '9.99')", 1, 'C', "0.13"},
              {"TRANSFORM(0, '@Z 999')", 1, 'C', "   "},
              {"TRANSFORM(7, '@Z 999')", 1, 'C', "  7"},
              {"TRANSFORM(QTY, '@B 99999')", 1, 'C', "12   "},
              {"TRANSFORM(QTY, '$999')", 1, 'C', "$ 12"},
              {"TRANSFORM(NAME, '@!')", 1, 'C', "SMITH     "},
              {"TRANSFORM('1234567890', '@R 999-999-9999')", 1, 'C', "123-456-7890"},
              {"TRANSFORM('1234567890', '999-999')", 1, 'C', "123-567"},
              {"TRANSFORM('abc', '!XX')", 1, 'C', "Abc"},
              {"TRANSFORM('ab', 'XXXX')", 1, 'C', "ab  "},
          });
}

// MOD and % take the sign of the divisor: -7 less 3 times the floor of -7/3, which is -3, gives 2,
// and MOD(7, -3) gives -2. A divisor of 0 returns the first number. ROUND takes halves away from
// zero, and takes 1.005 to 1.01 although the nearest double lies just below that half.
TEST_F(ExprTest, NumberFunctions)
{
    // Precedence rows are picked so that another grouping would give another number: 7 % 3 * 2 is
    // 2 from left to right but would be 1 if the product came first, and 3 - 1 - 1 would be 3 from
    // the right. +QTY leaves the field as it stands, type 'N' with its blanks, while -(-QTY) is a
    // calculated 'n'. The dates show as day numbers, 2449347 being 1993-12-25.
    check(&hub, data,
          {
              {"INT(7.9)", 1, 'n', "7"},
              {"INT(-7.9)", 1, 'n', "-7"},
              {"INT(AMOUNT)", 2, 'n', "-20"},
              {"ROUND(AMOUNT, 1)", 1, 'n', "150.3"},
              {"ROUND(2.5, 0)", 1, 'n', "3"},
              {"ROUND(-2.5, 0)", 1, 'n', "-3"},
              {"ROUND(1.005, 2)", 1, 'n', "1.01"},
              {"ROUND(1234.5, -2)", 1, 'n', "1200"},
              {"ROUND(QTY / 7, 2)", 1, 'n', "1.71"},
              {"ROUND(VAL('1e300'), 2)", 1, 'n', "1e+300"},
              {"ABS(AMOUNT)", 2, 'n', "20.5"},
              {"ABS(AMOUNT)", 1, 'n', "150.25"},
              {"MOD(7, 3)", 1, 'n', "1"},
              {"MOD(-7, 3)", 1, 'n', "2"},
              {"MOD(7, -3)", 1, 'n', "-2"},
              {"MOD(-7, -3)", 1, 'n', "-1"},
              {"MOD(7.5, 2)", 1, 'n', "1.5"},
              {"MOD(5, 0)", 1, 'n', "5"},
              {"-7 % 3", 1, 'n', "2"},
              {"7 % 3 * 2", 1, 'n', "2"},
              {"QTY % 5", 1, 'n', "2"},
              {"SIGN(-3)", 1, 'n', "-1"},
              {"SIGN(0)", 1, 'n', "0"},
              {"SIGN(AMOUNT)", 1, 'n', "1"},
              {"CEILING(1.2)", 1, 'n', "2"},
              {"CEILING(-1.2)", 1, 'n', "-1"},
              {"FLOOR(-1.2)", 1, 'n', "-2"},
              {"FLOOR(QTY)", 1, 'n', "12"},
              {"SQRT(16)", 1, 'n', "4"},
              {"EXP(0)", 1, 'n', "1"},
              {"LOG(EXP(2))", 1, 'n', "2"},
              {"LOG10(1000)", 1, 'n', "3"},
              {"MAX(1, 5, 3)", 1, 'n', "5"},
              {"MIN(QTY, 5)", 1, 'n', "5"},
              {"MAX(BIRTH, STOD('19930101'))", 1, 'd', "2449347"},
              {"MIN(BIRTH, DATE())", 1, 'd', "2449347"},
              // unary minus binds before every operator, as the sign of a constant
              {"-AMOUNT", 1, 'n', "-150.25"},
              {"-QTY^2", 1, 'n', "144"},
              {"-2^2", 1, 'n', "4"},
              {"2 - -3", 1, 'n', "5"},
              {"-(1 + 2) * 2", 1, 'n', "-6"},
              {"- 5", 1, 'n', "-5"},
              {"+QTY", 1, 'N', "   12"},
              {"-(-QTY)", 1, 'n', "12"},
              {"--QTY", 1, 'n', "12"},
              {"3 - 1 - 1", 1, 'n', "1"},
          });
}

// CDOW and CMONTH results are 9 bytes, the length of "Wednesday" and "September", so "Saturday"
// and "December" carry one zero byte and a blank date gives nine. DOW counts from Sunday as 1 and
// gives 0 for a blank date.
TEST_F(ExprTest, DateAndDateTimeFunctions)
{
    // GOMONTH stops at the last day of a shorter month: January 31 plus 1 month is February 29 in
    // 2024. A day or hour that does not exist, such as February 30 or hour 24, makes a blank
    // date-time and no error. Date-times count in seconds: from February 28 at midnight to
    // February 29 at 13:14:15 is 86400 + 47655 = 134055.
    check(&hub, data,
          {
              {"DOW(BIRTH)", 1, 'n', "7"},
              {"DOW(BIRTH + 1)", 1, 'n', "1"},
              {"DOW(BIRTH)", 2, 'n', "0"},
              {"CDOW(BIRTH)", 1, 'C', "Saturday" + nul},
              {"CDOW(BIRTH - 3)", 1, 'C', "Wednesday"},
              {"CMONTH(BIRTH)", 1, 'C', "December" + nul},
              {"CDOW(BIRTH)", 2, 'C', nuls(9)},
              {"CMONTH(BIRTH) + '!'", 2, 'C', "!" + nuls(9)},
              {"DTOS(GOMONTH(STOD('20240131'), 1))", 1, 'C', "20240229"},
              {"DTOS(GOMONTH(STOD('20240229'), 12))", 1, 'C', "20250228"},
              {"DTOS(GOMONTH(STOD('20240315'), -3))", 1, 'C', "20231215"},
              {"DTOS(GOMONTH(STOD('20240315'), -15))", 1, 'C', "20221215"},
              {"DTOS(GOMONTH(BIRTH, 1))", 2, 'C', "        "},
              {"TTOC(DATETIME(2024, 2, 29, 13, 14, 15), 1)", 1, 'C', "20240229131415"},
              {"TTOC(DATETIME(2024, 2, 29, 13, 14, 15), 3)", 1, 'C', "2024-02-29T13:14:15"},
              {"TTOC(DATETIME(2024, 2, 29, 13, 14, 15), 2)", 1, 'C', "01:14:15 PM"},
              {"TTOC(DATETIME(2024, 2, 29, 0, 5))", 1, 'C', "02/29/24 12:05:00 AM"},
              {"TTOC(DATETIME(2024, 2, 29, 12, 0, 0), 2)", 1, 'C', "12:00:00 PM"},
              {"TTOC(DTOT(BIRTH), 1)", 2, 'C', std::string(14, ' ')},
              {"TTOC(DTOT(BIRTH), 1)", 1, 'C', "19931225000000"},
              {"HOUR(DATETIME(2024, 2, 29, 13, 14, 15))", 1, 'n', "13"},
              {"MINUTE(DATETIME(2024, 2, 29, 13, 14, 15))", 1, 'n', "14"},
              {"SEC(DATETIME(2024, 2, 29, 13, 14, 15))", 1, 'n', "15"},
              {"HOUR(DTOT(BIRTH))", 2, 'n', "0"},
              {"DTOS(TTOD(DATETIME(2024, 2, 29, 23, 59, 59)))", 1, 'C', "20240229"},
              {"DTOS(DATETIME(2024, 2, 29, 1))", 1, 'C', "20240229"},
              {"YEAR(DATETIME(2024, 2, 29))", 1, 'n', "2024"},
              {"TTOC(DATETIME(2024, 2, 30), 1)", 1, 'C', std::string(14, ' ')},
              {"EMPTY(DATETIME(2024, 2, 29, 24))", 1, 'L', "T"},
              {"EMPTY(DATETIME())", 1, 'L', "F"},
              {"DATETIME(2024, 2, 29, 13, 14, 15) - DATETIME(2024, 2, 28)", 1, 'n', "134055"},
              {"TTOC(DATETIME(2024, 2, 29, 23, 59, 59) + 1, 1)", 1, 'C', "20240301000000"},
              {"TTOC(60 + DATETIME(2024, 1, 1), 1)", 1, 'C', "20240101000100"},
              {"TTOC(DATETIME(2024, 1, 1) - 1, 1)", 1, 'C', "20231231235959"},
              {"DATETIME(2024, 2, 29, 13) > DATETIME(2024, 2, 29)", 1, 'L', "T"},
              {"DATETIME(2024, 2, 29) = DTOT(STOD('20240229'))", 1, 'L', "T"},
              {"TTOC(MAX(DATETIME(2024, 1, 2), DATETIME(2024, 1, 1, 5)), 1)", 1, 'C',
               "20240102000000"},
              {"TTOC(IIF(ACTIVE, DATETIME(2024, 1, 2), DATETIME(2024, 1, 1)), 1)", 2, 'C',
               "20240101000000"},
          });
}

// No value in this table is null, so NVL returns its first parameter, yet in the width of the
// longer one: "Smith" comes back in 15 bytes because CITY is that wide. EVL does the same with
// 'none', which turns "ab" into "ab" and two blanks.
TEST_F(ExprTest, NullAndBinaryFunctions)
{
    // BINTOC writes the high byte first with the sign bit turned over, so that comparing bytes
    // orders the numbers: -1 starts with 7F and sorts before 0, which starts with 80. Fractions
    // are cut off, so 127.9 still fits in one byte. CTOBIN reverses this by the length of its
    // text, and a length of 3 gives 0.
    check(&hub, data,
          {
              {"ISNULL(NAME)", 1, 'L', "F"},
              {"ISNULL(QTY + 1)", 1, 'L', "F"},
              {"NVL(NAME, CITY)", 1, 'C', "Smith          "},
              {"NVL(QTY, 5)", 1, 'n', "12"},
              {"EVL(TRIM(CODE), 'none')", 3, 'C', "none"},
              {"EVL(TRIM(CODE), 'none')", 1, 'C', "ab  "},
              {"EVL(QTY, 99)", 2, 'n', "99"},
              {"EVL(QTY, 99)", 1, 'n', "12"},
              {"EVL(ACTIVE, .T.)", 2, 'L', "T"},
              {"BINTOC(1)", 1, 'C', std::string("\x80\x00\x00\x01", 4)},
              {"BINTOC(-1)", 1, 'C', "\x7F\xFF\xFF\xFF"},
              {"BINTOC(0)", 1, 'C', std::string("\x80\x00\x00\x00", 4)},
              {"BINTOC(-2147483648)", 1, 'C', nuls(4)},
              {"BINTOC(QTY, 2)", 1, 'C', "\x80\x0C"},
              {"BINTOC(-128, 1)", 1, 'C', nul},
              {"BINTOC(127.9, 1)", 1, 'C', "\xFF"},
              {"CTOBIN(BINTOC(-12345))", 1, 'n', "-12345"},
              {"CTOBIN(BINTOC(QTY, 2))", 1, 'n', "12"},
              {"CTOBIN(BINTOC(-1, 1))", 1, 'n', "-1"},
              {"CTOBIN('abc')", 1, 'n', "0"},
          });
}

// Keys of the new functions: trim room keys as blanks, date-times as the
// 8-byte number key of their day and fraction (2024-02-29 13:14:15.678 as
// the peer's tag on a date-time field stores it).
TEST_F(ExprTest, KeysOfNewFunctions)
{
    // Expected key bytes for an expression at one record. Keys that contain zero bytes are built
    // with an explicit length, since a plain literal would end at the first one.
    struct KeyCase
    {
        const char* text;
        int32_t recno;
        std::string key;
    };
    for (const KeyCase& c : {
             // The same expression gives "jones" and five zero bytes in TextFunctions; here the
             // zeros have become blanks.
             KeyCase{"ALLTRIM(NAME)", 2, "jones     "},
             KeyCase{"PADL(ALLTRIM(STR(QTY)), 6, '0') + TRIM(CODE)", 1, "000012ab "},
             KeyCase{"SUBSTR(NAME, 2)", 1, "mith     "},
             KeyCase{"DATETIME(2024, 2, 29, 13, 14, 15) + 0.678", 1,
                     "\xC1\x42\xC5\x69\x46\x99\xDB\x6D"},
             KeyCase{"DTOT(STOD('20000101'))", 1,
                     std::string("\xC1\x42\xB4\x2C\x80\x00\x00\x00", 8)},
             KeyCase{"DTOT(BIRTH)", 2, std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8)},
             KeyCase{"BINTOC(QTY)", 1, std::string("\x80\x00\x00\x0C", 4)},
         })
    {
        // An assertion that stops the test, unlike the one in check(): a key taken at the wrong
        // record would only mislead.
        ASSERT_EQ(d4go(data, c.recno), 0);
        EXPR4* expr = expr4parse(data, c.text);
        ASSERT_NE(expr, nullptr) << c.text;
        char* key = nullptr;
        const int16_t len = expr4key(expr, &key);
        // Checked before the next line uses it, because a negative length cast to size_t would
        // become an enormous count.
        ASSERT_EQ(len, static_cast<int16_t>(c.key.size())) << c.text;
        EXPECT_EQ(std::string(key, static_cast<size_t>(len)), c.key) << c.text;
        // The length known from the expression alone has to agree with that of the key actually
        // built.
        EXPECT_EQ(expr4key_len(expr), len) << c.text;
        // Comes last, after the key bytes have been compared; the key pointer itself is not freed
        // here.
        expr4free(expr);
    }
}

// Parameters are checked when the expression is parsed: the count, the
// types, the constants that size a result; the place shown is the name of
// the function refused.
TEST_F(ExprTest, NewFunctionsRefuseWrongParameters)
{
    // An expression that must not parse, with the error code it leaves and the offset at which the
    // parser says it stopped.
    struct Refused
    {
        const char* text;
        int16_t code;
        // Counted in bytes from 0: in "NAME + LEN(QTY)" the refused LEN begins at 7, and the 0 of
        // most rows means that the outer function is the one refused.
        int32_t stop;
    };
    // A sizing parameter has to be a constant as written: RIGHT(NAME, 1 + 1) is refused although
    // its sum never changes. Both overflow rows ask for 40000 bytes, the second as 2 times 20000.
    for (const Refused& c : {
             Refused{"PADL(NAME, QTY)", e4not_constant, 0},
             Refused{"RIGHT(NAME, 1 + 1)", e4not_constant, 0},
             Refused{"TRANSFORM(QTY, NAME)", e4not_constant, 0},
             Refused{"TTOC(DATETIME(), QTY)", e4not_constant, 0},
             Refused{"PADL(NAME)", e4num_parms, 0},
             Refused{"AT('a')", e4num_parms, 0},
             Refused{"MAX(1)", e4num_parms, 0},
             Refused{"INLIST(1)", e4num_parms, 0},
             Refused{"DATETIME(2024, 2)", e4num_parms, 0},
             Refused{"STUFF('a', 1, 1)", e4num_parms, 0},
             Refused{"ROUND(1)", e4num_parms, 0},
             Refused{"AT('a', 'b', 'c')", e4type_sub, 0},
             Refused{"MAX(1, 'a')", e4type_sub, 0},
             Refused{"NAME + LEN(QTY)", e4type_sub, 7},
             Refused{"UPPER(NAME) + PADL(AMOUNT, 3)", e4type_sub, 14},
             Refused{"HOUR(BIRTH)", e4type_sub, 0},
             Refused{"BINTOC(1, 3)", e4type_sub, 0},
             Refused{"SPACE(40000)", e4overflow, 0},
             Refused{"REPLICATE('ab', 20000)", e4overflow, 0},
             Refused{"ISNULL()", e4num_parms, 0},
         })
    {
        // Starts at a value no row expects, so a parser that leaves it unset fails the comparison
        // below.
        int32_t stop = -1;
        EXPECT_EQ(expr4parse_stop(data, c.text, &stop), nullptr) << c.text;
        EXPECT_EQ(e4code(&hub), c.code) << c.text;
        EXPECT_EQ(stop, c.stop) << c.text;
        // Clears the code for the next row, whose own refusal is then the one that is read.
        e4set(&hub, 0);
    }
}

// A number that is not finite (an overflow, a root of a negative number,
// the logarithm of 0) is reported when the expression is evaluated, with
// the expression named; the evaluation gives no value.
TEST_F(ExprTest, NumbersThatAreNotFiniteAreReported)
{
    ASSERT_EQ(d4go(data, 1), 0);
    // "-1^0.5" belongs here because the minus binds first, making it a root of -1; grouped the
    // other way it would be a finite -1. The two BINTOC rows are finite numbers just past the
    // range of 4 bytes and of 1 byte, and are reported with the same code.
    for (const char* text : {"VAL('1e400')", "-1^0.5", "SQRT(-1)", "LOG(0)", "LOG(-1)", "EXP(1000)",
                             "10^400", "VAL('1e300') * VAL('1e300')", "VAL('1e308') + VAL('1e308')",
                             "STR(VAL('1e400'))", "BINTOC(2147483648)", "BINTOC(128, 1)"})
    {
        // The count below must be exactly 1, so whatever an earlier row recorded has to go first.
        e4record_clear();
        EXPR4* expr = expr4parse(data, text);
        // Parsing has to succeed, which shows that the number is refused by the evaluation and not
        // by the parser.
        ASSERT_NE(expr, nullptr) << text;
        char* result = nullptr;
        EXPECT_EQ(expr4vary(expr, &result), -1) << text;
        EXPECT_EQ(e4code(&hub), e4overflow) << text;
        ASSERT_EQ(e4record_count(), 1) << text;
        // The first text of the record is the whole expression, even where the number arises
        // inside it, as in the STR row.
        EXPECT_STREQ(e4record_last()->text[0], text);
        e4set(&hub, 0);
        expr4free(expr);
    }
    // What stays finite is not reported.
    for (const char* text : {"VAL('1e300')", "1 / 0", "(-8)^(1/3) * 0 + 1", "SQRT(0)"})
    {
        EXPR4* expr = expr4parse(data, text);
        ASSERT_NE(expr, nullptr) << text;
        char* result = nullptr;
        const int16_t len = expr4vary(expr, &result);
        // True only for the text that begins with "(-8)", as the search is held to position 0.
        if (std::string(text).rfind("(-8)", 0) == 0)
            EXPECT_EQ(len, -1) << text; // a NaN power, refused
        else
            EXPECT_EQ(len, 8) << text;
        e4set(&hub, 0);
        expr4free(expr);
    }
}

// Nesting deeper than the parser follows is refused at parse time as too
// complex (-440 with a reason), not as a lack of memory.
TEST_F(ExprTest, DeepNestingIsRefusedAsTooComplex)
{
    // 63 is the deepest nesting that parses and 64 the first refused, so these two hold the limit
    // from both sides; 200 shows that going far beyond it ends in the same refusal.
    for (int depth : {63, 64, 200})
    {
        // For depth 63 this is 63 opening brackets, the digit 1 and 63 closing ones, so nothing
        // but the depth can be the cause of a refusal.
        const std::string text = std::string(static_cast<size_t>(depth), '(') + "1" +
                                 std::string(static_cast<size_t>(depth), ')');
        e4record_clear();
        EXPR4* expr = expr4parse(data, text.c_str());
        if (depth < 64)
        {
            EXPECT_NE(expr, nullptr) << depth;
            expr4free(expr);
            continue;
        }
        EXPECT_EQ(expr, nullptr) << depth;
        EXPECT_EQ(e4code(&hub), e4overflow) << depth;
        ASSERT_EQ(e4record_count(), 1);
        // The second text of the record carries the reason; only its presence is tested, so its
        // wording may change. The count asserted just above makes sure there is a record to read.
        EXPECT_NE(e4record_last()->text[1], nullptr);
        e4set(&hub, 0);
    }
}

} // namespace
