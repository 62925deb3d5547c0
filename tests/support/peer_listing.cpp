// peer_listing.cpp: the peer fixtures' listings of peer_listing.h. The
// directory of the fixtures is given by the build (PEER_FIXTURES).

#include "tests/support/peer_listing.h"

#include "tests/support/support.h"

#include <cstdlib>
#include <fstream>

namespace test_support
{

// Turns the peer's fixture files into test data: copies tables into a working directory and parses
// the tab-separated listings. Names are resolved against the fixture directory first. The listing
// readers then take a file line by line, split each line at its tabs and undo the escapes cell by
// cell.
std::string peer_fixture(const std::string& name)
{
    return std::string(PEER_FIXTURES) + "/" + name;
}

void copy_peer_table(const std::filesystem::path& dir, const std::string& table, bool with_index)
{
    for (const char* ext : {".DBF", ".FPT", ".CDX"})
    {
        const std::string from = peer_fixture(table + ext);
        // A table without a memo or index file is normal, so a missing source is skipped without
        // an error.
        if (!std::filesystem::exists(from) || (!with_index && std::string(ext) == ".CDX")) continue;
        write_file(dir / (table + ext), read_file(from));
    }
    if (!with_index)
    {
        std::string dbf = read_file(dir / (table + ".DBF"));
        // A copy too short to have byte 28, including one that is missing and reads as empty, is
        // left alone.
        if (dbf.size() <= 28) return;
        dbf[28] = 0;
        write_file(dir / (table + ".DBF"), dbf);
    }
}

namespace
{

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string peer_unescape(const std::string& cell)
{
    std::string out;
    for (size_t i = 0; i < cell.size(); i++)
    {
        // The pair must be tested before \x: the five characters \\x41 mean a backslash and then
        // x41, not a backslash and the byte 0x41.
        if (cell[i] == '\\' && i + 1 < cell.size() && cell[i + 1] == '\\')
        {
            out += '\\';
            i++;
        }
        else if (cell[i] == '\\' && i + 3 < cell.size() && cell[i + 1] == 'x' &&
                 hex_digit(cell[i + 2]) >= 0 && hex_digit(cell[i + 3]) >= 0)
        {
            // \x41 gives 4 * 16 + 1 = 65, the letter A.
            out += static_cast<char>(hex_digit(cell[i + 2]) * 16 + hex_digit(cell[i + 3]));
            i += 3;
        }
        else
            out += cell[i];
    }
    return out;
}

std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> cells;
    size_t from = 0;
    for (;;)
    {
        const size_t tab = line.find('\t', from);
        cells.push_back(
            line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) break;
        // After a tab at the end, from equals the line's size, which substr accepts and turns into
        // the empty last cell.
        from = tab + 1;
    }
    return cells;
}

peer_data read_peer_data(const std::string& name)
{
    peer_data listing;
    std::ifstream in(peer_fixture(name));
    std::string line;
    if (!std::getline(in, line)) return listing;
    listing.columns = split_tabs(line);
    while (std::getline(in, line))
    {
        // Splitting comes before unescaping, so a tab stored as \x09 stays inside its cell.
        std::vector<std::string> cells = split_tabs(line);
        for (std::string& cell : cells)
            cell = peer_unescape(cell);
        listing.rows.push_back(std::move(cells));
    }
    return listing;
}

peer_keys read_peer_keys(const std::string& name)
{
    peer_keys keys;
    std::ifstream in(peer_fixture(name));
    std::string line;
    while (std::getline(in, line))
    {
        const std::vector<std::string> cells = split_tabs(line);
        keys.emplace_back(std::atoi(cells[0].c_str()),
                          cells.size() > 1 ? peer_unescape(cells[1]) : std::string());
    }
    return keys;
}

} // namespace test_support
