// args.h: dbftool's one command-line parser. Every verb names the options it
// takes and the words (FILE, TAG ...) it needs in the verb table (main.cpp);
// the parser takes the options anywhere on the line ("--name value" or
// "--name=value"; "--" ends them; "-" and a negative number are words),
// answers -h/--help and --version itself, and refuses an unknown option, a
// missing value, an option given twice, a missing or a surplus word as a
// usage error (status 2) naming it, followed by that verb's usage line.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct DBF4ARGS
{
    std::vector<const char*> words;                         // in the order given
    std::vector<std::pair<std::string, const char*>> given; // (option, value; "" for a flag)
};

// Whether the option was given (a flag, or one with a value).
bool has_option(const DBF4ARGS& args, const char* name);
// The option's value; none when it was not given.
const char* option_value(const DBF4ARGS& args, const char* name);
// The word at `i`; none past the last one given.
const char* word_at(const DBF4ARGS& args, size_t i);
