// d4hub.cpp: the engine context's operations on its list of open data files:
// d4init_undo, d4close_all and d4data. They sit with the data layer because
// they close and name DATA4 records; the context (engine/base/hub4.cpp) only
// holds the list, whose nodes are the LINK4 that begins each DATA4.

#include "engine/data/data4.h"

#include <cstring>

namespace
{
constexpr int alias_compare_len = 11; // an alias and its NUL
} // namespace

int16_t d4init_undo(HUB4* hub)
{
    if (hub == nullptr) return -1;
    d4opt_suspend(hub);
    d4close_all(hub);
    hub4release(hub);
    return hub->error_code;
}

int16_t d4close_all(HUB4* hub)
{
    if (hub == nullptr) return -1;
    bool failed = false;
    void* next = nullptr;
    for (void* on = l4first(&hub->data_list); on != nullptr; on = next)
    {
        next = l4next(&hub->data_list, on);
        if (d4close(static_cast<DATA4*>(on)) < 0) failed = true;
    }
    return failed || e4pending(hub) ? -1 : 0;
}

DATA4* d4data(HUB4* hub, const char* alias)
{
    if (hub == nullptr || alias == nullptr) return nullptr;
    char wanted[alias_compare_len + 1];
    u4ncpy(wanted, alias, sizeof wanted);
    c4upper(wanted);
    for (void* on = l4first(&hub->data_list); on != nullptr; on = l4next(&hub->data_list, on))
    {
        DATA4* data = static_cast<DATA4*>(on);
        const char* stored = d4alias(data);
        if (stored != nullptr && std::strcmp(stored, wanted) == 0) return data;
    }
    return nullptr;
}
