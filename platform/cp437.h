// Code page 437, the PC's character set, against Unicode: what each byte
// looks like (box drawing, blocks, accented letters, the control-range
// glyphs), the reverse for typed characters, the plain-ASCII stand-in used
// where the terminal cannot show anything else, and the file-name rule
// between DOS-side names and host names (stated at the top of dosfile.h).
#pragma once
#include <cstddef>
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

// ---- file names (the rule is written down at the top of dosfile.h) ---------

// Escapes in a DOS-side name. cp4name_escape is followed by the UTF-8 bytes
// of one host character that has no CP437 form (as many as its lead byte
// announces), cp4name_escape_byte by one host byte that is not UTF-8. DOS
// never allowed bytes below 20h in a name, so no typed name holds either.
inline constexpr uint8_t cp4name_escape = 0x1F;
inline constexpr uint8_t cp4name_escape_byte = 0x1E;
// What a screen shows for each escaped character.
inline constexpr char cp4name_stand_in = '?';

// The DOS-side form of a host name or path: every UTF-8 character that code
// page 437 has (from 20h up) becomes its byte; anything else (characters it
// lacks, control characters, '\' and ':', bytes that are not UTF-8) becomes
// an escape. '/' stays, as the separator it is on both sides.
std::string cp4name_from_host(const std::string& host);
// The host bytes of a DOS-side name or path: CP437 bytes become UTF-8,
// escapes give back their bytes; '\' and '/' are left as they are.
std::string cp4name_to_host(const std::string& dos);
// Bytes taken by the DOS-side character at `p`: 1, or the whole escape;
// 0 at the NUL.
size_t cp4name_char_len(const char* p);
// The name as screens show it: each escape as one cp4name_stand_in, every
// other byte as it is (one cell per character).
std::string cp4name_shown(const char* dos);
// Folds a CP437 byte for comparing names without regard to case: the ASCII
// letters and the accented letters that code page 437 has in both cases
// (é and É, ä and Ä ...) give their small form.
uint8_t cp4fold(uint8_t byte);
