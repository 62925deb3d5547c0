// d4internal.h: what the files of the table layer share and nobody else
// needs: walking a table's open index files, and the keys of a record being
// appended or written (d4keys.cpp) for d4append and d4write (d4write.cpp).
#pragma once

#include "engine/expr/expr4.h"
#include "engine/table/table4.h"

namespace d4internal
{

inline INDEX4* first_index(DATA4* data)
{
    return static_cast<INDEX4*>(l4first(&data->indexes));
}

inline INDEX4* next_index(DATA4* data, INDEX4* index)
{
    return static_cast<INDEX4*>(l4next(&data->indexes, index));
}

// True while the table has an index file open: its writes then keep keys.
inline bool has_index(DATA4* data)
{
    return first_index(data) != nullptr;
}

// The keys of the record buffer added to every tag as record recno, which
// d4append is about to write: 0, 20, -340 reported, or -1; a refusal or a
// failure leaves every tag as it was.
int16_t d4append_keys(DATA4* data, int32_t recno);
// Takes them out again when the record could not be written. 0 or -1.
int16_t d4remove_keys(DATA4* data, int32_t recno);
// d4write_keys, but an index lock it took for changed keys stays held when it
// answers 0 (*index_locked_here then true), so that the record is written
// under it too; the caller gives it back (d4unlock_index).
int16_t d4write_keys_held(DATA4* data, int32_t recno, bool* index_locked_here);

} // namespace d4internal
