// console4.cpp: the plain console versions of the three reporting calls, for
// tools and tests that have no screen of their own. Each report goes to the
// standard error stream as a few lines: the number, the table's message for
// it, then the texts given.

#include "engine/base/base4.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace
{
void show(int16_t code, const char* s1, const char* s2, const char* s3)
{
    std::fprintf(stderr, "\nError Number: %d\n", code);
    if (const char* message = e4text(code)) std::fprintf(stderr, "%s\n", message);
    for (const char* text : {s1, s2, s3})
    {
        if (text == nullptr) break;
        // Texts come from outside (names, expressions): no control byte
        // reaches the terminal as it is.
        char shown[1024];
        std::fprintf(stderr, "%s\n", c4show_controls(shown, sizeof shown, text));
    }
    std::fflush(stderr);
}
} // namespace

int16_t e4(HUB4* hub, int16_t code, const char* text)
{
    return e4describe(hub, code, text);
}

int16_t e4describe(HUB4* hub, int16_t code, const char* s1, const char* s2, const char* s3)
{
    if (hub != nullptr) hub->error_code = code;
    show(code, s1, s2, s3);
    return code;
}

void e4severe(int16_t code, const char* text)
{
    show(code, text, nullptr, nullptr);
    std::exit(1);
}
