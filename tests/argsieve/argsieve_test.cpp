// argsieve run as a process: list mode, /char and /match with their exit
// codes, the missing valid characters, the help screen into a pipe and onto
// a terminal.
#include "tests/support/support.h"

#include <gtest/gtest.h>

namespace
{

// The whole output of a help run, compared byte for byte: the blank line in front, the trailing
// blank of the syntax line and the last newline all count. Line ends are a single "\n" here, as a
// pipe receives them; the terminal test turns them into "\r\n" itself.
const std::string help_text =
    "\n"
    "ARGSIEVE\n"
    "\n"
    "This program checks whether a command line parameter is valid by matching\n"
    "it to a supplied set of valid parameters. Use this program from DOS batch\n"
    "files to simplify command-line checking.\n"
    "\n"
    "Syntax:  ARGSIEVE [/char] [/match] <cmd_arg> <valid_arg ...> \n"
    "\n"
    "Where <cmd_arg> is the arguments to check from the list of supplied\n"
    "<valid_arg> items.\n"
    "\n"
    "Use the /char parameter if you wish to check single character arguments against\n"
    "one only valid arg. which contains all valid single argument characters.\n"
    "\n"
    "Use the /match parameter to reverse the return codes. ie. Finding a match will\n"
    "will generate a return code of 1 instead of 0, and vice-versa for no-match\n"
    "\n"
    "Returns: 1 - no match\n"
    "         0 - match\n"
    "\n"
    "Ex.1    argsieve abc abd abe abf   //find 'abc' in list\n"
    "Ex.2    argsieve /char q adqrz     // find 'q' in list\n";

// One run of the program and what it must give. The cases fill it by position, so the order of the
// fields must stay as it is.
struct sieve_case
{
    // Becomes the last part of the test's name, so it must be unique within its suite and made of
    // letters, digits or underscores.
    std::string name;
    std::vector<std::string> args;
    // 0 for a match and 1 for none, swapped by /match; help ends with 1 as well.
    int exit_code;
    bool help; // the help text is the whole output
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// sieve_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const sieve_case& c, std::ostream* os)
{
    *os << c.name;
}

// Holds no state; it only ties the parameter type to the one test body that the three suites below
// share.
class Argsieve : public testing::TestWithParam<sieve_case>
{
};

TEST_P(Argsieve, Run)
{
    const sieve_case& c = GetParam();
    test_support::scratch_dir dir;
    test_support::run_outcome r = test_support::run(ARGSIEVE_BIN, c.args, dir.path);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // A check that isn't help prints nothing: its answer is the exit code alone.
    EXPECT_EQ(r.out, c.help ? help_text : "");
    EXPECT_EQ(r.err, "");
    // The run may leave no file behind in its scratch directory.
    EXPECT_TRUE(test_support::snapshot(dir.path).empty());
}

// Without /char whole arguments are compared, case ignored: "ab" matches neither "abc" nor "xab".
// With /match a missing list still counts as no match, which the swap turns into 0.
INSTANTIATE_TEST_SUITE_P(
    Lists, Argsieve,
    testing::Values(sieve_case{"NotInList", {"abc", "abd", "abe", "abf"}, 1, false},
                    sieve_case{"InList", {"abe", "abd", "abe", "abf"}, 0, false},
                    sieve_case{"FirstOfList", {"abd", "abd", "abe", "abf"}, 0, false},
                    sieve_case{"LastOfList", {"abf", "abd", "abe", "abf"}, 0, false},
                    sieve_case{"WholeArgumentOnly", {"ab", "abc", "xab"}, 1, false},
                    sieve_case{"CaseIgnored", {"ABC", "abc"}, 0, false},
                    sieve_case{"MatchSwapsFound", {"/match", "abc", "abc"}, 1, false},
                    sieve_case{"MatchSwapsNotFound", {"/match", "abc", "abd"}, 0, false},
                    sieve_case{"MatchLowerAndMixedCase", {"/Match", "abc", "ABC"}, 1, false},
                    sieve_case{"MatchNoValidArgument", {"/match", "abc"}, 0, false},
                    sieve_case{"MatchPrefixCounts", {"/matches", "abc", "abc"}, 1, false}),
    [](const testing::TestParamInfo<sieve_case>& i) { return i.param.name; });

// With /char the argument is looked up as a run of characters in the set: "qr" stands together in
// "adqrz" and gives 0, "qz" doesn't and gives 1. In OptionAfterCommand the second position is
// taken as the argument, so "/char" itself is sought in "adqrz" and not found.
INSTANTIATE_TEST_SUITE_P(
    Characters, Argsieve,
    testing::Values(sieve_case{"CharInSet", {"/char", "q", "adqrz"}, 0, false},
                    sieve_case{"CharNotInSet", {"/char", "x", "adqrz"}, 1, false},
                    sieve_case{"CharCaseIgnored", {"/CHAR", "Q", "adqrz"}, 0, false},
                    sieve_case{"SubstringInSet", {"/char", "qr", "adqrz"}, 0, false},
                    sieve_case{"ScatteredNotInSet", {"/char", "qz", "adqrz"}, 1, false},
                    sieve_case{"EmptyAlwaysInSet", {"/char", "", "adqrz"}, 0, false},
                    sieve_case{"OnlyFirstSetCounts", {"/char", "q", "xyz", "q"}, 1, false},
                    sieve_case{"CharThenMatch", {"/char", "/match", "q", "adqrz"}, 1, false},
                    sieve_case{"MatchThenChar", {"/match", "/char", "q", "adqrz"}, 1, false},
                    sieve_case{"MatchNotInSet", {"/char", "/match", "x", "adqrz"}, 0, false},
                    sieve_case{"CharPrefixCounts", {"/charset", "q", "adqrz"}, 0, false},
                    // Out of the syntax: the option still counts, the positions
                    // stay those of an option in front.
                    sieve_case{"OptionAfterCommand", {"q", "/char", "adqrz"}, 1, false},
                    // No valid characters (or no command argument): no match.
                    sieve_case{"SetMissing", {"/char", "q"}, 1, false},
                    sieve_case{"SetMissingWithMatch", {"/char", "/match", "q"}, 0, false},
                    sieve_case{"CommandMissingWithMatch", {"/match", "/char"}, 0, false}),
    [](const testing::TestParamInfo<sieve_case>& i) { return i.param.name; });

// Fewer than two arguments bring the help, and /match doesn't swap its exit code. "/?" does so
// with enough arguments too: "abc" against "abc" would otherwise end with 0.
INSTANTIATE_TEST_SUITE_P(Help, Argsieve,
                         testing::Values(sieve_case{"NoArgument", {}, 1, true},
                                         sieve_case{"OneArgument", {"abc"}, 1, true},
                                         sieve_case{"QuestionMark", {"/?", "abc", "abc"}, 1, true},
                                         sieve_case{
                                             "QuestionMarkPrefix", {"/?anything", "x"}, 1, true},
                                         sieve_case{"OnlyMatchOption", {"/match"}, 1, true}),
                         [](const testing::TestParamInfo<sieve_case>& i) { return i.param.name; });

// On a terminal the screen is cleared first (cursor to the top-left corner);
// the terminal turns each line end into CR LF.
TEST(ArgsieveTerminal, HelpClearsScreen)
{
    test_support::scratch_dir dir;
    test_support::run_options opt;
    opt.stdout_terminal = true;
    test_support::run_outcome r = test_support::run(ARGSIEVE_BIN, {"/?"}, dir.path, opt);
    // ESC [H moves the cursor home and ESC [2J erases the screen; both must come before the first
    // byte of the text.
    std::string expected = "\033[H\033[2J";
    // The expected output thus begins with the two sequences, then "\r\nARGSIEVE\r\n".
    for (char ch : help_text)
        expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, expected);
}

} // namespace
