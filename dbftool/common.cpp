// common.cpp: what dbftool's verbs share (dbftool.h): messages, output,
// opening a table for reading.
#include "dbftool/dbftool.h"
#include "platform/ascii4.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int fail(const std::string& message)
{
    std::fprintf(stderr, "dbftool: %s\n", message.c_str());
    return exit_failure;
}

// The same message, for steps that answer true or false.
bool complain(const std::string& message)
{
    fail(message);
    return false;
}

// Writes `text` to standard output; false when the stream failed.
bool put(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

int finish_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail(std::string("cannot write standard output: ") + std::strerror(errno));
    return 0;
}

std::string trimmed(const char* text, size_t length)
{
    return std::string(text, ascii4trim_len(text, length));
}

// Opens a table for reading only, so that nothing can be written to it.
DATA4* open_for_reading(HUB4* hub, const char* name, bool with_index)
{
    hub->read_only = 1;
    hub->auto_open = with_index ? 1 : 0;
    return d4open(hub, name);
}

// Header byte 29, which the engine does not keep.
int code_page_mark(DATA4* data)
{
    uint8_t mark = 0;
    if (file4read(&data->file, 29, &mark, 1) != 1) return -1;
    return mark;
}
