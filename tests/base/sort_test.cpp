// Tests of the sorter: every input shape and size gives the order of a
// reference sort, whether it fits in memory or spools to 2, 10 or 100 runs;
// ties by record number; the free tail of the pointer array when units run
// out; no work file left behind; and each failure of the spool file or of
// memory leaves the sorter freed and reported.

#include "engine/engine4.h"
#include "engine/report/record4.h"
#include "platform/dosfile.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Entry
{
    std::string key;
    int32_t rec;
    std::string info;
    bool operator==(const Entry&) const = default;
};

constexpr int16_t key_len = 10;
constexpr int16_t info_len = 4;

class Sort : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path.empty());
        dir = scratch.path;
        old_cwd = fs::current_path();
        fs::current_path(dir);
        dos4fault_clear();
        e4record_clear();
        d4init(&hub);
    }
    void TearDown() override
    {
        dos4fault_clear();
        sort4free(&sort);
        fs::current_path(old_cwd);
    }

    // Work files in the test directory.
    int work_files() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".TMP") ++n;
        return n;
    }

    void put_all(const std::vector<Entry>& in)
    {
        for (const Entry& e : in)
            ASSERT_EQ(sort4put(&sort, e.key.data(), e.rec, e.info.data()), 0);
    }

    // Reads every entry back; the result of the last sort4get is kept in `last`.
    std::vector<Entry> get_all()
    {
        std::vector<Entry> out;
        int32_t rec;
        char* key;
        char* info;
        while ((last = sort4get(&sort, &rec, &key, &info)) == 0)
            out.push_back(Entry{std::string(key, key_len), rec, std::string(info, info_len)});
        return out;
    }

    test_support::scratch_dir scratch{"sort_test"}; // removed after TearDown
    HUB4 hub{};
    SORT4 sort{};
    int16_t last = 0;
    fs::path dir, old_cwd;
};

std::string key_of(uint32_t v)
{
    char buf[key_len + 1];
    std::snprintf(buf, sizeof buf, "%010u", v);
    return std::string(buf, key_len);
}

std::string info_of(int32_t rec)
{
    std::string s(info_len, '\0');
    std::memcpy(s.data(), &rec, info_len);
    for (char& c : s)
        c = static_cast<char>(c ^ 0x5A);
    return s;
}

enum class Shape
{
    random,
    all_equal,
    sorted,
    reversed,
    few_keys
};

// `n` entries of the given shape with record numbers 1..n in shuffled order,
// so that ties are not already in record order on input.
std::vector<Entry> make_input(Shape shape, int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<int32_t> recs(n);
    for (int i = 0; i < n; ++i)
        recs[i] = i + 1;
    std::shuffle(recs.begin(), recs.end(), rng);
    std::vector<Entry> in;
    for (int i = 0; i < n; ++i)
    {
        uint32_t v = 0;
        switch (shape)
        {
        case Shape::random:
            v = rng();
            break;
        case Shape::all_equal:
            v = 7;
            break;
        case Shape::sorted:
            v = static_cast<uint32_t>(i) * 3;
            break;
        case Shape::reversed:
            v = static_cast<uint32_t>(n - i) * 3;
            break;
        case Shape::few_keys:
            v = rng() % 5;
            break;
        }
        in.push_back(Entry{key_of(v), recs[i], info_of(recs[i])});
    }
    return in;
}

std::vector<Entry> reference(std::vector<Entry> in)
{
    std::sort(in.begin(), in.end(),
              [](const Entry& a, const Entry& b)
              {
                  const int c = std::memcmp(a.key.data(), b.key.data(), key_len);
                  return c != 0 ? c < 0 : a.rec < b.rec;
              });
    return in;
}

// With sort_pool_size 1024 a spool holds 256 entries (the pointer array's
// capacity; five units of 56 slots are more than enough).
constexpr uint16_t small_pool = 1024;
constexpr int per_spool = small_pool / 4;

struct Case
{
    const char* name;
    Shape shape;
    int count;
    uint16_t pool; // sort_pool_size
    int spools;    // spools written by the time the merge starts
};

const Case cases[] = {
    {"Empty", Shape::random, 0, 61440, 0},
    {"One", Shape::random, 1, 61440, 0},
    {"RandomInMemory", Shape::random, 5000, 61440, 0},
    {"AllEqualInMemory", Shape::all_equal, 3000, 61440, 0},
    {"FullMemoryNoSpool", Shape::random, per_spool, small_pool, 0},
    {"OneOverMemory", Shape::random, per_spool + 1, small_pool, 2},
    {"RandomTwoSpools", Shape::random, 2 * per_spool, small_pool, 2},
    {"RandomTenSpools", Shape::random, 10 * per_spool - 17, small_pool, 10},
    {"AllEqualTenSpools", Shape::all_equal, 10 * per_spool, small_pool, 10},
    {"SortedTenSpools", Shape::sorted, 9 * per_spool + 1, small_pool, 10},
    {"ReversedTenSpools", Shape::reversed, 10 * per_spool, small_pool, 10},
    {"FewKeysTenSpools", Shape::few_keys, 10 * per_spool - 200, small_pool, 10},
    {"RandomHundredSpools", Shape::random, 100 * per_spool - 100, small_pool, 100},
    {"ReversedHundredSpools", Shape::reversed, 99 * per_spool + 3, small_pool, 100},
    {"RandomDefaultSettings", Shape::random, 200000, 61440, 14},
};

class SortCases : public Sort, public ::testing::WithParamInterface<Case>
{
};

TEST_P(SortCases, DeliversTheReferenceOrder)
{
    const Case& c = GetParam();
    hub.sort_pool_size = c.pool;
    const std::vector<Entry> in = make_input(c.shape, c.count, 1234u + c.count);
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    put_all(in);
    ASSERT_EQ(sort4get_init(&sort), 0);
    EXPECT_EQ(sort.spool_count, c.spools);
    EXPECT_EQ(work_files(), c.spools == 0 ? 0 : 1);
    // A spool's merge buffer does not shrink as the spools grow in number
    // (the merge's reads would grow with the square of the entries): 16 KB,
    // or a whole unit when units are smaller.
    if (c.spools > 0)
    {
        EXPECT_GE(sort.spool_buffer_bytes,
                  std::min(16384 / sort.entry_len, int{sort.entries_per_unit}) * sort.entry_len);
    }
    const std::vector<Entry> out = get_all();
    EXPECT_EQ(last, 1);
    EXPECT_TRUE(out == reference(in)) << "order differs";
    EXPECT_EQ(out.size(), in.size());
    // Freed at the end: zeroed, no work file, and freeing again is harmless.
    EXPECT_EQ(sort.hub, nullptr);
    EXPECT_EQ(sort.spool_file.handle, -1);
    EXPECT_EQ(work_files(), 0);
    EXPECT_EQ(sort4free(&sort), 0);
    EXPECT_EQ(e4record_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sorter, SortCases, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

int descending(const void* a, const void* b, size_t len)
{
    return -std::memcmp(a, b, len);
}

TEST_F(Sort, ReplacedComparisonKeepsTiesInRecordOrder)
{
    // Negative record numbers are compared as signed values.
    for (const uint16_t pool : {uint16_t{61440}, small_pool})
    {
        SCOPED_TRACE(pool);
        hub.sort_pool_size = pool;
        std::vector<Entry> in = make_input(Shape::few_keys, 1500, 99);
        for (size_t i = 0; i < in.size(); i += 7)
            in[i].rec = -in[i].rec;
        ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
        sort.compare = descending;
        put_all(in);
        ASSERT_EQ(sort4get_init(&sort), 0);
        std::vector<Entry> want = in;
        std::sort(want.begin(), want.end(),
                  [](const Entry& a, const Entry& b)
                  {
                      const int c = std::memcmp(a.key.data(), b.key.data(), key_len);
                      return c != 0 ? c > 0 : a.rec < b.rec;
                  });
        EXPECT_TRUE(get_all() == want);
    }
}

TEST_F(Sort, ShortKeysInRecordOrderKeepThatOrderAmongEqualKeys)
{
    // As a reindex puts them: record numbers ascending, keys of 8 bytes and
    // less with many equal ones, in memory and through spools.
    for (const uint16_t pool : {uint16_t{61440}, small_pool})
        for (const int16_t len : {int16_t{1}, int16_t{4}, int16_t{8}})
        {
            SCOPED_TRACE(testing::Message() << pool << " " << len);
            hub.sort_pool_size = pool;
            std::mt19937 rng(len);
            std::vector<std::pair<std::string, int32_t>> in;
            for (int32_t r = 1; r <= 3000; ++r)
            {
                std::string k(static_cast<size_t>(len), '\0');
                k[0] = static_cast<char>(rng() % 7);
                if (len > 1) k[len - 1] = static_cast<char>(rng() % 3 * 100);
                in.emplace_back(k, r);
            }
            ASSERT_EQ(sort4init(&sort, &hub, len, 0), 0);
            for (const auto& [k, r] : in)
                ASSERT_EQ(sort4put(&sort, k.data(), r, nullptr), 0);
            ASSERT_EQ(sort4get_init(&sort), 0);
            std::sort(in.begin(), in.end());
            int32_t rec;
            char* key;
            for (const auto& [k, r] : in)
            {
                ASSERT_EQ(sort4get(&sort, &rec, &key, nullptr), 0);
                ASSERT_EQ(std::string(key, static_cast<size_t>(len)), k);
                ASSERT_EQ(rec, r);
            }
            EXPECT_EQ(sort4get(&sort, &rec, &key, nullptr), 1);
        }
}

TEST_F(Sort, ZeroLengthInformationAndWideEntries)
{
    // A key of the longest index key and no information; units of a few
    // entries each.
    hub.sort_pool_size = 2048;
    std::mt19937 rng(5);
    std::vector<std::pair<std::string, int32_t>> in;
    for (int i = 0; i < 3000; ++i)
    {
        std::string k(key4max_len, ' ');
        for (int j = 0; j < 3; ++j)
            k[key4max_len - 1 - j] = static_cast<char>('a' + rng() % 26);
        in.emplace_back(k, i + 1);
    }
    ASSERT_EQ(sort4init(&sort, &hub, key4max_len, 0), 0);
    for (const auto& [k, r] : in)
        ASSERT_EQ(sort4put(&sort, k.data(), r, nullptr), 0);
    ASSERT_EQ(sort4get_init(&sort), 0);
    EXPECT_GT(sort.spool_count, 1);
    std::sort(in.begin(), in.end());
    int32_t rec;
    char* key;
    for (const auto& [k, r] : in)
    {
        ASSERT_EQ(sort4get(&sort, &rec, &key, nullptr), 0);
        ASSERT_EQ(std::string(key, key4max_len), k);
        ASSERT_EQ(rec, r);
    }
    EXPECT_EQ(sort4get(&sort, &rec, &key, nullptr), 1);
}

TEST_F(Sort, WithOneUnitTheTailOfThePointerArrayTakesEntriesBeforeTheFirstSpool)
{
    // One unit holds (1024 - 16) div 18 = 56 entries; the 200 pointers left
    // share their 1600 bytes with (1600 - 8) div (18 + 8) = 61 more entries.
    hub.sort_pool_size = small_pool;
    const std::vector<Entry> in = make_input(Shape::random, 1000, 3);
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    sort.unit_limit = 1;
    const int fit = 56 + 61;
    for (int i = 0; i < fit; ++i)
        ASSERT_EQ(sort4put(&sort, in[i].key.data(), in[i].rec, in[i].info.data()), 0);
    EXPECT_EQ(sort.unit_count, 1);
    EXPECT_EQ(sort.max_pointers, fit);
    EXPECT_EQ(sort.may_grow, 0);
    EXPECT_EQ(sort.spool_count, 0);
    EXPECT_EQ(work_files(), 0);
    for (size_t i = fit; i < in.size(); ++i)
        ASSERT_EQ(sort4put(&sort, in[i].key.data(), in[i].rec, in[i].info.data()), 0);
    ASSERT_EQ(sort4get_init(&sort), 0);
    EXPECT_EQ(sort.spool_count, (1000 + fit - 1) / fit);
    EXPECT_TRUE(get_all() == reference(in));
}

TEST_F(Sort, AbandonedSortRemovesItsSpoolFile)
{
    hub.sort_pool_size = small_pool;
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    put_all(make_input(Shape::random, 3 * per_spool, 8));
    EXPECT_EQ(work_files(), 1);
    EXPECT_EQ(sort4free(&sort), 0);
    EXPECT_EQ(work_files(), 0);
    EXPECT_EQ(sort.hub, nullptr);
    EXPECT_EQ(sort4free(&sort), 0);
    // A freed SORT4 refuses work instead of reaching into freed memory.
    EXPECT_EQ(sort4put(&sort, "0123456789", 1, "abcd"), -1);
    EXPECT_EQ(sort4get(&sort, nullptr, nullptr, nullptr), -1);
}

TEST_F(Sort, SpoolFileNeverReplacesAnExistingWorkFile)
{
    // Every name the clock could give in the next seconds is taken: the
    // sorter goes on to the next free number.
    const unsigned now = static_cast<unsigned>(dos4time()) % 10000u;
    for (unsigned i = 0; i < 5; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "TEMP%04u.TMP", (now + i) % 10000u);
        FILE* f = std::fopen(name, "w");
        ASSERT_NE(f, nullptr);
        std::fputs("keep", f);
        std::fclose(f);
    }
    hub.sort_pool_size = small_pool;
    const std::vector<Entry> in = make_input(Shape::random, 2 * per_spool, 4);
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    put_all(in);
    ASSERT_EQ(sort4get_init(&sort), 0);
    EXPECT_EQ(work_files(), 6);
    EXPECT_TRUE(get_all() == reference(in));
    EXPECT_EQ(work_files(), 5);
}

TEST_F(Sort, DetachedReadingOnAnotherThread)
{
    // The merge taken on a thread of its own gives the same entries; a
    // failure there is kept, reported only by sort4report on this thread.
    hub.sort_pool_size = small_pool;
    // The last spool is longer than the merge buffer of a spool (a unit each
    // here), so that cutting the file short fails a read made after the detach.
    const std::vector<Entry> in = make_input(Shape::random, 5 * per_spool + 100, 9);
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    put_all(in);
    ASSERT_EQ(sort4get_init(&sort), 0);
    sort4detach(&sort);
    std::vector<Entry> out;
    std::thread reader([&]() { out = get_all(); });
    reader.join();
    EXPECT_EQ(last, 1);
    EXPECT_TRUE(out == reference(in));
    EXPECT_NE(sort.hub, nullptr); // left for the owner to free
    EXPECT_EQ(sort4report(&sort), 0);
    EXPECT_EQ(sort4free(&sort), 0);
    EXPECT_EQ(work_files(), 0);

    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    put_all(in);
    ASSERT_EQ(sort4get_init(&sort), 0);
    fs::resize_file(dir / sort.spool_file.name, fs::file_size(dir / sort.spool_file.name) - 1);
    sort4detach(&sort);
    std::thread failing([&]() { get_all(); });
    failing.join();
    EXPECT_EQ(last, -1);
    EXPECT_EQ(e4record_count(), 0);
    EXPECT_EQ(hub.error_code, 0);
    EXPECT_EQ(sort4report(&sort), -70);
    EXPECT_EQ(e4record_count(), 1);
    e4set(&hub, 0);
    EXPECT_EQ(sort4free(&sort), 0);
    EXPECT_EQ(work_files(), 0);
}

// ---- failures ---------------------------------------------------------------

TEST_F(Sort, PendingErrorRefusesEveryCallWithoutReport)
{
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    e4set(&hub, -70);
    EXPECT_EQ(sort4put(&sort, "0123456789", 1, "abcd"), -1);
    EXPECT_EQ(sort4get_init(&sort), -1);
    EXPECT_EQ(sort4get(&sort, nullptr, nullptr, nullptr), -1);
    SORT4 other{};
    EXPECT_EQ(sort4init(&other, &hub, key_len, info_len), -1);
    EXPECT_EQ(e4record_count(), 0);
    e4set(&hub, 0);
}

TEST_F(Sort, SettingsWithoutRoomForAnEntryAreOutOfMemory)
{
    for (const uint16_t pool : {uint16_t{0}, uint16_t{3}, uint16_t{30}})
    {
        SCOPED_TRACE(pool);
        hub.sort_pool_size = pool;
        EXPECT_EQ(sort4init(&sort, &hub, key_len, info_len), -920);
        ASSERT_NE(e4record_last(), nullptr);
        EXPECT_STREQ(e4record_last()->text[0], "Sorting");
        EXPECT_EQ(sort.hub, nullptr);
        e4set(&hub, 0);
    }
    // The largest setting is served by units as large as a pool can make.
    hub.sort_pool_size = 65535;
    e4record_clear();
    const std::vector<Entry> in = make_input(Shape::random, 40000, 6);
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    put_all(in);
    ASSERT_EQ(sort4get_init(&sort), 0);
    EXPECT_TRUE(get_all() == reference(in));
    EXPECT_EQ(e4record_count(), 0);
}

TEST_F(Sort, FullDiskWhileSpoolingIsReportedAndLeavesNoFile)
{
    // The first spool goes out when entry 257 arrives; with a 1024-byte
    // writer buffer its 4608 bytes take several writes.
    hub.sort_pool_size = small_pool;
    hub.sort_buffer_size = 1024;
    for (const int32_t skip : {0, 2, 7})
    {
        SCOPED_TRACE(skip);
        e4record_clear();
        ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
        dos4fault_set(dos4fault_write, skip, dos4disk_full);
        const std::vector<Entry> in = make_input(Shape::random, 5 * per_spool, 2);
        int16_t rc = 0;
        size_t i = 0;
        for (; i < in.size() && rc == 0; ++i)
            rc = sort4put(&sort, in[i].key.data(), in[i].rec, in[i].info.data());
        EXPECT_EQ(rc, -1);
        EXPECT_LE(i, size_t{4 * per_spool + 1});
        EXPECT_EQ(e4code(&hub), -120);
        EXPECT_EQ(sort.hub, nullptr);
        EXPECT_EQ(work_files(), 0);
        dos4fault_clear();
        e4set(&hub, 0);
    }
}

TEST_F(Sort, FullDiskWritingTheLastSpool)
{
    hub.sort_pool_size = small_pool;
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    put_all(make_input(Shape::random, 2 * per_spool + 10, 2));
    dos4fault_set(dos4fault_write, 0, dos4disk_full);
    EXPECT_EQ(sort4get_init(&sort), -1);
    EXPECT_EQ(e4code(&hub), -120);
    EXPECT_EQ(sort.hub, nullptr);
    EXPECT_EQ(work_files(), 0);
    e4set(&hub, 0);
}

TEST_F(Sort, SpoolFileThatCannotBeCreated)
{
    hub.sort_pool_size = small_pool;
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    dos4fault_set(dos4fault_create, 0, dos4access_denied, -1);
    const std::vector<Entry> in = make_input(Shape::random, per_spool + 1, 2);
    for (int i = 0; i < per_spool; ++i)
        ASSERT_EQ(sort4put(&sort, in[i].key.data(), in[i].rec, in[i].info.data()), 0);
    EXPECT_EQ(sort4put(&sort, in.back().key.data(), in.back().rec, in.back().info.data()), -1);
    EXPECT_EQ(e4code(&hub), -20);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_STREQ(e4record_last()->text[0], "Temporary Working File");
    EXPECT_EQ(dos4fault_hits(dos4fault_create), 100);
    EXPECT_EQ(sort.hub, nullptr);
    e4set(&hub, 0);
}

TEST_F(Sort, ReadFailureDuringTheMerge)
{
    // Spools are first read at sort4get_init, the last one at the first
    // sort4get, later buffers as the merge goes.
    hub.sort_pool_size = small_pool;
    for (const int32_t skip : {0, 3, 12})
    {
        SCOPED_TRACE(skip);
        ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
        put_all(make_input(Shape::random, 4 * per_spool, 2));
        dos4fault_set(dos4fault_read, skip, dos4read_fault);
        int16_t rc = sort4get_init(&sort);
        int delivered = 0;
        while (rc == 0 && (rc = sort4get(&sort, nullptr, nullptr, nullptr)) == 0)
            ++delivered;
        EXPECT_EQ(rc, -1);
        EXPECT_LT(delivered, 4 * per_spool);
        EXPECT_EQ(e4code(&hub), -70);
        EXPECT_EQ(sort.hub, nullptr);
        EXPECT_EQ(work_files(), 0);
        dos4fault_clear();
        e4set(&hub, 0);
    }
}

TEST_F(Sort, SpoolEndingInsideAnEntryIsReported)
{
    // The last spool (200 entries) is read in pieces of 56 entries as the
    // merge goes; cutting a byte off the file leaves its last piece ending
    // inside an entry.
    hub.sort_pool_size = small_pool;
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    put_all(make_input(Shape::random, 2 * per_spool + 200, 2));
    ASSERT_EQ(sort4get_init(&sort), 0);
    const std::string name = sort.spool_file.name;
    const auto size = fs::file_size(dir / name);
    fs::resize_file(dir / name, size - 1);
    int16_t rc;
    int delivered = 0;
    while ((rc = sort4get(&sort, nullptr, nullptr, nullptr)) == 0)
        ++delivered;
    EXPECT_EQ(rc, -1);
    EXPECT_LT(delivered, 2 * per_spool + 200);
    EXPECT_GT(delivered, 3 * 56);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_EQ(e4record_last()->code, -70);
    EXPECT_EQ(std::string(e4record_last()->text[0]), name);
    EXPECT_EQ(sort.hub, nullptr);
    EXPECT_EQ(work_files(), 0);
    e4set(&hub, 0);
}

TEST_F(Sort, MoreSpoolsThanMemoryCanMergeAreOutOfMemory)
{
    // sort_pool_size 64: 16 pointers, so a spool of 16 entries; the flush of
    // spool 4683 is refused.
    hub.sort_pool_size = 64;
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    const int per = 16;
    const std::string info = info_of(0);
    int16_t rc = 0;
    int32_t i = 0;
    for (; rc == 0 && i < per * (sort4spool_max + 2); ++i)
        rc = sort4put(&sort, key_of(static_cast<uint32_t>(i * 7919 % 100003)).data(), i + 1,
                      info.data());
    EXPECT_EQ(rc, -920);
    EXPECT_EQ(i, per * sort4spool_max + per + 1);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_STREQ(e4record_last()->text[0], "Sorting");
    EXPECT_EQ(sort.hub, nullptr);
    EXPECT_EQ(work_files(), 0);
    e4set(&hub, 0);

    // One spool fewer is accepted, but two entries per unit cannot give each of
    // the 4682 spools a merge buffer: the merge is out of memory.
    e4record_clear();
    ASSERT_EQ(sort4init(&sort, &hub, key_len, info_len), 0);
    for (int32_t j = 0; j < per * sort4spool_max; ++j)
        ASSERT_EQ(sort4put(&sort, key_of(static_cast<uint32_t>(j * 7919 % 100003)).data(), j + 1,
                           info.data()),
                  0);
    EXPECT_EQ(sort4get_init(&sort), -920);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_STREQ(e4record_last()->text[0], "Sorting");
    EXPECT_EQ(sort.hub, nullptr);
    EXPECT_EQ(work_files(), 0);
    e4set(&hub, 0);
}
} // namespace
