// dbftool.h: what dbftool's verbs share, so that every verb follows the same
// command-line conventions:
// - "-" stands for standard input where a file is read (create's and
//   append's CSV) and for standard output where one is written (dump's CSV);
//   a table itself is always a file.
// - Options go anywhere on the line; one parser reads them for every verb
//   (args.h): -h or --help anywhere prints the verb's help on standard output
//   and exits 0, --version the version.
// - A usage error is one line saying what was wrong ("dbftool: dump: FILE is
//   missing"), then the verb's usage line, on standard error; status 2.
// - Text: dbftool's side is UTF-8 (arguments, the literals of expressions,
//   seek keys, CSV in and out) whenever the table's code page is known (its
//   mark, or --codepage N for an unmarked table); --raw gives and takes the
//   bytes as stored (text.cpp).
// - Every other failure is one line on standard error in plain words naming
//   the file, the field or the line ("X.DBF already exists", "in.csv:3:
//   field NAME: ..."), with the engine's error code at the end where one is
//   involved; status 1. Names appear as the user typed them.
// - Names typed on the command line are host names (UTF-8); the engine gets
//   their DOS-side form (the file-name rule of platform/dosfile.h) through
//   table_name, and messages turn the engine's names back into the typed ones.
// Each verb lives in a file of its own (info.cpp, dump.cpp, create.cpp ...)
// and is listed once in the verb table of main.cpp, with its usage lines.
#pragma once

#include "dbftool/args.h"
#include "engine/engine4.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr int exit_failure = 1; // an engine error or bad data
inline constexpr int exit_usage = 2;   // the command line is wrong

// Every verb: the arguments after the verb's name; returns the exit status.
using dbftool_verb = int (*)(HUB4* hub, const DBF4ARGS& args);

// ---- the command line ------------------------------------------------------

// A usage error: "dbftool: VERB: what" on standard error, then the usage line
// of the verb being run (the short usage before one is known). Returns
// exit_usage.
int usage(const std::string& what);
bool is_stdio(const char* arg); // "-": standard input or output
// exit_usage when the last failure told was a usage error, else exit_failure.
int exit_usage_or_failure();

// ---- messages and output -----------------------------------------------------

int fail(const std::string& message);      // "dbftool: message" on standard error; exit_failure
bool complain(const std::string& message); // the same, for steps that answer true or false
bool put(const std::string& text);         // to the output (see open_output); false on failure
// Holds back what put() writes to standard output in a temporary file until
// unspool_output, when standard output is a pipe, a socket or a terminal, so
// that a slow reader of the output does not slow the work done meanwhile (a
// walk under the index lock); a no-op for an output file. False after the
// message.
bool spool_output();
// Writes out what spool_output held back. False after the message.
bool unspool_output();
int finish_output();                                  // flushes standard output; 0 or exit_failure
std::string trimmed(const char* text, size_t length); // without trailing blanks

// The engine error reported last and not told yet, told in plain words about
// the table the user named `typed`, as the verb was `doing` it; exit_failure.
// An error nobody tells is told by main as the engine gave it.
enum DBF4DOING
{
    dbf4opening,  // opening a table that must exist
    dbf4creating, // making a new table
    dbf4working,  // reading or writing an open table
};
int fail_engine(const char* typed, DBF4DOING doing);
void tell_engine_error(); // the untold error, if any, as the engine gave it
int16_t engine_error();   // its code; 0 when there is none

// ---- names and files ---------------------------------------------------------

// The DOS-side form of a path typed on the command line, which the engine
// opens; the typed spelling is remembered for messages.
std::string table_name(const char* typed);
// The user's spelling of a name the engine reports (its own form: upper-case,
// perhaps with an extension added); other texts come back unchanged.
std::string shown_name(const char* engine_name);
// Whether a name the engine reports is the table typed as `typed` (with the
// extension ".DBF" the engine adds to a name without one).
bool names_table(const char* engine_name, const char* typed);
// Opens a table for reading only, so that nothing can be written to it; with
// its production index when with_index is set. Failures are told.
DATA4* open_for_reading(HUB4* hub, const char* typed, bool with_index);
// The whole records the file holds after its header (fewer than the header's
// count: the table was cut short, by a copy stopped early or a full disk);
// -1 when its length cannot be read (the error is pending).
int64_t records_held(DATA4* data);
// Takes the table's index lock shared (d4lock_index_read), so that no other
// program changes a key while the verb walks or seeks a tag, waiting as long
// as --wait allows; d4unlock_index or d4close gives it back. False after the
// message.
bool lock_index_for_reading(DATA4* data, const char* typed);
// The tag of that name in the table's production index; none after the
// message naming the table.
TAG4* find_tag(DATA4* data, const char* typed, const char* tag_name);
int code_page_mark(DATA4* data); // header byte 29, which the engine does not keep; -1 unread
// Marks a new table with a code page (header byte 29), in the file and in
// the DATA4 the expressions read it from; false after the message.
bool mark_table(DATA4* data, uint8_t mark, const char* typed);
// The code page of a mark as dbftool reads it: an unmarked table (0) is taken
// as code page 437, the PC's own; none for -1 and marks of other pages.
const PAGE4* table_page(int mark);
// Opens a table for writing with its production index (kept up to date by
// every write) and locks it whole (table, memo file and index), waiting up to
// ten seconds for another program's locks. Failures are told (null).
DATA4* open_for_writing(HUB4* hub, const char* typed, bool writes = true);
// Opens a table for appending with its production index, waiting up to ten
// seconds for locks as d4append takes them; a read-only file is refused.
DATA4* open_for_appending(HUB4* hub, const char* typed);
// "1 record deleted", "3 records deleted".
std::string records_text(int32_t n, const char* done);
// The CSV input named by `arg`: standard input for "-" or none. `source` is
// its name for messages; a file that cannot be opened is told (null).
std::FILE* open_input(const char* arg, std::string& source);
// The output named by `arg` (standard output for "-" or none) that put()
// writes to. A file is never replaced, and takes its name only once written
// whole (close_output with `complete`); false after the failure was told.
bool open_output(const char* arg);
bool close_output(bool complete);

// ---- text: UTF-8 on dbftool's side (text.cpp) ----------------------------------

// The code page of --codepage N; none after a usage error naming the pages.
const PAGE4* page_option(const char* value);
// Chooses the code page this run converts the table's text with, from --raw,
// --codepage / --utf8 and the table's mark; false after the message.
bool choose_page(DATA4* data, const DBF4ARGS& args, const char* typed);
void set_text_page(const PAGE4* page); // the page chosen otherwise (create)
const PAGE4* text_page();              // the page chosen; none: bytes as stored
// UTF-8 text in the table's code page; false after a message that begins
// with `what` and names the character the page lacks.
bool to_table_text(const std::string& utf8, std::string& out, const std::string& what,
                   const char* after = "");
// Stored text as dbftool's side shows it (UTF-8, or the bytes).
std::string from_table_text(const char* bytes, size_t length);

// ---- expressions (eval.cpp) ---------------------------------------------------

// Parses an expression for the table; on a parse error the engine's report
// is followed by the expression and a caret under the place where the parser
// stopped, and none is returned.
EXPR4* parse_shown(DATA4* data, const char* text);
// --where of eval and dump: parse_shown, and refused unless logical; none
// after the error has been shown.
EXPR4* where_parse(DATA4* data, const char* text);
// 1 when the current record passes the filter (always when there is none),
// 0 when it does not, -1 when evaluating failed.
int where_passes(EXPR4* where);
// One result as eval shows it: texts as they are (without the NUL bytes that
// TRIM and LTRIM leave at the end), numbers with the decimals of the fields
// they come from, dates CCYYMMDD (empty when blank), logicals T or F.
std::string value_text(EXPR4* expr, const char* result, int16_t len);

// ---- values into fields (rows.cpp) -------------------------------------------

// Stores a value given as text (as a CSV cell holds it) in the field by the
// field's type, exactly or not at all: false with the reason ("does not fit
// in 10 characters", "is not a date ...").
bool assign_value(FIELD4* field, const std::string& value, std::string& why);

// ---- verbs -------------------------------------------------------------------

int cmd_info(HUB4* hub, const DBF4ARGS& args);
int cmd_dump(HUB4* hub, const DBF4ARGS& args);
int cmd_create(HUB4* hub, const DBF4ARGS& args);
int cmd_append(HUB4* hub, const DBF4ARGS& args);
int cmd_compact(HUB4* hub, const DBF4ARGS& args);
int cmd_eval(HUB4* hub, const DBF4ARGS& args);
int cmd_count(HUB4* hub, const DBF4ARGS& args);
int cmd_tags(HUB4* hub, const DBF4ARGS& args);
int cmd_seek(HUB4* hub, const DBF4ARGS& args);
int cmd_index(HUB4* hub, const DBF4ARGS& args);
int cmd_reindex(HUB4* hub, const DBF4ARGS& args);
int cmd_pack(HUB4* hub, const DBF4ARGS& args);

// ---- progress of index builds (progress.cpp) ----------------------------------

// While standard error is a terminal, the index builds that follow show how
// far they are on one line there, about the table typed as `typed`.
void progress_begin(const char* typed);
// While standard error is a terminal, the verbs that go through every record
// (dump, count, replace, append, export, import) show "TABLE: N/M records
// dumped" there in the same way, after a second of work.
void progress_rows_begin(const char* typed, const char* done, bool rows_to_stdout = false);
void progress_rows(int64_t done, int64_t total); // total -1: not known
// Clears that line and stops showing progress.
void progress_end();
int cmd_replace(HUB4* hub, const DBF4ARGS& args);
int cmd_delete(HUB4* hub, const DBF4ARGS& args);
int cmd_recall(HUB4* hub, const DBF4ARGS& args);
int cmd_check(HUB4* hub, const DBF4ARGS& args);
int cmd_structure(HUB4* hub, const DBF4ARGS& args);
int cmd_zap(HUB4* hub, const DBF4ARGS& args);
int cmd_drop_tag(HUB4* hub, const DBF4ARGS& args);
int cmd_export(HUB4* hub, const DBF4ARGS& args);
int cmd_copy(HUB4* hub, const DBF4ARGS& args);
int cmd_modify(HUB4* hub, const DBF4ARGS& args);
int cmd_import(HUB4* hub, const DBF4ARGS& args);
// Makes on `to` (common.cpp) the tags of `from` whose key and filter the new table's fields
// still serve (copy, modify), showing how far on a terminal; the names of the
// others go to `left_out`. The number of tags made, or -1 after the failure
// was told.
int carry_tags(DATA4* from, DATA4* to, const char* typed, std::vector<std::string>& left_out);
// copy and modify keep a table's form (common.cpp). The new table of
// `fields` (each with its flags) in the form of `from`: its version (a
// Visual FoxPro table's, dBASE III's with a DBT), its code page mark, and in
// the newer tables the container flag of byte 28, the backlink area and each
// field's flag byte as `sources` (the old field of each new one; none for an
// added field) had them. The new table, or none after the message.
DATA4* create_like(DATA4* from, const char* name, const std::vector<FIELD4INFO>& fields,
                   const std::vector<uint8_t>& flags, const std::vector<FIELD4*>& sources,
                   const char* typed);
// The flags d4create_vfp takes for a field like `field` (nullable, binary,
// autoincrement).
uint8_t field_create_flags(const FIELD4* field);
// The value of `src` into `dst`, a field of the same type and width in the
// new table: NULL as NULL, a varchar with its length, a memo text with its
// entry type, other bytes as they are. False after an engine error.
bool carry_value(FIELD4* src, FIELD4* dst);
// After the records: each autoincrement field of `to` continues the
// sequence of its source field in `from` (next value and step). False after
// the message.
bool carry_autoinc(DATA4* from, DATA4* to, const std::vector<FIELD4*>& sources, const char* typed);
// A tag definition read back from a damaged index file (salvage.cpp).
struct SALVAGE4
{
    std::string name, key, filter; // key and filter as stored (the table's code page)
    int16_t unique = 0;            // t4unique_options of the header: 0, 1 or t4candidate
    bool descending = false;
    bool renamed = false; // its name was lost with the directory: a new one given
};
// The tags the directory of the index file `cdx_name` (the engine's name)
// still names: those whose definitions can be read and fit the table, and
// the names of the others. False when not even the directory can be read.
bool salvage_tags(DATA4* data, const char* cdx_name, std::vector<SALVAGE4>& readable,
                  std::vector<std::string>& lost);
// structure (structure.cpp): the FIELDS text create takes for the table, and
// the `dbftool index` line that makes a tag.
std::string fields_text(DATA4* data);
std::string index_line(const char* typed, TAG4* tag);
// delete and recall (delete.cpp): the records passing --where marked deleted
// (deleting) or live again.
int mark_records(HUB4* hub, const DBF4ARGS& args, bool deleting);

// Shared by create and append: appends the CSV rows of `in` to the table,
// text converted by the code page chosen (text.cpp). Every row is checked
// first: a row refused stores none. `appended` counts the records this run
// stored. False after a message naming the line and field (for a table
// being created, which then goes, without the count).
bool append_rows(DATA4* data, std::FILE* in, const std::string& source, int32_t* appended,
                 bool creating);
