// version_check.cpp: a program outside the tree using both installed
// libraries. It prints the version of the headers it was compiled with and
// the one the linked library reports (equal unless a shared library was
// replaced), and takes and gives back memory through the window library.

#include "engine/engine4.h"
#include "winlib/w4.h"

#include <cstdio>

int main()
{
    void* block = h4alloc(64); // the window library's allocator
    h4free_memory(block);
    HUB4 hub;
    d4init(&hub);
    std::printf("headers %s, library %s, number %d\n", VANDREL_VERSION, v4version(),
                (int)v4version_number());
    d4init_undo(&hub);
    return 0;
}
