// index_helper.cpp: the second program of the index sharing tests. It opens
// a table and one of its index files, takes the index lock, puts the bytes of
// another index file in place of the index's (as a program rewriting the
// index under its lock would leave it), releases the lock and ends.
//
//   index_helper TABLE INDEX NEW_IMAGE   exit 0 done; 1 open or lock failed
#include "engine/engine4.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: index_helper TABLE INDEX NEW_IMAGE\n");
        return 2;
    }
    std::ifstream in(argv[3], std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HUB4 hub;
    d4init(&hub);
    hub.auto_open = 0;
    DATA4* data = d4open(&hub, argv[1]);
    if (data == nullptr) return 1;
    INDEX4* index = i4open(data, argv[2]);
    if (index == nullptr || i4lock(index) != 0) return 1;
    for (size_t at = 0; at < image.size(); at += 512)
        if (i4write(index, static_cast<int32_t>(at), image.data() + at, 512) != 0) return 1;
    if (file4len_set(&index->file, static_cast<int32_t>(image.size())) != 0) return 1;
    if (i4unlock(index) != 0) return 1;
    d4close(data);
    d4init_undo(&hub);
    return 0;
}
