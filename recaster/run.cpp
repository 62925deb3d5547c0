// run.cpp: the conversion run, the action of "Start Conversion". After the
// user confirms, the destination directory is made when missing, and every
// file matching the pattern is converted into a file of the same name there,
// one after another, with a status window showing the file and its number.
// Existing files are never overwritten: cb keeps its default safety setting,
// so creating an output file that exists fails, and the user is told why and
// may go on with the next file.
#include <cstring>
#include <string>

#include "recaster/recaster.h"

static std::string trimmed(const char* value)
{
    std::string s(value);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Makes sure the directory part of the destination (everything before its
// last '\') exists, creating one level when it is missing. A value without
// '\' names a directory as a whole. Returns 0, or the reported -950.
static int16_t run_make_destination(const std::string& destination)
{
    std::string dir = destination;
    size_t last = dir.rfind('\\');
    if (last != std::string::npos) dir.erase(last);
    if (dir.empty() || dos4is_dir(dir.c_str())) return 0;
    if (dos4mkdir(dir.c_str()) >= 0) return 0;
    return e4describe(&cb, -950, "Creating output directory:", dir.c_str(), nullptr);
}

void name4shown(char* out, const char* name)
{
    size_t n = std::strlen(name);
    if (n <= static_cast<size_t>(NAME4_SHOWN))
    {
        std::memcpy(out, name, n + 1);
        return;
    }
    std::memcpy(out, name, NAME4_SHOWN - 1);
    out[NAME4_SHOWN - 1] = '~';
    out[NAME4_SHOWN] = '\0';
}

int16_t run4file(const char* input_path, const char* out_path)
{
    FILE4 out;
    std::memset(&out, 0, sizeof out);
    file4create(&out, &cb, out_path, 1);
    if (e4pending(&cb))
    {
        int key = w4display(" Suggestion for the File Creation Error: ", "",
                            "   1. Make sure that the destination directory is a valid",
                            "      DOS directory name. Long file names are not supported.", "",
                            "   2. Make sure that the file being translated does not",
                            "      already exist within the destination directory.", "",
                            "Press a key to continue the translation or press",
                            "<Ctrl C> to abort it.", static_cast<char*>(nullptr));
        e4set(&cb, 0);
        return key == KEY4_CTRL_C;
    }

    static char write_buffer[4096];
    FILE4SEQ_WRITE writer;
    file4seq_write_init(&writer, &out, 0, write_buffer, sizeof write_buffer);
    FILE4 in;
    std::memset(&in, 0, sizeof in);
    file4open(&in, &cb, input_path, 1);
    e4exit_test(&cb);
    io4init(&in);
    convert_file(&writer);
    file4seq_write_flush(&writer);
    file4close(&out);
    file4close(&in);
    e4exit_test(&cb);
    return 0;
}

int16_t start_conversion(int16_t)
{
    int16_t status = w4define(2, 45, 7, 78);
    w4border(v4double_border, 7);
    w4title(0, -1, " Status Window ", 112);
    w4popup();

    int key = w4display(
        " Converting Files ", "   It is a good idea to do your regular backup before",
        "doing your file conversions.", "", "Pattern:", file_pattern.value, "",
        "Destination Directory:", to_directory.value, "",
        "Press 'Y' to continue and any other character to abort.", static_cast<char*>(nullptr));
    if (key != 'Y' && key != 'y')
    {
        w4display("", "Aborting Conversion on User Request", static_cast<char*>(nullptr));
    }
    else if (run_make_destination(trimmed(to_directory.value)) < 0)
    {
        e4set(&cb, 0); // reported; the next run starts afresh
    }
    else
    {
        w4select(status);
        w4activate(status);
        w4(1, 3, "Converting File: ");
        int16_t name_col = w4col();
        w4(2, 3, "File Number:");
        int16_t number_col = w4col();

        std::string pattern = trimmed(file_pattern.value);
        std::string input_dir;
        size_t slash = pattern.find_last_of("\\/");
        if (slash != std::string::npos) input_dir = pattern.substr(0, slash + 1);
        std::string destination = trimmed(to_directory.value);
        if (destination.empty() || destination.back() != '\\') destination += '\\';

        char name[U4NAME_SIZE];
        int16_t counter = 0;
        for (int rc = u4file_first(pattern.c_str(), name); rc == 0; rc = u4file_next(name))
        {
            char shown[NAME4_SHOWN + 1];
            name4shown(shown, name);
            w4select(status);
            w4repeat(1, name_col, ' ', NAME4_SHOWN);
            w4(1, name_col, shown);
            counter++;
            w4int(2, number_col, counter, 4);
            e4exit_test(&cb);
            if (run4file((input_dir + name).c_str(), (destination + name).c_str())) break;
        }
        w4display("", "Conversion Completed", "", "Press a key ...", static_cast<char*>(nullptr));
    }

    w4select(status);
    w4deactivate(status);
    w4close(status);
    return 0;
}
