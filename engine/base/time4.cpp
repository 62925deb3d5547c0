// time4.cpp: the two conversions that read the clock: today's date in the
// three-byte form of the data file header, and the wait for the next second
// with which lock retries and out-of-date index reads pace themselves.

#include "engine/base/base4.h"
#include "platform/dosfile.h"

void u4yymmdd(uint8_t* yymmdd)
{
    DOS4DATE today{};
    dos4local_date(dos4time(), &today);
    yymmdd[0] = static_cast<uint8_t>(today.year - 1900);
    yymmdd[1] = today.month;
    yymmdd[2] = today.day;
}

int32_t u4delay_sec()
{
    dos4wait_next_second();
    return dos4time();
}
