// u4error.cpp: the window library's error display. The default window is
// cleared and shows the error number, the message of the error table and the
// caller's texts (a long one on as many rows as it takes), waits for a key
// and goes down again; running out of memory
// and damaged pool references end the program instead.
#include "winlib/w4.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

int16_t v4error = -1;

namespace
{

struct ERROR4DATA
{
    int16_t code;
    const char* message;
};

// Searched in this order; the order is not sorted and there is no end marker.
const ERROR4DATA error_data[48] = {
    {100, "Creating File"},
    {120, "Opening File"},
    {140, "Reading from File"},
    {150, "Seeking to File Position"},
    {160, "Writing to File"},
    {180, "Closing File"},
    {190, "Removing File"},
    {200, "File is not a Database:"},
    {240, "No Open Database"},
    {260, "Record Length is Too Large"},
    {270, "Unrecognized Field"},
    {300, "Building Index File"},
    {310, "Closing Index File"},
    {320, "File is not an Index File"},
    {330, "Index File is out of Date"},
    {335, "Index File Record does not Exist"},
    {340, "Key is not Unique"},
    {350, "Key Evaluates to Logical Result"},
    {360, "Key Length or Type has Changed"},
    {370, "Key Length over 100 Characters"},
    {380, "Seek on Database with no Index File"},
    {595, "Wrong Number of Parameters in Expression"},
    {400, "Locking a File"},
    {450, "Unlocking a File"},
    {500, "Database not Located while Evaluating Expression"},
    {510, "Executing Null Expression"},
    {520, "Expecting \",\" or \")\" while Evaluating Expression"},
    {530, "Expression is not Complete"},
    {515, "Illegal Date"},
    {540, "Overflow while Evaluating Expression"},
    {550, "Parameter or Operator has the Wrong Type"},
    {560, "Right Bracket Missing in Expression"},
    {570, "Unrecognized Function in Expression"},
    {575, "Unrecognized Operator in Expression"},
    {580, "Unrecognized Value in Expression"},
    {590, "Unterminated String in Expression"},
    {600, "Editing Memo File with Editor"},
    {620, "Memo File Name Inconsistency"},
    {640, "Memo File Entry is over 32767 Bytes"},
    {700, "Illegal Window Reference Number"},
    {840, "Relating Databases"},
    {820, "No Controlling Database"},
    {800, "Illegal Related Database"},
    {900, "Out of Memory"},
    {920, "Memory Allocation Error"},
    {950, "Overwritten Memory"},
    {1000, "Not Enough Memory to Sort"},
    {1010, "Too Many Records in Sort"},
};

const char* message_of(int16_t code)
{
    for (const ERROR4DATA& e : error_data)
        if (e.code == code) return e.message;
    return nullptr;
}

} // namespace

int16_t u4error(int16_t code, const char* text, ...)
{
    v4error = code;
    if (v4default_window < 0)
    {
        std::fwrite("\nError Number: 980, No Error Window", 1, 35, stdout);
        std::fflush(stdout);
        w4exit(1);
    }

    int16_t old = v4cur_window;
    w4activate(v4default_window);
    w4clear(0);
    w4(1, 10, "Error Number:");
    w4int(1, w4col(), code, 7);
    if (const char* message = message_of(code)) w4(3, 10, message);

    // Each text from column 10; one wider than the rest of the row goes on
    // in the same column of the rows below, and texts stop where the prompt
    // would no longer fit on the screen.
    const int16_t width = static_cast<int16_t>(v4screen_width > 11 ? v4screen_width - 10 : 1);
    const int16_t last_row = static_cast<int16_t>(v4screen_height - 3);
    int16_t row = 4;
    va_list args;
    va_start(args, text);
    for (const char* t = text; t != nullptr && row <= last_row; t = va_arg(args, const char*))
    {
        size_t left = std::strlen(t);
        do
        {
            size_t n = left < size_t(width) ? left : size_t(width);
            w4(row++, 10, std::string(t, n).c_str());
            t += n;
            left -= n;
        } while (left > 0 && row <= last_row);
    }
    va_end(args);

    ++row;
    w4(row, 10, "Press a key ...");
    w4cursor(row, w4col());
    int16_t key = g4char();
    w4cursor(-1, -1);

    if (code == 900 || code == 920 || code == 950) w4exit(1);
    w4deactivate(v4default_window);
    w4select(old);
    return key;
}
