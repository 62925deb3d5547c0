// status_test.cpp: how the conversion run brings the terminal up to date.
// A backend that records a snapshot of the screen at every update stands in
// for the terminal: the status window must appear at once, but with many
// small files the terminal is not updated once per file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/headless.h"
#include "platform/screen.h"
#include "recaster/recaster.h"

namespace fs = std::filesystem;

extern const SCREEN4BACKEND headless4backend;

namespace
{

std::vector<std::string> updates; // the screen at every update of the terminal

void record_update()
{
    updates.push_back(headless4screen_text());
}

// The headless backend's keys, with the updates recorded.
SCREEN4BACKEND recording;

class Status : public ::testing::Test
{
  protected:
    fs::path dir;
    fs::path old_dir;
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "recaster-status-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        old_dir = fs::current_path();
        fs::current_path(dir);

        table4free(&convert);
        ASSERT_EQ(0, table4alloc(&convert, 1, 11, 11));
        std::strcpy(convert.from_table, "VBASE4");
        std::strcpy(convert.to_table, "HUB4");
        table4index(&convert);

        headless4open();
        recording = {record_update, headless4backend.read_key, nullptr, headless4backend.poll_key};
        screen4attach(&recording);
        d4init(&cb);
        w4init(10, 5, 20);
        updates.clear();
    }
    void TearDown() override
    {
        screen4detach();
        fs::current_path(old_dir);
        fs::remove_all(dir);
        table4free(&convert);
    }
};

// 400 small files: the first is on the terminal as soon as it is being
// converted, and the terminal is updated at most once per 100 ms of the run
// (plus the first file and the key waits), not once per file.
TEST_F(Status, ManySmallFilesAreShownLazily)
{
    const int files = 400;
    for (int i = 0; i < files; i++)
        std::ofstream("f" + std::to_string(1000 + i) + ".c") << "VBASE4 x;\n";
    int waits = 0;
    headless4on_wait([&] { headless4push_key(waits++ == 0 ? 'y' : 13); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, start_conversion(0));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(0, cb.error_code);
    EXPECT_TRUE(fs::exists("CONVERT/f1399.c"));

    std::vector<std::string> during;
    for (const std::string& u : updates)
        if (u.find("Converting File:") != std::string::npos &&
            u.find("Conversion Completed") == std::string::npos &&
            u.find(" Converting Files ") == std::string::npos)
            during.push_back(u);
    ASSERT_FALSE(during.empty());
    EXPECT_NE(std::string::npos, during[0].find("File Number:   1")) << during[0];
    EXPECT_LE(static_cast<long>(during.size()), ms / 100 + 2) << ms << " ms";
    EXPECT_LT(static_cast<int>(during.size()), files);
    // The completion message stands over the status of the last file.
    ASSERT_FALSE(updates.empty());
    EXPECT_NE(std::string::npos, updates.back().find("File Number: 400")) << updates.back();
}

} // namespace
