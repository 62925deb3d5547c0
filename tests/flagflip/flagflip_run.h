// One flagflip run as a row of a table: the files of the directory before,
// the arguments, and what must come out: standard output, standard error,
// exit code and every file left behind, byte for byte.
#pragma once

#include "tests/support/support.h"

#include <functional>
#include <gtest/gtest.h>

namespace flagflip_test
{

using files = std::map<std::string, std::string>;

inline const std::string help_part1 =
    "\n"
    "This program turns '#define' switches in SWHDR.H on or off, by commenting\n"
    "or un-commenting the line that the switch occurs on. Switches can be\n"
    "specified in upper or lower case.\n"
    "\n";

inline const std::string help_part2 =
    "Usage: FLAGFLIP [/b] [ON <ALL | switches...>] [OFF <ALL | switches...>]\n"
    "\n"
    "Using the /b switch creates a back-up of SWHDR.H as SWHDRBAK.H.\n"
    "Using the ALL switch turns all switches off or on.\n"
    "\n"
    "Examples: FLAGFLIP ON S4WINDOWS S4WINSOCK OFF S4CONSOLE S4SPX\n"
    "          FLAGFLIP OFF E4PARM_HIGH\n"
    "          flagflip off e4debug on e4pause\n"
    "          flagflip off all on s4windows s4spx\n";

struct run_case
{
    std::string name;
    std::vector<std::string> args;
    files before;    // regular files written first
    std::string out; // expected standard output
    std::string err; // expected standard error
    int exit_code;
    files after;                                                  // the whole directory afterwards
    std::function<void(const std::filesystem::path&)> setup = {}; // after `before`
    test_support::run_options options = {};
    std::string binary = FLAGFLIP_BIN;
};

// A successful run: nothing printed, exit code 0.
inline run_case edit(std::string name, std::vector<std::string> args, std::string header_in,
                     std::string header_out)
{
    return {std::move(name),
            std::move(args),
            {{"SWHDR.H", std::move(header_in)}},
            "",
            "",
            0,
            {{"SWHDR.H", std::move(header_out)}}};
}

// Runs the case in dir, which must be empty.
inline void check_in(const run_case& c, const std::filesystem::path& dir)
{
    for (auto& [name, bytes] : c.before)
        test_support::write_file(dir / name, bytes);
    if (c.setup) c.setup(dir);
    test_support::run_outcome r = test_support::run(c.binary, c.args, dir, c.options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(test_support::snapshot(dir), c.after);
}

inline void check(const run_case& c)
{
    test_support::scratch_dir dir;
    check_in(c, dir.path);
}

// Test listings name a case by its name, not by its bytes.
inline void PrintTo(const run_case& c, std::ostream* os)
{
    *os << c.name;
}

inline std::string case_name(const testing::TestParamInfo<run_case>& info)
{
    return info.param.name;
}

} // namespace flagflip_test
