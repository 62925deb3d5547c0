// engine4.h: the one public header of the database engine. Every engine record
// (HUB4, FILE4, DATA4, FIELD4, ...) and every operation is declared through it;
// the declarations live beside their families and are gathered here, so that a
// program includes this header alone. The layers, from the bottom:
//
//   engine/base   context, errors, pools and lists, conversions, byte order,
//                 dates, file access, sequential reader and writer, the cache,
//                 the sorter
//   engine/data   data files, records, fields, locks, memo files
//   engine/expr   expressions: parsing, evaluation, index keys
//   engine/index  index files and tags
//   engine/table  a data file with its index files: d4open, d4write,
//                 d4append, d4skip, d4seek and the other table-level calls
//
// Each layer calls only the layers below it (see engine/CMakeLists.txt).
#pragma once

#include "engine/base/base4.h"
#include "engine/base/bytes4.h"
#include "engine/base/date4.h"
#include "engine/base/file4.h"
#include "engine/base/jnl4.h"
#include "engine/base/page4.h"
#include "engine/base/sort4.h"
#include "engine/base/version4.h"
#include "engine/data/data4.h"
#include "engine/expr/expr4.h"
#include "engine/index/index4.h"
#include "engine/index/reindex4.h"
#include "engine/table/table4.h"
