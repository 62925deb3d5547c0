// flagflip: turns the '#define' switches of the configuration header SWHDR.H
// on or off by un-commenting or commenting the lines they stand on.
//
// This header holds the run record and the operations shared by the sources
// of the program: flagflip.cpp (arguments, help, messages, main), lines.cpp
// (the editing of one header line), parse.cpp (the header's bytes cut into
// lines and edited as a whole) and header.cpp (the files: reading SWHDR.H,
// writing SWHDRTMP.H and putting it in the place of the header). lines.cpp
// and parse.cpp touch no file and report nothing: they are the library
// flagflip_core, which the fuzz target links too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One switch name from the command line, upper-cased. The entry and its text
// are one heap block; entries are never freed before the program ends.
struct switch_name
{
    switch_name* next; // none after the last entry
    char* text;        // NUL-terminated, points just behind the record
};

// The names of one group (ON or OFF) in command-line order.
struct switch_list
{
    switch_name* first; // none while empty
    switch_name* last;  // none while empty
    std::size_t count;
};

// One per run, alive for the whole run. Everything starts empty or 0.
struct switch_run
{
    switch_list on_names;
    switch_list off_names;
    int16_t keep_backup; // 1: keep the previous header as SWHDRBAK.H (/b)
    int16_t all_on;      // 1: ALL was given in the ON group
    int16_t all_off;     // 1: ALL was given in the OFF group
    int16_t on_first;    // 1: an ON keyword stands before the first OFF
};

// Message table codes; every report uses msg_error as its severity word.
enum : int16_t
{
    msg_opening = 0,
    msg_parameters = 1,
    msg_memory = 2,
    msg_error = 3,
    msg_warning = 4,
    msg_reading = 5,
    msg_writing = 6,
    msg_renaming = 7,
};

// Writes the severity word and the message to standard error, the detail (none
// allowed) and a line end to standard output; ends the program with exit code
// 1 when stop is set.
void report(int16_t code, const char* detail, int16_t severity, int16_t stop);

// Appends an entry holding a copy of text to the end of list; false when
// there is no memory for it.
bool switch_list_add(switch_list* list, const char* text);

// Fills list from argv[start] on, up to the stop word (compared ignoring
// case) or an ALL, which sets *all_flag and ends the group. Names are
// upper-cased in place (ASCII a-z only). Out of memory: message 2, exit 1.
void collect_names(int argc, char** argv, int start, const char* stop_word, switch_list* list,
                   int16_t* all_flag);

// The first entry of list whose name occurs anywhere in line (with case), or
// none.
const switch_name* find_named_switch(const switch_list* list, const std::string& line);

// The position just behind the name that follows the first "#define" of line.
std::size_t defined_name_end(const std::string& line);

// Comment out / un-comment line when its switch is named in the OFF / ON group
// (or ALL was given there). Lines that do not qualify stay as they are.
void turn_off_line(const switch_run* run, std::string* line);
void turn_on_line(const switch_run* run, std::string* line);

// One line of a header text: its characters text[start .. start + length)
// and the line end after them, end_length bytes: 0 for a last line without
// one, 1 for LF or a lone CR, 2 for CR LF.
struct header_line
{
    std::size_t start;
    std::size_t length;
    std::size_t end_length;
};

// The line that starts at text[pos] (pos < size).
header_line header_line_at(const char* text, std::size_t size, std::size_t pos);

// Edits one line (without its line end) when it holds "#define": the two
// groups in command-line order, so that the later one decides.
void edit_line(const switch_run* run, std::string* line);

// The header text with every line edited by edit_line; every line end, and
// every line the edit leaves as it is, is copied byte for byte into *out.
void edit_text(const switch_run* run, const char* text, std::size_t size, std::string* out);

// The files of one run. Where SWHDR.H is a symbolic link, header is the file
// it leads to, and the work file and the backup stand beside that file.
struct header_files
{
    std::string header; // the file edited
    std::string temp;   // SWHDRTMP.H beside it
    std::string backup; // SWHDRBAK.H beside it
};

// Copies the header into SWHDRTMP.H, editing every "#define" line, then puts
// the copy in the place of the header. Reports and ends the program on every
// failure; returns only after a complete run.
void edit_header(const switch_run* run);

// Puts the work file in the place of the header, keeping the old one as the
// backup while it works and afterwards when keep_backup is set.
void replace_header(const switch_run* run, const header_files* files);

// Fault injection for the process tests: true when the named step is to fail.
// Only a build with FLAGFLIP_FAULTS defined has it; the program itself never
// fails on purpose.
#ifdef FLAGFLIP_FAULTS
bool fault_hit(const char* point);
#else
inline bool fault_hit(const char*)
{
    return false;
}
#endif
