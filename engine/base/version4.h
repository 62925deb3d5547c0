// version4.h: the version of the Vandrel database library (the engine and the
// window library), installed as the package vandrel. The three numbers below
// are the one place the version is written: the build reads them from here
// for the CMake package, the pkg-config file and the shared libraries' names
// (libvandrel.so.MAJOR). MAJOR changes when a record's layout or a call's
// meaning changes in a way that breaks a program built against an older one;
// MINOR when calls are added; PATCH for fixes. Declared through engine4.h; the
// code is in engine/base/version4.cpp.
#pragma once

#include <cstdint>

#define VANDREL_VERSION_MAJOR 1 // changes break programs built against an older one
#define VANDREL_VERSION_MINOR 0 // calls added
#define VANDREL_VERSION_PATCH 0 // fixes
// The version as text, "MAJOR.MINOR.PATCH".
#define VANDREL_VERSION "1.0.0"
// The version as one number, MAJOR x 10000 + MINOR x 100 + PATCH, for #if tests.
#define VANDREL_VERSION_NUMBER                                                                     \
    (VANDREL_VERSION_MAJOR * 10000 + VANDREL_VERSION_MINOR * 100 + VANDREL_VERSION_PATCH)

// The version of the library the program is linked with, "MAJOR.MINOR.PATCH"
// (VANDREL_VERSION of the headers it was compiled with may differ when a
// shared library was replaced).
const char* v4version();
// The same as one number, MAJOR x 10000 + MINOR x 100 + PATCH.
int32_t v4version_number();
