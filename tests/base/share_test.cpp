// Two-process tests of sharing and locking: the holder program keeps a
// byte-range lock or an open file while the engine tries its own.

#include "tests/base/files_util.h"

#include <chrono>
#include <thread>

namespace
{
using namespace files_test;
using Clock = std::chrono::steady_clock;

class Share : public TempDir
{
  protected:
    void SetUp() override
    {
        TempDir::SetUp();
        write_file(path("shared.dbf"), std::string(100, 'r'));
    }
    void TearDown() override
    {
        e4set(&hub, 0);
        file4close(&file);
        TempDir::TearDown();
    }
    double seconds_since(Clock::time_point start)
    {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    FILE4 file{};
};

TEST_F(Share, LockAttemptsAgainstAnotherProcess)
{
    Holder holder;
    ASSERT_TRUE(holder.start({"lock", path("shared.dbf"), "0x7FFFFFFE", "1"}));
    ASSERT_EQ(file4open(&file, &hub, "SHARED.DBF", 0), 0);

    hub.lock_attempts = 1;
    auto start = Clock::now();
    EXPECT_EQ(file4lock(&file, 0x7FFFFFFE, 1), 50);
    EXPECT_LT(seconds_since(start), 0.5); // at once: no wait after the last attempt

    hub.lock_attempts = 0; // counts as one attempt
    EXPECT_EQ(file4lock(&file, 0x7FFFFFFE, 1), 50);

    hub.lock_attempts = 3;
    start = Clock::now();
    EXPECT_EQ(file4lock(&file, 0x7FFFFFFE, 1), 50);
    const double waited = seconds_since(start);
    EXPECT_GT(waited, 0.9); // two waits for the next whole second, the second a full one
    EXPECT_LT(waited, 3.5);
    EXPECT_EQ(hub.error_code, 0);

    // Other bytes are free.
    EXPECT_EQ(file4lock(&file, 0, 100), 0);
    EXPECT_EQ(holder.release(), 0);
}

TEST_F(Share, UnlimitedAttemptsSucceedOnceTheOtherLetsGo)
{
    Holder holder;
    ASSERT_TRUE(holder.start({"lock", path("shared.dbf"), "1000", "10"}));
    ASSERT_EQ(file4open(&file, &hub, "shared.dbf", 0), 0);
    ASSERT_EQ(hub.lock_attempts, -1); // the default
    std::thread release(
        [&holder]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            holder.release();
        });
    const auto start = Clock::now();
    EXPECT_EQ(file4lock(&file, 1005, 1), 0);
    const double waited = seconds_since(start);
    release.join();
    EXPECT_GT(waited, 1.0);
    EXPECT_LT(waited, 4.0);

    // Now ours: the holder cannot take it.
    Holder second;
    EXPECT_FALSE(second.start({"lock", path("shared.dbf"), "1005", "1"}));
    EXPECT_EQ(second.release(), 3);
}

TEST_F(Share, ExclusiveOpenKeepsOthersOutAndSharedDoesNot)
{
    struct Case
    {
        const char* holder_mode;
        int16_t exclusive; // of the engine's open
        int16_t rc;
    } cases[] = {
        {"shared", 0, 0},
        {"shared", 1, -60},
        {"exclusive", 0, -60},
        {"exclusive", 1, -60},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.holder_mode << " " << c.exclusive);
        Holder holder;
        ASSERT_TRUE(holder.start({c.holder_mode, path("shared.dbf")}));
        d4init(&hub);
        hub.exclusive = c.exclusive;
        EXPECT_EQ(file4open(&file, &hub, "shared.dbf", 0), c.rc);
        e4set(&hub, 0);
        file4close(&file);
        EXPECT_EQ(holder.release(), 0);
    }

    // And the other way round: while the engine holds the file exclusively the
    // holder cannot open it at all.
    hub.exclusive = 1;
    ASSERT_EQ(file4open(&file, &hub, "shared.dbf", 0), 0);
    Holder holder;
    EXPECT_FALSE(holder.start({"shared", path("shared.dbf")}));
    EXPECT_EQ(holder.release(), 3);
    file4close(&file);
    Holder after;
    EXPECT_TRUE(after.start({"exclusive", path("shared.dbf")}));
    EXPECT_EQ(after.release(), 0);
}
} // namespace
