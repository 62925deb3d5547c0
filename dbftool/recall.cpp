// recall.cpp: `dbftool recall FILE --where EXPR`: every deleted record that
// passes the filter is made live again, as delete (delete.cpp) marks them.
#include "dbftool/dbftool.h"

int cmd_recall(HUB4* hub, const DBF4ARGS& args)
{
    return mark_records(hub, args, false);
}
