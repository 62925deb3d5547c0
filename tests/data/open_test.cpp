// Opening and closing data files: names and aliases, how the header and the
// descriptors are read, the layers this build refuses, the header rewrite,
// and the close that keeps its first error.
#include "data_test.h"

namespace
{

using namespace data_test;

// Builds small table images byte by byte, stores them with put(), which returns the file's path,
// and opens them through the engine to check the DATA4 or the refusal that results. The tests
// share the fixture's hub, whose error code is sticky: while one is pending d4open refuses and
// d4close returns it, so a test that provokes an error clears it with e4set before going on. An
// open table is linked into hub.data_list, and a count of 0 there shows that a close or a failed
// open left nothing behind.
class D4open : public DataCacheTest
{
};

// Each table is closed before the next case, because two cases open the same file and would claim
// the same alias. Trailing blanks in the given name are dropped, an extension is added only where
// none is given, and the alias stops at ten characters: LONGERNAME12 becomes LONGERNAME.
TEST_P(D4open, NameGetsExtensionAndAliasIsTheBaseName)
{
    const Bytes image = table_image({{"A", 'C', 3, 0}}, {" abc"});
    put("RECASTER.DBF", image);
    put("DATA.TBL", image);
    put("LONGERNAME12.DBF", image);
    struct Case
    {
        std::string given;
        std::string file_name_end;
        std::string alias;
    } cases[] = {
        {"recaster", "RECASTER.DBF", "RECASTER"},
        {"recaster.dbf  ", "RECASTER.DBF", "RECASTER"},
        {"data.tbl", "DATA.TBL", "DATA"},
        {"longername12", "LONGERNAME12.DBF", "LONGERNAME"},
    };
    for (const Case& c : cases)
    {
        DATA4* data = d4open(&hub, path(c.given).c_str());
        ASSERT_NE(data, nullptr) << c.given;
        const std::string name = data->file.name;
        // Only the end of the name is compared, since the stored name also carries the test
        // directory.
        EXPECT_EQ(name.substr(name.size() - c.file_name_end.size()), c.file_name_end) << c.given;
        EXPECT_STREQ(d4alias(data), c.alias.c_str()) << c.given;
        EXPECT_EQ(d4data(&hub, c.alias.c_str()), data);
        EXPECT_EQ(d4close(data), 0);
    }
    EXPECT_EQ(hub.data_list.n_link, 0);
}

// Opening reads the header but positions on no record: the record number and the cached count are
// both -1, meaning not yet known, and neither bof nor eof is set.
TEST_P(D4open, FreshTableHasNoRecordInItsBuffer)
{
    DATA4* data =
        d4open(&hub, put("T.DBF", table_image({{"NAME", 'C', 5, 0}}, {" Alpha"})).c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4recno(data), -1);
    EXPECT_EQ(data->count_cached, -1);
    EXPECT_EQ(d4bof(data), 0);
    EXPECT_EQ(d4eof(data), 0);
    // Six blanks: one for the deletion flag and five for NAME, although record 1 on disk holds
    // Alpha.
    EXPECT_EQ(std::string(d4record(data), d4record_width(data)), "      ");
    EXPECT_EQ(data->lock_count, 0);
    EXPECT_EQ(d4close(data), 0);
}

// How descriptors become fields: the length rules per type, case of type
// letters, unknown letters, and where the list ends.
TEST_P(D4open, DescriptorsBecomeFields)
{
    // Only N and F keep their decimals. For C and for the unknown letter X that byte is the high
    // part of the length: LONG is 4 + 1 * 256 = 260 and ODD is 2 + 256 = 258. For the other types
    // it is ignored. Type letters are raised to upper case, but the name "notes" stays as written.
    Bytes image = table_image({{"NAME", 'c', 10, 0},
                               {"AMOUNT", 'N', 10, 2},
                               {"RATE", 'f', 8, 3},
                               {"BORN", 'D', 8, 7},
                               {"OK", 'L', 1, 9},
                               {"LONG", 'C', 4, 1},
                               {"ODD", 'X', 2, 1},
                               {"notes", 'M', 10, 5}},
                              {""});
    DATA4* data = d4open(&hub, put("F.DBF", image).c_str());
    ASSERT_NE(data, nullptr);
    struct Expect
    {
        const char* name;
        char type;
        uint16_t length;
        int16_t decimals;
    } expect[] = {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 10, 2}, {"RATE", 'F', 8, 3},
                  {"BORN", 'D', 8, 0},  {"OK", 'L', 1, 0},      {"LONG", 'C', 260, 0},
                  {"ODD", 'X', 258, 0}, {"notes", 'M', 10, 0}};
    ASSERT_EQ(d4num_fields(data), 8);
    // Fields start at 1 because byte 0 of a record is the deletion flag. Adding the lengths leads
    // to 566, which must equal the record width.
    uint16_t offset = 1;
    for (int16_t j = 1; j <= 8; j++)
    {
        FIELD4* f = d4field_j(data, j);
        const Expect& e = expect[j - 1];
        EXPECT_STREQ(f4name(f), e.name);
        EXPECT_EQ(f->type, e.type) << e.name;
        EXPECT_EQ(f4len(f), e.length) << e.name;
        EXPECT_EQ(f4decimals(f), e.decimals) << e.name;
        EXPECT_EQ(f->offset, offset) << e.name;
        EXPECT_EQ(f4data(f), data);
        offset = static_cast<uint16_t>(offset + e.length);
    }
    EXPECT_EQ(d4record_width(data), offset);
    // Field numbers run from 1 to the field count; a number on either side gives null, not an
    // error.
    EXPECT_EQ(d4field_j(data, 0), nullptr);
    EXPECT_EQ(d4field_j(data, 9), nullptr);
    // A memo field has its memo state even though no memo file is opened.
    ASSERT_EQ(data->memo_count, 1);
    EXPECT_EQ(d4field_j(data, 8)->memo, &data->memos[0]);
    EXPECT_EQ(data->memos[0].field, d4field_j(data, 8));
    EXPECT_EQ(data->memos[0].unread, 1);
    EXPECT_EQ(d4field_j(data, 1)->memo, nullptr);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4open, DescriptorListEnds)
{
    // Without a terminator, when the descriptors fill the header exactly,
    // every slot is a field.
    Bytes full = table_image({{"A", 'C', 2, 0}, {"B", 'C', 3, 0}}, {"x"});
    // Two descriptors end at 32 + 2 * 32 = 96, so this removes the terminator; the header length
    // at byte 8 must shrink with it or the first record would be sought one byte late.
    full.erase(full.begin() + 96);
    put16(full, 8, 96);
    DATA4* data = d4open(&hub, put("FULL.DBF", full).c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4num_fields(data), 2);
    EXPECT_EQ(d4close(data), 0);

    // A terminator in a slot that lies only partly inside the header still
    // ends the list (header length 65: the slot at 64 holds 0x0D).
    Bytes partial = table_image({{"A", 'C', 2, 0}}, {"x"});
    put16(partial, 8, 65);
    data = d4open(&hub, put("PART.DBF", partial).c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4num_fields(data), 1);
    EXPECT_EQ(d4close(data), 0);

    // Bytes between the terminator and the first record are skipped.
    Bytes padded = table_image({{"A", 'C', 2, 0}}, {});
    padded.insert(padded.begin() + 65, {0x00, 0x00});
    put16(padded, 8, 67);
    put32(padded, 4, 1);
    // The record (blank deletion flag, then "ok") goes in ahead of the image's closing byte, so
    // that it starts at 67, where the lengthened header ends.
    padded.insert(padded.end() - 1, {' ', 'o', 'k'});
    data = d4open(&hub, put("PAD.DBF", padded).c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(text(d4field(data, "A")), "ok");
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4open, MissingProductionIndexFailsUnlessAutoOpenIsOff)
{
    const std::string file = put("IDX.DBF", table_image({{"A", 'C', 2, 0}}, {" ab"}, 0x03, 1));
    EXPECT_EQ(d4open(&hub, file.c_str()), nullptr);
    EXPECT_EQ(hub.error_code, e4open);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_EQ(e4record_last()->code, e4open);
    EXPECT_NE(std::string(e4record_last()->text[1]).find("IDX.CDX"), std::string::npos);
    EXPECT_EQ(hub.data_list.n_link, 0);

    // The failed open left its code pending, and the second open would be refused for that alone.
    e4set(&hub, 0);
    hub.auto_open = 0;
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    // The flag from the header is kept even when the index is not opened.
    EXPECT_EQ(data->index_flag, 1);
    EXPECT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4open, MissingMemoFileFailsTheOpen)
{
    // Bit 7 of the version names a memo file; without it the open fails and
    // leaves nothing open (the memo tests cover the memo file itself).
    const std::string file = put("MEMO.DBF", table_image({{"N", 'M', 10, 0}}, {""}, 0x83));
    EXPECT_EQ(d4open(&hub, file.c_str()), nullptr);
    EXPECT_EQ(hub.error_code, e4open);
    e4set(&hub, 0);
    EXPECT_EQ(hub.data_list.n_link, 0);
}

TEST_P(D4open, HeaderRewriteWritesWhatTheFlagsSay)
{
    struct Case
    {
        // The date flag covers bytes 0 to 3 (version and date), the count flag bytes 4 to 9
        // (record count and header length). With both flags 0 nothing is written.
        int16_t date_flag;
        int16_t count_flag;
        size_t from;
        size_t to; // bytes [from, to) change
    } cases[] = {{1, 1, 0, 10}, {1, 0, 0, 4}, {0, 1, 4, 10}, {0, 0, 0, 0}};
    for (const Case& c : cases)
    {
        Bytes image = table_image({{"A", 'C', 2, 0}}, {" ab", " cd"});
        const std::string file = put("H.DBF", image);
        DATA4* data = d4open(&hub, file.c_str());
        ASSERT_NE(data, nullptr);
        // Values unlike those on disk, with distinct bytes, show which bytes were written and that
        // the low byte comes first: 0x01020304 is stored as 04 03 02 01.
        data->version = 0x04;
        data->count_cached = 0x01020304;
        data->header_length = 0x0506;
        EXPECT_EQ(d4update_header(data, c.date_flag, c.count_flag), 0);
        const Bytes after = read_file(file);
        uint8_t today[3];
        u4yymmdd(today);
        const uint8_t written[10] = {0x04, today[0], today[1], today[2], 0x04,
                                     0x03, 0x02,     0x01,     0x06,     0x05};
        for (size_t i = 0; i < 32; i++)
        {
            const bool changes = i >= c.from && i < c.to;
            EXPECT_EQ(after[i], changes ? written[i] : image[i])
                << "byte " << i << " flags " << c.date_flag << c.count_flag;
        }
        // Puts back the true header length (32 + 32 + 1) and an unknown count, so that the close
        // does not work from the made-up values.
        data->header_length = 65;
        data->count_cached = -1;
        EXPECT_EQ(d4close(data), 0);
    }
}

TEST_P(D4open, UnknownCountIsNeverWrittenToTheHeader)
{
    const std::string file = put("C.DBF", table_image({{"A", 'C', 2, 0}}, {" ab"}));
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    // The count is still -1 just after opening. Writing it would destroy the good count of 1 on
    // disk, so the call fails instead, and it leaves no pending error for the close to return.
    EXPECT_EQ(d4update_header(data, 0, 1), -1);
    EXPECT_EQ(get32(read_file(file), 4), 1u);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4open, AliasSetUpperCasesTheCallersTextAndKeepsTen)
{
    DATA4* data = d4open(&hub, put("A.DBF", table_image({{"A", 'C', 1, 0}}, {})).c_str());
    ASSERT_NE(data, nullptr);
    // A writable array is needed, not a literal, because d4alias_set changes the caller's text in
    // place. That text keeps its full length; only the table's copy is cut to ten characters.
    char alias[] = "customers_2024";
    d4alias_set(data, alias);
    EXPECT_STREQ(alias, "CUSTOMERS_2024");
    EXPECT_STREQ(d4alias(data), "CUSTOMERS_");
    EXPECT_EQ(d4data(&hub, "customers_"), data);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4open, CloseWithPendingUniqueKeyErrorDropsTheRecord)
{
    const std::string file = put("U.DBF", table_image({{"A", 'C', 2, 0}}, {" ab"}));
    const Bytes before = read_file(file);
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    // Leaves a changed record in the buffer, which a close without a pending error would write to
    // the file.
    f4assign(d4field(data, "A"), "zz");
    e4set(&hub, -340);
    EXPECT_EQ(d4close(data), -340);
    EXPECT_EQ(hub.error_code, -340);
    EXPECT_EQ(read_file(file), before);
}

TEST_P(D4open, CloseKeepsThePendingCodeAndStillCloses)
{
    const std::string file = put("P.DBF", table_image({{"A", 'C', 2, 0}}, {" ab"}));
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    e4set(&hub, -70);
    EXPECT_EQ(d4close(data), -70);
    EXPECT_EQ(hub.error_code, -70);
    EXPECT_EQ(hub.data_list.n_link, 0);
    // A null table gives -1, not the -70 that is still pending.
    EXPECT_EQ(d4close(nullptr), -1);
}

TEST_P(D4open, CloseAllClosesEveryTable)
{
    const Bytes image = table_image({{"A", 'C', 1, 0}}, {});
    ASSERT_NE(d4open(&hub, put("ONE.DBF", image).c_str()), nullptr);
    ASSERT_NE(d4open(&hub, put("TWO.DBF", image).c_str()), nullptr);
    EXPECT_EQ(hub.data_list.n_link, 2);
    EXPECT_EQ(d4close_all(&hub), 0);
    EXPECT_EQ(hub.data_list.n_link, 0);
}

// A name is held in 257 characters. A longer one is refused: cut, it would
// name another file (here one that exists).
TEST_P(D4open, OverlongNameIsRefusedNotCut)
{
    // The prefix and the stem together make exactly 257 characters. A cut of the 357-character
    // name at that limit would land on the file stored here and open it.
    const std::string prefix = path("");
    ASSERT_LT(prefix.size(), 200u);
    const std::string stem(257 - prefix.size(), 'x');
    put(stem + ".DBF", table_image({{"A", 'C', 1, 0}}, {}));
    const std::string too_long = prefix + stem + std::string(100, 'y');
    EXPECT_EQ(d4open(&hub, too_long.c_str()), nullptr);
    EXPECT_EQ(hub.error_code, -60);
    // Cleared so that d4create reports its own refusal, -20, rather than meeting the -60 from the
    // open.
    e4set(&hub, 0);
    const FIELD4INFO fields[] = {{"A", 'C', 1, 0}, {nullptr, 0, 0, 0}};
    EXPECT_EQ(d4create(&hub, too_long.c_str(), fields), nullptr);
    EXPECT_EQ(hub.error_code, -20);
    EXPECT_EQ(hub.data_list.n_link, 0);
    e4set(&hub, 0);
    // The limit holds for the name as given; the added extension may take the file's name past it.
    DATA4* data = d4open(&hub, (prefix + stem).c_str()); // 257 characters: fine
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4open, PendingErrorOpensNothing)
{
    const std::string file = put("E.DBF", table_image({{"A", 'C', 1, 0}}, {}));
    e4set(&hub, -1);
    EXPECT_EQ(d4open(&hub, file.c_str()), nullptr);
    EXPECT_EQ(d4open(nullptr, file.c_str()), nullptr);
    e4set(&hub, 0);
    EXPECT_EQ(d4open(&hub, nullptr), nullptr);
    // None of the three refusals, for a pending error, a null hub or a null name, adds an error
    // record.
    EXPECT_EQ(e4record_count(), 0);
}

// Supplies the parameter values for the TEST_P cases above; without them GoogleTest would have no
// instances to run.
CACHE4_MODES(D4open);

} // namespace
