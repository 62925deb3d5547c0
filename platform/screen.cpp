// Which backend shows video memory and reads keys (see screen.h).
#include "platform/screen.h"

#include "platform/headless.h"

// The headless backend's table, defined in headless.cpp.
extern const SCREEN4BACKEND headless4backend;

namespace
{
const SCREEN4BACKEND* current = nullptr; // null = headless
}

void screen4attach(const SCREEN4BACKEND* backend)
{
    const SCREEN4BACKEND* old = current;
    current = nullptr;
    if (old && old != backend && old->close) old->close();
    current = backend == &headless4backend ? nullptr : backend;
}

void screen4detach()
{
    screen4attach(nullptr);
}

const SCREEN4BACKEND* screen4backend()
{
    return current ? current : &headless4backend;
}

void screen4flush()
{
    const SCREEN4BACKEND* b = screen4backend();
    if (b->flush) b->flush();
}
