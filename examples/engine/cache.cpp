// cache.cpp: the engine's read and write cache, off and then on. The cache
// is stopped until a program starts it (d4opt_start); it then keeps blocks of
// the files in memory. Files opened exclusively also have their writes held
// back (write-behind) until d4flush, d4close or the blocks are needed. This
// makes a table of 20,000 numbers, sums it with the cache off and on (the sum
// is the same; the times, on standard error, are not), and shows a write held
// back by the cache until d4flush.
//
// What it prints:
//
//   cache off: sum 200010000
//   cache on:  sum 200010000
//   record 1 on disk after d4write: 1
//   record 1 on disk after d4flush: 99
#include "engine/engine4.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The sum of field N over every record, and the time it took on standard error.
static double sum(DATA4* numbers, const char* label)
{
    auto start = std::chrono::steady_clock::now();
    double total = 0;
    FIELD4* n = d4field(numbers, "N");
    for (int16_t rc = d4top(numbers); rc == 0; rc = d4skip(numbers, 1))
        total += f4double(n);
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%s: %.1f ms\n", label, took.count());
    return total;
}

// Record 1's field as the file on disk holds it, read past the engine.
static long on_disk(DATA4* numbers)
{
    char text[9] = {0};
    if (FILE* file = std::fopen("NUMBERS.DBF", "rb"))
    {
        std::fseek(file, (long)d4record_position(numbers, 1) + 1, SEEK_SET); // past the flag
        if (std::fread(text, 1, 8, file) != 8) std::memset(text, 0, sizeof text);
        std::fclose(file);
    }
    return std::atol(text);
}

int main()
{
    HUB4 hub;
    d4init(&hub);
    hub.safety = 0;    // replace the NUMBERS.DBF of an earlier run
    hub.exclusive = 1; // this program alone: the cache may hold writes back
    const FIELD4INFO fields[] = {{"N", 'N', 8, 0}, {nullptr, 0, 0, 0}};
    DATA4* numbers = d4create(&hub, "NUMBERS", fields);
    if (numbers == nullptr) return 1;
    for (long i = 1; i <= 20000; i++)
    {
        d4blank(numbers);
        f4assign_long(d4field(numbers, "N"), i);
        if (d4append(numbers) != 0) return 1;
    }
    std::printf("cache off: sum %.0f\n", sum(numbers, "cache off"));

    // Settings first (optional), then the start; files already open join it.
    hub.opt_memory_max = 4L * 1024 * 1024; // room for the whole table
    if (d4opt_start(&hub) != 0) return 1;  // no memory: the engine would go on without it
    sum(numbers, "cache on, first pass (reads the blocks)");
    std::printf("cache on:  sum %.0f\n", sum(numbers, "cache on, second pass"));

    d4go(numbers, 1);
    f4assign_long(d4field(numbers, "N"), 99);
    d4write(numbers, 1); // into the cache only
    std::printf("record 1 on disk after d4write: %ld\n", on_disk(numbers));
    d4flush(numbers); // now on disk
    std::printf("record 1 on disk after d4flush: %ld\n", on_disk(numbers));

    d4close(numbers);
    d4init_undo(&hub); // suspends the cache for good and frees it
    return 0;
}
