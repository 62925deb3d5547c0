// Tests of the code pages: marks against page numbers, each page's bytes
// through UTF-8 and back, refusals of text a page cannot hold, and the case
// tables of the letters the pages hold.

#include "engine/engine4.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(Page4, MarksNameTheirPagesAndEachPageWritesItsOwnMark)
{
    struct Case
    {
        uint8_t mark;
        uint16_t page; // 0: none
    };
    // Several marks may name one page: 0x66 and 0x08 both give 865, 0x65 and 0x26 give 866, 0x03
    // and 0x57 give 1252. Marks 0x00, 0x7B and 0xFF name none, so the lookup must return null for
    // them.
    const Case cases[] = {
        {0x00, 0},   {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x64, 852},
        {0x65, 866}, {0x66, 865},  {0xC8, 1250}, {0xC9, 1251}, {0x08, 865},
        {0x26, 866}, {0x57, 1252}, {0xCB, 1253}, {0x7B, 0},    {0xFF, 0},
    };
    for (const Case& c : cases)
    {
        const PAGE4* page = page4of_mark(c.mark);
        if (c.page == 0)
            EXPECT_EQ(page, nullptr) << int(c.mark);
        else
        {
            // Stops the test on null, since the next line reads through the pointer.
            ASSERT_NE(page, nullptr) << int(c.mark);
            EXPECT_EQ(page->number, c.page) << int(c.mark);
        }
    }
    // 0x08, 0x26 and 0x57 are left out because a page carries a single mark of its own: 0x08 finds
    // page 865, whose mark is 0x66.
    for (uint8_t written : {0x01, 0x02, 0x03, 0x64, 0x65, 0x66, 0xC8, 0xC9})
        EXPECT_EQ(page4of_mark(written)->mark, written);
    EXPECT_EQ(page4find(1234), nullptr);
}

TEST(Page4, EveryDefinedByteComesBackFromItsUtf8)
{
    int pages = 0;
    // The list of pages is walked by index from 0 until a page number of 0 ends it.
    for (int i = 0; page4number_at(i) != 0; i++, pages++)
    {
        const PAGE4* page = page4find(page4number_at(i));
        ASSERT_NE(page, nullptr);
        for (int b = 1; b < 256; b++)
        {
            // U+FFFD stands for a byte the page leaves undefined; it has no character to bring
            // back.
            if (page4unicode(page, uint8_t(b)) == 0xFFFD) continue;
            const char byte = char(b);
            std::string utf8, back, lacking;
            page4to_utf8(page, &byte, 1, utf8);
            ASSERT_TRUE(page4from_utf8(page, utf8, back, lacking)) << page->number << " " << b;
            EXPECT_EQ(back, std::string(1, byte)) << page->number << " " << b;
        }
    }
    // Without this floor an empty page list would skip the loop and pass.
    EXPECT_GE(pages, 8);
}

TEST(Page4, TextThePageCannotHoldIsRefusedNamingTheCharacter)
{
    struct Case
    {
        uint16_t page;
        const char* text;
        bool ok;
        const char* stored; // when ok
        // UTF-8 of the character the page lacks; empty when the text itself is malformed, as there
        // is then no character to name.
        const char* lacking;
    };
    const Case cases[] = {
        {437, "K\xC3\xB6ln", true, "K\x94ln", ""},
        {1252, "K\xC3\xB6ln", true, "K\xF6ln", ""},
        {866, "\xD0\x96", true, "\x86", ""}, // Ж
        {1251, "\xD0\x96", true, "\xC6", ""},
        {437, "\xD0\x96", false, "", "\xD0\x96"}, // Ж is not in 437
        {1252, "\xE2\x82\xAC", true, "\x80", ""}, // the euro sign
        {850, "\xE2\x82\xAC", false, "", "\xE2\x82\xAC"},
        {437, "a\xC3", false, "", ""},        // cut sequence
        {437, "\xC0\x80", false, "", ""},     // overlong NUL
        {437, "\xED\xA0\x80", false, "", ""}, // a surrogate
    };
    for (const Case& c : cases)
    {
        // The filler "x" makes the malformed cases prove that the call clears the string, not
        // merely that it leaves it alone.
        std::string out, lacking = "x";
        const bool ok = page4from_utf8(page4find(c.page), c.text, out, lacking);
        EXPECT_EQ(ok, c.ok) << c.page << " " << c.text;
        if (ok)
            EXPECT_EQ(out, c.stored);
        else
            EXPECT_EQ(lacking, c.lacking) << c.page << " " << c.text;
    }
}

TEST(Page4, CaseTablesPairTheLettersEachPageHolds)
{
    struct Case
    {
        uint16_t page;
        char32_t small, capital;
    };
    const Case cases[] = {
        {437, U'\u00E9', U'\u00C9'},
        {437, U'\u00FC', U'\u00DC'},
        {850, U'\u00F8', U'\u00D8'},
        {865, U'\u00F8', U'\u00D8'},
        {852, U'\u0142', U'\u0141'},
        {1250, U'\u017E', U'\u017D'},
        {1250, U'\u0161', U'\u0160'},
        {866, U'\u0436', U'\u0416'},
        {1251, U'\u0451', U'\u0401'},
        {1252, U'\u00FF', U'\u0178'},
        {737, U'\u03C9', U'\u03A9'},
        {1253, U'\u03AC', U'\u0386'},
        {437, U'a', U'A'},
    };
    for (const Case& c : cases)
    {
        const PAGE4* page = page4find(c.page);
        // The result is wider than a byte so that a negative value can mean the page lacks the
        // character; both are checked before they index the tables.
        const int16_t small = page4byte(page, c.small), capital = page4byte(page, c.capital);
        ASSERT_GE(small, 0) << c.page << " " << uint32_t(c.small);
        ASSERT_GE(capital, 0) << c.page << " " << uint32_t(c.capital);
        // The tables map bytes, not code points: in 437 e-acute is 0x82 and its capital 0x90, so
        // upper[0x82] must be 0x90 and lower[0x90] must be 0x82.
        EXPECT_EQ(page->upper[small], capital) << c.page << " " << uint32_t(c.small);
        EXPECT_EQ(page->lower[capital], small) << c.page << " " << uint32_t(c.capital);
    }
    // A small letter whose capital the page lacks stays as it is (437 has
    // a-grave but not A-grave); sharp s has no one-letter capital.
    const PAGE4* cp437 = page4find(437);
    const uint8_t a_grave = uint8_t(page4byte(cp437, U'\u00E0'));
    EXPECT_EQ(cp437->upper[a_grave], a_grave);
    const uint8_t sharp = uint8_t(page4byte(cp437, U'\u00DF'));
    EXPECT_EQ(cp437->upper[sharp], sharp);
    // Bytes that are not letters map to themselves, so a whole string can go through the table.
    EXPECT_EQ(cp437->upper[uint8_t('1')], '1');
}

} // namespace
