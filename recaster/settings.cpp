// settings.cpp: the three settings the user can edit (conversion data file,
// destination directory, file pattern), with their prompts, menu labels and
// initial values. Each value is blank-padded to its width and edited in place;
// the run reads the pattern and the destination.
#include "recaster/recaster.h"

static char convert_db_value[15] = "RECASTER.DBF  ";
static char to_directory_value[31] = "CONVERT\\                      ";
static char file_pattern_value[15] = "*.C           ";

SETTING4 convert_db = {.prompt = " Enter Conversion Database Name: ",
                       .label = "Change Convert Database: ",
                       .value = convert_db_value,
                       .label_len = 25,
                       .value_len = 14,
                       .kind = setting4data_file,
                       .label_text = nullptr,
                       .menu_window = -1};
SETTING4 to_directory = {.prompt = " Enter Destination Directory Name: ",
                         .label = "  Destination Directory: ",
                         .value = to_directory_value,
                         .label_len = 23,
                         .value_len = 30,
                         .kind = setting4directory,
                         .label_text = nullptr,
                         .menu_window = -1};
SETTING4 file_pattern = {.prompt = " Enter new File Pattern ",
                         .label = "           File Pattern: ",
                         .value = file_pattern_value,
                         .label_len = 14,
                         .value_len = 14,
                         .kind = setting4pattern,
                         .label_text = nullptr,
                         .menu_window = -1};
