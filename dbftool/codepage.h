// codepage.h: turning field text in a table's code page into UTF-8 for
// `dbftool dump --utf8`, and UTF-8 into the table's code page for `create`
// and `append --utf8`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The code points of the bytes 0x80..0xFF for a code page mark (header byte
// 29; 0 means unmarked and gives code page 437), and the code page number in
// *page; none for a mark of a code page that is not supported (multi-byte
// pages among them).
const uint16_t* cp4table(uint8_t mark, uint16_t* page);
// Appends the UTF-8 form of `length` bytes of text to `out`.
void cp4to_utf8(const uint16_t* high, const char* text, size_t length, std::string& out);
// Appends `text` (UTF-8) in the code page of `high` to `out`. False when a
// character has no byte there (it is then in `lacking`) or the text is not
// UTF-8 (`lacking` empty).
bool cp4from_utf8(const uint16_t* high, const std::string& text, std::string& out,
                  std::string& lacking);
