// cache4_settings.h: the settings with which the tests run the read and write
// cache (cache4_modes.h runs a fixture in both modes; a second program of a
// sharing test applies the same settings when told to cache). No GoogleTest
// here, so that helper programs can include it.
#pragma once

#include "engine/engine4.h"

#include <cstdint>

namespace cache4_test
{

struct Mode
{
    const char* name; // suffix of the case names: "plain" or "cached"
    bool started;     // the cache runs from the start of each case
};

inline constexpr Mode plain{"plain", false};
inline constexpr Mode cached{"cached", true};

// Settings of the cached runs: 16 buffers of four 256-byte blocks (64 blocks
// in 16 KB plus the read-ahead and write buffers).
inline constexpr uint16_t block_size = 256;
inline constexpr uint16_t buffer_size = 1024;
inline constexpr int32_t memory_max = 18 * 1024;

// Applies the mode to a context fresh from d4init. Returns d4opt_start's
// result (0 also for the plain mode).
inline int16_t apply(HUB4* hub, const Mode& mode)
{
    if (!mode.started) return 0;
    hub->optimize = 1;
    hub->opt_block_size = block_size;
    hub->opt_buffer_size = buffer_size;
    hub->opt_memory_max = memory_max;
    return d4opt_start(hub);
}

} // namespace cache4_test
