// d4opt.cpp: the table-level calls of the read and write cache: starting it
// for the open tables (d4opt_start) and registering a table's data, index and
// memo files with it (d4optimize, d4optimize_write). The cache itself is in
// engine/base (opt4.h); index files are reached through the table of index
// operations (DATA4INDEX), which is none while no index is open.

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

int16_t d4opt_start(HUB4* hub)
{
    const int16_t rc = d4opt_restart(hub);
    if (rc != 0) return rc;
    for (void* on = l4first(&hub->data_list); on != nullptr; on = l4next(&hub->data_list, on))
    {
        DATA4* data = static_cast<DATA4*>(on);
        if (data->index_ops != nullptr && data->index_ops->free_blocks != nullptr)
            data->index_ops->free_blocks(data);
    }
    return 0;
}

int16_t d4optimize(DATA4* data, int16_t mode)
{
    if (data == nullptr || !mode_ok(mode)) return -1;
    bool failed = file4optimize(&data->file, mode, opt4dbf) < 0;
    if (data->index_ops != nullptr && data->index_ops->optimize != nullptr &&
        data->index_ops->optimize(data, mode) < 0)
        failed = true;
    if (memo_open(data) && file4optimize(&data->memo_file.file, mode, opt4other) < 0) failed = true;
    return failed ? -1 : 0;
}

int16_t d4optimize_write(DATA4* data, int16_t mode)
{
    if (data == nullptr || !mode_ok(mode)) return -1;
    bool failed = file4optimize_write(&data->file, mode) < 0;
    if (memo_open(data) && file4optimize_write(&data->memo_file.file, mode) < 0) failed = true;
    if (data->index_ops != nullptr && data->index_ops->optimize_write != nullptr &&
        data->index_ops->optimize_write(data, mode) < 0)
        failed = true;
    return failed ? -1 : 0;
}
