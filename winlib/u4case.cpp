// u4case.cpp: case helpers of the window library. Only the ASCII letters
// change; code page 437's accented letters are left as they are, so that a
// hot key or a typed prefix compares the same way on every platform.
#include "winlib/w4.h"
#include "platform/ascii4.h"

char* u4upper(char* text)
{
    for (char* p = text; *p != '\0'; ++p)
        *p = ascii4upper(*p);
    return text;
}

char* u4lower(char* text)
{
    for (char* p = text; *p != '\0'; ++p)
        *p = ascii4lower(*p);
    return text;
}

// Codes of 256 and more are extended keys and pass unchanged; the rest are
// treated as one character.
int16_t u4toupper(int16_t code)
{
    if (code >= 256) return code;
    return static_cast<uint8_t>(ascii4upper(static_cast<char>(code)));
}

int16_t u4tolower(int16_t code)
{
    if (code >= 256) return code;
    return static_cast<int8_t>(ascii4lower(static_cast<char>(code)));
}
