// Code page 437 against Unicode and the plain-ASCII stand-ins.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(Cp437, BothBordersAreBoxDrawingCharacters)
{
    // Top, bottom, left, right, the four corners.
    const uint8_t single_line[8] = {0xC4, 0xC4, 0xB3, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9};
    const uint8_t double_line[8] = {0xCD, 0xCD, 0xBA, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};
    const char32_t single_uni[8] = {U'─', U'─', U'│', U'│', U'┌', U'┐', U'└', U'┘'};
    const char32_t double_uni[8] = {U'═', U'═', U'║', U'║', U'╔', U'╗', U'╚', U'╝'};
    const char ascii[9] = "--||++++";
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(cp4unicode(single_line[i]), single_uni[i]) << i;
        EXPECT_EQ(cp4unicode(double_line[i]), double_uni[i]) << i;
        EXPECT_EQ(cp4ascii(single_line[i]), ascii[i]) << i;
        EXPECT_EQ(cp4ascii(double_line[i]), ascii[i]) << i;
    }
}

TEST(Cp437, SampleOfTheTable)
{
    struct Case
    {
        uint8_t byte;
        char32_t uni;
        char ascii;
    };
    const Case cases[] = {
        {0x00, U' ', ' '}, {0x01, U'☺', 'o'},      {0x1F, U'▼', 'v'}, {0x20, U' ', ' '},
        {0x41, U'A', 'A'}, {0x7E, U'~', '~'},      {0x7F, U'⌂', '^'}, {0x80, U'Ç', 'C'},
        {0x81, U'ü', 'u'}, {0x9A, U'Ü', 'U'},      {0xA5, U'Ñ', 'N'}, {0xB0, U'░', '#'},
        {0xB2, U'▓', '#'}, {0xC5, U'┼', '+'},      {0xCE, U'╬', '+'}, {0xDB, U'█', '#'},
        {0xDF, U'▀', '#'}, {0xE1, U'ß', 'B'},      {0xE3, U'π', 'p'}, {0xF8, U'°', 'o'},
        {0xFE, U'■', '#'}, {0xFF, U'\u00A0', ' '},
    };
    for (const Case& c : cases)
    {
        // The cast makes a failure print the byte's number, not a raw character.
        EXPECT_EQ(cp4unicode(c.byte), c.uni) << int(c.byte);
        EXPECT_EQ(cp4ascii(c.byte), c.ascii) << int(c.byte);
    }
}

TEST(Cp437, EveryByteHasItsOwnCharacterAndComesBack)
{
    std::set<char32_t> seen;
    // Starts at 1 because byte 0 gives a space, as 20h does, and would count as a repeat.
    for (int b = 1; b < 256; ++b)
    {
        char32_t u = cp4unicode(uint8_t(b));
        EXPECT_TRUE(seen.insert(u).second) << "byte " << b << " repeats a character";
        EXPECT_EQ(cp4from_unicode(u), b);
        char a = cp4ascii(uint8_t(b));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << b;
    }
    // Characters outside the page give -1, which no byte value can equal.
    EXPECT_EQ(cp4from_unicode(U'€'), -1);
    EXPECT_EQ(cp4from_unicode(0x1F600), -1);
}

TEST(Cp437, Utf8Encoding)
{
    std::string s;
    // Covers one, two and three byte sequences: 82h is é (C3 A9), C9h is ╔ (E2 95 94), and 00h
    // comes out as a space, not a NUL.
    for (uint8_t b : {uint8_t('a'), uint8_t(0x82), uint8_t(0xC9), uint8_t(0x00)})
        cp4append_utf8(s, b);
    EXPECT_EQ(s, "a\xC3\xA9\xE2\x95\x94 ");
}
