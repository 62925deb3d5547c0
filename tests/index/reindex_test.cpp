// Tests of whole-file builds: a reindex of the peer tables gives every tag
// exactly as the peer lists it, and so do the nine PEOPLE tags created from
// their definitions on a table without an index; the layout written (headers
// at n x 1024, trees after them, every level linked, no free block, the file
// cut after the last block); empty tags, one-leaf roots, unique tags and
// filters; adding a tag; and the refusals of bad definitions.
#include "tests/index/reindex_util.h"

#include <filesystem>
#include <random>

#include <unistd.h>

namespace
{

using namespace reindex_test;

const char* const people_tags[] = {"ACTIVE", "AMOUNT",   "BIGAMT",   "BIRTH",  "CITYNAME",
                                   "NAME",   "NAMEDATE", "NAMEDESC", "QTYUNIQ"};

// PEOPLE's nine tags as definitions.
const TAG4INFO people_infos[] = {{"ACTIVE", "ACTIVE", nullptr, 0, 0},
                                 {"AMOUNT", "AMOUNT", nullptr, 0, 0},
                                 {"BIGAMT", "AMOUNT", "AMOUNT > 500", 0, 0},
                                 {"BIRTH", "BIRTH", nullptr, 0, 0},
                                 {"CITYNAME", "UPPER(CITY)+UPPER(NAME)", nullptr, 0, 0},
                                 {"NAME", "UPPER(NAME)", nullptr, 0, 0},
                                 {"NAMEDATE", "UPPER(NAME)+DTOS(BIRTH)", nullptr, 0, 0},
                                 {"NAMEDESC", "UPPER(NAME)", nullptr, 0, 1},
                                 {"QTYUNIQ", "QTY", nullptr, 1, 0},
                                 {nullptr, nullptr, nullptr, 0, 0}};

class Reindex : public IndexTest
{
  protected:
    DATA4* open_peer(const std::string& table, bool with_cdx = true)
    {
        test_support::copy_peer_table(dir.path, table, with_cdx);
        data = d4open(&hub, path(table + ".DBF").c_str());
        return data;
    }

    void reopen(const std::string& table)
    {
        const int16_t closed = d4close(data);
        data = nullptr;
        ASSERT_EQ(closed, 0);
        data = d4open(&hub, path(table + ".DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
    }

    // Every tag of the table listed as the peer lists it.
    void expect_peer_listings(const std::string& table)
    {
        for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
        {
            SCOPED_TRACE(tag->alias);
            const Listing want = test_support::read_peer_keys(table + "_" + tag->alias + ".TXT");
            EXPECT_EQ(walk_listing(tag), want);
        }
        EXPECT_EQ(hub.error_code, 0) << last_text();
    }

    std::string image(const std::string& name) const
    {
        return test_support::read_file(dir / name);
    }
};

TEST_F(Reindex, PeerTablesGiveThePeersListings)
{
    for (const std::string table : {"PEOPLE", "SMALL", "EMPTY"})
    {
        SCOPED_TRACE(table);
        ASSERT_NE(open_peer(table), nullptr) << last_text();
        std::vector<std::string> names;
        for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
            names.push_back(tag->alias);
        ASSERT_EQ(d4reindex(data), 0) << last_text();
        // The open tags are usable at once ...
        expect_peer_listings(table);
        // ... and so is the file, opened again.
        reopen(table);
        expect_peer_listings(table);
        const LayoutReport layout = check_layout(image(table + ".CDX"));
        EXPECT_EQ(layout.error, "");
        EXPECT_EQ(layout.tags, names);
        for (size_t i = 0; i < layout.header_positions.size(); ++i)
            EXPECT_EQ(layout.header_positions[i], static_cast<int32_t>(1024 * (i + 1)));
        EXPECT_EQ(layout.first_tree_block, static_cast<int32_t>(1024 * (names.size() + 1)));
        ASSERT_EQ(d4close(data), 0);
        data = nullptr;
    }
}

TEST_F(Reindex, PeopleTagsCreatedFromTheirDefinitions)
{
    hub.exclusive = 1;
    ASSERT_NE(open_peer("PEOPLE", false), nullptr) << last_text();
    EXPECT_EQ(data->index_flag, 0);
    INDEX4* index = i4create(data, nullptr, people_infos);
    ASSERT_NE(index, nullptr) << last_text();
    EXPECT_EQ(data->index_flag, 1);
    std::vector<std::string> names;
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
        names.push_back(tag->alias);
    EXPECT_EQ(names, std::vector<std::string>(std::begin(people_tags), std::end(people_tags)));
    expect_peer_listings("PEOPLE");
    // The header says so: opened again, the table opens its new index.
    hub.exclusive = 0;
    reopen("PEOPLE");
    EXPECT_EQ(test_support::read_file(dir / "PEOPLE.DBF")[28], 1);
    expect_peer_listings("PEOPLE");
    EXPECT_NE(d4tag(data, "NAMEDESC")->descending, 0);
    EXPECT_EQ(t4unique(d4tag(data, "QTYUNIQ")), 1);
    EXPECT_STREQ(expr4source(d4tag(data, "BIGAMT")->filter), "AMOUNT > 500");
    EXPECT_EQ(check_layout(image("PEOPLE.CDX")).error, "");
}

// The independent reader walks every tag of a file the engine wrote, in
// stored order, as the peer lists it (a descending tag reversed).
TEST_F(Reindex, IndependentReaderListsTheTagsAsThePeer)
{
    for (const bool created : {false, true})
    {
        SCOPED_TRACE(created ? "created" : "reindexed");
        hub.exclusive = created ? 1 : 0;
        ASSERT_NE(open_peer("PEOPLE", !created), nullptr) << last_text();
        if (created)
            ASSERT_NE(i4create(data, nullptr, people_infos), nullptr) << last_text();
        else
            ASSERT_EQ(d4reindex(data), 0) << last_text();
        std::map<std::string, char> types;
        for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
            types[tag->alias] = tag->key_type;
        ASSERT_EQ(d4close(data), 0);
        data = nullptr;
        for (const auto& [name, type] : types)
        {
            SCOPED_TRACE(name);
            const test_support::run_outcome out = test_support::run(
                "/usr/bin/perl",
                {XBASE_LIST, path("PEOPLE.CDX"), name, type == 'C' || type == 'L' ? "C" : "N"},
                dir.path);
            ASSERT_EQ(out.exit_code, 0) << out.err;
            Listing got;
            size_t from = 0;
            while (from < out.out.size())
            {
                const size_t end = out.out.find('\n', from);
                const std::string line = out.out.substr(from, end - from);
                from = end + 1;
                const size_t tab = line.find('\t');
                std::string key = line.substr(tab + 1);
                if (type == 'D')
                {
                    const int32_t day = std::atoi(key.c_str());
                    char date[9] = {0};
                    if (day != 0) date4assign(date, day);
                    key = date;
                }
                got.emplace_back(std::atoi(line.c_str()), key);
            }
            Listing want = test_support::read_peer_keys("PEOPLE_" + name + ".TXT");
            if (name == "NAMEDESC") std::reverse(want.begin(), want.end());
            EXPECT_EQ(got, want);
        }
        std::filesystem::remove(dir / "PEOPLE.CDX");
    }
}

// A small table of its own: ID N(4), NAME C(10), one record per row; rows
// starting with '*' are deleted.
class Small : public Reindex
{
  protected:
    DATA4* make_table(const std::vector<std::pair<int, std::string>>& rows)
    {
        static const FIELD4INFO fields[] = {
            {"ID", 'N', 4, 0}, {"NAME", 'C', 10, 0}, {nullptr, 0, 0, 0}};
        data = d4create(&hub, path("T.DBF").c_str(), fields);
        if (data == nullptr) return nullptr;
        for (const auto& [id, name] : rows)
        {
            d4blank(data);
            f4assign_long(d4field(data, "ID"), id);
            const bool deleted = !name.empty() && name[0] == '*';
            f4assign(d4field(data, "NAME"), deleted ? name.c_str() + 1 : name.c_str());
            if (deleted) d4delete(data);
            if (d4append(data) != 0) return nullptr;
        }
        return data;
    }
    // (record, key as shown) of a tag.
    Listing list(const char* tag)
    {
        TAG4* t = d4tag(data, tag);
        return t == nullptr ? Listing{} : walk_listing(t);
    }
};

TEST_F(Small, EmptyTagsAndOneLeafRoots)
{
    hub.exclusive = 1;
    ASSERT_NE(make_table({{3, "c"}, {1, "a"}, {2, "b"}}), nullptr) << last_text();
    const TAG4INFO infos[] = {{"NONE", "NAME", "ID > 100", 0, 0},
                              {"ID", "ID", nullptr, 0, 0},
                              {"NAME", "UPPER(NAME)", nullptr, 0, 0},
                              {nullptr, nullptr, nullptr, 0, 0}};
    ASSERT_NE(i4create(data, nullptr, infos), nullptr) << last_text();
    EXPECT_EQ(list("NONE"), Listing{});
    EXPECT_EQ(list("ID"), (Listing{{2, "1"}, {3, "2"}, {1, "3"}}));
    EXPECT_EQ(list("NAME"), (Listing{{2, "A"}, {3, "B"}, {1, "C"}}));
    const std::string cdx = image("T.CDX");
    const LayoutReport layout = check_layout(cdx);
    EXPECT_EQ(layout.error, "");
    EXPECT_EQ(layout.tags, (std::vector<std::string>{"ID", "NAME", "NONE"}));
    EXPECT_EQ(layout.header_positions, (std::vector<int32_t>{1024, 2048, 3072}));
    EXPECT_EQ(layout.first_tree_block, 4096); // the directory's root leaf
    for (const char* name : {"ID", "NAME", "NONE"})
        EXPECT_EQ(layout.depth.at(name), 1) << name;
    // NONE: one empty root leaf, attribute 3, free space 488.
    const int32_t root =
        static_cast<int32_t>(x4get32(reinterpret_cast<const uint8_t*>(cdx.data()) + 3072));
    const uint8_t* leaf = reinterpret_cast<const uint8_t*>(cdx.data()) + root;
    EXPECT_EQ(x4get16(leaf), 3);
    EXPECT_EQ(x4get16(leaf + 2), 0);
    EXPECT_EQ(x4get16(leaf + 12), 488);
    // The file ends after the last block and the free list is empty.
    EXPECT_EQ(static_cast<int32_t>(cdx.size()), 4096 + 4 * 512);
    EXPECT_EQ(x4get32(reinterpret_cast<const uint8_t*>(cdx.data()) + 4), 0u);
}

TEST_F(Small, UniqueTagsByTheirUniqueError)
{
    // The same key in records 4 and 9.
    std::vector<std::pair<int, std::string>> rows;
    for (int i = 1; i <= 10; ++i)
        rows.emplace_back(i == 9 ? 4 : i, "n" + std::to_string(i));
    hub.exclusive = 1;
    ASSERT_NE(make_table(rows), nullptr) << last_text();
    const TAG4INFO infos[] = {{"ID", "ID", nullptr, 1, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    ASSERT_NE(i4create(data, nullptr, infos), nullptr) << last_text();
    Listing ids = list("ID");
    ASSERT_EQ(ids.size(), 9u);
    EXPECT_EQ(ids[3], (std::pair<int32_t, std::string>{4, "4"})); // record 4 keeps the key

    TAG4* tag = d4tag(data, "ID");
    tag->unique_error = r4unique;
    EXPECT_EQ(d4reindex(data), r4unique);
    tag->unique_error = e4unique;
    EXPECT_EQ(d4reindex(data), -1);
    EXPECT_EQ(last_code(), e4unique);
    EXPECT_EQ(last_text(), "Creating Tag ID");
    e4set(&hub, 0);
    // The build stopped behind the mark: the file says it is damaged ...
    ASSERT_EQ(d4close(data), 0);
    data = d4open(&hub, path("T.DBF").c_str());
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(last_code(), e4index);
    e4set(&hub, 0);
    // ... until it is repaired (the context's tag_default, 25, leaves 9 out).
    hub.auto_open = 0;
    data = d4open(&hub, path("T.DBF").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_NE(i4open_repair(data, nullptr), nullptr) << last_text();
    EXPECT_EQ(list("ID"), ids);
}

TEST_F(Reindex, AddedTagJoinsTheOthers)
{
    hub.exclusive = 1;
    ASSERT_NE(open_peer("PEOPLE", false), nullptr) << last_text();
    std::vector<TAG4INFO> infos;
    for (const TAG4INFO& info : people_infos)
        if (info.name == nullptr || std::strcmp(info.name, "NAME") != 0) infos.push_back(info);
    INDEX4* index = i4create(data, nullptr, infos.data());
    ASSERT_NE(index, nullptr) << last_text();
    TAG4* birth = d4tag(data, "BIRTH");
    d4tag_select(data, birth);
    const TAG4INFO name{"name", "UPPER(NAME)", "", 0, 0};
    TAG4* added = i4tag_add(index, &name);
    ASSERT_NE(added, nullptr) << last_text();
    EXPECT_STREQ(added->alias, "NAME");
    // The tag that was there before is the same record, still selected.
    EXPECT_EQ(d4tag(data, "BIRTH"), birth);
    EXPECT_EQ(d4tag_selected(data), birth);
    std::vector<std::string> names;
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
        names.push_back(tag->alias);
    EXPECT_EQ(names, std::vector<std::string>(std::begin(people_tags), std::end(people_tags)));
    expect_peer_listings("PEOPLE");
    reopen("PEOPLE");
    expect_peer_listings("PEOPLE");
    // A name already there is refused and the file is left as it is.
    const std::string before = image("PEOPLE.CDX");
    EXPECT_EQ(i4tag_add(static_cast<INDEX4*>(l4first(&data->indexes)), &name), nullptr);
    EXPECT_EQ(last_code(), e4parm);
    EXPECT_TRUE(image("PEOPLE.CDX") == before);
}

// Rows enough for trees of several levels; names repeat (ID stays unique).
std::vector<std::pair<int, std::string>> many_rows()
{
    std::vector<std::pair<int, std::string>> rows;
    for (int i = 1; i <= 3000; ++i)
        rows.emplace_back((i * 7919) % 9973, "n" + std::to_string((i * 31) % 1500));
    return rows;
}

// Problems i4check and t4check_keys find in the table's index, in words.
std::string index_problems(DATA4* data)
{
    INDEX4* index = static_cast<INDEX4*>(l4first(&data->indexes));
    T4CHECK results[64]{};
    const int16_t got = i4check(index, results, 64);
    if (got < 0) return "no check";
    int16_t k = 0;
    for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
         tag = static_cast<TAG4*>(l4next(&index->tags, tag)), ++k)
        if (t4check_keys(tag, &results[k]) < 0) return "no key check";
    std::string found;
    for (int16_t i = 0; i < got; ++i)
        if (results[i].problems != 0) found += std::string(results[i].first) + "; ";
    return found;
}

// Adding a tag writes the new tag past the end of the file and changes no
// byte before it but the directory's block (and, shared, the change
// counter): the other tags' headers and trees are not rebuilt.
TEST_F(Small, AddedTagIsBuiltAloneAfterTheOthers)
{
    for (const int16_t exclusive : {1, 0})
    {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        hub.exclusive = 1;
        ASSERT_NE(make_table(many_rows()), nullptr) << last_text();
        const TAG4INFO infos[] = {{"ID", "ID", nullptr, 1, 0},
                                  {"NAME", "UPPER(NAME)", nullptr, 0, 1},
                                  {nullptr, nullptr, nullptr, 0, 0}};
        ASSERT_NE(i4create(data, nullptr, infos), nullptr) << last_text();
        const Listing ids = list("ID"), names = list("NAME");
        ASSERT_EQ(d4close(data), 0);
        hub.exclusive = exclusive;
        data = d4open(&hub, path("T.DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
        const std::string before = image("T.CDX");
        const auto* old = reinterpret_cast<const uint8_t*>(before.data());
        const int32_t dir_root = static_cast<int32_t>(x4get32(old));

        const TAG4INFO both{"BOTH", "NAME+STR(ID,4)", "ID > 5000", 0, 0};
        TAG4* added = i4tag_add(static_cast<INDEX4*>(l4first(&data->indexes)), &both);
        ASSERT_NE(added, nullptr) << last_text();
        EXPECT_EQ(added->header_pos, static_cast<int32_t>(before.size()));
        const std::string after = image("T.CDX");
        const auto* now = reinterpret_cast<const uint8_t*>(after.data());
        ASSERT_GT(after.size(), before.size());
        for (size_t pos = 0; pos < before.size(); pos += 512)
        {
            if (static_cast<int32_t>(pos) == dir_root) continue;
            std::string want = before.substr(pos, 512);
            if (pos == 0 && !exclusive)
            {
                EXPECT_EQ(x4get32_be(now + 8), x4get32_be(old + 8) + 1);
                std::memcpy(want.data() + 8, after.data() + 8, 4);
            }
            EXPECT_TRUE(after.compare(pos, 512, want) == 0) << "block at " << pos;
        }
        const LayoutReport layout = check_layout(after);
        EXPECT_EQ(layout.error, "");
        EXPECT_EQ(layout.tags, (std::vector<std::string>{"BOTH", "ID", "NAME"}));
        EXPECT_EQ(index_problems(data), "");
        Listing want;
        for (TAG4* t = d4tag(data, "BOTH"); t != nullptr; t = nullptr)
            for (int32_t r = 1; r <= d4reccount(data); ++r)
            {
                ASSERT_EQ(d4go(data, r), 0);
                if (f4long(d4field(data, "ID")) > 5000)
                {
                    std::string key = f4str(d4field(data, "NAME"));
                    key += f4str(d4field(data, "ID"));
                    want.emplace_back(r, key);
                }
            }
        std::stable_sort(want.begin(), want.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        for (auto& [r, key] : want)
            while (!key.empty() && key.back() == ' ')
                key.pop_back();
        EXPECT_EQ(list("BOTH"), want);
        ASSERT_EQ(d4close(data), 0);
        data = d4open(&hub, path("T.DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
        EXPECT_EQ(list("BOTH"), want);
        EXPECT_EQ(list("ID"), ids);
        EXPECT_EQ(list("NAME"), names);
        ASSERT_EQ(d4close(data), 0);
        data = nullptr;
        for (const char* f : {"T.DBF", "T.CDX"})
            std::filesystem::remove(dir / f);
    }
}

// A tag added to the peer's own index file: the directory block the peer
// wrote is written anew with the new name among the nine, and every tag of
// the peer's still lists as the peer lists it.
TEST_F(Reindex, TagAddedToThePeersIndexLeavesItsTagsAsTheyWere)
{
    hub.exclusive = 1;
    ASSERT_NE(open_peer("PEOPLE"), nullptr) << last_text();
    const std::string before = image("PEOPLE.CDX");
    const TAG4INFO qty{"QTYDESC", "QTY", nullptr, 0, 1};
    TAG4* added = i4tag_add(static_cast<INDEX4*>(l4first(&data->indexes)), &qty);
    ASSERT_NE(added, nullptr) << last_text();
    EXPECT_EQ(added->header_pos, static_cast<int32_t>(before.size()));
    reopen("PEOPLE");
    std::vector<std::string> names;
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
        if (std::strcmp(tag->alias, "QTYDESC") != 0)
        {
            SCOPED_TRACE(tag->alias);
            names.push_back(tag->alias);
            EXPECT_EQ(walk_listing(tag),
                      test_support::read_peer_keys(std::string("PEOPLE_") + tag->alias + ".TXT"));
        }
    EXPECT_EQ(names, std::vector<std::string>(std::begin(people_tags), std::end(people_tags)));
    EXPECT_EQ(index_problems(data), "");
    EXPECT_EQ(hub.error_code, 0) << last_text();
}

// A tag that fails while its tree is written (a duplicate in a unique tag)
// leaves the index file byte for byte as it was, its tags usable.
TEST_F(Small, TagThatCannotBeAddedLeavesTheFileAsItWas)
{
    hub.exclusive = 1;
    ASSERT_NE(make_table(many_rows()), nullptr) << last_text();
    const TAG4INFO infos[] = {{"ID", "ID", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    INDEX4* index = i4create(data, nullptr, infos);
    ASSERT_NE(index, nullptr) << last_text();
    const std::string before = image("T.CDX");
    const TAG4INFO name{"NAME", "NAME", nullptr, 1, 0};
    const struct
    {
        int16_t unique_error;
        int16_t code;
    } cases[] = {{r4unique, r4unique}, {e4unique, e4unique}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        hub.tag_default = c.unique_error;
        EXPECT_EQ(i4tag_add(index, &name), nullptr);
        EXPECT_EQ(hub.error_code, c.code);
        e4set(&hub, 0);
        EXPECT_TRUE(image("T.CDX") == before);
        int tags = 0;
        for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
            ++tags;
        EXPECT_EQ(tags, 1);
        EXPECT_EQ(index_problems(data), "");
    }
    ASSERT_EQ(d4close(data), 0);
    data = d4open(&hub, path("T.DBF").c_str());
    ASSERT_NE(data, nullptr) << last_text();
    EXPECT_EQ(index_problems(data), "");
}

// Past what one directory block holds, tags are still added (the file is
// rebuilt whole then), each true to the records.
TEST_F(Small, TagsAddedPastWhatOneDirectoryBlockHolds)
{
    hub.exclusive = 1;
    ASSERT_NE(make_table({{3, "c"}, {1, "a"}, {2, "b"}, {4, "a"}}), nullptr) << last_text();
    const TAG4INFO infos[] = {{"ID", "ID", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    INDEX4* index = i4create(data, nullptr, infos);
    ASSERT_NE(index, nullptr) << last_text();
    std::vector<std::string> names{"ID"};
    std::mt19937 rng(5);
    for (int i = 0; i < 45; ++i)
    {
        // Ten letters drawn at random share little: few fit one block.
        std::string tag_name;
        for (int k = 0; k < 10; ++k)
            tag_name += static_cast<char>('A' + rng() % 26);
        const TAG4INFO info{tag_name.c_str(), i % 2 ? "ID" : "UPPER(NAME)", nullptr, 0, 0};
        ASSERT_NE(i4tag_add(index, &info), nullptr) << i << " " << last_text();
        names.push_back(tag_name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(index_problems(data), "");
    ASSERT_EQ(d4close(data), 0);
    data = d4open(&hub, path("T.DBF").c_str());
    ASSERT_NE(data, nullptr) << last_text();
    std::vector<std::string> got;
    for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
        got.push_back(tag->alias);
    EXPECT_EQ(got, names);
    EXPECT_EQ(check_layout(image("T.CDX")).error, "");
    EXPECT_EQ(index_problems(data), "");
    EXPECT_EQ(list(names[0].c_str()).size(), 4u);
}

// Trees built side by side on threads of their own and moved into place
// give the very bytes of one tree after the other, whether the sorts spool
// or not; a duplicate met on such a thread is reported as on the caller's.
TEST_F(Small, ParallelAndSerialBuildsWriteTheSameFile)
{
    hub.exclusive = 1;
    std::vector<std::pair<int, std::string>> rows;
    // Enough records for the keys to be sorted on threads of their own too.
    for (int i = 1; i <= 70000; ++i)
        rows.emplace_back((i * 7919) % 9973, "n" + std::to_string((i * 31) % 7000));
    ASSERT_NE(make_table(rows), nullptr) << last_text();
    const TAG4INFO infos[] = {{"ID", "ID", nullptr, 1, 0},
                              {"NAME", "UPPER(NAME)", nullptr, 0, 1},
                              {"SOME", "NAME+STR(ID,4)", "ID > 9000", 0, 0},
                              {"ZID", "-ID", nullptr, 0, 0},
                              {nullptr, nullptr, nullptr, 0, 0}};
    ASSERT_NE(i4create(data, nullptr, infos), nullptr) << last_text();
    for (const int32_t pool : {1024, 0})
    {
        SCOPED_TRACE(pool);
        const int32_t default_pool = hub.sort_pool_size;
        if (pool != 0) hub.sort_pool_size = pool;
        r4build_threads_set(1);
        ASSERT_EQ(d4reindex(data), 0) << last_text();
        const std::string serial = image("T.CDX");
        r4build_threads_set(8);
        ASSERT_EQ(d4reindex(data), 0) << last_text();
        const std::string parallel = image("T.CDX");
        r4build_threads_set(0);
        hub.sort_pool_size = default_pool;
        EXPECT_EQ(serial.size(), parallel.size());
        EXPECT_TRUE(serial == parallel);
        EXPECT_EQ(check_layout(parallel).error, "");
    }
    EXPECT_EQ(index_problems(data), "");
    // A spool that cannot be written on a sorting thread is reported on the
    // caller's, and the index is left as it was (nothing of it written yet).
    {
        const std::string before = image("T.CDX");
        const int32_t default_pool = hub.sort_pool_size;
        hub.sort_pool_size = 1024;
        r4build_threads_set(8);
        dos4fault_set(dos4fault_write, 5, dos4disk_full);
        EXPECT_EQ(d4reindex(data), -1);
        dos4fault_clear();
        hub.sort_pool_size = default_pool;
        EXPECT_EQ(last_code(), e4write);
        e4set(&hub, 0);
        EXPECT_TRUE(image("T.CDX") == before);
        EXPECT_EQ(index_problems(data), "");
    }
    // Names repeat: made unique, the tag after the first (on a thread of its
    // own) meets a duplicate.
    TAG4* name = d4tag(data, "NAME");
    name->header.options |= i4opt_unique;
    for (const int16_t threads : {1, 8})
    {
        SCOPED_TRACE(threads);
        r4build_threads_set(threads);
        name->unique_error = e4unique;
        EXPECT_EQ(d4reindex(data), -1);
        EXPECT_EQ(last_code(), e4unique);
        EXPECT_EQ(last_text(), "Creating Tag NAME");
        e4set(&hub, 0);
    }
    r4build_threads_set(0);
}

TEST_F(Small, BadDefinitionsAreRefusedAndNothingIsMade)
{
    hub.exclusive = 1;
    ASSERT_NE(make_table({{1, "a"}}), nullptr) << last_text();
    std::string long_key = "NAME";
    for (int i = 0; i < 24; ++i)
        long_key += "+NAME"; // 250 bytes
    struct Case
    {
        TAG4INFO info;
        int16_t code;
    } cases[] = {
        {{"", "NAME", nullptr, 0, 0}, e4parm},
        {{"1ABC", "NAME", nullptr, 0, 0}, e4parm},
        {{"ELEVENCHARS", "NAME", nullptr, 0, 0}, e4parm},
        {{"A-B", "NAME", nullptr, 0, 0}, e4parm},
        {{"LONG", long_key.c_str(), nullptr, 0, 0}, e4parm},
        {{"F", "NAME", "ID", 0, 0}, e4parm},
        {{"E", "", nullptr, 0, 0}, e4parm},
        {{"P", "NAME +", nullptr, 0, 0}, 0}, // reported by the parser
        {{"Q", "NOSUCHFIELD", nullptr, 0, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.info.name + std::string(" ") + c.info.expression);
        e4record_clear();
        const TAG4INFO infos[] = {c.info, {nullptr, nullptr, nullptr, 0, 0}};
        EXPECT_EQ(i4create(data, nullptr, infos), nullptr);
        EXPECT_LT(hub.error_code, 0);
        if (c.code != 0)
        {
            EXPECT_EQ(last_code(), c.code);
        }
        e4set(&hub, 0);
        EXPECT_FALSE(std::filesystem::exists(dir / "T.CDX"));
        EXPECT_EQ(data->index_flag, 0);
    }
    // Two tags of one name.
    const TAG4INFO twice[] = {{"A", "NAME", nullptr, 0, 0},
                              {"a", "ID", nullptr, 0, 0},
                              {nullptr, nullptr, nullptr, 0, 0}};
    EXPECT_EQ(i4create(data, nullptr, twice), nullptr);
    EXPECT_EQ(last_code(), e4parm);
    e4set(&hub, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "T.CDX"));
    EXPECT_EQ(test_support::read_file(dir / "T.DBF")[28], 0);
}

TEST_F(Small, ProductionIndexOnlyForAnExclusiveTableAndNeverOverAFile)
{
    ASSERT_NE(make_table({{1, "a"}}), nullptr) << last_text();
    ASSERT_EQ(d4close(data), 0);
    data = d4open(&hub, path("T.DBF").c_str()); // shared
    ASSERT_NE(data, nullptr);
    const TAG4INFO infos[] = {{"ID", "ID", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    EXPECT_EQ(i4create(data, nullptr, infos), nullptr);
    EXPECT_EQ(last_code(), e4parm);
    e4set(&hub, 0);
    // A named index file is no production index: the table may be shared.
    ASSERT_NE(i4create(data, path("OTHER").c_str(), infos), nullptr) << last_text();
    EXPECT_EQ(data->index_flag, 0);
    EXPECT_EQ(list("ID"), (Listing{{1, "1"}}));
    // An existing file is never replaced.
    test_support::write_file(dir / "THIRD.CDX", "keep");
    EXPECT_EQ(i4create(data, path("THIRD").c_str(), infos), nullptr);
    EXPECT_EQ(last_code(), e4create);
    e4set(&hub, 0);
    EXPECT_EQ(test_support::read_file(dir / "THIRD.CDX"), "keep");
}

// A single-tag file (the header at 0 is the tag's own, no directory),
// rebuilt and, after a rebuild stopped behind its mark, repaired.
TEST_F(Reindex, SingleTagFileRebuiltAndRepaired)
{
    test_support::copy_peer_table(dir.path, "SMALL", false);
    data = d4open(&hub, path("SMALL.DBF").c_str());
    ASSERT_NE(data, nullptr) << last_text();
    // Header: root 1024, key length 12, options 0x20 (compact, one tag), the
    // key expression; at 1024 an empty root leaf.
    std::string header(1536, '\0');
    auto put16 = [&](size_t at, uint16_t v)
    { x4put16(reinterpret_cast<uint8_t*>(&header[at]), v); };
    auto put32 = [&](size_t at, uint32_t v)
    { x4put32(reinterpret_cast<uint8_t*>(&header[at]), v); };
    put32(0, 1024);
    put16(12, 12);
    header[14] = 0x20;
    const std::string expr = "UPPER(NAME)";
    put16(510, static_cast<uint16_t>(expr.size()));
    header.replace(512, expr.size(), expr);
    put16(1024, 3);
    put32(1028, 0xFFFFFFFF);
    put32(1032, 0xFFFFFFFF);
    put16(1036, 488);
    put32(1038, 0xFFFF);
    header[1042] = 0x0F;
    header[1043] = 0x0F;
    header[1044] = 16;
    header[1045] = 4;
    header[1046] = 4;
    header[1047] = 3;
    test_support::write_file(dir / "ONE.CDX", header);
    INDEX4* index = i4open(data, path("ONE").c_str());
    ASSERT_NE(index, nullptr) << last_text();
    TAG4* tag = d4tag(data, "ONE");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(walk_listing(tag), Listing{});
    ASSERT_EQ(i4reindex(index), 0) << last_text();
    const Listing want = test_support::read_peer_keys("SMALL_NAME.TXT");
    EXPECT_EQ(walk_listing(tag), want);
    std::string cdx = image("ONE.CDX");
    EXPECT_EQ(cdx.size(), 1536u); // the header, then the one root leaf
    EXPECT_EQ(x4get32(reinterpret_cast<const uint8_t*>(cdx.data())), 1024u);
    EXPECT_EQ(static_cast<uint8_t>(cdx[14]), 0x20);

    dos4fault_set(dos4fault_write, 2, dos4disk_full);
    EXPECT_LT(i4reindex(index), 0);
    dos4fault_clear();
    e4set(&hub, 0);
    ASSERT_EQ(i4close(index), 0);
    e4set(&hub, 0);
    EXPECT_EQ(i4open(data, path("ONE").c_str()), nullptr);
    EXPECT_EQ(last_code(), e4index);
    e4set(&hub, 0);
    index = i4open_repair(data, path("ONE").c_str());
    ASSERT_NE(index, nullptr) << last_text();
    EXPECT_EQ(walk_listing(d4tag(data, "ONE")), want);
    EXPECT_EQ(image("ONE.CDX").size(), 1536u);
}

TEST_F(Reindex, ProgressIsReportedAsTheBuildGoes)
{
    ASSERT_NE(open_peer("PEOPLE"), nullptr) << last_text();
    static std::vector<R4PROGRESS> seen;
    seen.clear();
    r4progress_set([](void*, const R4PROGRESS* p) { seen.push_back(*p); }, nullptr);
    const int16_t rc = d4reindex(data);
    r4progress_set(nullptr, nullptr);
    ASSERT_EQ(rc, 0) << last_text();
    ASSERT_GE(seen.size(), 2u);
    // The reading stage ends with every record read, the writing stage with
    // every key taken out of the sorts; the figures never go back.
    const R4PROGRESS& last = seen.back();
    EXPECT_EQ(last.records_read, 3000);
    EXPECT_EQ(last.record_count, 3000);
    EXPECT_EQ(last.keys_total, 9 * 3000 - (3000 - 1791)); // BIGAMT's filter
    EXPECT_EQ(last.keys_sorted, last.keys_total);
    EXPECT_GT(last.blocks, 9);
    for (size_t i = 1; i < seen.size(); ++i)
    {
        EXPECT_GE(seen[i].records_read, seen[i - 1].records_read);
        EXPECT_GE(seen[i].keys_sorted, seen[i - 1].keys_sorted);
        EXPECT_GE(seen[i].blocks, seen[i - 1].blocks);
    }
}

// ---- failures and crashes ------------------------------------------------------

class Failures : public Reindex
{
  protected:
    void TearDown() override
    {
        dos4fault_clear();
        Reindex::TearDown();
    }
    // The table opened without its index and the index repaired; every tag
    // then lists as the peer's.
    void expect_repaired(const std::string& table)
    {
        e4set(&hub, 0);
        if (data != nullptr) d4close(data);
        e4set(&hub, 0);
        hub.auto_open = 0;
        data = d4open(&hub, path(table + ".DBF").c_str());
        ASSERT_NE(data, nullptr) << last_text();
        ASSERT_NE(i4open_repair(data, nullptr), nullptr) << last_text();
        hub.auto_open = 1;
        expect_peer_listings(table);
        EXPECT_EQ(check_layout(image(table + ".CDX")).error, "");
    }
    // Opening the table reports its index damaged.
    void expect_damaged(const std::string& table)
    {
        e4set(&hub, 0);
        if (data != nullptr) d4close(data);
        e4set(&hub, 0);
        e4record_clear();
        data = d4open(&hub, path(table + ".DBF").c_str());
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(last_code(), e4index);
        e4set(&hub, 0);
    }
};

TEST_F(Failures, FullDiskWhileSortingLeavesTheOldIndexUntouched)
{
    // Small sorts, so that every tag spools; the first spool write, a later
    // one, and a write at the end of the sorts (the last spools) fail.
    hub.sort_pool_size = 1024;
    for (const int32_t skip : {0, 60, 124})
    {
        SCOPED_TRACE(skip);
        ASSERT_NE(open_peer("PEOPLE"), nullptr) << last_text();
        const std::string before = image("PEOPLE.CDX");
        dos4fault_set(dos4fault_write, skip, dos4disk_full);
        EXPECT_EQ(d4reindex(data), -1);
        EXPECT_EQ(last_code(), e4write);
        dos4fault_clear();
        EXPECT_TRUE(image("PEOPLE.CDX") == before);
        e4set(&hub, 0);
        // The open tags still work, and the table opens with its old index.
        expect_peer_listings("PEOPLE");
        reopen("PEOPLE");
        expect_peer_listings("PEOPLE");
        ASSERT_EQ(d4close(data), 0);
        data = nullptr;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            EXPECT_NE(e.path().extension(), ".TMP") << e.path();
    }
}

TEST_F(Failures, FullDiskWritingTheJournalLeavesTheOldIndexUntouched)
{
    ASSERT_NE(open_peer("PEOPLE"), nullptr) << last_text();
    const std::string before = image("PEOPLE.CDX");
    // Nothing spools: the journal is the first write.
    dos4fault_set(dos4fault_write, 0, dos4disk_full);
    EXPECT_EQ(d4reindex(data), -1);
    dos4fault_clear();
    EXPECT_TRUE(image("PEOPLE.CDX") == before);
    e4set(&hub, 0);
    reopen("PEOPLE");
    expect_peer_listings("PEOPLE");
}

TEST_F(Failures, FullDiskWritingTheTreesIsReportedAtOpenAndRepaired)
{
    // Writes: the journal, the mark, then the header area and the trees.
    for (const int32_t skip : {2, 3, 30})
    {
        SCOPED_TRACE(skip);
        ASSERT_NE(open_peer("PEOPLE"), nullptr) << last_text();
        dos4fault_set(dos4fault_write, skip, dos4disk_full);
        EXPECT_EQ(d4reindex(data), -1);
        dos4fault_clear();
        e4set(&hub, 0);
        // The open index says so too.
        TAG4* name = d4tag(data, "NAME");
        ASSERT_NE(name, nullptr);
        EXPECT_LT(t4top(name), 0);
        expect_damaged("PEOPLE");
        expect_repaired("PEOPLE");
        ASSERT_EQ(d4close(data), 0);
        data = nullptr;
    }
}

TEST_F(Failures, ReadOnlyTableIsRefusedWithTheIndexLeftAlone)
{
    test_support::copy_peer_table(dir.path, "SMALL", true);
    hub.read_only = 1;
    data = d4open(&hub, path("SMALL.DBF").c_str());
    ASSERT_NE(data, nullptr) << last_text();
    const std::string before = image("SMALL.CDX");
    EXPECT_EQ(d4reindex(data), -1);
    EXPECT_EQ(last_code(), e4parm);
    EXPECT_TRUE(image("SMALL.CDX") == before);
    e4set(&hub, 0);
    expect_peer_listings("SMALL");
}

TEST_F(Failures, FailedCommitIsReportedAtOpenAndRepaired)
{
    ASSERT_NE(open_peer("PEOPLE"), nullptr) << last_text();
    // The second commit: the one after the mark.
    dos4fault_set(dos4fault_commit, 1, dos4write_fault);
    EXPECT_EQ(d4reindex(data), -1);
    dos4fault_clear();
    expect_damaged("PEOPLE");
    expect_repaired("PEOPLE");
}

TEST_F(Failures, JournalThatCannotBeReadIsReported)
{
    ASSERT_NE(open_peer("SMALL"), nullptr) << last_text();
    dos4fault_set(dos4fault_write, 2, dos4disk_full);
    EXPECT_EQ(d4reindex(data), -1);
    dos4fault_clear();
    expect_damaged("SMALL");
    // The journal damaged: its last byte changed.
    std::string cdx = image("SMALL.CDX");
    const uint32_t at = x4get32(reinterpret_cast<const uint8_t*>(cdx.data()) + 24);
    const uint32_t len = x4get32(reinterpret_cast<const uint8_t*>(cdx.data()) + 28);
    ASSERT_LE(at + len, cdx.size());
    cdx[at + len - 1] ^= 0x55;
    test_support::write_file(dir / "SMALL.CDX", cdx);
    hub.auto_open = 0;
    data = d4open(&hub, path("SMALL.DBF").c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(i4open_repair(data, nullptr), nullptr);
    EXPECT_EQ(last_code(), e4index);
    EXPECT_NE(last_text().find("journal"), std::string::npos) << last_text();
    e4set(&hub, 0);
    // A file without the mark is simply opened.
    d4close(data);
    test_support::copy_peer_table(dir.path, "SMALL", true);
    data = d4open(&hub, path("SMALL.DBF").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_NE(i4open_repair(data, nullptr), nullptr) << last_text();
    EXPECT_TRUE(test_support::read_file(dir / "SMALL.CDX") ==
                test_support::read_file(peer_fixture("SMALL.CDX")));
}

// A program reindexing PEOPLE over and over is killed at random moments: the
// table then either opens with every tag right, or reports its index damaged
// and is repaired.
TEST_F(Failures, KilledAtRandomMomentsNeverAnswersWrongly)
{
    test_support::copy_peer_table(dir.path, "PEOPLE", true);
    std::mt19937 rng(20261220);
    int damaged = 0, whole = 0;
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        Child helper;
        // Every other round the helper's sorts spool.
        std::vector<std::string> args{path("PEOPLE.DBF")};
        if (round % 2 == 1) args.push_back("--small-sorts");
        ASSERT_TRUE(helper.start(REINDEX_HELPER, args, dir.path));
        ASSERT_EQ(helper.read_line(), "ready");
        usleep(20000 + rng() % 150000);
        helper.kill_now();
        data = d4open(&hub, path("PEOPLE.DBF").c_str());
        if (data == nullptr)
        {
            ++damaged;
            EXPECT_EQ(last_code(), e4index);
            expect_repaired("PEOPLE");
        }
        else
        {
            ++whole;
            expect_peer_listings("PEOPLE");
        }
        ASSERT_EQ(d4close(data), 0);
        data = nullptr;
        e4set(&hub, 0);
    }
    std::printf("killed 12 times: %d left the index whole, %d damaged and repaired\n", whole,
                damaged);
}

// ---- pack -----------------------------------------------------------------------

// The rows of PEOPLE_DATA.TXT: deleted flag, the fields' bytes, the memo text.
struct PeopleRow
{
    bool deleted;
    std::vector<std::string> cells; // NAME .. ACTIVE as stored
    std::string notes;              // the memo text
};

std::vector<PeopleRow> people_rows()
{
    std::vector<PeopleRow> rows;
    for (const std::vector<std::string>& cells :
         test_support::read_peer_data("PEOPLE_DATA.TXT").rows)
    {
        PeopleRow row;
        row.deleted = cells[1] == "1";
        row.cells.assign(cells.begin() + 2, cells.begin() + 8);
        row.notes = cells.back();
        rows.push_back(row);
    }
    return rows;
}

TEST_F(Reindex, PackRemovesDeletedRecordsAndRebuildsTheIndex)
{
    ASSERT_NE(open_peer("PEOPLE"), nullptr) << last_text();
    const std::vector<PeopleRow> rows = people_rows();
    ASSERT_EQ(rows.size(), 3000u);
    const auto memo_before = std::filesystem::file_size(dir / "PEOPLE.FPT");
    ASSERT_EQ(d4pack(data), 0) << last_text();

    // Record n of the packed table is the n-th record not deleted.
    std::map<int32_t, int32_t> moved; // old record number -> new
    std::vector<const PeopleRow*> kept;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].deleted)
        {
            kept.push_back(&rows[i]);
            moved[static_cast<int32_t>(i + 1)] = static_cast<int32_t>(kept.size());
        }
    auto check_records = [&]()
    {
        ASSERT_EQ(d4reccount(data), static_cast<int32_t>(kept.size()));
        for (int32_t r = 1; r <= d4reccount(data); ++r)
        {
            ASSERT_EQ(d4go(data, r), 0);
            EXPECT_EQ(d4deleted(data), 0);
            const PeopleRow& want = *kept[r - 1];
            for (int16_t f = 1; f <= 6; ++f)
            {
                FIELD4* field = d4field_j(data, f);
                ASSERT_EQ(std::string(f4ptr(field), f4len(field)), want.cells[f - 1]) << r;
            }
            FIELD4* notes = d4field(data, "NOTES");
            ASSERT_EQ(std::string(f4memo_ptr(notes), f4memo_len(notes)), want.notes) << r;
        }
    };
    check_records();
    // Each tag lists the peer's keys of the records kept, under their new
    // numbers; QTYUNIQ keeps, per value, the first record kept.
    auto check_tags = [&]()
    {
        for (TAG4* tag = d4tag_next(data, nullptr); tag != nullptr; tag = d4tag_next(data, tag))
        {
            SCOPED_TRACE(tag->alias);
            if (std::strcmp(tag->alias, "QTYUNIQ") == 0) continue;
            Listing want;
            for (const auto& [recno, key] :
                 test_support::read_peer_keys(std::string("PEOPLE_") + tag->alias + ".TXT"))
                if (moved.count(recno)) want.emplace_back(moved[recno], key);
            EXPECT_EQ(walk_listing(tag), want);
        }
        Listing qty;
        std::set<std::string> seen;
        for (size_t i = 0; i < kept.size(); ++i)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.15g", std::atof(kept[i]->cells[3].c_str()));
            if (seen.insert(text).second) qty.emplace_back(static_cast<int32_t>(i + 1), text);
        }
        std::sort(qty.begin(), qty.end(),
                  [](const auto& a, const auto& b)
                  { return std::atof(a.second.c_str()) < std::atof(b.second.c_str()); });
        EXPECT_EQ(walk_listing(d4tag(data, "QTYUNIQ")), qty);
    };
    check_tags();
    // The memo file lost the texts of the deleted records and the dead space.
    EXPECT_LT(std::filesystem::file_size(dir / "PEOPLE.FPT"), memo_before);
    EXPECT_EQ(std::filesystem::file_size(dir / "PEOPLE.DBF"), 258u + 70u * kept.size() + 1u);
    reopen("PEOPLE");
    check_records();
    check_tags();
    EXPECT_EQ(check_layout(image("PEOPLE.CDX")).error, "");
    // A second pack finds nothing to remove.
    const std::string dbf = image("PEOPLE.DBF");
    ASSERT_EQ(d4pack(data), 0) << last_text();
    EXPECT_TRUE(image("PEOPLE.DBF").substr(4) == dbf.substr(4));
}

TEST_F(Small, PackOfATableWithoutIndexOrLiveRecords)
{
    ASSERT_NE(make_table({{1, "*a"}, {2, "*b"}}), nullptr) << last_text();
    ASSERT_EQ(d4pack(data), 0) << last_text();
    EXPECT_EQ(d4reccount(data), 0);
    EXPECT_EQ(image("T.DBF").size(), data->header_length + 1u);
    EXPECT_EQ(d4go(data, 1), hub.go_error ? e4read : r4no_record);
    e4set(&hub, 0);
}

TEST_F(Small, PackOfAReadOnlyTableIsRefused)
{
    ASSERT_NE(make_table({{1, "*a"}, {2, "b"}}), nullptr) << last_text();
    ASSERT_EQ(d4close(data), 0);
    hub.read_only = 1;
    data = d4open(&hub, path("T.DBF").c_str());
    ASSERT_NE(data, nullptr);
    const std::string before = image("T.DBF");
    EXPECT_EQ(d4pack(data), e4parm);
    EXPECT_EQ(image("T.DBF"), before);
}

} // namespace
