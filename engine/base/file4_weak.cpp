// file4_weak.cpp: weak stand-ins for the cache operations that the file layer
// calls on files whose `do_buffer` is set. The cache's own definitions replace
// them when it is linked; without it no file ever gets `do_buffer` (only a
// running cache sets it), so none of these is reached. Each answers as a cache
// that holds nothing and cannot take data would.

#include "engine/base/file4.h"

__attribute__((weak)) uint16_t opt4file_read(FILE4*, int32_t, void*, uint16_t)
{
    return 0;
}

__attribute__((weak)) uint16_t opt4file_write(FILE4*, int32_t, uint16_t, const void*, int16_t)
{
    return 0;
}

__attribute__((weak)) void opt4file_delete(FILE4*, int32_t, int32_t) {}

__attribute__((weak)) LIST4* opt4file_find_list(FILE4*)
{
    return nullptr;
}

__attribute__((weak)) int16_t opt4file_flush_list(FILE4*, LIST4*, int16_t)
{
    return 0;
}

__attribute__((weak)) int16_t opt4flush_write_buffer(OPT4*)
{
    return 0;
}
