// Code page 437 against Unicode and against plain ASCII (see cp437.h).
#include "platform/cp437.h"

namespace
{
// Bytes 00h-1Fh and 7Fh-FFh; 20h-7Eh are ASCII and map to themselves.
const char16_t low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, // 18-1F
};
const char16_t high[129] = {
    0x2302,                                                         // 7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8-FF
};

// ASCII stand-ins, same ranges. Lines keep their direction, corners and
// junctions become '+', shades and blocks '#'.
const char ascii_low[] = " oo****o#o#mf!!*><|!PS_|^v><L-^v";
const char ascii_high[] = "^"
                          "CueaaaaceeeiiiAA"  // 80-8F
                          "EaAooouuyOUcLYPf"  // 90-9F
                          "aiounNao?--?\?!<>" // A0-AF
                          "###|++++++|+++++"  // B0-BF
                          "++++-++++++++-++"  // C0-CF
                          "+++++++++++#####"  // D0-DF
                          "aBGpSsmtFTOd8fen"  // E0-EF
                          "=+><()/~o..Vn2# "; // F0-FF
static_assert(sizeof(ascii_low) == 33 && sizeof(ascii_high) == 130);
} // namespace

char32_t cp4unicode(uint8_t byte)
{
    if (byte < 0x20) return low[byte];
    if (byte < 0x7F) return byte;
    return high[byte - 0x7F];
}

int16_t cp4from_unicode(char32_t ch)
{
    if (ch >= 0x20 && ch < 0x7F) return int16_t(ch);
    for (int b = 0; b < 256; ++b)
        if (b != 0 && cp4unicode(uint8_t(b)) == ch) return int16_t(b);
    return -1;
}

char cp4ascii(uint8_t byte)
{
    if (byte < 0x20) return ascii_low[byte];
    if (byte < 0x7F) return char(byte);
    return ascii_high[byte - 0x7F];
}

void cp4append_utf8(std::string& out, uint8_t byte)
{
    char32_t c = cp4unicode(byte);
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// ---- file names -------------------------------------------------------------

namespace
{
// Length of the valid UTF-8 sequence at s[i..n), 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF are not valid).
size_t utf8_len(const unsigned char* s, size_t i, size_t n, char32_t* out)
{
    unsigned char b = s[i];
    size_t len;
    char32_t c;
    if (b < 0x80)
    {
        *out = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF)
    {
        len = 2;
        c = b & 0x1F;
    }
    else if (b >= 0xE0 && b <= 0xEF)
    {
        len = 3;
        c = b & 0x0F;
    }
    else if (b >= 0xF0 && b <= 0xF4)
    {
        len = 4;
        c = b & 0x07;
    }
    else
        return 0;
    if (i + len > n) return 0;
    for (size_t k = 1; k < len; ++k)
    {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *out = c;
    return len;
}

// The CP437 byte for a host character, or -1 when it must be escaped.
int16_t name_byte(char32_t c)
{
    if (c == '\\' || c == ':') return -1;
    if (c >= 0x20 && c < 0x7F) return int16_t(c);
    if (c < 0x80) return -1; // control characters, DEL
    int16_t b = cp4from_unicode(c);
    return b >= 0x20 ? b : -1; // the glyphs of the control range are escapes too
}
} // namespace

std::string cp4name_from_host(const std::string& host)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(host.data());
    const size_t n = host.size();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;)
    {
        if (s[i] == '/')
        {
            out += '/';
            ++i;
            continue;
        }
        char32_t c = 0;
        size_t len = utf8_len(s, i, n, &c);
        int16_t b = len ? name_byte(c) : -1;
        if (b >= 0)
        {
            out += char(b);
            i += len;
            continue;
        }
        // A character's bytes behind its escape; a byte that is not UTF-8
        // behind the other one.
        out += char(len ? cp4name_escape : cp4name_escape_byte);
        if (len == 0) len = 1;
        out.append(host, i, len);
        i += len;
    }
    return out;
}

size_t cp4name_char_len(const char* p)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    if (s[0] == 0) return 0;
    if ((s[0] != cp4name_escape && s[0] != cp4name_escape_byte) || s[1] == 0) return 1;
    if (s[0] == cp4name_escape_byte) return 2;
    // A character: as many bytes as its lead byte announces.
    const unsigned char b = s[1];
    size_t len = b < 0x80                 ? 1
                 : b >= 0xC2 && b <= 0xDF ? 2
                 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4
                                          : 1;
    for (size_t k = 1; k < len; ++k)
        if (s[1 + k] == 0) return 2; // cut short: the lead byte alone
    return 1 + len;
}

std::string cp4name_to_host(const std::string& dos)
{
    std::string out;
    out.reserve(dos.size() + dos.size() / 2);
    const char* p = dos.c_str();
    const char* end = p + dos.size();
    while (p < end)
    {
        size_t len = cp4name_char_len(p);
        if (len == 0)
        { // an embedded NUL: nothing a name can hold, kept as it is
            out += '\0';
            ++p;
            continue;
        }
        if (len > 1)
            out.append(p + 1, len - 1);
        else
        {
            uint8_t b = uint8_t(*p);
            if (b == '\\' || b == '/' || (b >= 0x20 && b < 0x7F))
                out += char(b);
            else
                cp4append_utf8(out, b);
        }
        p += len;
    }
    return out;
}

std::string cp4name_shown(const char* dos)
{
    std::string out;
    for (const char* p = dos; *p;)
    {
        size_t len = cp4name_char_len(p);
        out += len > 1 ? cp4name_stand_in : *p;
        p += len;
    }
    return out;
}

uint8_t cp4fold(uint8_t b)
{
    if (b >= 'A' && b <= 'Z') return uint8_t(b + ('a' - 'A'));
    switch (b)
    {
    case 0x80:
        return 0x87; // Ç ç
    case 0x9A:
        return 0x81; // Ü ü
    case 0x90:
        return 0x82; // É é
    case 0x8E:
        return 0x84; // Ä ä
    case 0x8F:
        return 0x86; // Å å
    case 0x92:
        return 0x91; // Æ æ
    case 0x99:
        return 0x94; // Ö ö
    case 0xA5:
        return 0xA4; // Ñ ñ
    default:
        return b;
    }
}
