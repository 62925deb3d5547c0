// errors.cpp: the program's engine context cb and the three reporting calls
// the engine makes (e4, e4describe, e4severe). They store the code and show a
// "Vandrel Error" window with the number and what it means; before the window library has its
// default window a fixed line goes to standard output instead and the program ends with 1.
// In the batch mode (report4lines) each report is one line on standard error instead.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/cp437.h"
#include "recaster/recaster.h"

HUB4 cb;
int16_t report4lines = 0;

// The batch mode's line: "recaster: Error Number: -60, Opening File: File
// Name: X.C", names in the host's form.
static void error_line(int code, const char* const* texts, int given, bool meaning)
{
    std::string line = "recaster: Error Number: " + std::to_string(code);
    if (const char* message = meaning ? e4text(static_cast<int16_t>(code)) : nullptr)
        line += std::string(", ") + message;
    for (int i = 0; i < given && texts[i] != nullptr; i++)
        line += (i == 0 ? ": " : " ") + cp4name_to_host(texts[i]);
    line += '\n';
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
}

static void error_no_window()
{
    static const char line[] = "\nError Number: 980, No Error Window";
    ssize_t ignored = ::write(1, line, sizeof line - 1);
    (void)ignored;
    w4exit(1);
}

// Shows "Vandrel Error" with the number, the error table's message for it
// (when the table has one and `meaning`), an empty line, the texts up to the
// first missing one and, when none of them was missing, an empty line and
// the prompt. Texts that name files are DOS-side names: an escape of the
// file-name rule shows as its stand-in (platform/dosfile.h).
static void error_show(int code, const char* t1, const char* t2, const char* t3, int given,
                       bool meaning = true)
{
    if (report4lines)
    {
        const char* texts[3] = {t1, t2, t3};
        error_line(code, texts, given, meaning);
        return;
    }
    if (v4default_window < 0) error_no_window();
    char number[40];
    std::snprintf(number, sizeof number, "Error Number: %d", code);
    std::string shown[3];
    const char* lines[8] = {number, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    int n = 1;
    if (const char* message = meaning ? e4text(static_cast<int16_t>(code)) : nullptr)
        lines[n++] = message;
    lines[n++] = "";
    const char* texts[3] = {t1, t2, t3};
    bool cut = false;
    for (int i = 0; i < given; i++)
    {
        if (texts[i] == nullptr)
        {
            cut = true;
            break;
        }
        shown[i] = cp4name_shown(texts[i]);
        lines[n++] = shown[i].c_str();
    }
    if (!cut)
    {
        lines[n++] = "";
        lines[n++] = "Press a key ...";
    }
    w4display("Vandrel Error", lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6],
              lines[7], static_cast<char*>(nullptr));
}

int16_t e4(HUB4* hub, int16_t code, const char* text)
{
    if (hub != nullptr) hub->error_code = code;
    error_show(code, text, nullptr, nullptr, 1);
    return code;
}

int16_t e4describe(HUB4* hub, int16_t code, const char* s1, const char* s2, const char* s3)
{
    if (hub != nullptr) hub->error_code = code;
    if (v4default_window < 0 && !report4lines) error_no_window();
    if (s2 == nullptr)
    {
        if (s1 != nullptr) error_show(code, s1, nullptr, nullptr, 1);
    }
    else if (s3 == nullptr)
        error_show(code, s1, s2, nullptr, 2);
    else
        error_show(code, s1, s2, s3, 3);
    return code;
}

int16_t report4what_failed(HUB4* hub, int16_t code, const char* s1, const char* s2, const char* s3)
{
    if (hub != nullptr) hub->error_code = code;
    error_show(code, s1, s2, s3, 3, false);
    return code;
}

void e4severe(int16_t code, const char* text)
{
    error_show(code, text, nullptr, nullptr, 1);
    w4exit(1);
}
