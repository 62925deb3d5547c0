// reindex_helper.cpp: the second program of the crash tests. With a table
// name it reindexes that table again and again until it is killed (after
// printing "ready"); with --small-sorts as well, its sorts spool (sort pool
// of 1024 bytes), so that a kill may also land while keys are spooled. With --stop-after-mark it
// runs one reindex whose first write after the rebuild mark fails (a full disk, by the platform's
// fault injection), leaving the index file as a stopped rebuild leaves it; its exit status is then
// 0 when that is what happened.
#include "engine/engine4.h"
#include "platform/dosfile.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    HUB4 hub;
    d4init(&hub);
    DATA4* data = d4open(&hub, argv[1]);
    if (data == nullptr) return 1;
    if (argc > 2 && std::strcmp(argv[2], "--stop-after-mark") == 0)
    {
        // Writes of a reindex that sorts in memory: the journal, the mark,
        // then the header area.
        dos4fault_set(dos4fault_write, 2, dos4disk_full);
        const int16_t rc = d4reindex(data);
        dos4fault_clear();
        e4set(&hub, 0);
        d4close(data);
        e4set(&hub, 0);
        d4init_undo(&hub);
        return rc < 0 ? 0 : 1;
    }
    if (argc > 2 && std::strcmp(argv[2], "--small-sorts") == 0) hub.sort_pool_size = 1024;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        if (d4reindex(data) != 0) return 1;
}
