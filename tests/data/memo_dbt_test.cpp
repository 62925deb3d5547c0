// dBASE III tables with a DBT memo file (version 0x83): the table python3-dbf
// made (tests/fixtures/pydbf/DB3NOTES) read as python3-dbf reads it; texts
// replaced and appended as dBASE III places them (at the next free block,
// never over another entry, the next free block little-endian, the
// reference 10 digits); texts a DBT cannot hold refused; a missing DBT
// named; a damaged reference reported; compaction; a new table of this form.
#include "tests/data/memo_test.h"

#include <cstring>

namespace
{

using namespace memo_test;

const std::vector<std::string>& fixture_texts()
{
    static const std::vector<std::string> texts = []
    {
        std::string alphabet;
        for (int i = 0; i < 1100; i++)
            alphabet += static_cast<char>('a' + i % 26);
        return std::vector<std::string>{"hello",
                                        alphabet,
                                        "",
                                        "line1\r\nline2",
                                        "ab\x1a"
                                        "cd",
                                        std::string(510, 'y'),
                                        std::string(511, 'z')};
    }();
    return texts;
}

class MemoDbt : public MemoCacheTest
{
  protected:
    DATA4* open_fixture()
    {
        put("DB3NOTES.DBF", read_file(std::string(DBT_FIXTURES) + "/DB3NOTES.DBF"));
        put("DB3NOTES.DBT", read_file(std::string(DBT_FIXTURES) + "/DB3NOTES.DBT"));
        return d4open(&hub, path("DB3NOTES").c_str());
    }

    static uint32_t next_free(const Bytes& dbt)
    {
        return get32(dbt, 0); // little-endian in a DBT
    }
};
CACHE4_MODES(MemoDbt);

TEST_P(MemoDbt, TablePythonDbfMadeReadsAsItReadsIt)
{
    DATA4* data = open_fixture();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->memo_file.dbt, 1);
    EXPECT_EQ(data->memo_file.block_size, 512);
    EXPECT_EQ(texts(data), fixture_texts());
    // The lengths without reading the texts: the end mark is looked for.
    const int32_t lengths[] = {5, 1100, 0, 12, 5, 510, 511};
    for (int32_t r = 1; r <= 7; r++)
    {
        ASSERT_EQ(d4go(data, r), 0);
        EXPECT_EQ(memo4len_part(&data->memo_file, block_of(data)), lengths[r - 1]) << r;
        EXPECT_EQ(memo4type_part(&data->memo_file, block_of(data)), 1) << r;
    }
    // A part from an offset.
    ASSERT_EQ(d4go(data, 2), 0);
    char* part = nullptr;
    uint32_t held = 0;
    ASSERT_EQ(memo4file_read_part(&data->memo_file, block_of(data), &part, &held, 1090, 100), 0);
    EXPECT_EQ(std::string(part, held), fixture_texts()[1].substr(1090));
    memo4text_free(part);
    EXPECT_EQ(d4close(data), 0);
    // Reading wrote nothing.
    EXPECT_EQ(read_file(path("DB3NOTES.DBT")),
              read_file(std::string(DBT_FIXTURES) + "/DB3NOTES.DBT"));
}

TEST_P(MemoDbt, ChangedAndNewTextsGoToTheNextFreeBlockAndNothingElseMoves)
{
    DATA4* data = open_fixture();
    ASSERT_NE(data, nullptr);
    const Bytes before = read_file(path("DB3NOTES.DBT"));
    ASSERT_EQ(next_free(before), 11u);

    // A shorter text than the one it replaces still goes to the end.
    ASSERT_EQ(d4go(data, 2), 0);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), "short"), 0);
    // Emptied: the reference becomes blanks, the old entry stays.
    ASSERT_EQ(d4go(data, 4), 0);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), ""), 0);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(text(d4field(data, "NOTES")), "         1");
    // An append with a text of exactly one block and the end mark, then one more.
    d4blank(data);
    f4assign(d4field(data, "NAME"), "r8");
    const std::string long_text(1022, 'q');
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), long_text.c_str()), 0);
    ASSERT_EQ(d4append(data), 0);
    d4blank(data);
    f4assign(d4field(data, "NAME"), "r9");
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), "after"), 0);
    ASSERT_EQ(d4append(data), 0);
    ASSERT_EQ(d4close(data), 0);

    const Bytes after = read_file(path("DB3NOTES.DBT"));
    // Blocks 11 ("short"), 12-13 (1022 bytes and the mark), 14 ("after").
    EXPECT_EQ(next_free(after), 15u);
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + 4, before.end(), after.begin() + 4))
        << "an entry already there was written over";
    const auto at = [&](size_t block, size_t n)
    { return std::string(after.begin() + 512 * block, after.begin() + 512 * block + n); };
    EXPECT_EQ(at(11, 7), "short\x1a\x1a");
    EXPECT_EQ(at(12, 1022), long_text);
    EXPECT_EQ(at(12, 1024).substr(1022), "\x1a\x1a");
    EXPECT_EQ(at(14, 7), "after\x1a\x1a");

    const Bytes dbf = read_file(path("DB3NOTES.DBF"));
    const auto reference = [&](int32_t recno) {
        return std::string(dbf.begin() + 97 + 21 * (recno - 1) + 11, dbf.begin() + 97 + 21 * recno);
    };
    EXPECT_EQ(reference(2), "        11");
    EXPECT_EQ(reference(4), "          ");
    EXPECT_EQ(reference(8), "        12");
    EXPECT_EQ(reference(9), "        14");

    data = d4open(&hub, path("DB3NOTES").c_str());
    ASSERT_NE(data, nullptr);
    std::vector<std::string> expected = fixture_texts();
    expected[1] = "short";
    expected[3] = "";
    expected.push_back(long_text);
    expected.push_back("after");
    EXPECT_EQ(texts(data), expected);
    d4close(data);
}

TEST_P(MemoDbt, TextsTheEndMarkWouldCutAreRefusedAndNothingIsWritten)
{
    DATA4* data = open_fixture();
    ASSERT_NE(data, nullptr);
    const Bytes dbt_before = read_file(path("DB3NOTES.DBT"));
    for (const std::string& bad : {std::string("a\x1a\x1a"
                                               "b",
                                               4),
                                   std::string("ends with\x1a"), std::string("\x1a")})
    {
        SCOPED_TRACE(bad);
        ASSERT_EQ(d4go(data, 1), 0);
        ASSERT_EQ(
            f4memo_assign_n(d4field(data, "NOTES"), bad.data(), static_cast<uint32_t>(bad.size())),
            0);
        EXPECT_NE(d4flush(data), 0);
        EXPECT_EQ(e4code(&hub), e4parm);
        e4set(&hub, 0);
        d4changed(data, 0);
    }
    // A single 0x1A inside a text is kept.
    ASSERT_EQ(d4go(data, 1), 0);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), "x\x1ay"), 0);
    ASSERT_EQ(d4flush(data), 0);
    ASSERT_EQ(d4close(data), 0);
    const Bytes dbt_after = read_file(path("DB3NOTES.DBT"));
    EXPECT_EQ(dbt_after.size(), 11u * 512 + 5);
    EXPECT_TRUE(std::equal(dbt_before.begin() + 4, dbt_before.end(), dbt_after.begin() + 4));
    data = d4open(&hub, path("DB3NOTES").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_STREQ(f4memo_ptr(d4field(data, "NOTES")), "x\x1ay");
    d4close(data);
}

TEST_P(MemoDbt, MissingOrDamagedMemoFileIsNamed)
{
    put("DB3NOTES.DBF", read_file(std::string(DBT_FIXTURES) + "/DB3NOTES.DBF"));
    // Beside an FPT of the same name the table still wants its DBT.
    put("DB3NOTES.FPT", Bytes(512, 0));
    EXPECT_EQ(d4open(&hub, path("DB3NOTES").c_str()), nullptr);
    const E4RECORD* last = e4record_last();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->code, e4open);
    std::string said;
    for (int i = 0; i < last->n_text; i++)
        said += last->text[i];
    EXPECT_NE(said.find("DB3NOTES.DBT"), std::string::npos) << said;
    e4set(&hub, 0);

    // A reference past the end of the file, and a text without its end mark
    // (the last one: it runs to the end of the file).
    Bytes dbt = read_file(std::string(DBT_FIXTURES) + "/DB3NOTES.DBT");
    dbt.resize(9 * 512 + 20);
    put("DB3NOTES.DBT", dbt);
    DATA4* data = d4open(&hub, path("DB3NOTES").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 7), 0);
    EXPECT_EQ(f4memo_len(d4field(data, "NOTES")), 20u);
    // A new text does not run into it: the file gets the end mark first.
    ASSERT_EQ(d4go(data, 2), 0);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), "after the cut"), 0);
    ASSERT_EQ(d4go(data, 7), 0);
    EXPECT_EQ(std::string(f4memo_ptr(d4field(data, "NOTES"))), std::string(20, 'z'));
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_STREQ(f4memo_ptr(d4field(data, "NOTES")), "after the cut");
    Bytes dbf = read_file(path("DB3NOTES.DBF"));
    ASSERT_EQ(d4go(data, 1), 0);
    std::memcpy(d4record(data) + 11, "      4000", 10);
    e4record_clear();
    EXPECT_EQ(f4memo_ptr(d4field(data, "NOTES")), nullptr);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_EQ(e4record_last()->code, e4read);
    EXPECT_STREQ(e4record_last()->text[2], "block 4000");
    e4set(&hub, 0);
    d4changed(data, 0);
    d4close(data);

    // A next free block far past the end of the file (damage): the text
    // goes right after the end, not 2 GB away, and the header is mended.
    dbt = read_file(std::string(DBT_FIXTURES) + "/DB3NOTES.DBT");
    put32(dbt, 0, 3866624);
    put("DB3NOTES.DBT", dbt);
    data = d4open(&hub, path("DB3NOTES").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), "new"), 0);
    ASSERT_EQ(d4flush(data), 0);
    EXPECT_EQ(texts(data)[0], "new");
    d4close(data);
    const Bytes mended = read_file(path("DB3NOTES.DBT"));
    EXPECT_EQ(mended.size(), 11u * 512 + 5);
    EXPECT_EQ(get32(mended, 0), 12u);
}

TEST_P(MemoDbt, CompactionKeepsEveryTextAndTheLayout)
{
    DATA4* data = open_fixture();
    ASSERT_NE(data, nullptr);
    std::vector<std::string> expected = fixture_texts();
    for (int32_t r : {2, 6})
    {
        ASSERT_EQ(d4go(data, r), 0);
        expected[r - 1] = "replaced " + std::to_string(r);
        ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), expected[r - 1].c_str()), 0);
    }
    ASSERT_EQ(d4flush(data), 0);
    ASSERT_EQ(d4memo_compress(data), 0);
    EXPECT_EQ(texts(data), expected);
    ASSERT_EQ(d4close(data), 0);

    // In block order: r1 stays at 1, r3's empty entry goes (its reference
    // blanks), r4 2, r5 3, r7 4-5, r2 6, r6 7 and the file ends after it.
    const Bytes dbt = read_file(path("DB3NOTES.DBT"));
    EXPECT_EQ(next_free(dbt), 8u);
    EXPECT_EQ(dbt.size(), 7u * 512 + 12);
    EXPECT_EQ(std::string(dbt.begin() + 6 * 512, dbt.begin() + 6 * 512 + 12), "replaced 2\x1a\x1a");
    EXPECT_EQ(std::string(dbt.begin() + 4 * 512, dbt.begin() + 4 * 512 + 511),
              std::string(511, 'z'));
    data = d4open(&hub, path("DB3NOTES").c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(texts(data), expected);
    d4close(data);
}

TEST_P(MemoDbt, NewTableOfThisFormHasADbt)
{
    const FIELD4INFO fields[] = {{"NAME", 'C', 10, 0}, {"NOTES", 'M', 10, 0}, {nullptr, 0, 0, 0}};
    hub.memo_block_size = 64; // not a DBT's: its blocks are 512
    DATA4* data = d4create_version(&hub, path("NEW3").c_str(), fields, nullptr, 0x83);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->version, 0x83);
    EXPECT_EQ(data->memo_file.dbt, 1);
    d4blank(data);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), "first"), 0);
    ASSERT_EQ(d4append(data), 0);
    ASSERT_EQ(d4close(data), 0);
    const Bytes dbt = read_file(path("NEW3.DBT"));
    ASSERT_EQ(dbt.size(), 512u + 7);
    EXPECT_EQ(next_free(dbt), 2u);
    EXPECT_EQ(std::string(dbt.begin() + 512, dbt.end()), "first\x1a\x1a");
    EXPECT_FALSE(std::filesystem::exists(path("NEW3.FPT")));
    // Without memo fields the table is a plain dBASE III one.
    const FIELD4INFO plain[] = {{"NAME", 'C', 10, 0}, {nullptr, 0, 0, 0}};
    data = d4create_version(&hub, path("PLAIN3").c_str(), plain, nullptr, 0x83);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->version, 0x03);
    d4close(data);
}

} // namespace
