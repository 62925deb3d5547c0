// error4.cpp: the error table and the small operations on a HUB4's error
// state. The reporting calls that set the state (e4, e4describe, e4severe) are
// not here: each program supplies them (engine/report/ holds two versions).

#include "engine/base/base4.h"

#include <cstdio>
#include <cstdlib>

// Grouped by hundreds: files (-10 to -120), data files (-200s), index files
// (-300s), expressions (-400s, -500), the cache (-600s), relations (-700s),
// reports (-800s), general conditions (-900s), features left out (-1000s).
// The order is the one the messages have always been listed in.
const ERROR4DATA e4error_data[] = {
    {-20, "Creating File"},
    {-60, "Opening File"},
    {-70, "Reading File"},
    {-100, "Seeking to File Position"},
    {-120, "Writing to File"},
    {-10, "Closing File"},
    {-80, "Removing File"},
    {-50, "Locking File"},
    {-110, "Unlocking File"},
    {-30, "Determining File Length"},
    {-40, "Setting File Length"},
    {-90, "Renaming File"},
    {-200, "File is not a Data File"},
    {-230, "Record Length is too Large"},
    {-210, "Unrecognized Field Name"},
    {-220, "Unrecognized Field Type"},
    {-310, "Not a Correct Index File"},
    {-300, "Tag Entry Missing"},
    {-340, "Unique Key Error"},
    {-330, "Tag Name not Found"},
    {-400, "Comma or Bracket Expected"},
    {-410, "Expression not Complete"},
    {-420, "Data File Name not Located"},
    {-422, "IIF() Needs Parameters of Same Length"},
    {-425, "SUBSTR() and STR() need Constant Parameters"},
    {-430, "Number of Parameters is Wrong"},
    {-440, "Overflow while Evaluating Expression"},
    {-450, "Right Bracket Missing"},
    {-460, "Sub-expression Type is Wrong"},
    {-470, "Unrecognized Function"},
    {-480, "Unrecognized Operator"},
    {-490, "Unrecognized Value"},
    {-500, "Unterminated String"},
    {-610, "Optimization Error"},
    {-620, "Optimization Removal Failure"},
    {-630, "Optimization File Flushing Failure"},
    {-720, "Relation Error"},
    {-710, "Matching Slave Record Not Located"},
    {-810, "Report Error"},
    {-811, "Error Creating Style"},
    {-812, "Error Selecting Style"},
    {-813, "Error Finding Style"},
    {-814, "Error Creating Area"},
    {-815, "Error Creating Group"},
    {-816, "Error Setting Group Reset-Expression"},
    {-817, "Error Creating Total"},
    {-818, "Error Creating Object"},
    {-819, "Error In Windows Output"},
    {-820, "Error In Report Output"},
    {-821, "Error Saving Report"},
    {-822, "Error Retrieving Report"},
    {-823, "Error In Sending Report to Data File"},
    {-920, "Out of Memory"},
    {-910, "Unexpected Information"},
    {-930, "Unexpected Parameter"},
    {-950, "Unexpected Result"},
    {-1020, "Function unsupported: library compiled with S4OFF_MEMO"},
    {-1040, "Function unsupported: library compiled with S4OFF_WRITE"},
    {-1010, "Function unsupported: library compiled with S4OFF_INDEX"},
    {-1030, "Function unsupported: library compiled with S4NO_RENAME"},
    {-1050, "Function unsupported: library not compiled with S4CLIPPER"},
    {-1060, "Function unsupported: library not compiled with S4LOCK_HOOK"},
    {-1070, "Function unsupported: library not compiled with S4ERROR_HOOK"},
    {0, nullptr},
};

int16_t e4code(const HUB4* hub)
{
    return hub->error_code;
}

int16_t e4set(HUB4* hub, int16_t new_code)
{
    const int16_t previous = hub->error_code;
    hub->error_code = new_code;
    return previous;
}

const char* e4text(int16_t code)
{
    for (const ERROR4DATA* entry = e4error_data; entry->error_number != 0; ++entry)
        if (entry->error_number == code) return entry->error_data;
    return nullptr;
}

void e4exit_test(HUB4* hub)
{
    if (e4pending(hub)) e4exit(hub);
}

// The status is the code itself; the system keeps its low 8 bits, so -920
// ends the program with 104. Standard streams are flushed on the way out.
void e4exit(HUB4* hub)
{
    std::fflush(nullptr);
    std::exit(hub != nullptr ? hub->error_code : 0);
}
