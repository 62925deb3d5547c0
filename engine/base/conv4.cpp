// conv4.cpp: text and number conversions on caller buffers of given lengths,
// for fixed-width, blank-padded field contents. None of them allocates; the
// number writers fill exactly the width asked for and write no NUL.

#include "engine/base/base4.h"

int16_t u4ncpy(char* to, const char* from, uint16_t size)
{
    if (size == 0)
        return 0;
    uint16_t n = 0;
    while (n + 1 < size && from[n] != '\0')
    {
        to[n] = from[n];
        ++n;
    }
    to[n] = '\0';
    return static_cast<int16_t>(n);
}

char* c4upper(char* text)
{
    for (char* p = text; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return text;
}

char* c4lower(char* text)
{
    for (char* p = text; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}

int16_t u4ptr_equal(const void* a, const void* b)
{
    return a == b ? 1 : 0;
}
