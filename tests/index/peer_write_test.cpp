// The index files of an independent implementation (tests/fixtures/peer),
// changed by the engine: PEOPLE gets appends, key changes that move keys
// across leaves and records that leave a filtered tag until whole leaves are
// empty; SMALL, whose tags are single root leaves, gets enough appends to
// split every level and grow new roots (which stay where the tag headers say,
// as the files are shared). Afterwards `dbftool check` passes on both and
// the independent reader (libdbd-xbase-perl's XBase::Index) lists every tag
// in the same order as the engine, key for key.
#include "tests/index/index_test.h"
#include "tests/index/table_build.h"

#include <cstdio>
#include <filesystem>
#include <map>

namespace
{

using namespace index_test;

struct TagType
{
    const char* name;
    char type; // as XBase::Index is told: C (also for logicals) or N (also for dates,
               // read as their day numbers)
};

const TagType people_types[] = {{"ACTIVE", 'C'},   {"AMOUNT", 'N'},   {"BIGAMT", 'N'},
                                {"BIRTH", 'N'},    {"CITYNAME", 'C'}, {"NAME", 'C'},
                                {"NAMEDATE", 'C'}, {"NAMEDESC", 'C'}, {"QTYUNIQ", 'N'}};
const TagType small_types[] = {{"ID", 'N'}, {"NAME", 'C'}};

class PeerWrites : public IndexTest
{
  protected:
    void copy(const std::string& name)
    {
        std::filesystem::copy_file(test_support::peer_fixture(name), path(name));
    }

    int32_t header_root(TAG4* tag)
    {
        uint8_t bytes[4];
        if (file4read_all(&tag->index->file, tag->header_pos, bytes, 4) != 0) return -1;
        return static_cast<int32_t>(x4get32(bytes));
    }

    int16_t levels(TAG4* tag)
    {
        INDEX4* index = tag->index;
        T4CHECK results[16]{};
        const int16_t n = i4check(index, results, 16);
        int16_t i = 0;
        for (TAG4* t = static_cast<TAG4*>(l4first(&index->tags)); t != nullptr && i < n;
             t = static_cast<TAG4*>(l4next(&index->tags, t)), i++)
            if (t == tag) return results[i].levels;
        return -1;
    }

    // Blocks of the tag's tree, or with none the blocks on the free list.
    int32_t blocks(TAG4* tag = nullptr)
    {
        INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes));
        T4CHECK results[16]{};
        const int16_t n = i4check(index, results, 16);
        int16_t i = 0;
        for (TAG4* t = static_cast<TAG4*>(l4first(&index->tags)); t != nullptr && i < n;
             t = static_cast<TAG4*>(l4next(&index->tags, t)), i++)
            if (t == tag) return results[i].blocks;
        return n > 0 ? results[n - 1].blocks : -1;
    }

    void expect_check_passes(const std::string& table)
    {
        const test_support::run_outcome r = test_support::run(DBFTOOL, {"check", table}, dir.path);
        EXPECT_EQ(0, r.exit_code) << r.out << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("problem")) << r.out;
    }

    // Every tag as the engine walks it and as XBase::Index reads it.
    template <size_t N> void expect_perl_agrees(const std::string& table, const TagType (&types)[N])
    {
        HUB4 h;
        d4init(&h);
        h.read_only = 1;
        DATA4* d = d4open(&h, path(table + ".DBF").c_str());
        ASSERT_NE(d, nullptr);
        for (const TagType& t : types)
        {
            SCOPED_TRACE(t.name);
            TAG4* tag = d4tag(d, t.name);
            ASSERT_NE(tag, nullptr);
            ASSERT_EQ(0, t4rl_top(tag));
            const std::vector<Pair> engine = walk(tag, 1);
            const auto perl = table_build::perl_listing(path(table + ".CDX"), t.name, t.type);
            ASSERT_EQ("", perl.second);
            ASSERT_EQ(engine.size(), perl.first.size());
            for (size_t i = 0; i < engine.size(); i++)
            {
                ASSERT_EQ(engine[i].second, perl.first[i].first) << "entry " << i;
                std::string key = engine[i].first;
                if (t.type == 'C')
                {
                    while (!key.empty() && key.back() == ' ')
                        key.pop_back();
                    // XBase::Index rebuilds the bytes a key shares with the
                    // trailing pad of the key before it as NULs.
                    std::string theirs = perl.first[i].second;
                    for (char& ch : theirs)
                        if (ch == '\0') ch = ' ';
                    ASSERT_EQ(key, theirs) << "entry " << i;
                    continue;
                }
                else
                {
                    char text[40];
                    std::snprintf(text, sizeof text, "%.17g",
                                  t4fox_to_dbl(reinterpret_cast<const uint8_t*>(key.data())));
                    key = text;
                }
                ASSERT_EQ(key, perl.first[i].second) << "entry " << i;
            }
        }
        d4close(d);
        d4init_undo(&h);
    }
};

TEST_F(PeerWrites, PeopleChangedByTheEngineReadsTrue)
{
    for (const char* f : {"PEOPLE.DBF", "PEOPLE.CDX", "PEOPLE.FPT"})
        copy(f);
    data = d4open(&hub, path("PEOPLE.DBF").c_str());
    ASSERT_NE(data, nullptr) << last_text();
    const int32_t free_at_start = blocks();

    // Appends, keys spread over every tag.
    for (int i = 0; i < 1500; i++)
    {
        d4blank(data);
        f4assign(d4field(data, "NAME"), ("appended " + std::to_string(i * 7919 % 1500)).c_str());
        f4assign(d4field(data, "CITY"), i % 2 ? "Oslo" : "Bergen");
        f4assign_double(d4field(data, "AMOUNT"), (i * 53) % 2000 - 400.5);
        f4assign_double(d4field(data, "QTY"), 20000 + i);
        f4assign(d4field(data, "BIRTH"), i % 9 == 0 ? "" : "19991231");
        f4assign(d4field(data, "ACTIVE"), i % 3 ? "T" : "F");
        ASSERT_EQ(0, d4append(data)) << last_text();
    }
    // Names that move their keys from the front of the name tags to the end.
    TAG4* name = d4tag(data, "NAME");
    for (int32_t r = 1; r <= 3000; r++)
    {
        ASSERT_EQ(0, d4go(data, r));
        const std::string n = f4str(d4field(data, "NAME"));
        if (!n.empty() && (n[0] == 'A' || n[0] == 'B' || n[0] == 'a' || n[0] == 'b'))
            f4assign(d4field(data, "NAME"), ("ZZ" + n.substr(0, 8)).c_str());
    }
    ASSERT_EQ(0, d4update(data));
    // The first 600 keys of BIGAMT leave its filter: its first leaves empty.
    TAG4* big = d4tag(data, "BIGAMT");
    const int32_t big_blocks = blocks(big);
    ASSERT_EQ(0, t4rl_top(big));
    std::vector<int32_t> records;
    for (int i = 0; i < 600; i++)
    {
        records.push_back(t4recno(big));
        ASSERT_EQ(1, t4skip(big, 1));
    }
    for (const int32_t r : records)
    {
        ASSERT_EQ(0, d4go(data, r));
        f4assign_double(d4field(data, "AMOUNT"), 1.0);
        d4delete(data);
    }
    ASSERT_EQ(0, d4update(data));
    EXPECT_LE(blocks(big), big_blocks - 5); // the emptied leaves went
    EXPECT_EQ(28, free_at_start);
    EXPECT_EQ(4500, t4count(name));
    EXPECT_EQ(
        1791 + 0 - 600, t4count(big) -
                            [&]
                            {
                                // Appended records with AMOUNT > 500 joined BIGAMT too.
                                int n = 0;
                                for (int i = 0; i < 1500; i++)
                                    n += (i * 53) % 2000 - 400.5 > 500 ? 1 : 0;
                                return n;
                            }());
    ASSERT_EQ(0, d4close(data));
    data = nullptr;
    ASSERT_NO_FATAL_FAILURE(expect_check_passes("PEOPLE"));
    ASSERT_NO_FATAL_FAILURE(expect_perl_agrees("PEOPLE", people_types));
}

TEST_F(PeerWrites, SmallGrowsNewRootsThatStayInPlace)
{
    for (const char* f : {"SMALL.DBF", "SMALL.CDX"})
        copy(f);
    data = d4open(&hub, path("SMALL.DBF").c_str());
    ASSERT_NE(data, nullptr) << last_text();
    TAG4* id = d4tag(data, "ID");
    TAG4* name = d4tag(data, "NAME");
    const int32_t id_root = header_root(id);
    const int32_t name_root = header_root(name);
    ASSERT_EQ(1, levels(id));
    ASSERT_EQ(1, levels(name));
    for (int i = 0; i < 6000; i++)
    {
        d4blank(data);
        f4assign_long(d4field(data, "ID"), 100 + (i * 7919) % 6000);
        f4assign(d4field(data, "NAME"), ("N" + std::to_string(i * 31 % 6000)).c_str());
        ASSERT_EQ(0, d4append(data)) << last_text();
    }
    EXPECT_GE(levels(id), 3);
    EXPECT_GE(levels(name), 3);
    EXPECT_EQ(id_root, header_root(id));
    EXPECT_EQ(name_root, header_root(name));
    ASSERT_EQ(0, d4close(data));
    data = nullptr;
    ASSERT_NO_FATAL_FAILURE(expect_check_passes("SMALL"));
    ASSERT_NO_FATAL_FAILURE(expect_perl_agrees("SMALL", small_types));
}

// Values a character key may take, by shape: each written over a record's
// NAME (given its old value and record number) and padded to the field.
struct Shape
{
    const char* what;
    std::string (*value)(int32_t recno, const std::string& old, size_t width);
};

const Shape shapes[] = {
    {"short", [](int32_t, const std::string&, size_t) { return std::string("A"); }},
    {"blank", [](int32_t, const std::string&, size_t) { return std::string(); }},
    {"long",
     [](int32_t recno, const std::string&, size_t width)
     {
         const std::string digits = std::to_string(recno);
         return std::string(width - digits.size(), 'W') + digits;
     }},
    // The old value's first bytes kept, the rest changed (inner blanks): the
    // key shares a prefix with its old neighbours and few bytes with its new.
    {"shared prefix",
     [](int32_t recno, const std::string& old, size_t) {
         return old.substr(0, old.size() < 4 ? old.size() : 4) + "  q" + std::to_string(recno % 7);
     }},
    {"high bytes", [](int32_t recno, const std::string&, size_t)
     { return std::string("\xE9\xFC\x81\xFF ") + std::to_string(recno % 13); }},
};

void PrintTo(const Shape& shape, std::ostream* out)
{
    *out << shape.what;
}

class PeerKeyChanges : public PeerWrites, public ::testing::WithParamInterface<Shape>
{
  protected:
    std::vector<std::string> names; // NAME of each record as written, by record number - 1

    // Writes NAME of each record given (each write one record of its own, by
    // d4go to the next), then closes the table.
    void change(const std::string& table, const std::vector<int32_t>& records)
    {
        data = d4open(&hub, path(table + ".DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
        FIELD4* name = d4field(data, "NAME");
        const size_t width = f4len(name);
        if (names.empty())
            for (int32_t r = 1; r <= d4reccount(data); r++)
            {
                ASSERT_EQ(0, d4go(data, r));
                names.emplace_back(f4str(name));
            }
        for (const int32_t r : records)
        {
            ASSERT_EQ(0, d4go(data, r)) << last_text();
            std::string value = GetParam().value(r, names[static_cast<size_t>(r - 1)], width);
            value.resize(width, ' ');
            f4assign(name, value.c_str());
            names[static_cast<size_t>(r - 1)] = value;
        }
        ASSERT_EQ(0, d4update(data)) << last_text();
        ASSERT_EQ(0, d4close(data)) << last_text();
        data = nullptr;
    }

    // Every record holds what was written, read by a context of its own.
    void expect_records(const std::string& table)
    {
        HUB4 h;
        d4init(&h);
        h.read_only = 1;
        DATA4* d = d4open(&h, path(table + ".DBF").c_str());
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(static_cast<int32_t>(names.size()), d4reccount(d));
        for (int32_t r = 1; r <= d4reccount(d); r++)
        {
            ASSERT_EQ(0, d4go(d, r));
            ASSERT_EQ(names[static_cast<size_t>(r - 1)], f4str(d4field(d, "NAME")))
                << "record " << r;
        }
        d4close(d);
        d4init_undo(&h);
    }

    template <size_t N>
    void round(const std::string& table, const TagType (&types)[N],
               const std::vector<int32_t>& records)
    {
        ASSERT_NO_FATAL_FAILURE(change(table, records));
        ASSERT_NO_FATAL_FAILURE(expect_check_passes(table));
        ASSERT_NO_FATAL_FAILURE(expect_perl_agrees(table, types));
        ASSERT_NO_FATAL_FAILURE(expect_records(table));
    }
};

// Key changes on the leaves as the other program packed them (it lets a key
// share bytes that lie in the pad of the key before, which this engine's
// encoding does not): taking a key out can leave the key after it storing
// more than both did. One record at a time, then runs of records, in every
// shape of value; after each round both checkers pass and every record holds
// what was written.
TEST_P(PeerKeyChanges, PeopleKeepsEveryTagTrue)
{
    for (const char* f : {"PEOPLE.DBF", "PEOPLE.CDX", "PEOPLE.FPT"})
        copy(f);
    ASSERT_NO_FATAL_FAILURE(round("PEOPLE", people_types, {1}));
    ASSERT_NO_FATAL_FAILURE(round("PEOPLE", people_types, {1500, 3000, 2}));
    std::vector<int32_t> run;
    for (int32_t r = 1; r <= 1630; r++)
        run.push_back(r);
    ASSERT_NO_FATAL_FAILURE(round("PEOPLE", people_types, run));
    run.clear();
    for (int32_t r = 3000; r >= 1; r -= 7)
        run.push_back(r);
    ASSERT_NO_FATAL_FAILURE(round("PEOPLE", people_types, run));
}

TEST_P(PeerKeyChanges, SmallKeepsEveryTagTrue)
{
    for (const char* f : {"SMALL.DBF", "SMALL.CDX"})
        copy(f);
    ASSERT_NO_FATAL_FAILURE(round("SMALL", small_types, {1}));
    ASSERT_NO_FATAL_FAILURE(round("SMALL", small_types, {10, 5}));
    ASSERT_NO_FATAL_FAILURE(round("SMALL", small_types, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

INSTANTIATE_TEST_SUITE_P(Shapes, PeerKeyChanges, ::testing::ValuesIn(shapes),
                         [](const ::testing::TestParamInfo<Shape>& info)
                         {
                             std::string n = info.param.what;
                             for (char& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

} // namespace
