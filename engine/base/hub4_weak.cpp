// hub4_weak.cpp: weak stand-ins for the four calls the foundation makes into
// the data layer (closing and naming data files, suspending and restarting the
// read/write cache). The data layer's own definitions replace these whenever
// it is linked; without it no data file can be on data_list and the cache can
// never run, so none of these does anything that matters.

#include "engine/base/base4.h"

__attribute__((weak)) int16_t d4close(DATA4*)
{
    return -1;
}

__attribute__((weak)) char* d4alias(DATA4*)
{
    return nullptr;
}

__attribute__((weak)) int16_t d4opt_suspend(HUB4* hub)
{
    return hub == nullptr ? -1 : 0;
}

__attribute__((weak)) int16_t d4opt_restart(HUB4*)
{
    return 0;
}
