// Writing records of a table with its production index open: changed records,
// appended records, deletions and recalls keep every tag true (also filtered
// tags, and records that move in and out of a filter); an unchanged record
// touches no tag and takes no index lock; a unique tag refuses a duplicate as
// its setting says (20, 25, -340), the table, the record and every other tag
// left exactly as they were; another handle notices the change by the change
// counter; a record holding -0.00 is keyed as 0; what d4flush writes is read
// by an independent reader while the table is still open.
#include "tests/index/index_test.h"
#include "tests/index/table_build.h"

#include <map>
#include <random>

namespace
{

using namespace index_test;
using table_build::TagSpec;

// The tags stand in name order, which is also the directory order the tests count on: AMOUNT, BIG
// and BORN come before CODE, so they may already be changed when CODE meets a duplicate. CODE is
// the unique tag; BIG and LIVE carry filters that records enter and leave.
const std::vector<TagSpec> people_tags = {
    {"AMOUNT", "AMOUNT", ""},
    {"BIG", "AMOUNT", "AMOUNT > 500"},
    {"BORN", "BORN", ""},
    {"CODE", "CODE", "", 0x61},
    {"LIVE", "UPPER(NAME)", ".NOT. DELETED()"},
    {"NAME", "UPPER(NAME)", ""},
};

// A test calls make_table, then open_table, changes records through data, writes what is pending
// and has expect_true compare the tags with the records. The table is built through a handle of
// its own, so data is set only by open_table.
class Keys : public IndexTest
{
  protected:
    // Set by make_table; open_table and the tests that open a second handle read it, so make_table
    // has to run first.
    std::string dbf;

    // W.DBF: NAME C 10, AMOUNT N 10 2, BORN D, CODE C 6; n records, indexed.
    void make_table(int n, const std::vector<TagSpec>& tags = people_tags)
    {
        static const FIELD4INFO fields[] = {{"NAME", 'C', 10, 0},
                                            {"AMOUNT", 'N', 10, 2},
                                            {"BORN", 'D', 8, 0},
                                            {"CODE", 'C', 6, 0},
                                            {nullptr, 0, 0, 0}};
        dbf = path("W.DBF");
        DATA4* d = d4create(&hub, dbf.c_str(), fields);
        ASSERT_NE(d, nullptr);
        for (int i = 1; i <= n; i++)
        {
            d4blank(d);
            put(d, i);
            ASSERT_EQ(0, d4append(d));
        }
        ASSERT_EQ(0, d4close(d));
        // The index is built from the closed file, so the first keys come from the builder, and
        // only later changes go through the engine's key writing. An empty string means the build
        // had no problem.
        ASSERT_EQ("", table_build::build_index(dbf, tags));
    }

    // The values depend on i alone. For i = 7: NAME is names[1] + "7" = "Jones7", AMOUNT 259 +
    // 0.25 = 259.25, BORN 19570808, CODE "C00007". Names repeat after 222 records (6 * 37), which
    // gives the NAME tag equal keys, while the codes stay distinct. Days stop at 28, so each date
    // is valid in any month; each 17th record has a blank one.
    static void put(DATA4* d, int i)
    {
        static const char* names[] = {"smith", "Jones", "adams", "Baker", "miller", "Zed"};
        f4assign(d4field(d, "NAME"), (std::string(names[i % 6]) + std::to_string(i % 37)).c_str());
        f4assign_double(d4field(d, "AMOUNT"), (i * 37) % 1000 + 0.25);
        char born[16];
        std::snprintf(born, sizeof born, "%04d%02d%02d", 1950 + i % 60, 1 + i % 12, 1 + i % 28);
        f4assign(d4field(d, "BORN"), i % 17 == 0 ? "" : born);
        char code[16];
        std::snprintf(code, sizeof code, "C%05d", i);
        f4assign(d4field(d, "CODE"), code);
    }

    // The handle goes into data, which TearDown closes. An earlier handle must be closed first, or
    // it is overwritten here and lost. The result is null when the open fails.
    DATA4* open_table()
    {
        data = d4open(&hub, dbf.c_str());
        return data;
    }

    // Every tag sound and true to the records.
    void expect_true(const char* when, int32_t shared_codes = 0)
    {
        // i4check fills one result per tag in directory order and a last one for the free list,
        // hence size + 1. The loop relies on that order to pair results[i] with its tag, and
        // t4check_keys then adds the comparison with the records to the same result. The count is
        // taken from people_tags, so a table built with another tag list would fail here.
        INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes));
        ASSERT_NE(index, nullptr);
        T4CHECK results[16]{};
        const int16_t n = i4check(index, results, 16);
        ASSERT_EQ(static_cast<int16_t>(people_tags.size() + 1), n) << last_text();
        int16_t i = 0;
        for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr;
             tag = d4tag_next(data, tag), i++)
        {
            ASSERT_EQ(0, t4check_keys(tag, &results[i])) << last_text();
            EXPECT_EQ(0, results[i].problems)
                << when << ": " << tag->alias << ": " << results[i].first;
            EXPECT_EQ(0, results[i].missing) << when << ": " << tag->alias;
            if (std::string(tag->alias) == "CODE")
            {
                // A record left out of the unique tag because another record holds its code is
                // counted as shared, not as missing; the caller says how many to expect.
                EXPECT_EQ(shared_codes, results[i].shared) << when;
            }
        }
        EXPECT_EQ(0, results[n - 1].problems) << when << ": " << results[n - 1].first;
    }

    // Each tag's raw keys and record numbers in tag order, so that two listings are equal only if
    // no entry was added, lost, moved or given another record. The walk moves the position of each
    // tag.
    std::map<std::string, std::vector<Pair>> listings()
    {
        std::map<std::string, std::vector<Pair>> out;
        for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
        {
            t4rl_top(tag);
            out[tag->alias] = walk(tag, 1);
        }
        return out;
    }

    // Read from the file, not from the engine's memory, so a change shows only once it has been
    // written. The four bytes at offset 8 are taken high byte first: 00 00 01 02 gives 258.
    uint32_t counter_on_disk()
    {
        const std::string cdx = test_support::read_file(path("W.CDX"));
        return (static_cast<uint8_t>(cdx[8]) << 24) | (static_cast<uint8_t>(cdx[9]) << 16) |
               (static_cast<uint8_t>(cdx[10]) << 8) | static_cast<uint8_t>(cdx[11]);
    }
};

TEST_F(Keys, ChangedRecordsKeepEveryTagTrue)
{
    make_table(300);
    ASSERT_NE(open_table(), nullptr) << last_text();
    ASSERT_NO_FATAL_FAILURE(expect_true("opened"));
    const uint32_t counter = counter_on_disk();
    // The fixed seed makes a failing run repeatable. Changed records are not written explicitly:
    // moving to the next one leaves that to the engine, and the d4flush after the loop takes care
    // of the last.
    std::mt19937 rng(5);
    for (int k = 0; k < 400; k++)
    {
        const int32_t r = 1 + static_cast<int32_t>(rng() % 300);
        ASSERT_EQ(0, d4go(data, r));
        switch (rng() % 4)
        {
        case 0: // a name that moves its key across leaves
            // The condition chooses between "aaa" and "zzz" + k, so the number is added to the
            // second only. Many records thus share the key AAA, while the ZZZ keys differ.
            f4assign(d4field(data, "NAME"),
                     (rng() % 2 ? "aaa" : "zzz" + std::to_string(k)).c_str());
            break;
        case 1: // in and out of the filter AMOUNT > 500
            f4assign_double(d4field(data, "AMOUNT"), static_cast<double>(rng() % 1000));
            break;
        case 2:
            f4assign(d4field(data, "BORN"), rng() % 5 == 0 ? "" : "20010203");
            break;
        default: // the record's code becomes one nobody has
            // N10000 to N10399 fill the six characters and cannot meet a C code from put, so the
            // unique tag has no reason to refuse the write.
            f4assign(d4field(data, "CODE"), ("N" + std::to_string(10000 + k)).c_str());
        }
    }
    ASSERT_EQ(0, d4flush(data));
    ASSERT_NO_FATAL_FAILURE(expect_true("changed"));
    EXPECT_GT(counter_on_disk(), counter);
    ASSERT_EQ(0, d4close(data));
    data = nullptr;
    // A new handle reads the index from its file again, so the second check does not lean on what
    // the first handle held in memory.
    ASSERT_NE(open_table(), nullptr);
    ASSERT_NO_FATAL_FAILURE(expect_true("reopened"));
}

TEST_F(Keys, AnUnchangedRecordTouchesNoTagAndTakesNoIndexLock)
{
    make_table(50);
    ASSERT_NE(open_table(), nullptr);
    // Another handle holds the index lock.
    HUB4 other;
    d4init(&other);
    DATA4* holder = d4open(&other, dbf.c_str());
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(0, d4lock_index(holder));
    // With a single attempt, a write that needs the held index lock returns r4locked instead of
    // waiting for a holder in this same thread, which could never let go.
    hub.lock_attempts = 1;
    const uint32_t counter = counter_on_disk();
    ASSERT_EQ(0, d4go(data, 7));
    // Marks the record changed without altering a byte, so d4write has a record to write but finds
    // no key that differs.
    d4changed(data, 1);
    EXPECT_EQ(0, d4write(data, 7));
    EXPECT_EQ(counter, counter_on_disk());
    // A record whose key changes must wait for the index: 50, and it stays
    // pending and unwritten.
    const std::string before = test_support::read_file(dbf);
    f4assign(d4field(data, "NAME"), "changed");
    EXPECT_EQ(r4locked, d4write(data, 7));
    // A negative argument only asks for the flag. The new name is still in the record buffer, so
    // the d4write after the unlock succeeds without assigning it again.
    EXPECT_EQ(1, d4changed(data, -1));
    EXPECT_EQ(before, test_support::read_file(dbf));
    ASSERT_EQ(0, d4unlock(holder));
    EXPECT_EQ(0, d4write(data, 7));
    EXPECT_GT(counter_on_disk(), counter);
    ASSERT_NO_FATAL_FAILURE(expect_true("written"));
    d4close(holder);
    d4init_undo(&other);
}

TEST_F(Keys, DeletedRecordsLeaveTheTagThatFiltersThemOut)
{
    make_table(120);
    ASSERT_NE(open_table(), nullptr);
    TAG4* live = d4tag(data, "LIVE");
    const int32_t all = t4count(live);
    for (int32_t r = 10; r <= 60; r++)
    {
        ASSERT_EQ(0, d4go(data, r));
        d4delete(data);
    }
    ASSERT_EQ(0, d4update(data));
    // Records 10 to 60 are 51 records. The loop below recalls the even ones, 26 of them, which
    // leaves 51 - 26 = 25 out of the tag.
    EXPECT_EQ(all - 51, t4count(live));
    ASSERT_NO_FATAL_FAILURE(expect_true("deleted"));
    for (int32_t r = 10; r <= 60; r += 2)
    {
        ASSERT_EQ(0, d4go(data, r));
        d4recall(data);
    }
    ASSERT_EQ(0, d4update(data));
    EXPECT_EQ(all - 25, t4count(live));
    ASSERT_NO_FATAL_FAILURE(expect_true("recalled"));
}

TEST_F(Keys, AppendsGetKeysInEveryTag)
{
    for (const int exclusive : {0, 1})
    {
        make_table(10);
        // Set only after make_table, so the table is built the same way in both passes and just
        // the appends run exclusively. It is put back to 0 before the reopening, which then checks
        // what the close left on disk.
        hub.exclusive = static_cast<int16_t>(exclusive);
        ASSERT_NE(open_table(), nullptr);
        for (int i = 11; i <= 1500; i++)
        {
            d4blank(data);
            put(data, i);
            ASSERT_EQ(0, d4append(data)) << last_text();
        }
        ASSERT_NO_FATAL_FAILURE(expect_true("appended"));
        // The 1500 records have only 222 distinct names, so this also shows that a tag that is not
        // unique keeps an entry for each record with an equal key.
        EXPECT_EQ(1500, t4count(d4tag(data, "NAME")));
        ASSERT_EQ(0, d4close(data));
        data = nullptr;
        hub.exclusive = 0;
        ASSERT_NE(open_table(), nullptr);
        ASSERT_NO_FATAL_FAILURE(expect_true("reopened"));
        ASSERT_EQ(0, d4close(data));
        data = nullptr;
        // The next pass creates W.DBF and its index under the same names, so both files are
        // removed once the handle is closed.
        std::filesystem::remove(dbf);
        std::filesystem::remove(path("W.CDX"));
    }
}

// One run of the duplicate test. The setting is both what the context is given and, except for
// r4unique_cont, the result the write must return; the name becomes part of the test's name, so it
// holds only letters and digits.
struct UniqueCase
{
    const char* name;
    int16_t setting;
    bool append;
};

class Unique : public Keys, public ::testing::WithParamInterface<UniqueCase>
{
};

TEST_P(Unique, ADuplicateIsRefusedAsTheSettingSays)
{
    const UniqueCase& c = GetParam();
    make_table(80);
    hub.tag_default = c.setting;
    ASSERT_NE(open_table(), nullptr);
    ASSERT_NO_FATAL_FAILURE(expect_true("opened"));
    const auto tags_before = listings();
    const std::string dbf_before = test_support::read_file(dbf);
    int16_t rc;
    if (c.append)
    {
        d4blank(data);
        // Gives the new record code C00300, which the next line replaces, so the duplicate code is
        // the one reason to refuse it.
        put(data, 300);
        f4assign(d4field(data, "CODE"), "C00003"); // record 3's
        rc = d4append(data);
    }
    else
    {
        // Every tag before CODE in the directory's order changes too
        // (AMOUNT, BIG, BORN), and NAME after it.
        ASSERT_EQ(0, d4go(data, 7));
        // Record 7 goes from 259.25 to 999, which also brings it into BIG. A refusal at CODE
        // therefore has to leave both a replaced key in AMOUNT and a newly added one in BIG as
        // they were before.
        f4assign_double(d4field(data, "AMOUNT"), 999.0);
        f4assign(d4field(data, "BORN"), "19000101");
        f4assign(d4field(data, "NAME"), "renamed");
        f4assign(d4field(data, "CODE"), "C00003");
        rc = d4write(data, 7);
    }
    if (c.setting == r4unique_cont)
    {
        // Left out of the unique tag only: the record is written.
        EXPECT_EQ(0, rc);
        EXPECT_EQ(0, e4record_count());
        ASSERT_NO_FATAL_FAILURE(expect_true("left out", 1));
        EXPECT_NE(dbf_before, test_support::read_file(dbf));
        return;
    }
    // r4unique is a plain result without a report; e4unique is an error that is reported and stays
    // set in the context, so it is cleared before the same context is used for the listings and
    // checks below.
    EXPECT_EQ(c.setting, rc);
    if (c.setting == e4unique)
    {
        EXPECT_EQ(e4unique, last_code());
        EXPECT_NE(std::string::npos, last_text().find("W.CDX")) << last_text();
        EXPECT_EQ(e4unique, hub.error_code);
        e4set(&hub, 0);
    }
    else
        EXPECT_EQ(0, e4record_count());
    EXPECT_EQ(dbf_before, test_support::read_file(dbf));
    EXPECT_EQ(tags_before, listings());
    EXPECT_EQ(80, d4reccount(data));
    // The index is not left locked.
    HUB4 other;
    d4init(&other);
    // One attempt only, so a lock left behind shows as a failed d4lock_index and not as a wait.
    other.lock_attempts = 1;
    DATA4* second = d4open(&other, dbf.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(0, d4lock_index(second));
    d4close(second);
    d4init_undo(&other);
    ASSERT_NO_FATAL_FAILURE(expect_true("refused"));
    if (!c.append)
    {
        // Returns the old flag and clears it, so the close in TearDown has no refused change left
        // to write.
        EXPECT_EQ(1, d4changed(data, 0)); // pending, then dropped
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, Unique,
                         ::testing::Values(UniqueCase{"Write20", r4unique, false},
                                           UniqueCase{"Write25", r4unique_cont, false},
                                           UniqueCase{"WriteError", e4unique, false},
                                           UniqueCase{"Append20", r4unique, true},
                                           UniqueCase{"Append25", r4unique_cont, true},
                                           UniqueCase{"AppendError", e4unique, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A candidate tag (made through i4tag_add) refuses a second record with a
// key it holds, under the default setting that leaves duplicates out of a
// unique tag: the append or the change fails naming the tag, and the table
// and every tag stay as they were. The mark survives a reopen and a rebuild,
// and building such a tag over records that share a key is refused where a
// unique tag takes one of them.
TEST_F(Keys, ACandidateTagRefusesADuplicateWhateverTheSetting)
{
    make_table(80);
    ASSERT_EQ(r4unique_cont, hub.tag_default);
    ASSERT_NE(open_table(), nullptr);
    INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes));
    const TAG4INFO candidate{"CODEC", "CODE", nullptr, t4candidate, 0};
    TAG4* tag = i4tag_add(index, &candidate);
    ASSERT_NE(tag, nullptr) << last_text();
    EXPECT_EQ(t4candidate, t4unique(tag));
    EXPECT_EQ(i4opt_unique | i4opt_candidate, tag->header.options & 0x05);
    EXPECT_EQ(80, t4count(tag));
    ASSERT_EQ(0, d4close(data));

    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round == 0 ? "reopened" : "rebuilt");
        ASSERT_NE(open_table(), nullptr);
        tag = d4tag(data, "CODEC");
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(t4candidate, t4unique(tag));
        const auto tags_before = listings();
        const std::string dbf_before = test_support::read_file(dbf);

        d4blank(data);
        put(data, 300);
        f4assign(d4field(data, "CODE"), "C00003"); // record 3's
        e4record_clear();
        EXPECT_EQ(e4unique, d4append(data));
        EXPECT_NE(std::string::npos, last_text().find("CODEC (candidate tag)")) << last_text();
        e4set(&hub, 0);
        EXPECT_EQ(80, d4reccount(data));

        ASSERT_EQ(0, d4go(data, 7));
        f4assign(d4field(data, "NAME"), "renamed");
        f4assign(d4field(data, "CODE"), "C00003");
        EXPECT_EQ(e4unique, d4write(data, 7));
        e4set(&hub, 0);
        d4changed(data, 0);

        EXPECT_EQ(dbf_before, test_support::read_file(dbf));
        EXPECT_EQ(tags_before, listings());
        // A key of its own is taken as by any tag.
        d4blank(data);
        put(data, 81);
        ASSERT_EQ(0, d4append(data)) << last_text();
        EXPECT_EQ(81, t4count(tag));
        if (round == 0)
        {
            ASSERT_EQ(0, d4reindex(data)) << last_text();
        }
        ASSERT_EQ(0, d4close(data));
        // Back to 80 records for the next round.
        std::string image = test_support::read_file(dbf);
        image[4] = 80;
        test_support::write_file(dbf, image);
        ASSERT_NE(open_table(), nullptr);
        ASSERT_EQ(0, d4reindex(data)) << last_text();
        ASSERT_EQ(0, d4close(data));
    }

    ASSERT_NE(open_table(), nullptr);
    index = static_cast<INDEX4*>(l4first(&data->indexes));
    const std::string cdx_before = test_support::read_file(path("W.CDX"));
    const TAG4INFO shared{"FIRST", "LEFT(CODE,1)", nullptr, t4candidate, 0};
    EXPECT_EQ(nullptr, i4tag_add(index, &shared));
    EXPECT_EQ(e4unique, last_code());
    e4set(&hub, 0);
    EXPECT_EQ(cdx_before, test_support::read_file(path("W.CDX")));
    const TAG4INFO unique{"FIRST", "LEFT(CODE,1)", nullptr, 1, 0};
    tag = i4tag_add(index, &unique);
    ASSERT_NE(tag, nullptr) << last_text();
    EXPECT_EQ(1, t4count(tag));
}

TEST_F(Keys, AnotherHandleNoticesByTheChangeCounter)
{
    make_table(200);
    ASSERT_NE(open_table(), nullptr);
    HUB4 other;
    d4init(&other);
    DATA4* reader = d4open(&other, dbf.c_str());
    ASSERT_NE(reader, nullptr);
    d4tag_select(reader, d4tag(reader, "NAME"));
    // The reader searches the tag before the change, so it has already seen the old state. NEWNAME
    // falls between the MILLER and SMITH keys, hence r4after.
    ASSERT_EQ(r4after, d4seek(reader, "NEWNAME"));
    for (int32_t r = 1; r <= 200; r += 3)
    {
        ASSERT_EQ(0, d4go(data, r));
        f4assign(d4field(data, "NAME"), "NEWNAME");
    }
    ASSERT_EQ(0, d4update(data));
    ASSERT_EQ(0, d4seek(reader, "NEWNAME"));
    int found = 0;
    // The field text keeps its trailing blanks, so only its start is compared. Records 1, 4, ...
    // 199 were renamed, (199 - 1) / 3 + 1 = 67 in all.
    while (std::string(f4str(d4field(reader, "NAME"))).rfind("NEWNAME", 0) == 0)
    {
        found++;
        if (d4skip(reader, 1) != 0) break;
    }
    EXPECT_EQ(67, found);
    d4close(reader);
    d4init_undo(&other);
}

TEST_F(Keys, NegativeZeroIsKeyedAsZero)
{
    make_table(20);
    ASSERT_NE(open_table(), nullptr);
    ASSERT_EQ(0, d4go(data, 4));
    // Assigned as text of the field's full width of ten, so that the minus sign gets into the
    // record.
    f4assign(d4field(data, "AMOUNT"), "     -0.00");
    ASSERT_EQ(0, d4go(data, 5));
    f4assign(d4field(data, "AMOUNT"), "      0.00");
    ASSERT_EQ(0, d4update(data));
    ASSERT_NO_FATAL_FAILURE(expect_true("zeros"));
    d4tag_select(data, d4tag(data, "AMOUNT"));
    // The other amounts end in .25, so only records 4 and 5 can match. Equal keys are ordered by
    // record number: landing on 4 and stepping to 5 shows that both have the key of zero.
    ASSERT_EQ(0, d4seek_double(data, 0.0));
    EXPECT_EQ(4, d4recno(data));
    ASSERT_EQ(0, d4skip(data, 1));
    EXPECT_EQ(5, d4recno(data));
    // The expression layer and the index layer make the same bytes.
    uint8_t from_tag[8];
    char from_expr[8];
    d4tag(data, "AMOUNT")->double_to_key(from_tag, -0.0);
    t4dbl_to_fox(from_expr, -0.0);
    EXPECT_EQ(0, std::memcmp(from_tag, from_expr, 8));
    // Comparing with a key made by the test's own builder rules out that both layers agree on the
    // same wrong bytes.
    EXPECT_EQ(cdx_build::number_key(0.0), std::string(from_expr, 8));
}

TEST_F(Keys, FlushedExclusiveIndexReadsAsTheEngineListsIt)
{
    make_table(30);
    hub.exclusive = 1;
    ASSERT_NE(open_table(), nullptr);
    for (int i = 31; i <= 2000; i++)
    {
        d4blank(data);
        put(data, i);
        ASSERT_EQ(0, d4append(data));
    }
    ASSERT_EQ(0, d4flush(data));
    TAG4* name = d4tag(data, "NAME");
    t4rl_top(name);
    const std::vector<Pair> engine = walk(name, 1);
    // The index file is read here while data still has it open exclusively, so it must already be
    // complete after d4flush. The second member holds the reader's error text, empty on success.
    const auto perl = table_build::perl_listing(path("W.CDX"), "NAME", 'C');
    ASSERT_EQ("", perl.second);
    ASSERT_EQ(engine.size(), perl.first.size());
    for (size_t i = 0; i < engine.size(); i++)
    {
        // The two lists hold their pairs the other way round: the engine's are key then record
        // number, the reader's record number then key. The reader's keys come without trailing
        // blanks, so the engine's are stripped before comparing.
        ASSERT_EQ(engine[i].second, perl.first[i].first) << i;
        std::string key = engine[i].first;
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        ASSERT_EQ(key, perl.first[i].second) << i;
    }
}

} // namespace
