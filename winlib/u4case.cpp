// u4case.cpp: case helpers of the window library. Only the ASCII letters
// change; code page 437's accented letters are left as they are, so that a
// hot key or a typed prefix compares the same way on every platform.
#include "winlib/w4.h"

namespace
{

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

char* u4upper(char* text)
{
    for (char* p = text; *p != '\0'; ++p)
        *p = upper(*p);
    return text;
}

char* u4lower(char* text)
{
    for (char* p = text; *p != '\0'; ++p)
        *p = lower(*p);
    return text;
}

// Codes of 256 and more are extended keys and pass unchanged; the rest are
// treated as one character.
int16_t u4toupper(int16_t code)
{
    if (code >= 256) return code;
    return static_cast<uint8_t>(upper(static_cast<char>(code)));
}

int16_t u4tolower(int16_t code)
{
    if (code >= 256) return code;
    return static_cast<int8_t>(lower(static_cast<char>(code)));
}
