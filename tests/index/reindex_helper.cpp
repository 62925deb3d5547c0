// reindex_helper.cpp: the second program of the crash tests: reindexes the
// table named on its command line again and again until it is killed.
#include "engine/engine4.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    HUB4 hub;
    d4init(&hub);
    DATA4* data = d4open(&hub, argv[1]);
    if (data == nullptr) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        if (d4reindex(data) != 0) return 1;
}
