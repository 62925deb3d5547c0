// time4.cpp: the two conversions that read the clock: today's date in the
// three-byte form of the data file header, the wait for the next second
// with which out-of-date index reads pace themselves, and the pause between
// lock attempts (the next whole second unless the context asks for less).

#include "engine/base/base4.h"
#include "platform/dosfile.h"

#include <chrono>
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

void u4lock_pause(const HUB4* hub)
{
    // Writers contending for the same bytes would be held up to a second per
    // conflict by the clock's pace; lock_pause lets them retry sooner.
    if (hub == nullptr || hub->lock_pause < 0)
    {
        dos4wait_next_second();
        return;
    }
    if (hub->lock_pause == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(hub->lock_pause));
}
