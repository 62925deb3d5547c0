// Damaged index files: each damage gives error -310 "Not a Correct Index File"
// naming the file and what is damaged (or the file layer's error), never a
// crash or a walk that does not end, whether the file is used exclusively
// (damage is reported at once) or shared (a reader first takes a failed
// check for a change by another program and tries again, a bounded number of
// times). A table whose production index is missing or damaged does not open.
#include "tests/index/index_test.h"

#include <filesystem>
#include <functional>

namespace
{

using namespace index_test;

struct Damage
{
    const char* name;
    void (*change)(std::string& image, const std::vector<cdx_build::Layout>& layouts);
    bool fails_at_open; // else walking the tag fails
};

// A tag of 300 keys, 4 per leaf and 3 entries per branch: 75 leaves, 5 levels.
std::string healthy(std::vector<cdx_build::Layout>* layouts)
{
    return cdx_build::build({raw_tag("T", sample_keys(300), 10, 4, 3)}, layouts);
}

const Damage damages[] = {
    {"options_below_compact", [](std::string& b, const auto&) { b[14] = 0x10; }, true},
    {"root_zero", [](std::string& b, const auto&) { cdx_build::put32(b, 0, 0); }, true},
    {"tag_root_past_the_end",
     [](std::string& b, const auto& l) { cdx_build::put32(b, l[0].header_pos, 0x100000); }, true},
    {"tag_root_not_a_block",
     [](std::string& b, const auto& l) { cdx_build::put32(b, l[0].header_pos, 1000); }, true},
    {"cut_block", [](std::string& b, const auto&) { b.resize(b.size() - 100); }, true},
    {"key_length_above_the_room",
     [](std::string& b, const auto& l) { cdx_build::put16(b, l[0].header_pos + 12, 241); }, true},
    {"leaf_count_past_the_block",
     [](std::string& b, const auto& l) { cdx_build::put16(b, l[0].leaves[30] + 2, 300); }, false},
    {"leaf_key_longer_than_the_key",
     [](std::string& b, const auto& l) { b[l[0].leaves[30] + 24 + 2] = static_cast<char>(0xFF); },
     false},
    {"child_past_the_end",
     [](std::string& b, const auto& l)
     {
         // The root's first entry: its child position, high byte first.
         const size_t entry = static_cast<size_t>(l[0].root) + 12;
         b[entry + 14] = 0x01;
     },
     false},
    {"sibling_loop_to_the_start",
     [](std::string& b, const auto& l)
     { cdx_build::put32(b, l[0].leaves.back() + 8, static_cast<uint32_t>(l[0].leaves[0])); },
     false},
    {"sibling_loop_linked_both_ways",
     [](std::string& b, const auto& l)
     {
         // Two leaves that name each other both ways: links alone agree.
         const int32_t a = l[0].leaves[40], c = l[0].leaves[41];
         cdx_build::put32(b, c + 8, static_cast<uint32_t>(a));
         cdx_build::put32(b, a + 4, static_cast<uint32_t>(c));
     },
     false},
    {"branch_leads_to_itself",
     [](std::string& b, const auto& l)
     {
         // The root's last entry leads to the root again.
         const int32_t root = l[0].root;
         const uint16_t count = cdx_build::get16(b, root + 2);
         const size_t entry = static_cast<size_t>(root) + 12 + (count - 1) * 18;
         for (int i = 0; i < 4; i++)
             b[entry + 14 + i] =
                 static_cast<char>((static_cast<uint32_t>(root) >> (24 - 8 * i)) & 0xFF);
     },
     false},
};

class Damaged : public IndexTest, public ::testing::WithParamInterface<Damage>
{
  protected:
    // Opens the damaged image and walks the tag both ways; the error code met.
    int16_t try_damage(const Damage& d)
    {
        std::vector<cdx_build::Layout> layouts;
        std::string image = healthy(&layouts);
        d.change(image, layouts);
        INDEX4* index = open_image(image);
        if (index == nullptr)
        {
            EXPECT_TRUE(d.fails_at_open) << d.name;
            return hub.error_code;
        }
        EXPECT_FALSE(d.fails_at_open) << d.name;
        TAG4* tag = i4tag(index, "T");
        if (tag == nullptr) return hub.error_code;
        if (t4top(tag) == 0)
            while (t4skip(tag, 1) == 1)
            {
            }
        e4set(&hub, hub.error_code); // keep it
        if (hub.error_code == 0 && t4bottom(tag) == 0)
            while (t4skip(tag, -1) == -1)
            {
            }
        if (hub.error_code == 0) t4seek(tag, "K100700", 7);
        return hub.error_code;
    }
};

TEST_P(Damaged, ExclusiveUseReportsAtOnce)
{
    hub.exclusive = 1;
    EXPECT_EQ(try_damage(GetParam()), e4index) << last_text();
    EXPECT_NE(last_text().find("T.CDX"), std::string::npos) << last_text();
}

INSTANTIATE_TEST_SUITE_P(Files, Damaged, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage>& info)
                         { return std::string(info.param.name); });

// The peer's SMALL.CDX with a damaged directory or tag header: the table's
// open reports what is damaged, or (a tag header that says it has no key
// expression) the rebuild and the writes refuse the tag; nothing is written.
TEST_F(IndexTest, DamagedDirectoryAndTagHeadersAreReportedAtOpen)
{
    const std::string healthy = test_support::read_file(test_support::peer_fixture("SMALL.CDX"));
    const uint32_t root = cdx_build::get32(healthy, 0);
    // Directory entry i's record number (the tag header's position) set.
    const auto entry_names = [root](std::string& b, int i, uint32_t pos)
    {
        const uint8_t info = static_cast<uint8_t>(b[root + 23]);
        const uint8_t bits = static_cast<uint8_t>(b[root + 20]);
        uint64_t v = 0;
        for (int k = info - 1; k >= 0; k--)
            v = (v << 8) | static_cast<uint8_t>(b[root + 24 + i * info + k]);
        const uint64_t mask = (uint64_t{1} << bits) - 1;
        v = (v & ~mask) | pos;
        for (int k = 0; k < info; k++)
            b[root + 24 + i * info + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    const auto entry_pos = [root](const std::string& b, int i)
    {
        const uint8_t info = static_cast<uint8_t>(b[root + 23]);
        const uint8_t bits = static_cast<uint8_t>(b[root + 20]);
        uint64_t v = 0;
        for (int k = info - 1; k >= 0; k--)
            v = (v << 8) | static_cast<uint8_t>(b[root + 24 + i * info + k]);
        return static_cast<uint32_t>(v & ((uint64_t{1} << bits) - 1));
    };
    struct Case
    {
        const char* name;
        std::function<void(std::string&)> change;
        const char* words;
        bool opens; // the damage is met by the rebuild and the writes
    } cases[] = {
        {"a tag header marked as having no expression",
         [&](std::string& b) { b[entry_pos(b, 0) + 14] = static_cast<char>(0x80); },
         "Tag header without a key expression", true},
        {"a directory entry naming the directory's header",
         [&](std::string& b) { entry_names(b, 0, 0); }, "Tag header without a key expression",
         true},
        {"a directory entry naming another tag's header",
         [&](std::string& b) { entry_names(b, 1, entry_pos(b, 0)); },
         "two directory entries name one tag header", false},
        {"a directory leaf without keys", [&](std::string& b) { cdx_build::put16(b, root + 2, 0); },
         "the directory names no tag", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string image = healthy;
        c.change(image);
        std::filesystem::copy_file(test_support::peer_fixture("SMALL.DBF"), path("SMALL.DBF"),
                                   std::filesystem::copy_options::overwrite_existing);
        test_support::write_file(path("SMALL.CDX"), image);
        e4record_clear();
        DATA4* d = d4open(&hub, path("SMALL.DBF").c_str());
        if (c.opens)
        {
            ASSERT_NE(d, nullptr) << last_text();
            d4blank(d);
            EXPECT_LT(d4append(d), 0);
            e4set(&hub, 0);
            EXPECT_LT(d4reindex(d), 0);
        }
        else
            EXPECT_EQ(d, nullptr);
        EXPECT_EQ(hub.error_code, e4index);
        EXPECT_NE(last_text().find(c.words), std::string::npos) << last_text();
        e4set(&hub, 0);
        if (d != nullptr) d4close(d);
        e4set(&hub, 0);
        EXPECT_EQ(test_support::read_file(path("SMALL.CDX")), image);
    }
}

// Header words 502..510 that other programs check (the directory's 504, a
// tag's 508): the check reports them, and a reindex writes every word anew.
TEST_F(IndexTest, DamagedHeaderWordsAreReportedAndWrittenAnew)
{
    std::string image = test_support::read_file(test_support::peer_fixture("SMALL.CDX"));
    const std::string healthy = image;
    cdx_build::put16(image, 504, 9);
    cdx_build::put16(image, 3072 + 508, 5);
    std::filesystem::copy_file(test_support::peer_fixture("SMALL.DBF"), path("SMALL.DBF"));
    test_support::write_file(path("SMALL.CDX"), image);
    hub.exclusive = 1;
    data = d4open(&hub, path("SMALL.DBF").c_str());
    ASSERT_NE(data, nullptr) << last_text();
    INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes));
    const auto problems = [&]
    {
        std::string found;
        T4CHECK results[3]{};
        EXPECT_EQ(3, i4check(index, results, 3));
        for (const T4CHECK& r : results)
            if (r.problems > 0) found += std::string(r.first) + "; ";
        return found;
    };
    const std::string before = problems();
    EXPECT_NE(std::string::npos, before.find("directory: header words 502..510 damaged: 0 9 1 0 1"))
        << before;
    EXPECT_NE(std::string::npos, before.find("header words 502..510 damaged: 0 3 1 5 3")) << before;
    ASSERT_EQ(0, d4reindex(data)) << last_text();
    EXPECT_EQ("", problems());
    ASSERT_EQ(0, d4close(data));
    // As the file has them, opened again.
    data = d4open(&hub, path("SMALL.DBF").c_str());
    ASSERT_NE(data, nullptr) << last_text();
    index = static_cast<INDEX4*>(l4first(&data->indexes));
    EXPECT_EQ("", problems());
    EXPECT_EQ(healthy.substr(502, 10), test_support::read_file(path("SMALL.CDX")).substr(502, 10));
}

TEST_F(IndexTest, SharedReaderGivesUpOnAFileThatStaysDamaged)
{
    // Shared, a failed check is first taken for another program's change: the
    // reader waits and tries again, then reports the damage.
    std::vector<cdx_build::Layout> layouts;
    std::string image = healthy(&layouts);
    damages[9].change(image, layouts); // sibling loop
    INDEX4* index = open_image(image);
    ASSERT_NE(index, nullptr);
    TAG4* tag = i4tag(index, "T");
    ASSERT_EQ(t4top(tag), 0);
    int32_t moved = 0;
    while (t4skip(tag, 1) == 1)
        moved++;
    EXPECT_EQ(moved, 299); // every key, then the loop back to the start
    EXPECT_EQ(hub.error_code, e4index) << last_text();
    // Named: the tag and the block (the last leaf, whose link leads back).
    EXPECT_NE(last_text().find("tag T: block " + std::to_string(layouts[0].leaves[0]) +
                               " keeps failing its checks"),
              std::string::npos)
        << last_text();
}

TEST_F(IndexTest, BlockChecksOffUseBlocksAsRead)
{
    // An empty leaf that is not the root passes unchecked with block_check off;
    // with it on, a shared reader finds the check failing.
    std::vector<Entry> keys = sample_keys(12);
    std::vector<cdx_build::Layout> layouts;
    std::string image = cdx_build::build({raw_tag("T", keys, 10, 4, 0)}, &layouts);
    // Empty the middle leaf (keys 4..7) without touching its parent.
    const int32_t mid = layouts[0].leaves[1];
    cdx_build::put16(image, mid + 2, 0);
    cdx_build::put16(image, mid + 12, 488);
    hub.block_check = 0;
    hub.exclusive = 1;
    INDEX4* index = open_image(image);
    ASSERT_NE(index, nullptr);
    TAG4* tag = i4tag(index, "T");
    const int16_t rc = t4seek(tag, keys[6].key.data(), 10);
    EXPECT_EQ(hub.error_code, 0) << last_text();
    EXPECT_EQ(rc, r4not_found);
    hub.block_check = 1;
    t4free_all(tag);
    t4seek(tag, keys[6].key.data(), 10);
    EXPECT_EQ(hub.error_code, e4index);
    EXPECT_NE(last_text().find("empty block"), std::string::npos) << last_text();
}

TEST_F(IndexTest, TableWithMissingOrDamagedProductionIndex)
{
    static const FIELD4INFO fields[] = {{"NAME", 'C', 10, 0}, {nullptr, 0, 0, 0}};
    DATA4* made = d4create(&hub, path("P.DBF").c_str(), fields);
    ASSERT_NE(made, nullptr);
    d4close(made);
    // Mark the table as having a production index.
    std::string dbf = test_support::read_file(path("P.DBF"));
    dbf[28] = 1;
    test_support::write_file(path("P.DBF"), dbf);

    EXPECT_EQ(d4open(&hub, path("P.DBF").c_str()), nullptr);
    EXPECT_EQ(hub.error_code, e4open);
    EXPECT_NE(last_text().find("P.CDX"), std::string::npos) << last_text();
    e4set(&hub, 0);
    EXPECT_EQ(hub.data_list.n_link, 0);

    hub.auto_open = 0;
    DATA4* bare = d4open(&hub, path("P.DBF").c_str());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->indexes.n_link, 0);
    d4close(bare);
    hub.auto_open = 1;

    std::string image = cdx_build::build({raw_tag("T", sample_keys(10))});
    image[14] = 0x10;
    test_support::write_file(path("P.CDX"), image);
    EXPECT_EQ(d4open(&hub, path("P.DBF").c_str()), nullptr);
    EXPECT_EQ(hub.error_code, e4index);
    e4set(&hub, 0);
    EXPECT_EQ(hub.data_list.n_link, 0);

    image[14] = static_cast<char>(0xE0);
    test_support::write_file(path("P.CDX"), image);
    DATA4* opened = d4open(&hub, path("P.DBF").c_str());
    ASSERT_NE(opened, nullptr) << last_text();
    EXPECT_EQ(opened->indexes.n_link, 1);
    EXPECT_NE(d4tag(opened, "T"), nullptr);
    EXPECT_EQ(i4is_production(static_cast<INDEX4*>(l4first(&opened->indexes))), 1);
    EXPECT_EQ(d4close(opened), 0);
}

} // namespace
