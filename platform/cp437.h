// Code page 437, the PC's character set, against Unicode: what each byte
// looks like (box drawing, blocks, accented letters, the control-range
// glyphs), the reverse for typed characters, and the plain-ASCII stand-in
// used where the terminal cannot show anything else.
#pragma once
#include <cstdint>
#include <string>

// The Unicode character shown for a CP437 byte. Byte 0 shows as a blank.
char32_t cp4unicode(uint8_t byte);
// The CP437 byte for a Unicode character; -1 when code page 437 lacks it.
int16_t cp4from_unicode(char32_t ch);
// A printable ASCII character standing for the byte: lines as '-' and '|',
// corners and junctions as '+', blocks as '#', accented letters as the base
// letter.
char cp4ascii(uint8_t byte);
// Append the UTF-8 form of a byte's character.
void cp4append_utf8(std::string& out, uint8_t byte);
