// opt4.cpp: the read/write cache's operations as the file layer and the
// context call them. This is the cache at rest: it holds no block and takes
// no data, so every call answers as an empty cache would and files are read
// and written straight through. Only a started cache sets a FILE4's
// do_buffer, so the transfer calls below are never reached while it rests.

#include "engine/base/file4.h"

uint16_t opt4file_read(FILE4*, int32_t, void*, uint16_t)
{
    return 0;
}

uint16_t opt4file_write(FILE4*, int32_t, uint16_t, const void*, int16_t)
{
    return 0;
}

void opt4file_delete(FILE4*, int32_t, int32_t) {}

LIST4* opt4file_find_list(FILE4*)
{
    return nullptr;
}

int16_t opt4file_flush_list(FILE4*, LIST4*, int16_t)
{
    return 0;
}

int16_t opt4flush_write_buffer(OPT4*)
{
    return 0;
}

int16_t d4opt_suspend(HUB4* hub)
{
    return hub == nullptr ? -1 : 0;
}

int16_t d4opt_restart(HUB4*)
{
    return 0;
}
