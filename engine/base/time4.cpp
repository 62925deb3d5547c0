// time4.cpp: the two conversions that read the clock: today's date in the
// three-byte form of the data file header, the wait for the next second
// with which out-of-date index reads pace themselves, and the bound of a
// wait for a lock, worked out from the context's settings.

#include "engine/base/base4.h"
#include "platform/dosfile.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

void u4yymmdd(uint8_t* yymmdd)
{
    DOS4DATE today{};
    dos4local_date(dos4time(), &today);
    yymmdd[0] = static_cast<uint8_t>(today.year - 1900);
    yymmdd[1] = today.month;
    yymmdd[2] = today.day;
}

// Polls the seconds clock itself, with short pauses: a wait on a finer clock
// can end a moment before the seconds clock shows the change.
int32_t u4delay_sec()
{
    const int32_t start = dos4time();
    int32_t now = start;
    while (now == start)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = dos4time();
    }
    return now;
}

int32_t u4lock_wait(const HUB4* hub)
{
    if (hub == nullptr || hub->lock_attempts < 0) return -1;
    if (hub->lock_attempts <= 1 || hub->lock_pause == 0) return 0;
    const int64_t pause_us = hub->lock_pause < 0 ? 1000000 : hub->lock_pause;
    const int64_t wait_ms = ((hub->lock_attempts - 1) * pause_us + 999) / 1000;
    return static_cast<int32_t>(std::min<int64_t>(wait_ms, INT32_MAX));
}

int64_t u4clock_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
