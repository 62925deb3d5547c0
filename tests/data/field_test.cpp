// Field values in the record buffer: copying out, assigning text, numbers
// and dates by type, the shared text buffer, and the date conversions
// underneath D fields.
#include "data_test.h"
#include "engine/data/f4number.h"

namespace
{

using namespace data_test;

// A fixture writes a table of one record, opens it and stands on that record. The tests then read
// or change its fields through the f4 functions and compare values, return codes or raw buffer
// bytes with what is expected. The number test uses c4atol and c4atod as the reference for the
// faster readers. The Date4 tests need neither table nor context: they call the date conversions
// directly. The fixture's base must be set up before the table is opened and torn down after it is
// closed, because the table hangs on the base's hub.
class F4field : public DataCacheTest
{
  protected:
    DATA4* data = nullptr;

    void SetUp() override
    {
        DataTest::SetUp();
        // The blank before ABC is the record's leading byte, not part of NAME. NAME therefore lies
        // at bytes 1 to 5 and QTY starts at byte 6.
        data = d4open(&hub, put("F.DBF", table_image({{"NAME", 'C', 5, 0},
                                                      {"QTY", 'N', 5, 0},
                                                      {"AMOUNT", 'N', 6, 2},
                                                      {"RATE", 'F', 8, 3},
                                                      {"BORN", 'D', 8, 0},
                                                      {"OK", 'L', 1, 0}},
                                                     {std::string(" ABC  ") + "   42" + "  7.50" +
                                                      "   1.250" + "20000101" + "T"}))
                                .c_str());
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(d4go(data, 1), 0);
    }

    void TearDown() override
    {
        // The pointer is still null if the base's set-up or the open failed, and the tear-down
        // runs even then.
        if (data != nullptr)
        {
            // Clears the changed mark, so that closing has no edited record left to write.
            d4changed(data, 0);
            d4close(data);
        }
        DataTest::TearDown();
    }

    FIELD4* f(const char* name)
    {
        return d4field(data, name);
    }
};

TEST_P(F4field, CopyOutCutsToTheDestination)
{
    char out[16];
    std::memset(out, '#', sizeof out);
    // The size passed includes the terminator, while the result counts only the characters copied:
    // size 6 gives 5, size 3 gives 2 and "AB".
    EXPECT_EQ(f4ncpy(f("NAME"), out, 6), 5);
    EXPECT_EQ(std::string(out, 6), std::string("ABC  \0", 6));
    EXPECT_EQ(f4ncpy(f("NAME"), out, 3), 2);
    EXPECT_STREQ(out, "AB");
    out[0] = '#';
    // With size 0 not even a terminator may be written, which the # put in beforehand shows; size
    // 1 leaves room for the terminator alone.
    EXPECT_EQ(f4ncpy(f("NAME"), out, 0), 0);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(f4ncpy(f("NAME"), out, 1), 0);
    EXPECT_STREQ(out, "");
}

TEST_P(F4field, AssignTextPadsOrCuts)
{
    // Byte 6 is the first of QTY, right behind NAME, so an assignment running past NAME's five
    // bytes would show here.
    const char before = d4record(data)[6];
    f4assign(f("NAME"), "TOOLONGTEXT");
    EXPECT_EQ(text(f("NAME")), "TOOLO");
    EXPECT_EQ(d4record(data)[6], before); // the next field is untouched
    f4assign_n(f("NAME"), "XYZW", 2);
    EXPECT_EQ(text(f("NAME")), "XY   ");
    f4blank(f("NAME"));
    EXPECT_EQ(text(f("NAME")), "     ");
    EXPECT_EQ(d4changed(data, -1), 1);
}

TEST_P(F4field, TypeAndDescriptors)
{
    // RATE is declared as F in the table, yet its type is reported as N.
    EXPECT_EQ(f4type(f("RATE")), 'N');
    EXPECT_EQ(f4type(f("BORN")), 'D');
    EXPECT_EQ(f4type(f("NAME")), 'C');
    EXPECT_EQ(f4decimals(f("AMOUNT")), 2);
    EXPECT_EQ(f4len(f("RATE")), 8);
}

TEST_P(F4field, NumbersAndDatesReadByType)
{
    EXPECT_EQ(f4long(f("QTY")), 42);
    EXPECT_DOUBLE_EQ(f4double(f("AMOUNT")), 7.5);
    EXPECT_DOUBLE_EQ(f4double(f("RATE")), 1.25);
    double d = 0;
    EXPECT_EQ(f4double2(f("RATE"), &d), 0);
    EXPECT_DOUBLE_EQ(d, 1.25);
    // A date field reads as a day number, the same one through f4long and f4double.
    EXPECT_EQ(f4long(f("BORN")), 2451545);
    EXPECT_DOUBLE_EQ(f4double(f("BORN")), 2451545.0);
    EXPECT_EQ(f4long(f("NAME")), 0);

    struct Case
    {
        const char* date;
        // A blank date gives 0, while text that is no real date gives -1: 30 February, day 00 or
        // letters.
        int32_t day;
    } dates[] = {{"        ", 0}, {"19930230", -1}, {"19930001", -1}, {"abcdefgh", -1}};
    for (const Case& c : dates)
    {
        f4assign(f("BORN"), c.date);
        EXPECT_EQ(f4long(f("BORN")), c.day) << c.date;
    }
}

TEST_P(F4field, AssignNumbersAndDates)
{
    // 100000 needs six characters and QTY has five, so the field is filled with stars. A long put
    // in AMOUNT gets the field's two decimals. For BORN the fraction of a day is dropped, and
    // zero, negative or far too large values leave it blank.
    struct Case
    {
        const char* field;
        double value;
        bool as_long;
        const char* expected;
    } cases[] = {
        {"QTY", 42, true, "   42"},          {"QTY", -42, true, "  -42"},
        {"QTY", 100000, true, "*****"},      {"AMOUNT", 7, true, "  7.00"},
        {"AMOUNT", -0.5, false, " -0.50"},   {"RATE", 3.14159, false, "   3.142"},
        {"BORN", 2451604, true, "20000229"}, {"BORN", 0, true, "        "},
        {"BORN", -3, true, "        "},      {"BORN", 2451545.9, false, "20000101"},
        {"BORN", 1e12, false, "        "},
    };
    for (const Case& c : cases)
    {
        // Only rows marked as_long are cast, so 1e12, which int32_t cannot hold, reaches
        // f4assign_double unconverted.
        if (c.as_long)
            f4assign_long(f(c.field), static_cast<int32_t>(c.value));
        else
            f4assign_double(f(c.field), c.value);
        EXPECT_EQ(text(f(c.field)), c.expected) << c.field << " " << c.value;
    }
    // A pending error leaves the field as it is.
    e4set(&hub, -1);
    f4assign_long(f("QTY"), 1);
    f4assign_double(f("QTY"), 1);
    // The stars are what the 100000 row left in QTY.
    EXPECT_EQ(text(f("QTY")), "*****");
    e4set(&hub, 0);
}

TEST_P(F4field, SharedTextBufferHoldsTheLastField)
{
    // The longest field used here comes first: its 8 characters and a terminator make the 9 bytes
    // checked at the end. The shorter fields then fit without growing the buffer, so the address
    // stays the same and the earlier text is overwritten.
    char* first = f4str(f("RATE"));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "   1.250");
    char* second = f4str(f("NAME"));
    EXPECT_EQ(second, first);
    EXPECT_STREQ(second, "ABC  ");
    EXPECT_STREQ(f4str(f("OK")), "T");
    EXPECT_EQ(hub.field_buffer_len, 9); // grown once, never shrunk
}

// f4long and f4double read the usual numeric text without the general
// conversions; whatever the text, they must give exactly what c4atol and
// c4atod give (bit for bit, -0.0 included).
TEST_P(F4field, NumbersReadExactlyAsTheGeneralConversion)
{
    FIELD4* rate = f("RATE"); // 8 characters
    // Characters listed more than once, such as blank, 0 and 9, are drawn more often.
    const char alphabet[] = "  0123456789.-+0099e";
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after short
        // cycles.
        return (seed >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 200000; i++)
    {
        char text[8];
        for (char& c : text)
            c = alphabet[next() % (sizeof alphabet - 1)];
        // The bytes go straight into the record buffer, so malformed text reaches the readers
        // unaltered by an assignment.
        std::memcpy(f4ptr(rate), text, 8);
        const double general = c4atod(text, 8);
        const double fast = f4double(rate);
        // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&general, &fast, sizeof fast), 0) << std::string(text, 8);
        ASSERT_EQ(f4long(rate), c4atol(text, 8)) << std::string(text, 8);
    }
    // Each text is exactly 8 characters long, as the copy below takes 8 bytes.
    const char* cases[] = {"  -0.000", "123456.7", "-9999999", "      1.", "    .125", "+.5     "};
    for (const char* text : cases)
    {
        std::memcpy(f4ptr(rate), text, 8);
        const double general = c4atod(text, 8);
        const double fast = f4double(rate);
        EXPECT_EQ(std::memcmp(&general, &fast, sizeof fast), 0) << text;
    }
    // Numeric text of every width up to 20, mostly of the plain form (blanks,
    // a sign, digits around a point, blanks) and now and then with one byte
    // changed, as f4number reads it for f4double and expressions.
    for (int i = 0; i < 200000; i++)
    {
        const uint16_t width = static_cast<uint16_t>(1 + next() % 20);
        std::string text(width, ' ');
        const int digits = static_cast<int>(next() % (width + 1));
        // The start leaves room for all the digits: width 8 with 5 digits starts at 0 to 3. A sign
        // replaces the last leading blank, so it needs at least one.
        int at = static_cast<int>(next() % (width - digits + 1)); // leading blanks
        if (at > 0 && next() % 3 == 0) text[at - 1] = next() % 2 ? '-' : '+';
        // The point takes the place of a digit: 5 digits with point 2 give a form like 12.45. With
        // -1, or a point equal to digits, none is written.
        const int point = next() % 2 ? static_cast<int>(next() % (digits + 1)) : -1;
        for (int d = 0; d < digits && at < width; d++, at++)
            text[at] = d == point ? '.' : static_cast<char>('0' + next() % 10);
        const char changes[] = "  0.-+e9x\x80";
        if (next() % 8 == 0) text[next() % width] = changes[next() % (sizeof changes - 1)];
        const double general = c4atod(text.data(), static_cast<int16_t>(width));
        const double fast = f4number(text.data(), width);
        ASSERT_EQ(std::memcmp(&general, &fast, sizeof fast), 0) << "[" << text << "]";
    }
}

TEST(Date4, KnownDays)
{
    struct Case
    {
        const char* date;
        int32_t day;
    } cases[] = {{"00010101", 1721426}, {"20000101", 2451545}, {"20000229", 2451604},
                 {"19000228", 2415079}, {"19000301", 2415080}, {"99991231", 5373484}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(date4long(c.date), c.day) << c.date;
        // Nine zeroed bytes keep a terminator behind the eight characters of the date.
        char out[9] = {};
        date4assign(out, c.day);
        EXPECT_STREQ(out, c.date);
    }
    EXPECT_EQ(date4long("19000229"), -1); // 1900 is not a leap year
    EXPECT_EQ(date4long("20001301"), -1);
}

TEST(Date4, EveryDayOfTheCalendarRoundTrips)
{
    char out[9] = {};
    int errors = 0;
    // The bounds are the day numbers of 00010101 and 99991231. The loop ends after five failures,
    // so that a broken conversion does not report millions of days.
    for (int32_t day = 1721426; day <= 5373484 && errors < 5; day++)
    {
        date4assign(out, day);
        if (date4long(out) != day)
        {
            ADD_FAILURE() << day << " -> " << out;
            errors++;
        }
    }
    // Beyond the year 9999 the text cannot hold the year.
    date4assign(out, 5373485);
    EXPECT_STREQ(out, "********");
}

CACHE4_MODES(F4field);

} // namespace
