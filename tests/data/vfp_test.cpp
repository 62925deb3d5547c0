// The newer tables (versions 0x30, 0x31, 0x32) written by an independent
// xBase implementation (tests/fixtures/peer/vfp) read back through the field
// calls exactly as its listings NAME_DATA.TXT give them: NULL as its own
// value, the binary fields as their text, varchar values by their length
// bits, memo references as 4-byte block numbers with the entries' types and
// texts, the _NullFlags bytes. Then the header's flags, the year byte and
// the writing calls on these tables.
#include "data_test.h"
#include "tests/support/peer_listing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{

using namespace data_test;

using test_support::peer_fixture;

std::string hex(const char* p, size_t n)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; i++)
    {
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(p[i]));
        out += two;
    }
    return out;
}

class D4vfp : public DataCacheTest
{
  protected:
    // A copy of the fixture's table and memo file (never the original).
    std::string copy(const std::string& table)
    {
        if (std::filesystem::exists(peer_fixture("vfp/" + table + ".FPT")))
            put(table + ".FPT", read_file(peer_fixture("vfp/" + table + ".FPT")));
        return put(table + ".DBF", read_file(peer_fixture("vfp/" + table + ".DBF")));
    }

    // Every record of the open table against the listing, through the calls.
    void check_listing(DATA4* data, const std::string& table)
    {
        const test_support::peer_data listing =
            test_support::read_peer_data("vfp/" + table + "_DATA.TXT");
        ASSERT_FALSE(listing.rows.empty()) << table;
        const std::vector<std::string>& header = listing.columns;
        int32_t records = 0;
        for (const std::vector<std::string>& cells : listing.rows)
        {
            const int32_t recno = std::atoi(cells[0].c_str());
            ASSERT_EQ(recno, ++records);
            ASSERT_EQ(d4go(data, recno), 0);
            EXPECT_EQ(d4deleted(data), cells[1] == "1" ? 1 : 0) << recno;
            size_t c = 2;
            for (int16_t j = 1; j <= d4num_fields(data); j++)
            {
                FIELD4* field = d4field_j(data, j);
                ASSERT_LT(c, cells.size());
                ASSERT_EQ(header[c], f4name(field));
                const std::string& cell = cells[c];
                const std::string where =
                    table + " record " + std::to_string(recno) + " " + f4name(field);
                if (field == data->null_flags)
                {
                    // The listing gives the bytes in hex, not escaped.
                    EXPECT_EQ(hex(f4ptr(field), f4len(field)), cell) << where;
                    c++;
                    continue;
                }
                if (field->memo != nullptr)
                {
                    EXPECT_EQ(std::string(f4ptr(field), f4len(field)), cell) << where;
                    const int32_t block = f4long(field);
                    const int32_t type = memo4type_part(&data->memo_file, block);
                    EXPECT_EQ(block > 0 ? std::to_string(type) : std::string(), cells[c + 1])
                        << where;
                    const char* text = f4memo_ptr(field);
                    ASSERT_NE(text, nullptr) << where;
                    EXPECT_EQ(std::string(text, f4memo_len(field)), cells[c + 2]) << where;
                    c += 3;
                    continue;
                }
                if (cell == "\\N")
                    EXPECT_EQ(f4null(field), 1) << where;
                else
                {
                    EXPECT_EQ(f4null(field), 0) << where;
                    const char* shown = f4str(field);
                    const size_t n = field->type == 'V' || field->type == 'Q' ? f4value_len(field)
                                                                              : std::strlen(shown);
                    if (f4binary(field) || field->type == 'V' || field->type == 'Q')
                        EXPECT_EQ(std::string(shown, n), cell) << where;
                    else
                        EXPECT_EQ(std::string(f4ptr(field), f4len(field)), cell) << where;
                }
                c++;
            }
            EXPECT_EQ(c, header.size());
        }
        EXPECT_EQ(d4reccount(data), records);
    }
};

TEST_P(D4vfp, EveryFixtureReadsAsItsListing)
{
    for (const char* table : {"VFPSMALL", "VFPALL", "VFPAUTO", "VFP850", "VFP1252"})
    {
        SCOPED_TRACE(table);
        const std::string file = copy(table);
        const Bytes before = read_file(file);
        hub.auto_open = 0;
        DATA4* data = d4open(&hub, file.c_str());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->vfp, 1);
        check_listing(data, table);
        EXPECT_EQ(d4close(data), 0);
        EXPECT_EQ(read_file(file), before) << "reading changed the table";
    }
}

// Byte 28 of these tables is a set of flags: 0x02 alone (a memo file, no
// index) opens no index and opens the memo file although the version has
// no bit 0x80; a missing memo file is refused naming it.
TEST_P(D4vfp, HeaderFlagsAndMemoFile)
{
    const std::string file = copy("VFPSMALL");
    Bytes image = read_file(file);
    image[28] = 0x02;
    write_file(file, image);
    hub.auto_open = 1;
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->index_flag, 0);
    EXPECT_EQ(data->table_flags, 0x02);
    EXPECT_NE(file4open_test(&data->memo_file.file), 0);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_STREQ(f4memo_ptr(d4field(data, "NOTE")), "first");
    EXPECT_EQ(d4update_year(data), 2000 + image[1]);
    EXPECT_EQ(d4close(data), 0);

    std::filesystem::remove(dir / "VFPSMALL.FPT");
    e4record_clear();
    EXPECT_EQ(d4open(&hub, file.c_str()), nullptr);
    std::string said;
    for (int i = 0; i < e4record_count() && e4record_get(i) != nullptr; i++)
        for (int t = 0; t < e4record_get(i)->n_text; t++)
            said += std::string(e4record_get(i)->text[t]) + " ";
    EXPECT_NE(said.find("VFPSMALL.FPT"), std::string::npos) << said;
    e4set(&hub, 0);
}

// A table made by the engine in the newer form, appended to and changed
// (values to NULL and back, a varchar shortened, a memo rewritten, the
// autoincrement continued), reads back in python3-dbf and dbfread exactly as
// written. Nullable fields come first: python3-dbf numbers a field's null bit
// by its position among all fields, which agrees with the format then.
TEST_P(D4vfp, MadeAndChangedTablesReadInIndependentReaders)
{
    const FIELD4INFO fields[] = {
        {"NICK", 'C', 12, 0},  {"SCORE", 'I', 0, 0},  {"PRICE", 'Y', 0, 0},   {"STAMP", 'T', 0, 0},
        {"ID", 'I', 0, 0},     {"NAME", 'C', 20, 0},  {"AMOUNT", 'N', 10, 2}, {"BIRTH", 'D', 0, 0},
        {"ACTIVE", 'L', 0, 0}, {"WEIGHT", 'B', 0, 3}, {"NOTE", 'M', 0, 0},    {nullptr, 0, 0, 0}};
    const uint8_t flags[] = {f4flag_nullable,
                             f4flag_nullable,
                             f4flag_nullable,
                             f4flag_nullable,
                             f4flag_autoinc,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0};
    const std::string file = (dir / "MADE.DBF").string();
    DATA4* data = d4create_vfp(&hub, file.c_str(), fields, flags);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->version, d4version_vfp_auto);
    ASSERT_NE(data->null_flags, nullptr);
    FIELD4* nick = d4field(data, "NICK");
    FIELD4* score = d4field(data, "SCORE");
    FIELD4* price = d4field(data, "PRICE");
    FIELD4* stamp = d4field(data, "STAMP");
    FIELD4* name = d4field(data, "NAME");
    FIELD4* amount = d4field(data, "AMOUNT");
    FIELD4* birth = d4field(data, "BIRTH");
    FIELD4* active = d4field(data, "ACTIVE");
    FIELD4* weight = d4field(data, "WEIGHT");
    FIELD4* note = d4field(data, "NOTE");
    struct Row
    {
        const char* nick;
        int32_t score;
        double price;
        int32_t day, ms;
        const char* name;
        double amount;
        const char* birth;
        const char* active;
        double weight;
        const char* note;
    };
    const Row rows[] = {
        {"Mike", -2147483647 - 1, 12.3456, 2460370, 47655678, "Baker", 1000.01, "20240229", "T",
         1.0 / 3, "first note"},
        {nullptr, 0, 0, 0, 0, "Adams", -0.01, "17760704", "F", 1e300, ""},
        {"", 2147483647, -0.0001, 2451545, 0, "Evans", 0, "        ", "T", -2.5, nullptr},
    };
    const std::string long_note(200, 'x'); // the third record's note: four blocks
    for (const Row& r : rows)
    {
        d4blank(data);
        if (r.nick != nullptr)
        {
            f4assign(nick, r.nick);
            f4assign_long(score, r.score);
            f4assign_double(price, r.price);
            f4assign_datetime(stamp, r.day, r.ms);
        }
        f4assign(name, r.name);
        f4assign_double(amount, r.amount);
        f4assign(birth, r.birth);
        f4assign(active, r.active);
        f4assign_double(weight, r.weight);
        f4memo_assign(note, r.note != nullptr ? r.note : long_note.c_str());
        ASSERT_EQ(d4append(data), 0);
    }
    // Record 1: NICK to NULL, the note shortened; record 2: values again.
    ASSERT_EQ(d4go(data, 1), 0);
    ASSERT_EQ(f4assign_null(nick), 0);
    f4memo_assign(note, "short");
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(f4null(score), 1);
    f4assign_long(score, 7);
    ASSERT_EQ(d4go(data, 3), 0);
    EXPECT_EQ(f4long(d4field(data, "ID")), 3);
    EXPECT_EQ(d4close(data), 0);

    const std::string expected = R"([
 {"NICK": null, "SCORE": -2147483648, "PRICE": "12.3456", "STAMP": "2024-02-29 13:14:15.678",
  "ID": 1, "NAME": "Baker", "AMOUNT": 1000.01, "BIRTH": "20240229", "ACTIVE": true,
  "WEIGHT": 0.3333333333333333, "NOTE": "short"},
 {"NICK": null, "SCORE": 7, "PRICE": null, "STAMP": null, "ID": 2, "NAME": "Adams",
  "AMOUNT": -0.01, "BIRTH": "17760704", "ACTIVE": false, "WEIGHT": 1e300, "NOTE": ""},
 {"NICK": "", "SCORE": 2147483647, "PRICE": "-0.0001", "STAMP": "2000-01-01 00:00:00.000",
  "ID": 3, "NAME": "Evans", "AMOUNT": 0, "BIRTH": null, "ACTIVE": true, "WEIGHT": -2.5,
  "NOTE": ")" + long_note + R"("}])";
    const std::string json = (dir / "expected.json").string();
    std::ofstream(json) << expected;
    const std::string command = std::string("/usr/bin/python3 ") + VFP_READERS + " " + file + " " +
                                json + " > " + (dir / "readers.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream said((dir / "readers.txt").string());
    const std::string text((std::istreambuf_iterator<char>(said)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << text;
}

CACHE4_MODES(D4vfp);

} // namespace
