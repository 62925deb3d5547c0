// Expressions over the PEOPLE table made by an independent implementation
// (tests/fixtures/peer): values of every record against its data listing,
// and the keys of the implementation's own tags (their listings give each
// tag's keys in its order) against expr4key and the order its keys sort in.
// The table's memo flag is cleared in a copy, as the data tests do, and its
// production index is not opened.
#include "tests/expr/expr_test.h"
#include "tests/support/peer_listing.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace
{

using expr_test::Shown;

using test_support::peer_fixture;

// One line of the data listing. The field texts keep their padding blanks, because the expected
// values are built from the full field width.
struct Row
{
    int32_t recno;
    bool deleted;
    std::map<std::string, std::string> fields; // name: stored bytes
};

// Changes ASCII letters alone and ignores the locale, so bytes above 0x7F pass through as they
// are.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Removes blanks but not NULs; a caller with NUL padding has to cut that off first.
std::string rtrim(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Opens a copy of the table in the test's own directory and loads the listing beside it. Tests
// walk rows, move the table to row.recno and compare the engine's result with one computed from
// the listing.
class ExprPeer : public data_test::DataTest
{
  protected:
    DATA4* data = nullptr;
    std::vector<Row> rows;

    void SetUp() override
    {
        DataTest::SetUp();
        data_test::Bytes image = data_test::read_file(peer_fixture("PEOPLE.DBF"));
        // Guards the access to the first byte below when the fixture cannot be read.
        ASSERT_FALSE(image.empty());
        // The memo flag is bit 7 of the first header byte, so a value of 0xF5 would become 0x75.
        // No memo file is put beside this copy.
        image[0] &= 0x7F;
        // Has to be set before d4open, which is where the setting takes effect.
        hub.auto_open = 0;
        data = d4open(&hub, put("PEOPLE.DBF", image).c_str());
        ASSERT_NE(data, nullptr);

        const test_support::peer_data listing = test_support::read_peer_data("PEOPLE_DATA.TXT");
        const std::vector<std::string>& header = listing.columns;
        for (const std::vector<std::string>& cells : listing.rows)
        {
            // The first two cells are the record number and the deletion mark, "1" for a deleted
            // record. The rest are field texts named by the header line.
            Row row{std::atoi(cells[0].c_str()), cells[1] == "1", {}};
            // Bounded by both lengths, so a short line leaves fields out and a later at() throws
            // instead of reading past the end.
            for (size_t k = 2; k < cells.size() && k < header.size(); k++)
                row.fields[header[k]] = cells[k];
            rows.push_back(row);
        }
        // A truncated listing would let the loops over rows pass with little or nothing checked.
        ASSERT_EQ(rows.size(), 3000u);
    }

    void TearDown() override
    {
        // A pending error makes the engine refuse work, so it is cleared before the table is
        // closed.
        e4set(&hub, 0);
        d4close(data);
        DataTest::TearDown();
    }

    // A failed parse is reported here with its text, and the null pointer is still handed back.
    EXPR4* parse(const char* text)
    {
        EXPR4* expr = expr4parse(data, text);
        EXPECT_NE(expr, nullptr) << text;
        return expr;
    }
};

// Copies by length and not up to a NUL, since trimmed results carry NUL padding that the expected
// strings spell out. A negative length means the evaluation failed.
std::string text_of(EXPR4* expr)
{
    char* result = nullptr;
    const int16_t len = expr4vary(expr, &result);
    return len < 0 ? std::string("<failed>") : std::string(result, static_cast<size_t>(len));
}

// Anything other than 1 or 0 is an error code and must not pass as false.
std::string logical_of(EXPR4* expr)
{
    const int16_t v = expr4true(expr);
    return v == 1 ? "T" : v == 0 ? "F" : "<failed>";
}

TEST_F(ExprPeer, EveryRecordGivesTheValuesOfItsListing)
{
    // Pairs an expression with a plain function that computes the same value from the listing row;
    // the lambdas capture nothing and so convert to function pointers.
    struct Check
    {
        const char* text;
        std::string (*expected)(const Row&);
    };
    const Check checks[] = {
        {"NAME + CITY", [](const Row& r) { return r.fields.at("NAME") + r.fields.at("CITY"); }},
        {"UPPER(NAME)+DTOS(BIRTH)",
         [](const Row& r) { return upper(r.fields.at("NAME")) + r.fields.at("BIRTH"); }},
        {"TRIM(CITY) + '|'",
         [](const Row& r)
         {
             const std::string city = r.fields.at("CITY");
             // Trimming does not shorten the result, it moves the freed bytes to the end as NULs.
             // In a 15-byte field "Boston" gives "Boston|" and 15 + 1 - 7 = 9 NULs.
             const std::string t = rtrim(city) + "|";
             return t + std::string(city.size() + 1 - t.size(), '\0');
         }},
        {"STR(AMOUNT, 10, 2)", [](const Row& r) { return r.fields.at("AMOUNT"); }},
        {"STR(QTY, 5)", [](const Row& r) { return r.fields.at("QTY"); }},
        {"STR(YEAR(BIRTH), 4) + STR(MONTH(BIRTH), 2) + STR(DAY(BIRTH), 2)",
         [](const Row& r)
         {
             const std::string b = r.fields.at("BIRTH");
             // The parts of a blank date are 0, each right-aligned in its width of 4, 2 and 2.
             if (b == "        ") return std::string("   0 0 0");
             char out[16];
             std::snprintf(out, sizeof out, "%4d%2d%2d", std::atoi(b.substr(0, 4).c_str()),
                           std::atoi(b.substr(4, 2).c_str()), std::atoi(b.substr(6, 2).c_str()));
             return std::string(out);
         }},
        {"DTOS(BIRTH + 1 - 1)", [](const Row& r) { return r.fields.at("BIRTH"); }},
        {"IIF(ACTIVE, 'yes', 'no ')",
         [](const Row& r)
         {
             // A logical field may store true as T or Y in either case. The 'no ' below carries a
             // blank because both branches of IIF must have the same length.
             const char c = r.fields.at("ACTIVE")[0];
             return std::string(c == 'T' || c == 't' || c == 'Y' || c == 'y' ? "yes" : "no ");
         }},
        {"DEL() + STR(RECNO(), 4)",
         [](const Row& r)
         {
             char out[8];
             std::snprintf(out, sizeof out, "%c%4d", r.deleted ? '*' : ' ', r.recno);
             return std::string(out);
         }},
        {"SUBSTR(NAME, 3, 4) + LEFT(CITY, 2)", [](const Row& r)
         { return r.fields.at("NAME").substr(2, 4) + r.fields.at("CITY").substr(0, 2); }},
    };
    // Runs parallel to checks, so index k means the same expression in both.
    std::vector<EXPR4*> exprs;
    for (const Check& c : checks)
        exprs.push_back(parse(c.text));
    EXPR4* filter = parse("AMOUNT > 500 .AND. .NOT. DELETED()");
    EXPR4* amount = parse("AMOUNT");
    int mismatches = 0;
    int32_t passing = 0;
    for (const Row& row : rows)
    {
        // The parsed expressions read the table's current record, so the move must come before any
        // evaluation.
        ASSERT_EQ(d4go(data, row.recno), 0);
        for (size_t k = 0; k < exprs.size() && mismatches < 10; k++)
        {
            const std::string got = text_of(exprs[k]);
            const std::string want = checks[k].expected(row);
            if (got != want)
            {
                ADD_FAILURE() << checks[k].text << " on record " << row.recno << ": \"" << got
                              << "\", not \"" << want << "\"";
                mismatches++;
            }
        }
        // Both sides start from the same digits, so the comparison is exact and needs no
        // tolerance.
        const double value = std::strtod(row.fields.at("AMOUNT").c_str(), nullptr);
        EXPECT_EQ(*expr4double(amount), value) << row.recno;
        const bool pass = value > 500 && !row.deleted;
        EXPECT_EQ(logical_of(filter), pass ? "T" : "F") << row.recno;
        // Counts the true results, so that a filter which is false for nearly every record cannot
        // pass unnoticed.
        passing += pass;
    }
    EXPECT_GT(passing, 100);
    for (EXPR4* e : exprs)
        expr4free(e);
    expr4free(filter);
    expr4free(amount);
    // No evaluation in the whole run may have left an error record.
    EXPECT_EQ(e4record_count(), 0);
}

// With its memo file the table gives every NOTES text, cut or NUL-padded to
// the context's memo length inside an expression.
TEST_F(ExprPeer, MemoTextsComeFromTheMemoFile)
{
    ASSERT_EQ(d4close(data), 0);
    // Drops the closed table's pointer, so TearDown closes just the one opened next.
    data = nullptr;
    // This copy keeps its memo flag, and the memo file goes beside it under the same base name.
    put("PEOPLEM.DBF", data_test::read_file(peer_fixture("PEOPLE.DBF")));
    put("PEOPLEM.FPT", data_test::read_file(peer_fixture("PEOPLE.FPT")));
    data = d4open(&hub, path("PEOPLEM.DBF").c_str());
    ASSERT_NE(data, nullptr);
    EXPR4* notes = parse("NOTES");
    EXPR4* joined = parse("TRIM(NOTES) + '|' + LEFT(NAME, 2)");
    // The memo length is fixed when an expression is parsed: notes and joined were parsed before
    // this line and keep 1024, while cut gets 20.
    hub.expr_memo_len = 20;
    EXPR4* cut = parse("UPPER(NOTES)");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(expr4len(notes), 1024);
    EXPECT_EQ(expr4len(cut), 20);
    int mismatches = 0;
    for (const Row& row : rows)
    {
        ASSERT_EQ(d4go(data, row.recno), 0);
        const std::string text = row.fields.at("NOTES:TEXT");
        std::string full = text.substr(0, 1024);
        // A shorter text is filled with NULs up to the fixed length; a longer one was cut to 1024
        // by the line above.
        full.resize(1024, '\0');
        std::string upper_cut = text.substr(0, 20);
        upper_cut.resize(20, '\0');
        // UPPER stops at the first NUL, as the library's c4upper does.
        for (char& c : upper_cut)
        {
            if (c == '\0') break;
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        // Cuts the NUL padding first and then the blanks. For an empty memo find_last_not_of
        // returns npos, and npos + 1 wraps to 0, which gives an empty string.
        std::string trimmed = rtrim(full.substr(0, full.find_last_not_of('\0') + 1));
        std::string join = rtrim(trimmed) + "|" + row.fields.at("NAME").substr(0, 2);
        // The joined length is fixed too: 1024 for the memo, 1 for the bar and 2 for the name,
        // with NULs after the text.
        join.resize(1024 + 3, '\0');
        const std::string got[] = {text_of(notes), text_of(joined), text_of(cut)};
        const std::string want[] = {full, join, upper_cut};
        for (int k = 0; k < 3 && mismatches < 5; k++)
            if (got[k] != want[k])
            {
                ADD_FAILURE() << "expression " << k << " on record " << row.recno;
                mismatches++;
            }
    }
    EXPECT_EQ(e4record_count(), 0);
    expr4free(notes);
    expr4free(joined);
    expr4free(cut);
}

// A key as the listings show it (see the fixtures' README).
std::string shown_key(EXPR4* expr, const char* key, int16_t len)
{
    // Texts and logicals are shown from the key bytes, dates and numbers from the expression's
    // value on the current record. It must therefore be called before the table moves to another
    // record.
    switch (expr4type(expr))
    {
    case 'C':
        return rtrim(std::string(key, static_cast<size_t>(len)));
    case 'L':
        return std::string(key, 1);
    case 'D':
    {
        char date[9] = {};
        const double d = *expr4double(expr);
        // A blank date has the value 0 and is listed as an empty text.
        if (d == 0) return "";
        date4assign(date, static_cast<int32_t>(d));
        return date;
    }
    default:
    {
        char out[64];
        // Fifteen significant digits give a decimal amount back as it was typed, without the tail
        // of its binary form.
        std::snprintf(out, sizeof out, "%.15g", *expr4double(expr));
        return out;
    }
    }
}

// The tag names the listing file, PEOPLE_ + tag + .TXT, and also the test, so it may hold just
// letters, digits and underscores.
struct TagCase
{
    const char* tag;
    const char* expr;
    const char* filter; // none: every record
};

// GoogleTest finds this overload through the argument's type and prints the tag instead of the raw
// bytes of the struct.
void PrintTo(const TagCase& c, std::ostream* os)
{
    *os << c.tag;
}

// Takes the parameter interface alone, because ExprPeer already brings the test base class.
class ExprPeerTag : public ExprPeer, public ::testing::WithParamInterface<TagCase>
{
};

// The keys of every record, sorted as unsigned bytes (equal keys by record
// number), come in the order of the peer's tag and show as its listing does.
TEST_P(ExprPeerTag, KeysSortAsThePeersTag)
{
    const TagCase& c = GetParam();
    EXPR4* expr = parse(c.expr);
    EXPR4* filter = c.filter != nullptr ? parse(c.filter) : nullptr;
    ASSERT_NE(expr, nullptr);
    struct Key
    {
        std::string bytes;
        int32_t recno;
        std::string shown;
    };
    std::vector<Key> keys;
    for (const Row& row : rows)
    {
        ASSERT_EQ(d4go(data, row.recno), 0);
        // A record whose filter is not true gets no key at all, so a filtered tag has fewer keys
        // than the table has records.
        if (filter != nullptr && expr4true(filter) != 1) continue;
        char* key = nullptr;
        const int16_t len = expr4key(expr, &key);
        ASSERT_EQ(len, expr4key_len(expr));
        // The key is copied at once, since the next expr4key call reuses the buffer it points
        // into.
        const std::string bytes(key, static_cast<size_t>(len));
        keys.push_back({bytes, row.recno, shown_key(expr, bytes.data(), len)});
    }
    // Keys were collected in listing order, so a stable sort leaves equal keys in record order.
    // std::string compares chars as unsigned, which puts bytes above 0x7F last.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return a.bytes < b.bytes; });

    size_t at = 0;
    int mismatches = 0;
    for (const auto& [recno, shown] :
         test_support::read_peer_keys(std::string("PEOPLE_") + c.tag + ".TXT"))
    {
        if (mismatches >= 5) break;
        // Stops before reading past the end when the peer lists more keys than were built; the
        // check after the loop catches the opposite case.
        ASSERT_LT(at, keys.size()) << c.tag;
        if (keys[at].recno != recno || keys[at].shown != shown)
        {
            ADD_FAILURE() << c.tag << " key " << at << ": record " << keys[at].recno << " \""
                          << keys[at].shown << "\", the peer has record " << recno << " \"" << shown
                          << "\"";
            mismatches++;
        }
        at++;
    }
    EXPECT_EQ(at, keys.size()) << c.tag;
    expr4free(expr);
    // The filter may be null here, which expr4free accepts.
    expr4free(filter);
}

// BIGAMT has the same key expression as AMOUNT and differs by its filter alone, so the pair checks
// that leaving records out does not disturb the order.
INSTANTIATE_TEST_SUITE_P(People, ExprPeerTag,
                         ::testing::Values(TagCase{"NAMEDATE", "UPPER(NAME)+DTOS(BIRTH)", nullptr},
                                           TagCase{"CITYNAME", "UPPER(CITY)+UPPER(NAME)", nullptr},
                                           TagCase{"AMOUNT", "AMOUNT", nullptr},
                                           TagCase{"BIRTH", "BIRTH", nullptr},
                                           TagCase{"ACTIVE", "ACTIVE", nullptr},
                                           TagCase{"BIGAMT", "AMOUNT", "AMOUNT > 500"}),
                         [](const ::testing::TestParamInfo<TagCase>& info)
                         { return std::string(info.param.tag); });

} // namespace
