// d4hub.cpp: finding an open data file of the engine context by its alias
// (d4data). It sits with the data layer because it names DATA4 records; the
// context (engine/base/hub4.cpp) only holds the list, whose nodes are the
// LINK4 that begins each DATA4. Closing them all (d4close_all, d4init_undo)
// is the table layer's, as each close also closes the table's index files.

#include "engine/data/data4.h"

#include <cstring>

namespace
{
constexpr int alias_compare_len = 11; // an alias and its NUL
} // namespace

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
