// report.cpp: dbftool's own reporting calls. The engine's report of an error
// is kept, not printed at once: the verb that knows what it was doing tells
// it in plain words (fail_engine), e.g. "X.DBF already exists (error -20)",
// and main tells one nobody told as the engine gave it, e.g. "X.DBF: Reading
// File (error -70)". Either way it is one line on standard error, naming the
// files as the user typed them, with the code at the end.
#include "dbftool/dbftool.h"
#include "platform/dosfile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

struct PENDING4
{
    int16_t code = 0;               // 0: nothing untold
    std::vector<std::string> texts; // the texts given, up to the first missing one
};
PENDING4 pending;

const char file_label[] = "File Name:";

// The file the texts name after "File Name:", in the engine's form; empty
// when they name none.
std::string named_file(const PENDING4& p)
{
    for (size_t i = 0; i + 1 < p.texts.size(); i++)
        if (p.texts[i] == file_label) return p.texts[i + 1];
    return "";
}

std::string code_text(int16_t code)
{
    return " (error " + std::to_string(code) + ")";
}

// The engine's own words: the file, the table's message, the other texts.
std::string as_given(const PENDING4& p)
{
    const std::string file = named_file(p);
    std::string line = file.empty() ? "" : shown_name(file.c_str()) + ": ";
    const char* message = e4text(p.code);
    line += message != nullptr ? message : "error";
    const char* separator = ": ";
    for (size_t i = 0; i < p.texts.size(); i++)
    {
        if (!file.empty() && (p.texts[i] == file_label || p.texts[i] == file)) continue;
        line += separator + p.texts[i];
        separator = " ";
    }
    // The layers this build leaves out: say what still works.
    if (p.code == e4no_index)
        line += " (the table has a production index; dump --no-index reads it without)";
    return line + code_text(p.code);
}

void print(const std::string& line)
{
    std::string shown(line.size() * 4 + 1, '\0');
    c4show_controls(shown.data(), static_cast<uint32_t>(shown.size()), line.c_str());
    std::fprintf(stderr, "dbftool: %s\n", shown.c_str());
    std::fflush(stderr);
}

// What the file system says about a name the engine used (its DOS-side form).
std::string why_not_opened(const std::string& engine_name)
{
    const int16_t attrib = dos4get_attrib(engine_name.c_str());
    if (attrib == -dos4file_not_found || attrib == -dos4path_not_found) return ": no such file";
    if (attrib >= 0 && (attrib & dos4attr_directory)) return " is a directory";
    return " cannot be opened: no permission, or another program holds it";
}

} // namespace

int16_t engine_error()
{
    return pending.code;
}

void tell_engine_error()
{
    if (pending.code == 0) return;
    print(as_given(pending));
    pending = PENDING4{};
}

int fail_engine(const char* typed, DBF4DOING doing)
{
    if (pending.code == 0) return exit_failure; // told already
    const PENDING4 p = pending;
    pending = PENDING4{};
    const std::string file = named_file(p);
    const std::string shown = file.empty() ? std::string(typed) : shown_name(file.c_str());
    // A file beside the table (its memo file) is named with the table.
    const std::string beside = file.empty() || names_table(file.c_str(), typed)
                                   ? std::string()
                                   : std::string(" (needed by ") + typed + ")";
    std::string line;
    bool given = false;
    if (p.code == e4open && !file.empty())
        line = shown + why_not_opened(file) + beside;
    else if (p.code == e4create && doing == dbf4creating && !file.empty())
    {
        const int16_t attrib = dos4get_attrib(file.c_str());
        line = attrib >= 0                     ? shown + " already exists"
               : attrib == -dos4path_not_found ? shown + ": no such directory"
                                               : shown + " cannot be created: no permission";
    }
    else if ((p.code == e4write || p.code == e4len_set) && (!file.empty() || p.texts.size() == 1))
    {
        // The file layer names the file it could not write as its one text.
        const std::string written = !file.empty() ? shown : shown_name(p.texts[0].c_str());
        line = written + " could not be written (is the disk full?)";
    }
    else if (doing == dbf4opening && (p.code == e4data || p.code == e4read) && beside.empty())
        line = std::string(typed) + " is not a dBASE table";
    else
    {
        line = as_given(p);
        given = true;
    }
    if (!given) line += code_text(p.code);
    print(line);
    // The way out of a damaged index.
    if (p.code == e4index && doing == dbf4opening)
        print(std::string("'dbftool reindex ") + typed +
              "' rebuilds the tags whose definitions can still be read");
    return exit_failure;
}

int16_t e4(HUB4* hub, int16_t code, const char* text)
{
    return e4describe(hub, code, text);
}

int16_t e4describe(HUB4* hub, int16_t code, const char* s1, const char* s2, const char* s3)
{
    if (hub != nullptr) hub->error_code = code;
    // An earlier error nobody told is not lost.
    if (pending.code != 0) tell_engine_error();
    pending.code = code;
    for (const char* text : {s1, s2, s3})
    {
        if (text == nullptr) break;
        pending.texts.emplace_back(text);
    }
    return code;
}

void e4severe(int16_t code, const char* text)
{
    pending.code = code;
    pending.texts.clear();
    if (text != nullptr) pending.texts.emplace_back(text);
    tell_engine_error();
    std::exit(1);
}
