// record4.h: the recording versions of the reporting calls, for tests. Each
// call of e4, e4describe or e4severe is kept (code, texts, HUB4) in a fixed
// table without allocating, so that reports made with little stack left are
// recorded too. e4severe records, writes "e4severe <code>: <text>" to the
// standard error stream and ends the process with status 1.
#pragma once

#include "engine/base/base4.h"

inline constexpr int e4record_max = 64;       // calls kept; later ones are counted only
inline constexpr int e4record_text_max = 256; // bytes kept of each text, NUL included

struct E4RECORD
{
    const char* call; // "e4", "e4describe" or "e4severe"
    const HUB4* hub;  // the HUB4 given (nullptr for e4severe)
    int16_t code;
    int16_t n_text; // texts given before the first missing one
    char text[3][e4record_text_max];
};

int e4record_count();                // calls since the last clear (may exceed e4record_max)
const E4RECORD* e4record_get(int i); // nullptr beyond what is kept
const E4RECORD* e4record_last();     // nullptr when there was no call
// Forgets every recorded call.
void e4record_clear();
