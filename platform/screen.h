// The display behind video memory: which backend shows video.h's cells and
// supplies keyboard.h's keys. Exactly one backend is attached at a time; with
// none attached (the start-up state) the headless backend of headless.h
// serves, so code that never opens a terminal never touches one.
#pragma once
#include <cstdint>

// A backend: a plain table of its three entry points.
struct SCREEN4BACKEND
{
    void (*flush)();       // bring the display up to date with video memory
    int16_t (*read_key)(); // wait for one key: ASCII, or 256 x scan code
    void (*close)();       // give the display back (restore the terminal)
    int16_t (*poll_key)(); // a key typed and not yet read, or 0; never waits (none: 0)
};

// Attach a backend (null = headless); the previous one is closed first.
void screen4attach(const SCREEN4BACKEND* backend);
// Close the attached backend and fall back to headless.
void screen4detach();
// The backend in use (never null).
const SCREEN4BACKEND* screen4backend();
// Bring the display up to date now.
void screen4flush();
