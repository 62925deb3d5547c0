// ascii4.h: the two small text rules every layer needs, in one place.
// Case is ASCII case only (a-z, A-Z): names, keys and field types are
// compared as DOS compared them, whatever the host's locale, and bytes above
// 127 (code page 437 letters) are left as they are. Blanks are the space
// character that pads fixed-width texts.
#pragma once

#include <cstddef>

inline char ascii4upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline char ascii4lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the first `length` bytes of text without their trailing blanks.
inline size_t ascii4trim_len(const char* text, size_t length)
{
    while (length > 0 && text[length - 1] == ' ')
        --length;
    return length;
}
