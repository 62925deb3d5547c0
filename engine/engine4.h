// engine4.h: the one public header of the database engine. Every engine record
// (HUB4, FILE4, DATA4, FIELD4, ...) and every operation is declared through it;
// the declarations live beside their families and are gathered here, so that a
// program includes this header alone.
#pragma once

#include "engine/base/base4.h" // context, errors, pools and lists, conversions
#if __has_include("engine/base/file4.h")
#include "engine/base/file4.h" // file access, sequential reader and writer
#endif
#if __has_include("engine/data/data4.h")
#include "engine/data/data4.h" // data files, records, fields, locks
#endif
