// d4open.cpp: opening a table as programs do: the data file through the data
// layer (d4open_data), then its production index. The index layer is above
// the data layer, so the call that joins the two lives here.

#include "engine/data/data4.h"

DATA4* d4open(HUB4* hub, const char* name)
{
    DATA4* data = d4open_data(hub, name);
    if (data == nullptr) return nullptr;
    // Index files are not read yet: a table whose header names a production
    // index is refused when the context asks for it to be opened, rather
    // than opened without keeping its tags true.
    if (data->index_flag != 0 && hub->auto_open != 0)
    {
        e4(hub, e4no_index, data->file.name);
        d4close(data);
        return nullptr;
    }
    return data;
}
