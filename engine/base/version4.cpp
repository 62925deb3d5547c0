// version4.cpp: the library's version as the linked code knows it, so that a
// program can compare it with the VANDREL_VERSION of the headers it was
// compiled with.

#include "engine/base/version4.h"

const char* v4version()
{
    return VANDREL_VERSION;
}

int32_t v4version_number()
{
    return VANDREL_VERSION_NUMBER;
}
