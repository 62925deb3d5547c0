// Keys of the tags of the newer tables made by an independent xBase
// implementation (tests/fixtures/peer/vfp), computed by expr4key for every
// record from the tags' own expressions: the listings give each tag's keys
// in its order, numbers, dates and date-times with their 8 key bytes. These
// tags use PADR, PADL, ALLTRIM, STR and UPPER in a table's code page, and
// fields of the binary types (I, Y, B, T), NULLs and varchars.
#include "tests/expr/expr_test.h"
#include "tests/support/peer_listing.h"

#include "engine/base/page4.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{

using test_support::peer_fixture;

std::string hex(const std::string& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char c : bytes)
    {
        std::snprintf(two, sizeof two, "%02X", c);
        out += two;
    }
    return out;
}

std::string rtrim(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// One line of a tag listing: the record, the key as shown (character keys:
// their bytes without trailing blanks), and the key bytes in hex for
// number, date and date-time keys.
struct Listed
{
    int32_t recno;
    std::string shown;
    std::string hex;
};

std::vector<Listed> read_listing(const std::string& name)
{
    std::vector<Listed> out;
    std::ifstream in(peer_fixture(name), std::ios::binary);
    std::string line;
    while (std::getline(in, line))
    {
        const std::vector<std::string> cells = test_support::split_tabs(line);
        if (cells.size() < 2) continue;
        out.push_back({std::atoi(cells[0].c_str()), test_support::peer_unescape(cells[1]),
                       cells.size() > 2 ? cells[2] : ""});
    }
    return out;
}

class ExprVfp : public data_test::DataTest
{
  protected:
    DATA4* open(const std::string& table)
    {
        if (std::filesystem::exists(peer_fixture("vfp/" + table + ".FPT")))
            put(table + ".FPT", data_test::read_file(peer_fixture("vfp/" + table + ".FPT")));
        hub.auto_open = 0;
        return d4open(
            &hub, put(table + ".DBF", data_test::read_file(peer_fixture("vfp/" + table + ".DBF")))
                      .c_str());
    }

    void TearDown() override
    {
        e4set(&hub, 0);
        d4close_all(&hub);
        DataTest::TearDown();
    }
};

struct TagCase
{
    const char* table;
    const char* tag;
    const char* expr;
    const char* filter; // none: every record
    // The tag was written with case tables that leave some of the code
    // page's small letters as they are (see CodePageLetters below).
    bool fewer_capitals = false;
};

void PrintTo(const TagCase& c, std::ostream* os)
{
    *os << c.table << " " << c.tag;
}

class ExprVfpTag : public ExprVfp, public ::testing::WithParamInterface<TagCase>
{
};

// The keys of every record, sorted as unsigned bytes (equal keys by record
// number), come in the order of the tag and are its keys byte for byte.
TEST_P(ExprVfpTag, KeysAreTheTagsKeys)
{
    const TagCase& c = GetParam();
    DATA4* data = open(c.table);
    ASSERT_NE(data, nullptr);
    EXPR4* expr = expr4parse(data, c.expr);
    ASSERT_NE(expr, nullptr) << c.expr;
    EXPR4* filter = c.filter != nullptr ? expr4parse(data, c.filter) : nullptr;
    struct Key
    {
        std::string bytes;
        int32_t recno;
    };
    std::vector<Key> keys;
    for (int32_t r = 1; r <= d4reccount(data); r++)
    {
        ASSERT_EQ(d4go(data, r), 0);
        if (filter != nullptr && expr4true(filter) != 1) continue;
        char* key = nullptr;
        const int16_t len = expr4key(expr, &key);
        ASSERT_EQ(len, expr4key_len(expr)) << r;
        keys.push_back({std::string(key, static_cast<size_t>(len)), r});
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return a.bytes < b.bytes; });
    const std::vector<Listed> listed =
        read_listing(std::string("vfp/") + c.table + "_" + c.tag + ".TXT");
    ASSERT_EQ(listed.size(), keys.size()) << c.tag;
    const bool text = expr4type(expr) == 'C';
    if (c.fewer_capitals)
    {
        // Record by record: the tag's key with the page's capitals is ours.
        const PAGE4* page = page4of_mark(data->code_page);
        ASSERT_NE(page, nullptr);
        for (const Listed& l : listed)
        {
            std::string want = l.shown;
            for (char& ch : want)
                ch = static_cast<char>(page->upper[static_cast<unsigned char>(ch)]);
            const auto ours = std::find_if(keys.begin(), keys.end(),
                                           [&](const Key& k) { return k.recno == l.recno; });
            ASSERT_NE(ours, keys.end());
            EXPECT_EQ(rtrim(ours->bytes), want) << c.tag << " record " << l.recno;
        }
        expr4free(expr);
        return;
    }
    int mismatches = 0;
    for (size_t at = 0; at < keys.size() && mismatches < 5; at++)
    {
        const std::string got = text ? rtrim(keys[at].bytes) : hex(keys[at].bytes);
        const std::string want = text ? listed[at].shown : listed[at].hex;
        if (keys[at].recno != listed[at].recno || got != want)
        {
            ADD_FAILURE() << c.tag << " key " << at << ": record " << keys[at].recno << " \"" << got
                          << "\", the tag has record " << listed[at].recno << " \"" << want << "\"";
            mismatches++;
        }
    }
    expr4free(expr);
    expr4free(filter);
}

INSTANTIATE_TEST_SUITE_P(
    Vfp, ExprVfpTag,
    ::testing::Values(
        TagCase{"VFPALL", "CITY", "PADR(CITY,20)", nullptr},
        TagCase{"VFPALL", "NAME", "UPPER(NAME)", nullptr},
        TagCase{"VFPALL", "NICK", "NICK", nullptr}, TagCase{"VFPALL", "QTY", "QTY", nullptr},
        TagCase{"VFPALL", "SCORE", "SCORE", nullptr}, TagCase{"VFPALL", "PRICE", "PRICE", nullptr},
        TagCase{"VFPALL", "BIGPRICE", "PRICE", "PRICE > 1000"},
        TagCase{"VFPALL", "WEIGHT", "WEIGHT", nullptr},
        TagCase{"VFPALL", "BIRTH", "BIRTH", nullptr}, TagCase{"VFPALL", "STAMP", "STAMP", nullptr},
        TagCase{"VFPSMALL", "ID", "ID", nullptr}, TagCase{"VFPSMALL", "STAMP", "STAMP", nullptr},
        TagCase{"VFPAUTO", "NAME", "UPPER(NAME)", nullptr},
        TagCase{"VFP850", "NAME", "UPPER(NAME)", nullptr, true},
        TagCase{"VFP850", "CITY", "UPPER(PADR(CITY,16))", nullptr, true},
        TagCase{"VFP1252", "NAME", "UPPER(NAME)", nullptr, true},
        TagCase{"VFP1252", "CITY", "UPPER(PADR(CITY,16))", nullptr, true}),
    [](const ::testing::TestParamInfo<TagCase>& info)
    { return std::string(info.param.table) + "_" + info.param.tag; });

// UPPER and LOWER in a table whose mark names a code page map that page's
// letters; in an unmarked table only ASCII's. The tags of VFP850 and VFP1252
// were written with case tables that leave a few small letters (a with
// tilde and ring, ae, n with tilde, o with tilde and stroke, y with acute
// and diaeresis) as they are: those records' keys differ from ours in
// exactly those letters (checked above, record by record), the others are
// the same bytes in the same order.
TEST_F(ExprVfp, CodePageLetters)
{
    DATA4* data = open("VFP850");
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 6), 0); // "Nandu Pena" with its tildes, in 850
    const expr_test::Shown upper = expr_test::evaluate(data, "UPPER(NAME)");
    EXPECT_EQ(upper.value.substr(0, 10), "\xA5"
                                         "AND\xE9 PE\xA5"
                                         "A");
    const expr_test::Shown lower = expr_test::evaluate(data, "LOWER(NAME)");
    EXPECT_EQ(lower.value.substr(0, 10), "\xA4"
                                         "and\xA3 pe\xA4"
                                         "a");
    const expr_test::Shown proper = expr_test::evaluate(data, "PROPER(LOWER(NAME))");
    EXPECT_EQ(proper.value.substr(0, 10), "\xA5"
                                          "and\xA3 Pe\xA4"
                                          "a");
    // The same bytes in an unmarked table: ASCII letters only.
    DATA4* plain = open("VFPALL");
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(d4go(plain, 1), 0);
    const expr_test::Shown ascii = expr_test::evaluate(plain, "UPPER(CHR(164) + 'a')");
    EXPECT_EQ(ascii.value, "\xA4"
                           "A");
}

// NULL fields of VFPSMALL (NAME of records 3 and 8, PRICE of 6, STAMP of 8)
// and what is computed from them; date-time fields through the functions.
TEST_F(ExprVfp, NullAndDateTimeFields)
{
    DATA4* data = open("VFPSMALL");
    ASSERT_NE(data, nullptr);
    struct Case
    {
        int32_t recno;
        const char* text;
        std::string value;
    };
    for (const Case& c : {
             Case{3, "ISNULL(NAME)", "T"},
             Case{1, "ISNULL(NAME)", "F"},
             Case{5, "ISNULL(NAME)", "F"}, // blank, not NULL
             Case{3, "ISNULL(UPPER(NAME) + 'x')", "T"},
             Case{6, "ISNULL(PRICE * 2)", "T"},
             Case{6, "ISNULL(NVL(PRICE, 0))", "F"},
             Case{6, "NVL(PRICE, 7)", "7"},
             Case{1, "NVL(PRICE, 7)", "12.5"},
             Case{3, "NVL(NAME, 'none')", "none      "},
             Case{5, "EVL(NAME, 'blank')", "blank     "},
             Case{8, "ISNULL(STAMP)", "T"},
             Case{8, "ISNULL(ID)", "F"},
             Case{1, "TTOC(STAMP, 1)", "20240229131415"},
             Case{1, "HOUR(STAMP) * 100 + MINUTE(STAMP)", "1314"},
             Case{2, "TTOC(STAMP, 3)", "1999-12-31T23:59:59"},
             Case{3, "EMPTY(STAMP)", "T"},
             Case{1, "STAMP = DATETIME(2024, 2, 29, 13, 14, 15) + 0.678", "T"},
             Case{1, "DTOS(TTOD(STAMP))", "20240229"},
             Case{1, "STR(ID, 4) + PADL(ALLTRIM(STR(PRICE, 8, 2)), 9, '*')", "  10****12.50"},
         })
    {
        ASSERT_EQ(d4go(data, c.recno), 0);
        const expr_test::Shown shown = expr_test::evaluate(data, c.text);
        EXPECT_EQ(shown.value, c.value) << c.text << " record " << c.recno;
        e4set(&hub, 0);
    }
}

// MIXKEY = STR(AMOUNT)+PADL(ALLTRIM(STR(QTY)),11,'0')+PADR(ALLTRIM(NAME),8):
// the implementation that wrote it gives STR of a field without a length the
// field's width (12 with 2 decimals here), where STR's length is 10; the
// rest of each key, from PADL on, is ours to the byte.
TEST_F(ExprVfp, MixedKeyAfterStrIsTheTagsKey)
{
    DATA4* data = open("VFPALL");
    ASSERT_NE(data, nullptr);
    EXPR4* expr = expr4parse(data, "PADL(ALLTRIM(STR(QTY)),11,'0')+PADR(ALLTRIM(NAME),8)");
    ASSERT_NE(expr, nullptr);
    int checked = 0;
    for (const Listed& l : read_listing("vfp/VFPALL_MIXKEY.TXT"))
    {
        ASSERT_EQ(d4go(data, l.recno), 0);
        char* key = nullptr;
        const int16_t len = expr4key(expr, &key);
        ASSERT_EQ(len, 19);
        const std::string tail = l.shown.size() > 12 ? l.shown.substr(12) : "";
        EXPECT_EQ(rtrim(std::string(key, 19)), tail) << l.recno;
        checked++;
    }
    EXPECT_EQ(checked, 2000);
    expr4free(expr);
}

} // namespace
