// u4file.cpp: the file search of the window library: ordinary files of a
// directory that match a wildcard, one name per call, as DOS's find first and
// find next gave them. The search state stands where DOS kept its disk
// transfer area: one search at a time for the whole program. Names are
// returned whole, so the caller's slot holds u4name_size bytes.
#include "winlib/w4.h"

#include "platform/dosfile.h"

#include <cstring>

static_assert(u4name_size == dos4name_max + 1, "name slot holds a whole file name");

namespace
{

DOS4FIND search; // the disk transfer area

// The found name is copied whether or not the search found one; the result
// is 0, or the DOS error number.
int16_t report(int16_t rc, char* name)
{
    std::memcpy(name, search.name, u4name_size);
    name[u4name_size - 1] = '\0';
    return rc < 0 ? static_cast<int16_t>(-rc) : rc;
}

} // namespace

int16_t u4file_first(const char* pattern, char* name)
{
    dos4find_close(&search);
    return report(dos4find_first(&search, pattern), name);
}

int16_t u4file_next(char* name)
{
    return report(dos4find_next(&search), name);
}
