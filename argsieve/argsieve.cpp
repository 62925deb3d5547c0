// argsieve: tells a shell script, through its exit code alone, whether its
// command argument is one of a list of valid arguments (list mode) or stands
// in a string of valid characters (/char). /match swaps the two exit codes.
//
// Positions, with R = reverseCode (0, or 1 with /match):
//   list mode: command argument R+1, valid arguments R+2 to the last
//   /char:     command argument R+2, valid characters R+3 (later ones ignored)
// A /char run whose command argument or valid characters are missing (for
// example "/char q") answers "no match", as list mode does with no valid
// argument.
//
// Exit codes: match 0, no match 1 (swapped by /match); help screen 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{

int16_t singleChar = 0;  // 1: some argument begins with /CHAR
int16_t reverseCode = 0; // 1: some argument begins with /MATCH; also the shift of positions

const char help_text[] =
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

// Clears the screen (cursor to the top-left corner) when standard output is a
// terminal; into a pipe or a file only the text goes.
[[noreturn]] void help()
{
    if (isatty(STDOUT_FILENO)) std::fputs("\033[H\033[2J", stdout);
    std::fputs(help_text, stdout);
    std::fflush(stdout);
    std::exit(1);
}

void upper_case(char* text)
{
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

void ParseCmdLine(int argc, char** argv)
{
    if (argc < 2 || std::strncmp(argv[1], "/?", 2) == 0 || argc < 3) help();
    for (int i = 1; i < argc; ++i)
    {
        upper_case(argv[i]);
        if (std::strncmp(argv[i], "/CHAR", 5) == 0) singleChar = 1;
        if (std::strncmp(argv[i], "/MATCH", 6) == 0) reverseCode = 1;
    }
}

// The argument at position, or none past the last one.
const char* argument(int argc, char** argv, int position)
{
    return position < argc ? argv[position] : nullptr;
}

bool matches(int argc, char** argv)
{
    if (singleChar)
    {
        const char* command = argument(argc, argv, reverseCode + 2);
        const char* valid = argument(argc, argv, reverseCode + 3);
        return command != nullptr && valid != nullptr && std::strstr(valid, command) != nullptr;
    }
    const char* command = argv[reverseCode + 1];
    for (int i = argc - 1; i >= reverseCode + 2; --i)
        if (std::strcmp(argv[i], command) == 0) return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    ParseCmdLine(argc, argv);
    bool match = matches(argc, argv);
    int match_code = reverseCode ? 1 : 0;
    return match ? match_code : 1 - match_code;
}
