// page4.h: the 8-bit code pages of stored text against Unicode. A table says
// its code page in header byte 29 (the mark, 0 = unmarked); this family turns
// a mark into a code page and back, a byte into its Unicode character and
// back, field text into UTF-8 and back, and gives each page's upper and lower
// case of its letters. One copy for every layer and program: the data layer's
// text conversions by a table's mark, UPPER/LOWER of a marked table, and
// dbftool's UTF-8 side all read these tables. Declared through engine4.h; the
// code is in engine/base/page4.cpp.
//
// Code pages: 437, 737, 850, 852, 857, 860, 861, 863, 865, 866, 874, 1250,
// 1251, 1252, 1253, 1254, 1255, 1256. Bytes below 0x80 are ASCII in all of
// them; a byte a page leaves undefined has no character (U+FFFD) and no case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One 8-bit code page: its number, its header mark, its characters and its
// case tables.
struct PAGE4
{
    uint16_t number;    // 437, 850, 1252 ...
    uint8_t mark;       // the header byte 29 written for it (Visual FoxPro's)
    char32_t high[128]; // the characters of the bytes 0x80..0xFF; U+FFFD = none
    uint8_t upper[256]; // each byte's capital form (itself when it has none here)
    uint8_t lower[256]; // each byte's small form (itself when it has none here)
};

// The code page of that number; none when it is not one of the pages above.
const PAGE4* page4find(uint16_t number);
// The code page a header mark names; none for 0 (unmarked) and for marks of
// pages not above (multi-byte pages among them).
const PAGE4* page4of_mark(uint8_t mark);
// The supported page numbers in rising order, one per call: index 0, 1 ...;
// 0 past the last.
uint16_t page4number_at(int index);

// The character of a byte; U+FFFD when the page leaves it undefined.
char32_t page4unicode(const PAGE4* page, uint8_t byte);
// The byte of a character; -1 when the page lacks it.
int16_t page4byte(const PAGE4* page, char32_t ch);

// Appends the UTF-8 form of `length` bytes of stored text to `out`.
void page4to_utf8(const PAGE4* page, const char* text, size_t length, std::string& out);
// Appends `text` (UTF-8) in the code page to `out`. False when a character
// has no byte there (`lacking` then holds its UTF-8 form) or the text is not
// UTF-8 (`lacking` empty); `out` then holds the text before it.
bool page4from_utf8(const PAGE4* page, const std::string& text, std::string& out,
                    std::string& lacking);
// Decodes one UTF-8 character at s[0..n): its length (0 when the bytes there
// are not UTF-8) and its value in *ch.
size_t page4utf8_char(const unsigned char* s, size_t n, char32_t* ch);
// Appends the UTF-8 form of one character.
void page4append_utf8(std::string& out, char32_t ch);
