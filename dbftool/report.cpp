// report.cpp: dbftool's own reporting calls. Each engine error becomes one
// line on standard error: the program, the code, the table's message and the
// texts given, e.g. "dbftool: error -60: Opening File: File Name: X.DBF".
#include "engine/engine4.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

void show(int16_t code, const char* s1, const char* s2, const char* s3)
{
    std::string line = "dbftool: error " + std::to_string(code);
    if (const char* message = e4text(code)) line += std::string(": ") + message;
    const char* separator = ": ";
    for (const char* text : {s1, s2, s3})
    {
        if (text == nullptr) break;
        line += separator;
        line += text;
        separator = " ";
    }
    // The layers this build leaves out: say what still works.
    if (code == -1010)
        line += " (the table has a production index; dump --no-index reads it without)";
    else if (code == -1020)
        line += " (memo files are not supported yet)";
    std::fprintf(stderr, "%s\n", line.c_str());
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
