// main.cpp: the program's entry point. Everything else is in recaster_core,
// which the tests link. The command line (batch.cpp) answers --help and
// --version without touching the terminal, runs the batch mode, or sets the
// number of workers; then the screens take over.
#include "recaster/recaster.h"

int main(int argc, char** argv)
{
    const int status = recaster_command_line(argc, argv);
    if (status >= 0) return status;
    recaster_run();
}
