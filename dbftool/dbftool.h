// dbftool.h: what dbftool's verbs share: exit statuses, messages on
// standard error, output to standard output, opening a table for reading.
// Each verb lives in a file of its own (info.cpp, dump.cpp, create.cpp ...)
// and is listed once in the verb table of main.cpp, with its usage lines.
#pragma once

#include "engine/engine4.h"

#include <cstddef>
#include <string>

inline constexpr int exit_failure = 1; // an engine error or bad data
inline constexpr int exit_usage = 2;   // the command line is wrong

// Every verb: the arguments after the verb's name; returns the exit status.
using dbftool_verb = int (*)(HUB4* hub, int argc, char** argv);

int usage();                               // the usage text on standard error; exit_usage
int fail(const std::string& message);      // "dbftool: message" on standard error; exit_failure
bool complain(const std::string& message); // the same, for steps that answer true or false
bool put(const std::string& text);         // to standard output; false when the stream failed
int finish_output();                       // flushes standard output; 0 or exit_failure
std::string trimmed(const char* text, size_t length); // without trailing blanks
// Opens a table for reading only, so that nothing can be written to it; with
// its production index when with_index is set.
DATA4* open_for_reading(HUB4* hub, const char* name, bool with_index);
int code_page_mark(DATA4* data); // header byte 29, which the engine does not keep; -1 unread

// Parses an expression for the table; on a parse error the engine's report
// is followed by the expression and a caret under the place where the parser
// stopped, and none is returned (eval.cpp).
EXPR4* parse_shown(DATA4* data, const char* text);
// --where of eval and dump: parse_shown, and refused unless logical; none
// after the error has been shown.
EXPR4* where_parse(DATA4* data, const char* text);
// 1 when the current record passes the filter (always when there is none),
// 0 when it does not, -1 when evaluating failed.
int where_passes(EXPR4* where);

int cmd_info(HUB4* hub, int argc, char** argv);
int cmd_dump(HUB4* hub, int argc, char** argv);
int cmd_create(HUB4* hub, int argc, char** argv);
int cmd_compact(HUB4* hub, int argc, char** argv);
int cmd_eval(HUB4* hub, int argc, char** argv);
