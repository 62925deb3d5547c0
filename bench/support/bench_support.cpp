// bench_support.cpp: the benchmarks' scratch folders and generated tables
// of bench_support.h.

#include "bench/support/bench_support.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace bench_support
{

namespace
{

// Scratch folders go into one process-wide list that a single exit handler walks to delete them,
// while tables are built one record at a time by the caller's filler.
std::vector<std::string>& made_folders()
{
    static std::vector<std::string> folders;
    return folders;
}

void remove_made_folders()
{
    for (const std::string& folder : made_folders())
    {
        // With an error code remove_all reports failure without throwing; an exception leaving an
        // exit handler would terminate the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

} // namespace

std::string scratch_folder(const char* prefix)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp overwrites the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // Calling made_folders() first constructs the list before the handler is registered, so at
    // exit the handler runs before the list is destroyed.
    if (made_folders().empty()) std::atexit(remove_made_folders);
    made_folders().push_back(pattern);
    return pattern;
}

std::string make_table(const std::string& file, const FIELD4INFO* fields, int32_t count,
                       const record_filler& fill)
{
    HUB4 hub;
    d4init(&hub);
    DATA4* data = d4create(&hub, file.c_str(), fields);
    if (data == nullptr || d4lock_append(data) != 0) std::abort();
    for (int32_t r = 1; r <= count; r++)
    {
        d4blank(data);
        fill(data, r);
        if (d4append(data) != 0) std::abort();
    }
    if (d4close(data) != 0) std::abort();
    d4init_undo(&hub);
    return file;
}

} // namespace bench_support
