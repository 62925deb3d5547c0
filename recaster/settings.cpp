// settings.cpp: the three settings the user can edit (conversion data file,
// destination directory, file pattern), with their prompts, menu labels and
// initial values. Each value is blank-padded to its width and edited in place;
// the run reads the pattern and the destination.
#include "recaster/recaster.h"

static char convert_db_value[15] = "RECASTER.DBF  ";
static char to_directory_value[31] = "CONVERT\\                      ";
static char file_pattern_value[15] = "*.C           ";

SETTING4 convert_db = {" Enter Conversion Database Name: ", "Change Convert Database: ",
                       convert_db_value, 25, 14, SETTING4_DATA_FILE, nullptr, -1};
SETTING4 to_directory = {" Enter Destination Directory Name: ", "  Destination Directory: ",
                         to_directory_value, 23, 30, SETTING4_DIRECTORY, nullptr, -1};
SETTING4 file_pattern = {" Enter new File Pattern ", "           File Pattern: ",
                         file_pattern_value, 14, 14, SETTING4_PATTERN, nullptr, -1};
