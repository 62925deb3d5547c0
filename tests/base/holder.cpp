// holder.cpp: the second process of the sharing and locking tests. It opens a
// file through the platform layer, takes what it is told to take, writes
// "ready" on standard output and keeps it until its standard input reaches end
// of file (the test closes the pipe) or 60 seconds pass.
//
//   files_holder lock <file> <offset> <length>   shared open, byte-range lock
//   files_holder exclusive <file>                open denying all others
//   files_holder shared <file>                   open denying nothing
// Exit status: 0, 2 for bad arguments, 3 when the open or lock failed.

#include "platform/dosfile.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const char* what = argv[1];
    const bool lock = std::strcmp(what, "lock") == 0;
    uint16_t share = dos4deny_none;
    if (std::strcmp(what, "exclusive") == 0)
        share = dos4deny_all;
    else if (!lock && std::strcmp(what, "shared") != 0)
        return 2;
    if (lock && argc < 5) return 2;

    const int16_t handle = dos4open(argv[2], dos4access_read_write | share);
    if (handle < 0) return 3;
    if (lock && dos4lock(handle, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)),
                         static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0))) != 0)
        return 3;

    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    pollfd in{STDIN_FILENO, POLLIN, 0};
    char c;
    while (poll(&in, 1, 60000) > 0 && read(STDIN_FILENO, &c, 1) > 0)
    {
    }
    dos4close(handle);
    return 0;
}
