// main.cpp: the program's entry point. Everything else is in recaster_core,
// which the tests link; the program takes no arguments and is driven by its
// screens.
#include "recaster/recaster.h"

int main()
{
    recaster_run();
}
