// d4opt.cpp: the data layer's halves of the table-level cache calls:
// registering a data file and its memo file with the read and write cache
// (d4optimize_data, d4optimize_write_data). The cache itself is in
// engine/base (opt4.h); d4opt_start, d4optimize and d4optimize_write, which
// also reach the index files, are the table layer's (engine/table).

#include "engine/data/data4.h"

namespace
{
bool mode_ok(int16_t mode)
{
    return mode == -1 || mode == 0 || mode == 1;
}

bool memo_open(DATA4* data)
{
    return data->memo_count > 0 && file4open_test(&data->memo_file.file);
}
} // namespace

int16_t d4optimize_data(DATA4* data, int16_t mode)
{
    if (data == nullptr || !mode_ok(mode)) return -1;
    bool failed = file4optimize(&data->file, mode, opt4dbf) < 0;
    if (memo_open(data) && file4optimize(&data->memo_file.file, mode, opt4other) < 0) failed = true;
    return failed ? -1 : 0;
}

int16_t d4optimize_write_data(DATA4* data, int16_t mode)
{
    if (data == nullptr || !mode_ok(mode)) return -1;
    bool failed = file4optimize_write(&data->file, mode) < 0;
    if (memo_open(data) && file4optimize_write(&data->memo_file.file, mode) < 0) failed = true;
    return failed ? -1 : 0;
}
