// file4name.cpp: the file-name helpers (extension, pieces of a name, the
// characters a name may hold) and removing and renaming by name. Names are
// DOS names; '/' separates directories as well as '\', since the platform
// layer accepts both and a Linux user's paths carry '/'.

#include "engine/base/file4.h"
#include "platform/ascii4.h"

#include "platform/dosfile.h"

#include <cstring>

namespace
{
bool separator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace

char* u4name_ext(char* name, int16_t size, const char* ext, int16_t replace)
{
    size_t len = ascii4trim_len(name, std::strlen(name));
    name[len] = '\0';

    // The extension's dot is the last '.' behind the last separator.
    size_t dot = len;
    for (size_t i = len; i > 0; --i)
    {
        if (separator(name[i - 1])) break;
        if (name[i - 1] == '.')
        {
            dot = i - 1;
            break;
        }
    }
    const bool has_ext = dot < len;
    if (!has_ext || replace)
    {
        if (ext[0] == '.') ++ext;
        const size_t ext_len = std::strlen(ext);
        if (size > 0 && dot + 1 + ext_len < static_cast<size_t>(size))
        {
            name[dot] = '.';
            std::memcpy(name + dot + 1, ext, ext_len + 1);
        }
    }
    for (char* p = name; *p; ++p)
        *p = ascii4upper(*p);
    return name;
}

void u4name_piece(char* result, int16_t size, const char* name, int16_t with_path, int16_t with_ext)
{
    if (size <= 0) return;
    const size_t len = std::strlen(name);
    size_t base = 0; // behind the last separator or drive colon
    for (size_t i = 0; i < len; ++i)
        if (separator(name[i]) || name[i] == ':') base = i + 1;
    size_t ext = len; // the last '.' behind base
    for (size_t i = base; i < len; ++i)
        if (name[i] == '.') ext = i;

    const size_t from = with_path ? 0 : base;
    size_t to = with_ext ? len : ext;
    if (to - from > static_cast<size_t>(size - 1)) to = from + static_cast<size_t>(size - 1);
    size_t n = 0;
    for (size_t i = from; i < to; ++i)
        result[n++] = ascii4upper(name[i]);
    result[n] = '\0';
}

int16_t u4name_char(unsigned char c)
{
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
               ? 1
               : 0;
}

int16_t u4remove(const char* name)
{
    return dos4remove(name) == 0 ? 0 : -1;
}

int16_t u4rename(const char* old_name, const char* new_name)
{
    return dos4rename(old_name, new_name) == 0 ? 0 : -1;
}

int16_t u4name_work(HUB4* hub, char* work, const char* name, const char* ext, int16_t code)
{
    if (std::strlen(name) > u4name_max) return e4describe(hub, code, "File Name:", name);
    std::strcpy(work, name);
    u4name_ext(work, static_cast<int16_t>(u4name_work_size), ext, 0);
    return 0;
}
