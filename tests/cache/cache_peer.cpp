// cache_peer.cpp: one of the programs of the cache's increment test. With its
// cache started (the tests' cached settings, cache4_settings.h) it opens the
// shared table given and adds 1 to the COUNT field of record 1, `count`
// times, each time under a lock: mostly the record's lock, every 250th time
// the whole-file lock. Every 1000th time it also appends a record whose NAME
// is the given tag, under the append lock. Locks held elsewhere are asked for
// again at once. Exit status 0 when every step worked; otherwise the failing
// step is named on standard error.
//
//   cache_peer TABLE COUNT TAG
#include "engine/engine4.h"
#include "tests/support/cache4_settings.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace
{

int fail(const char* what, int32_t step, int16_t rc)
{
    std::fprintf(stderr, "cache_peer: %s failed at step %d: %d\n", what, step, rc);
    return 1;
}

// Takes a lock with `lock`, asking again while another program holds it.
template <class Lock> int16_t until_locked(Lock lock)
{
    for (;;)
    {
        const int16_t rc = lock();
        if (rc != r4locked) return rc;
        sched_yield();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: cache_peer TABLE COUNT TAG\n");
        return 2;
    }
    const int32_t count = std::atoi(argv[2]);
    HUB4 hub;
    d4init(&hub);
    hub.lock_attempts = 1;
    if (cache4_test::apply(&hub, cache4_test::cached) != 0) return fail("d4opt_start", 0, -1);
    DATA4* data = d4open(&hub, argv[1]);
    if (data == nullptr) return fail("d4open", 0, hub.error_code);
    FIELD4* name = d4field(data, "NAME");
    FIELD4* counter = d4field(data, "COUNT");
    if (name == nullptr || counter == nullptr || !data->file.do_buffer)
        return fail("fields", 0, -1);

    for (int32_t step = 1; step <= count; step++)
    {
        int16_t rc = step % 250 == 0 ? until_locked([&] { return d4lock_file(data); })
                                     : until_locked([&] { return d4lock(data, 1); });
        if (rc != 0) return fail("lock", step, rc);
        rc = d4go(data, 1);
        if (rc != 0) return fail("d4go", step, rc);
        f4assign_long(counter, f4long(counter) + 1);
        rc = d4update(data); // written through at once: the table is shared
        if (rc != 0) return fail("d4update", step, rc);
        rc = d4unlock(data);
        if (rc != 0) return fail("d4unlock", step, rc);

        if (step % 1000 == 0)
        {
            rc = until_locked([&] { return d4lock_append(data); });
            if (rc != 0) return fail("d4lock_append", step, rc);
            d4blank(data);
            f4assign(name, argv[3]);
            f4assign_long(counter, step);
            rc = d4append(data);
            if (rc != 0) return fail("d4append", step, rc);
            rc = d4unlock(data);
            if (rc != 0) return fail("d4unlock", step, rc);
        }
    }
    const int16_t rc = d4close(data);
    if (rc != 0) return fail("d4close", count, rc);
    d4init_undo(&hub);
    return 0;
}
