// Tests of the file-name helpers and of removing and renaming by name.

#include "tests/base/files_util.h"

namespace
{
using namespace files_test;

TEST(U4nameExt, AddsOrReplacesTheExtensionAndUpperCases)
{
    // ext may come with or without its dot. replace matters when the name already has an
    // extension: "data.x" with cdx stays DATA.X for 0 and becomes DATA.CDX for 1. size counts the
    // NUL, so in the last row NA.DBF would need 7 bytes, does not fit in 6, and the old extension
    // stays.
    struct Case
    {
        const char* name;
        const char* ext;
        int16_t replace;
        int16_t size;
        const char* result;
    } cases[] = {
        {"data", "dbf", 0, 20, "DATA.DBF"},
        {"data", ".cdx", 0, 20, "DATA.CDX"},
        {"data.x", "cdx", 0, 20, "DATA.X"},
        {"data.x", "cdx", 1, 20, "DATA.CDX"},
        {"data.longext", "CDX", 1, 20, "DATA.CDX"},
        {"data   ", "dbf", 0, 20, "DATA.DBF"},            // trailing blanks off first
        {"dir.d\\name", "cdx", 0, 20, "DIR.D\\NAME.CDX"}, // a dot in a directory is no extension
        {"dir.d/name", "cdx", 0, 20, "DIR.D/NAME.CDX"},
        {"..\\x.y\\a.b", "z", 1, 20, "..\\X.Y\\A.Z"},
        {"name", "dbf", 0, 9, "NAME.DBF"}, // exactly fits with its NUL
        {"name", "dbf", 0, 8, "NAME"},     // would not fit: left without it
        {"na.me", "dbf", 1, 6, "NA.ME"},
    };
    for (const Case& c : cases)
    {
        // The name is edited in place, so each case works on a writable copy. The array is larger
        // than any size in the table, and a wrong fit cannot run past it.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s", c.name);
        EXPECT_STREQ(u4name_ext(buf, c.size, c.ext, c.replace), c.result)
            << c.name << " " << c.ext << " " << c.replace << " " << c.size;
    }
}

TEST(U4namePiece, PiecesOfAName)
{
    // The path ends at the last backslash, slash or drive colon, and the extension starts at the
    // last dot after it: "c:name.x.y" without both gives NAME.X. size includes the NUL, so 5
    // leaves four letters and 1 leaves an empty string.
    struct Case
    {
        const char* name;
        int16_t with_path, with_ext, size;
        const char* result;
    } cases[] = {
        {"C:\\DIR\\name.dbf", 0, 0, 20, "NAME"},
        {"C:\\DIR\\name.dbf", 1, 0, 20, "C:\\DIR\\NAME"},
        {"C:\\DIR\\name.dbf", 0, 1, 20, "NAME.DBF"},
        {"C:\\DIR\\name.dbf", 1, 1, 20, "C:\\DIR\\NAME.DBF"},
        {"c:name.x.y", 0, 0, 20, "NAME.X"},
        {"dir.d\\plain", 0, 0, 20, "PLAIN"},
        {"dir.d\\plain", 1, 0, 20, "DIR.D\\PLAIN"},
        {"dir.d/plain", 0, 1, 20, "PLAIN"},
        {"", 1, 1, 20, ""},
        {"verylongname.dbf", 0, 0, 5, "VERY"}, // cut to the result size
        {"name.dbf", 0, 1, 1, ""},
    };
    for (const Case& c : cases)
    {
        char buf[32];
        // The filler makes a stray write visible. Sizes go up to 20, so the byte at buf[size]
        // checked below lies inside the array.
        std::memset(buf, '#', sizeof buf);
        u4name_piece(buf, c.size, c.name, c.with_path, c.with_ext);
        EXPECT_STREQ(buf, c.result) << c.name << " " << c.with_path << c.with_ext << " " << c.size;
        EXPECT_EQ(buf[c.size], '#'); // nothing written past the size
    }
}

TEST(U4nameChar, LettersDigitsAndUnderscore)
{
    // Runs through all byte values, so those above 127 are covered too and must give 0.
    for (int c = 0; c < 256; ++c)
    {
        // The ranges are spelled out because isalnum depends on the locale.
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        EXPECT_EQ(u4name_char(static_cast<unsigned char>(c)), ok ? 1 : 0) << c;
    }
}

using U4files = TempDir;

TEST_F(U4files, RemoveAndRename)
{
    write_file(path("a.txt"), "a");
    write_file(path("b.txt"), "b");
    // The files were made in lower case and are named in upper case here, so the match must ignore
    // case. The refusal has to leave b.txt with its old content.
    EXPECT_EQ(u4rename("A.TXT", "B.TXT"), -1); // never replaces
    EXPECT_EQ(read_file(path("b.txt")), "b");
    EXPECT_EQ(u4rename("A.TXT", "c.txt"), 0);
    EXPECT_EQ(read_file(path("c.txt")), "a");
    EXPECT_EQ(u4remove("C.TXT"), 0);
    // The file is gone after the first call, so removing it again is a failure and not a silent
    // success.
    EXPECT_EQ(u4remove("C.TXT"), -1);
    EXPECT_FALSE(fs::exists(dir / "c.txt"));
}
} // namespace
