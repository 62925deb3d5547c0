// bench_support.h: what the benchmarks share: the folder their tables are
// made in (under the system's temporary directory, removed when the process
// ends normally) and a table made by appending generated records. Target
// `bench_support` (bench/support/). Failures abort: a benchmark without its
// table has nothing to measure.
#pragma once

#include "engine/engine4.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bench_support
{

// Makes a fresh folder named prefix-XXXXXX under the temporary directory
// and returns its path; it is removed with everything in it at exit.
std::string scratch_folder(const char* prefix);

// Fills a record (its fields blank) before it is appended; r counts from 1.
using record_filler = std::function<void(DATA4* data, int32_t r)>;

// Creates the table file with the fields and appends count records, each
// blanked and then filled; closes it and returns file.
std::string make_table(const std::string& file, const FIELD4INFO* fields, int32_t count,
                       const record_filler& fill);

} // namespace bench_support
