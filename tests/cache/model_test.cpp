// A model of random work over several files through a small cache: reads,
// writes (also past the end), shortenings and growths, flushes, refreshes,
// changes of activity (which turn read-ahead on and off and reorder
// eviction), reads that must reach the disk, and suspensions. Each file has a
// plain in-memory copy; after every step the engine's answer is compared with
// it, and the disk with it wherever the disk must be up to date (shared files
// always, the others after a flush). The cache holds 32 blocks of 128 bytes
// in buffers of four, so eviction, read-ahead, gathered write-behind and work
// files moving to the disk all run many times.
#include "cache_test.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

namespace
{

using namespace cache_test;

struct Modelled
{
    Modelled(const char* n, bool e, uint8_t t) : name(n), exclusive(e), opt_type(t) {}
    const char* name; // none: a work file (file4temp)
    bool exclusive;
    uint8_t opt_type;
    FILE4 file{};
    char temp_name[13] = {};
    std::string bytes; // what the file holds
};

class CacheModel : public CacheTest
{
  protected:
    std::filesystem::path here;

    void SetUp() override
    {
        CacheTest::SetUp();
        here = std::filesystem::current_path();
        std::filesystem::current_path(scratch.path); // work files are made here
    }

    void TearDown() override
    {
        std::filesystem::current_path(here);
        CacheTest::TearDown();
    }

    static std::string disk_of(const Modelled& m)
    {
        return test_support::read_file(m.name != nullptr ? m.name : m.temp_name);
    }
};

TEST_F(CacheModel, RandomWorkMatchesPlainCopies)
{
    constexpr int steps = 300000;
    constexpr int32_t largest = 12 * 1024;
    sizes(128, 512, 10 * 512);
    ASSERT_EQ(d4opt_start(&hub), 0);
    ASSERT_EQ(hub.opt.block_count, 32);

    Modelled files[] = {{"EXCL.DAT", true, opt4dbf},
                        {"SHARED.DAT", false, opt4dbf},
                        {"INDEX.DAT", true, opt4index},
                        {"MEMO.DAT", false, opt4other},
                        {nullptr, true, opt4other}};
    for (Modelled& m : files)
    {
        if (m.name == nullptr)
        {
            ASSERT_EQ(file4temp(&m.file, &hub, m.temp_name, 1), 0);
            ASSERT_EQ(m.file.on_disk, 0);
            continue;
        }
        m.bytes = pattern(3000, static_cast<int>(std::strlen(m.name)));
        ASSERT_TRUE(test_support::write_file(m.name, m.bytes));
        hub.exclusive = m.exclusive ? 1 : 0;
        ASSERT_EQ(file4open(&m.file, &hub, m.name, 0), 0);
        ASSERT_EQ(file4optimize(&m.file, 1, m.opt_type), 0);
    }
    hub.exclusive = 0;

    std::mt19937 random(20261220);
    auto below = [&](int32_t n)
    { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    const uint16_t activities[] = {1, 2, 4, 2 | 4, 8, 32, 64};
    int counts[9] = {};
    std::string got(4096, '\0');

    for (int step = 0; step < steps; step++)
    {
        Modelled& m = files[below(5)];
        std::string& model = m.bytes;
        const int32_t size = static_cast<int32_t>(model.size());
        const int op = below(1000);
        std::ostringstream what;
        what << "step " << step << " on " << (m.name != nullptr ? m.name : "work file") << ": ";

        if (op < 400)
        {
            const int32_t pos = below(size + 300);
            const uint16_t len = static_cast<uint16_t>(1 + below(1500));
            const bool to_disk = below(20) == 0; // as d4go does for a locked record
            if (to_disk) hub.opt.moving_to_disk = 1;
            const uint16_t n = file4read(&m.file, pos, got.data(), len);
            hub.opt.moving_to_disk = 0;
            what << "read " << len << " at " << pos;
            const std::string expect = pos < size ? model.substr(pos, len) : std::string();
            ASSERT_EQ(std::string(got.data(), n), expect) << what.str();
            counts[0]++;
        }
        else if (op < 800)
        {
            const int32_t pos = below(std::min(size + 200, largest));
            const int32_t len = 1 + below(std::min<int32_t>(1000, largest + 1000 - pos));
            std::string data(static_cast<size_t>(len), '\0');
            for (char& c : data)
                c = static_cast<char>(random());
            what << "write " << len << " at " << pos;
            ASSERT_EQ(file4write(&m.file, pos, data.data(), static_cast<uint16_t>(len)), 0)
                << what.str();
            if (pos + len > size) model.resize(static_cast<size_t>(pos + len), '\0');
            model.replace(static_cast<size_t>(pos), static_cast<size_t>(len), data);
            counts[1]++;
        }
        else if (op < 900)
        {
            const int32_t len = below(std::min(size + 500, largest));
            what << "length " << len;
            ASSERT_EQ(file4len_set(&m.file, len), 0) << what.str();
            model.resize(static_cast<size_t>(len), '\0');
            counts[2]++;
        }
        else if (op < 910)
        {
            what << "flush";
            ASSERT_EQ(file4flush(&m.file), 0) << what.str();
            if (m.name != nullptr || m.file.on_disk)
            {
                ASSERT_EQ(disk_of(m), model) << what.str();
            }
            counts[3]++;
        }
        else if (op < 915)
        {
            what << "refresh";
            ASSERT_EQ(file4refresh(&m.file), 0) << what.str();
            counts[4]++;
        }
        else if (op < 998)
        {
            hub.opt_activity |= activities[below(7)];
            counts[5]++;
        }
        else
        {
            what << "suspend and restart";
            ASSERT_EQ(d4opt_suspend(&hub), 0) << what.str();
            for (const Modelled& each : files)
            {
                if (each.name != nullptr || each.file.on_disk)
                {
                    ASSERT_EQ(disk_of(each), each.bytes) << what.str();
                }
            }
            ASSERT_EQ(d4opt_restart(&hub), 0) << what.str();
            counts[6]++;
        }

        ASSERT_EQ(e4record_count(), 0) << what.str();
        ASSERT_EQ(file4len(&m.file), static_cast<int32_t>(model.size())) << what.str();
        if (!m.exclusive)
        {
            ASSERT_EQ(disk_of(m), model) << what.str() << " (written through)";
        }
        if (hub.opt.read_ahead != 0) counts[7]++;
        if (m.file.buffer_writes && hub.opt.write_count > 1) counts[8]++;
    }

    // Every kind of step ran, and so did read-ahead and gathered runs.
    for (int i = 0; i < 9; i++)
        EXPECT_GT(counts[i], 0) << "kind " << i;
    EXPECT_EQ(files[4].file.on_disk, 1);

    for (Modelled& m : files)
    {
        ASSERT_EQ(read(&m.file, 0, 4096).size(), std::min<size_t>(m.bytes.size(), 4096));
        if (m.name == nullptr)
        {
            ASSERT_EQ(file4flush(&m.file), 0);
            EXPECT_EQ(disk_of(m), m.bytes);
            EXPECT_EQ(file4close(&m.file), 0);
            continue;
        }
        EXPECT_EQ(file4close(&m.file), 0);
        EXPECT_EQ(disk_of(m), m.bytes) << m.name;
    }
}

} // namespace
