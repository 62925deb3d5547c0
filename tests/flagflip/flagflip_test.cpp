// flagflip run as a process: the command line and its help, the editing of
// lines (each worked example of commenting and un-commenting), the order of
// the groups, line ends and long lines.
#include "tests/flagflip/flagflip_run.h"

namespace flagflip_test
{
namespace
{

// Expected on standard error with no line end, because check compares the text exactly; the line
// ends that go with it are expected on standard output, as "\n" or "\n\n" before the usage text.
const std::string usage_error = "Error. Incorrect command-line parameters.";
const std::string one_line = "#define S4X\n";

// Every help or argument error leaves the header alone and still removes the
// companions of an earlier run, which goes before the arguments are read.
run_case refused(std::string name, std::vector<std::string> args, std::string out, std::string err)
{
    // The last list names only the header. Since check compares it with a snapshot of the whole
    // directory, a leftover SWHDRTMP.H or SWHDRBAK.H fails the row; that is how the removal is
    // tested. The exit code is 1 even for a plain request for help, and setup, options and binary
    // keep their defaults.
    return {std::move(name),
            std::move(args),
            {{"SWHDR.H", one_line}, {"SWHDRTMP.H", "old copy\n"}, {"SWHDRBAK.H", "old backup\n"}},
            std::move(out),
            std::move(err),
            1,
            {{"SWHDR.H", one_line}}};
}

// Adds nothing to the base class; its name only sets these rows apart, so that one is listed as
// Flagflip/Arguments.Run/NoArgument.
class Arguments : public testing::TestWithParam<run_case>
{
};
TEST_P(Arguments, Run)
{
    // Each row gets a scratch directory of its own inside check, so rows may run in any order or
    // alone.
    check(GetParam());
}
// The rows fall into three outcomes. No argument, or a first argument of ? or /?, prints the full
// help and leaves standard error empty. A bare ON or /b, or /b with only a keyword after it,
// prints the usage part along with the error. Several words without ON or OFF among them give just
// an empty line and the error; ONE and OFFSET land here because a keyword must match as a whole,
// not by its first letters.
INSTANTIATE_TEST_SUITE_P(
    Flagflip, Arguments,
    testing::Values(refused("NoArgument", {}, help_part1 + help_part2, ""),
                    refused("QuestionMark", {"?"}, help_part1 + help_part2, ""),
                    refused("SlashQuestionMark", {"/?", "ON", "S4X"}, help_part1 + help_part2, ""),
                    refused("OnAlone", {"ON"}, "\n\n" + help_part2, usage_error),
                    refused("BackupAndOn", {"/b", "ON"}, "\n\n" + help_part2, usage_error),
                    refused("UpperBackupAndOn", {"/B", "on"}, "\n\n" + help_part2, usage_error),
                    refused("BackupAlone", {"/b"}, "\n\n" + help_part2, usage_error),
                    refused("NoKeyword", {"S4X", "S4Y"}, "\n", usage_error),
                    refused("BackupNoKeyword", {"/b", "S4X", "S4Y"}, "\n", usage_error),
                    refused("KeywordsCompareWhole", {"ONE", "OFFSET", "S4X"}, "\n", usage_error)),
    case_name);

// Single lines, each turned off or on by the switch S4X.
class LineEdits : public testing::TestWithParam<run_case>
{
};
TEST_P(LineEdits, Run)
{
    check(GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Flagflip, LineEdits,
    testing::Values(
        edit("OffPlain", {"OFF", "S4X"}, "#define S4X\n", "/* #define S4X */\n"),
        edit("OffWithValue", {"OFF", "S4X"}, "#define S4X 5\n", "/* #define S4X 5 */\n"),
        edit("OffBeforeComment", {"OFF", "S4X"}, "#define S4X   /* note */\n",
             "/* #define S4X    *//* note */\n"),
        edit("OffIndented", {"OFF", "S4X"}, "  #define S4X\n", "/*   #define S4X */\n"),
        edit("OffBeforeLineComment", {"OFF", "S4X"}, "#define S4X 1 // note\n",
             "/* #define S4X 1  */// note\n"),
        // A '/' in the value is no comment: the closer goes before the comment.
        edit("OffSlashInValue", {"OFF", "S4X"}, "#define S4X (A/B) /* note */\n",
             "/* #define S4X (A/B)  *//* note */\n"),
        edit("OffInsideLongerName", {"OFF", "S4FOX"}, "#define S4FOXPRO\n#define S4FOX\n",
             "/* #define S4FOXPRO */\n/* #define S4FOX */\n"),
        edit("OffAlreadyCommented", {"OFF", "S4X"}, "/* #define S4X */\n// #define S4X\n",
             "/* #define S4X */\n// #define S4X\n"),
        edit("OffNeverGuardOrVersion", {"OFF", "SWHDR_INC", "S4VERSION"},
             "#define SWHDR_INC\n#define S4VERSION 6001\n",
             "#define SWHDR_INC\n#define S4VERSION 6001\n"),
        edit("OffOnlyDefineLines", {"OFF", "S4X"}, "#ifdef S4X\n/* S4X */\nint S4X;\n",
             "#ifdef S4X\n/* S4X */\nint S4X;\n"),
        edit("OffLowerCaseInHeader", {"OFF", "S4LOWER"}, "#define s4lower\n", "#define s4lower\n"),
        edit("OnBlockComment", {"ON", "S4X"}, "/* #define S4X */\n", "#define S4X \n"),
        edit("OnLineComment", {"ON", "S4X"}, "// #define S4X\n", "#define S4X\n"),
        edit("OnTightComment", {"ON", "S4X"}, "/*#define S4X*/\n", "#define S4X\n"),
        edit("OnBeforeComment", {"ON", "S4X"}, "/* #define S4X    *//* note */\n",
             "#define S4X    /* note */\n"),
        edit("OnOpenerNotFirst", {"ON", "S4X"}, "  /* #define S4X */\n", "  /* #define S4X */\n"),
        edit("OnOpenerClosedEarlier", {"ON", "S4X"}, "/* x */ #define S4X\n",
             "/* x */ #define S4X\n"),
        edit("OnNoCloser", {"ON", "S4X"}, "/* #define S4X\n", "/* #define S4X\n"),
        edit("OnAlreadyLive", {"ON", "S4X"}, "#define S4X\n#define S4X /* c */\n",
             "#define S4X\n#define S4X /* c */\n")),
    case_name);

// Holds one line for each way ALL can meet a define: the guard and the version, which must
// survive, live switches, both comment styles, a trailing note and a lower-case name. Naming does
// not reach s4lower, but ALL does. E4PAUSE is already off and must not be wrapped twice.
const std::string mixed_header = "#ifndef SWHDR_INC\n"
                                 "#define SWHDR_INC\n"
                                 "#define S4VERSION 6001\n"
                                 "#define S4FOX\n"
                                 "/* #define S4WINDOWS */\n"
                                 "#define S4CONSOLE\n"
                                 "// #define S4SPX\n"
                                 "#define E4DEBUG   /* debugging */\n"
                                 "/* #define E4PAUSE */\n"
                                 "#define s4lower\n"
                                 "#endif\n";

const std::string both_ways = "#define S4X\n/* #define S4X */\n";

// Whole command lines: ALL, the order of the groups, repeated keywords, case.
class Groups : public testing::TestWithParam<run_case>
{
};
TEST_P(Groups, Run)
{
    check(GetParam());
}
// A later group of the same keyword replaces the earlier one: in LastOnCounts S4A stays commented
// and only S4C is turned on. After ALL, further names in that group have no effect. An empty OFF
// group is accepted when ON has names, unlike the lone ON refused above. The rows built with edit
// expect no file besides the header, so BackupOptionOnlyFirst fails if a backup appears; the rows
// that do keep one are written out in full.
INSTANTIATE_TEST_SUITE_P(
    Flagflip, Groups,
    testing::Values(
        edit("OffAllOnSome", {"off", "all", "on", "s4windows", "s4spx"}, mixed_header,
             "#ifndef SWHDR_INC\n"
             "#define SWHDR_INC\n"
             "#define S4VERSION 6001\n"
             "/* #define S4FOX */\n"
             "#define S4WINDOWS \n"
             "/* #define S4CONSOLE */\n"
             "#define S4SPX\n"
             "/* #define E4DEBUG    *//* debugging */\n"
             "/* #define E4PAUSE */\n"
             "/* #define s4lower */\n"
             "#endif\n"),
        edit("OnAllIgnoresNamesThenOff", {"ON", "ALL", "S4X", "OFF", "S4Y"},
             "/* #define S4A */\n  /* #define S4B */\n// #define S4C\n/* x */ #define S4D\n"
             "#define S4Y 1\n",
             "#define S4A \n  /* #define S4B */\n#define S4C\n/* x */ #define S4D\n"
             "/* #define S4Y 1 */\n"),
        edit("OnThenOffSameName", {"ON", "S4X", "OFF", "S4X"}, both_ways,
             "/* #define S4X */\n/* #define S4X  */\n"),
        edit("OffThenOnSameName", {"OFF", "S4X", "ON", "S4X"}, both_ways,
             "#define S4X \n#define S4X \n"),
        edit("LastOnCounts", {"ON", "S4A", "OFF", "S4B", "ON", "S4C"},
             "/* #define S4A */\n#define S4B\n/* #define S4C */\n",
             "/* #define S4A */\n/* #define S4B */\n#define S4C \n"),
        edit("OffGroupMayBeEmpty", {"ON", "S4A", "OFF"}, "/* #define S4A */\n#define S4B\n",
             "#define S4A \n#define S4B\n"),
        edit("AnyCase", {"oN", "s4a", "Off", "S4b"}, "/* #define S4A */\n#define S4B\n",
             "#define S4A \n/* #define S4B */\n"),
        // In a later position /b is a switch name; no backup is kept.
        edit("BackupOptionOnlyFirst", {"ON", "/b", "S4X"}, "/* #define S4X */\n", "#define S4X \n"),
        run_case{"BackupKept",
                 {"/b", "ON", "S4X"},
                 {{"SWHDR.H", "/* #define S4X */\n"}},
                 "",
                 "",
                 0,
                 {{"SWHDR.H", "#define S4X \n"}, {"SWHDRBAK.H", "/* #define S4X */\n"}}},
        run_case{"UpperBackupKept",
                 {"/B", "OFF", "S4X"},
                 {{"SWHDR.H", one_line}, {"SWHDRBAK.H", "older backup\n"}},
                 "",
                 "",
                 0,
                 {{"SWHDR.H", "/* #define S4X */\n"}, {"SWHDRBAK.H", one_line}}}),
    case_name);

// Stands both in the value and in the comment of LongLineEditedWhole, making a line of 623 bytes
// with its line end. The closer has to be placed, or found, more than 300 bytes into the line.
const std::string long_value(300, 'v');
// Contains no define, so it must come through byte for byte, once with a line end and once as the
// unended last line.
const std::string long_text(5000, 't');

// A line ends at LF, CR LF or a lone CR, as the compiler sees it; each line
// keeps its own line end (a last line without one stays so unless the run
// edits it: then it takes the line end of the line before it, or LF), and
// every byte of a line that is not edited stays as it was. No line is ever split or cut.
class LineEnds : public testing::TestWithParam<run_case>
{
};
TEST_P(LineEnds, Run)
{
    check(GetParam());
}
INSTANTIATE_TEST_SUITE_P(
    Flagflip, LineEnds,
    testing::Values(
        edit("CrLfStays", {"ON", "S4X", "OFF", "S4Y"}, "/* #define S4X */\r\n#define S4Y\r\n",
             "#define S4X \r\n/* #define S4Y */\r\n"),
        edit("CrLfBeforeComment", {"OFF", "S4Y"}, "#define S4Y /* c */\r\n",
             "/* #define S4Y  *//* c */\r\n"),
        edit("CrLfLastLineUnended", {"OFF", "S4Y"}, "#define S4Y\r\nlast",
             "/* #define S4Y */\r\nlast"),
        edit("CrAtEndOfFile", {"OFF", "S4Y"}, "#define S4Y\r", "/* #define S4Y */\r"),
        edit("LfLastLineUnended", {"OFF", "S4Z"}, "#define S4Y\n#define S4Z",
             "#define S4Y\n/* #define S4Z */\n"),
        edit("CrLfLastLineEditedGetsCrLf", {"OFF", "S4Z"}, "#define S4Y\r\n#define S4Z",
             "#define S4Y\r\n/* #define S4Z */\r\n"),
        edit("LoneCrLastLineEditedGetsCr", {"ON", "S4Z"}, "x\r/* #define S4Z */",
             "x\r#define S4Z \r"),
        edit("NoLineEndAtAll", {"OFF", "S4Y"}, "#define S4Y", "/* #define S4Y */\n"),
        edit("MixedLineEndsEachKept", {"OFF", "S4Y"}, "a\nb\r\n#define S4Y\r\nc\rd\n",
             "a\nb\r\n/* #define S4Y */\r\nc\rd\n"),
        edit("LoneCrEndsALine", {"OFF", "S4Y"}, "#define S4X\r#define S4Y\r#define S4Z",
             "#define S4X\r/* #define S4Y */\r#define S4Z"),
        edit("LoneCrLinesTurnedOn", {"ON", "ALL"}, "/* #define S4X */\r/* #define S4Y */\r",
             "#define S4X \r#define S4Y \r"),
        edit("CrBeforeCrLf", {"OFF", "S4Y"}, "#define S4Y\r\r\n#define S4Y\n\r",
             "/* #define S4Y */\r\r\n/* #define S4Y */\n\r"),
        edit("NothingEditedNothingChanged", {"OFF", "S4NONE"},
             "x\r\n#define S4A\n\r\r\n/* #define S4B */\r\n\n\r#define S4C",
             "x\r\n#define S4A\n\r\r\n/* #define S4B */\r\n\n\r#define S4C"),
        edit("CrInsideLineKept", {"OFF", "S4Y"}, "a\rb\n", "a\rb\n"),
        edit("EmptyFile", {"OFF", "S4Y"}, "", ""),
        edit("EmptyLines", {"OFF", "S4Y"}, "\n\n#define S4Y\n\n", "\n\n/* #define S4Y */\n\n"),
        edit("NulByteKept", {"OFF", "S4Y"}, std::string("#define S4Y \0x\n", 15),
             std::string("/* #define S4Y \0x */\n", 21)),
        edit("LongLineEditedWhole", {"OFF", "S4LONG"},
             "#define S4LONG " + long_value + " /* " + long_value + " */\n",
             "/* #define S4LONG " + long_value + "  */" + "/* " + long_value + " */\n"),
        edit("LongLineTurnedOn", {"ON", "ALL"}, "/* #define S4LONG " + long_value + " */\n",
             "#define S4LONG " + long_value + " \n"),
        edit("LongLineCopiedWhole", {"OFF", "S4Y"}, long_text + "\n#define S4Y\n" + long_text,
             long_text + "\n/* #define S4Y */\n" + long_text)),
    case_name);

} // namespace
} // namespace flagflip_test
