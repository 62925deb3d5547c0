// Memo files made and written by the engine: the header of a new file for
// each block size, where entries go and how many blocks they take, texts
// rewritten shorter, as long, longer and emptied, texts of every size read
// back, the field operations on memo and other fields, and appends.
#include "tests/data/memo_test.h"

namespace
{

using namespace memo_test;

// Cases run with the cache stopped and started.
class MemoFile : public MemoCacheTest
{
};
CACHE4_MODES(MemoFile);

// ---- a new memo file --------------------------------------------------------

struct NewFile
{
    const char* name;
    int16_t block_size;
    uint32_t next_free;
};

class NewMemoFile : public MemoTest, public ::testing::WithParamInterface<NewFile>
{
};

TEST_P(NewMemoFile, HeaderAndFirstEntry)
{
    const NewFile p = GetParam();
    DATA4* data = make("NEW", p.block_size, {});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->version, 0xF5);
    EXPECT_EQ(data->memo_file.block_size, p.block_size);
    const Bytes fpt = read_file(path("NEW.FPT"));
    ASSERT_EQ(fpt.size(), 512u);
    EXPECT_EQ(get32_be(fpt, 0), p.next_free);
    EXPECT_EQ(fpt[4], 0);
    EXPECT_EQ(fpt[5], 0);
    EXPECT_EQ((fpt[6] << 8) | fpt[7], p.block_size);
    EXPECT_TRUE(std::all_of(fpt.begin() + 8, fpt.end(), [](uint8_t b) { return b == 0; }));

    // The first entry goes at the next free block, the next one after it.
    d4blank(data);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), "first"), 0);
    ASSERT_EQ(d4append(data), 0);
    EXPECT_EQ(block_of(data), static_cast<int32_t>(p.next_free));
    ASSERT_EQ(d4close(data), 0);
    const Bytes after = read_file(path("NEW.FPT"));
    EXPECT_EQ(get32_be(after, 0), p.next_free + 1);
    const size_t at = static_cast<size_t>(p.next_free) * p.block_size;
    ASSERT_GE(after.size(), at + 13);
    EXPECT_EQ(get32_be(after, at), 1u);
    EXPECT_EQ(get32_be(after, at + 4), 5u);
    EXPECT_EQ(std::string(after.begin() + at + 8, after.begin() + at + 13), "first");
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, NewMemoFile,
                         ::testing::Values(NewFile{"b32", 32, 16}, NewFile{"b64", 64, 8},
                                           NewFile{"b100", 100, 5}, NewFile{"b512", 512, 1},
                                           NewFile{"b1024", 1024, 1}, NewFile{"b16384", 16384, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MemoFile, DefaultBlockSizeIs64)
{
    EXPECT_EQ(hub.memo_block_size, 64);
    const FIELD4INFO fields[] = {{"NOTES", 'm', 0, 0}, {nullptr, 0, 0, 0}};
    DATA4* data = d4create(&hub, path("DEF").c_str(), fields);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->memo_file.block_size, 64);
    EXPECT_EQ(f4len(d4field(data, "NOTES")), 10);
    EXPECT_EQ(f4type(d4field(data, "NOTES")), 'M');
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(MemoFile, CreateRefusesWhatItCannotMake)
{
    // Block sizes out of range: nothing is made.
    for (int16_t size : {0, 31, 16385, -64})
    {
        EXPECT_EQ(make("BAD", size, {}), nullptr) << size;
        EXPECT_EQ(hub.error_code, e4parm);
        e4set(&hub, 0);
        EXPECT_TRUE(files().empty()) << size;
    }
    // A memo file already there is kept, and no half table is left.
    const Bytes old = {1, 2, 3};
    put("OLD.FPT", old);
    EXPECT_EQ(make("OLD", 64, {}), nullptr);
    EXPECT_EQ(hub.error_code, e4create);
    e4set(&hub, 0);
    EXPECT_EQ(files(), std::set<std::string>{"OLD.FPT"});
    EXPECT_EQ(read_file(path("OLD.FPT")), old);
    // A table without memo fields has no memo file and version 3.
    const FIELD4INFO plain[] = {{"A", 'C', 3, 0}, {nullptr, 0, 0, 0}};
    DATA4* data = d4create(&hub, path("PLAIN").c_str(), plain);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->version, 3);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_FALSE(files().count("PLAIN.FPT"));
}

// ---- entries of every size --------------------------------------------------

TEST_P(MemoFile, TextsOfEverySizeComeBack)
{
    for (int16_t size : {32, 64, 512, 16384})
    {
        const std::vector<std::string> written = {
            "",
            text_of(static_cast<size_t>(size) - 8, 1),
            text_of(static_cast<size_t>(size) - 7, 2),
            text_of(static_cast<size_t>(size), 3),
            text_of(1 << 20, 4),
            std::string("a\0b", 3),
            "x",
        };
        const std::string name = "SIZE" + std::to_string(size);
        DATA4* data = make(name, size, written);
        ASSERT_NE(data, nullptr) << size;
        ASSERT_EQ(d4close(data), 0);
        data = d4open(&hub, path(name).c_str());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(texts(data), written) << size;
        // Blocks taken: a block minus 8 fits one block, one byte more two.
        const int32_t first = size > 512 ? 1 : 512 / size;
        const int32_t expected[] = {0, first, first + 1, first + 3, first + 5};
        for (int32_t r = 1; r <= 5; r++)
        {
            ASSERT_EQ(d4go(data, r), 0);
            EXPECT_EQ(block_of(data), expected[r - 1]) << size << " record " << r;
        }
        // The empty text is a blank reference.
        ASSERT_EQ(d4go(data, 1), 0);
        EXPECT_EQ(text(d4field(data, "NOTES")), std::string(10, ' '));
        EXPECT_EQ(std::string(f4memo_ptr(d4field(data, "NOTES"))), "");
        EXPECT_EQ(d4close(data), 0);
    }
}

// ---- rewriting ---------------------------------------------------------------

struct Change
{
    const char* name;
    size_t from;     // length of the text written first
    size_t to;       // length of the new text
    bool same_block; // the entry stays where it was
};

class MemoChange : public MemoTest, public ::testing::WithParamInterface<Change>
{
};

TEST_P(MemoChange, EntryStaysOrMoves)
{
    const Change p = GetParam();
    DATA4* data = make("CHG", 64, {text_of(p.from, 1), "neighbour"});
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    const int32_t before = block_of(data);
    const uint32_t next_free = get32_be(read_file(path("CHG.FPT")), 0);
    const std::string now = text_of(p.to, 2);
    ASSERT_EQ(f4memo_assign_n(d4field(data, "NOTES"), now.data(), static_cast<uint32_t>(p.to)), 0);
    ASSERT_EQ(d4flush(data), 0);
    ASSERT_EQ(d4go(data, 1), 0);
    if (p.to == 0)
        EXPECT_EQ(text(d4field(data, "NOTES")), std::string(10, ' '));
    else if (p.same_block)
        EXPECT_EQ(block_of(data), before);
    else
        EXPECT_EQ(block_of(data), static_cast<int32_t>(next_free));
    ASSERT_EQ(d4close(data), 0);
    data = d4open(&hub, path("CHG").c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(texts(data), (std::vector<std::string>{now, "neighbour"}));
    EXPECT_EQ(d4close(data), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, MemoChange,
    ::testing::Values(Change{"Shorter", 300, 10, true}, Change{"SameLength", 300, 300, true},
                      Change{"LongerSameBlocks", 60, 120, true}, Change{"Longer", 100, 300, false},
                      Change{"Emptied", 100, 0, false}, Change{"FromEmpty", 0, 50, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(MemoFile, RecordWrittenOnlyAfterItsText)
{
    // Writing the record the buffer holds sends every changed text first;
    // an unchanged text is not rewritten.
    DATA4* data = make("ORD", 64, {"one", "two"}, true);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 2), 0);
    ASSERT_EQ(f4memo_assign(d4field(data, "OTHER"), "other text"), 0);
    const int32_t notes = block_of(data, "NOTES");
    ASSERT_EQ(d4go(data, 1), 0); // moving on writes record 2
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(block_of(data, "NOTES"), notes);
    EXPECT_EQ(std::string(f4memo_ptr(d4field(data, "OTHER"))), "other text");
    EXPECT_EQ(std::string(f4memo_ptr(d4field(data, "NOTES"))), "two");
    EXPECT_EQ(d4close(data), 0);
}

// ---- field operations ---------------------------------------------------------

TEST_P(MemoFile, FieldOperations)
{
    DATA4* data = make("OPS", 64, {"0123456789", ""});
    ASSERT_NE(data, nullptr);
    FIELD4* notes = d4field(data, "NOTES");
    FIELD4* id = d4field(data, "ID");
    ASSERT_EQ(d4go(data, 1), 0);
    char small[4];
    EXPECT_EQ(f4memo_ncpy(notes, small, sizeof small), 3u);
    EXPECT_STREQ(small, "012");
    char whole[20];
    EXPECT_EQ(f4memo_ncpy(notes, whole, sizeof whole), 10u);
    EXPECT_STREQ(whole, "0123456789");
    EXPECT_EQ(f4memo_ncpy(notes, whole, 0), 0u);
    EXPECT_EQ(f4memo_str(notes), f4memo_ptr(notes));

    // A blank reference: length 0, the empty text.
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(f4memo_len(notes), 0u);
    EXPECT_STREQ(f4memo_ptr(notes), "");

    // On another field the operations act on the record text.
    EXPECT_EQ(f4memo_len(id), 6u);
    EXPECT_EQ(f4memo_ptr(id), f4ptr(id));
    EXPECT_EQ(f4memo_assign(id, "42"), 0);
    EXPECT_EQ(text(id), "42    ");
    EXPECT_EQ(f4memo_ncpy(id, small, sizeof small), 3u);
    EXPECT_STREQ(small, "42 ");

    // f4memo_set_len makes room the caller fills; the text is changed.
    ASSERT_EQ(f4memo_set_len(notes, 5), 0);
    std::memcpy(f4memo_ptr(notes), "hello", 5);
    EXPECT_EQ(d4changed(data, -1), 1);
    ASSERT_EQ(d4flush(data), 0);
    ASSERT_EQ(d4go(data, 1), 0);
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_STREQ(f4memo_ptr(notes), "hello");

    // Assigning a field its own text.
    ASSERT_EQ(f4memo_assign_n(notes, f4memo_ptr(notes) + 1, 3), 0);
    EXPECT_STREQ(f4memo_ptr(notes), "ell");

    // A pending error: nothing is read or assigned.
    e4set(&hub, -1);
    EXPECT_EQ(f4memo_assign(notes, "x"), -1);
    EXPECT_EQ(f4memo_ncpy(notes, small, sizeof small), 0u);
    e4set(&hub, 0);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(MemoFile, BlankAndAppendGiveRecordsTheirOwnEntries)
{
    DATA4* data = make("APP", 64, {"first text"});
    ASSERT_NE(data, nullptr);
    FIELD4* notes = d4field(data, "NOTES");
    // Appending from a buffer that holds record 1: the new record gets a copy.
    ASSERT_EQ(d4go(data, 1), 0);
    ASSERT_EQ(d4append(data), 0);
    const int32_t copy = block_of(data);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_NE(block_of(data), copy);
    // Changing one then leaves the other as it was.
    ASSERT_EQ(f4memo_assign(notes, "changed"), 0);
    // d4blank drops the buffer's texts with its references.
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_STREQ(f4memo_ptr(notes), "first text");
    d4blank(data);
    EXPECT_EQ(f4memo_len(notes), 0u);
    ASSERT_EQ(d4append(data), 0);
    EXPECT_EQ(text(notes), std::string(10, ' '));
    EXPECT_EQ(texts(data), (std::vector<std::string>{"changed", "first text", ""}));
    EXPECT_EQ(d4close(data), 0);
}

// ---- the memo file operations -------------------------------------------------

TEST_P(MemoFile, EntriesInParts)
{
    DATA4* data = make("PART", 32, {});
    ASSERT_NE(data, nullptr);
    MEMO4FILE* memo = &data->memo_file;
    const std::string whole = text_of(200000, 7);
    int32_t block = 0;
    ASSERT_EQ(memo4file_write_part(memo, &block, whole.data(), 200000, 0, 70000), 0);
    EXPECT_EQ(block, 16);
    ASSERT_EQ(memo4file_write_part(memo, &block, whole.data() + 70000, 200000, 70000, 70000), 0);
    ASSERT_EQ(memo4file_write_part(memo, &block, whole.data() + 140000, 200000, 140000, 60000), 0);
    EXPECT_EQ(memo4len_part(memo, block), 200000);
    EXPECT_EQ(memo4len_part(memo, 0), 0);
    EXPECT_EQ(memo4len_part(memo, 1 << 28), -1);

    char* text = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(memo4file_read(memo, block, &text, &length), 0);
    ASSERT_EQ(length, 200000u);
    EXPECT_EQ(std::string(text, length), whole);
    // A part from an offset, at most a maximum; the storage is reused.
    uint32_t held = length;
    ASSERT_EQ(memo4file_read_part(memo, block, &text, &held, 199990, 100), 0);
    EXPECT_EQ(std::string(text, held), whole.substr(199990));
    held = 200000;
    ASSERT_EQ(memo4file_read_part(memo, block, &text, &held, 5, 3), 0);
    EXPECT_EQ(std::string(text, held), whole.substr(5, 3));
    memo4text_free(text);

    // The next new entry starts after all of its blocks.
    int32_t next = 0;
    ASSERT_EQ(memo4file_write(memo, &next, "z", 1), 0);
    EXPECT_EQ(next, 16 + static_cast<int32_t>((200000 + 8 + 31) / 32));
    // A part outside its entry is refused.
    EXPECT_EQ(memo4file_write_part(memo, &next, "abc", 1, 1, 3), e4parm);
    e4set(&hub, 0);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(MemoFile, WorkFileIsRemovedWhenClosed)
{
    DATA4* data = make("WORK", 64, {"a"});
    ASSERT_NE(data, nullptr);
    put("WORK.TMP", Bytes{9, 9});
    MEMO4FILE work{};
    ASSERT_EQ(memo4file_create(&work, &hub, data, nullptr), 0);
    EXPECT_EQ(read_file(path("WORK.TMP")).size(), 512u);
    file4close(&work.file);
    EXPECT_FALSE(files().count("WORK.TMP"));
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(MemoFile, MemoLockIsTakenAndGivenBack)
{
    DATA4* data = make("LCK", 64, {"a"});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(memo4file_lock(&data->memo_file), 0);
    EXPECT_EQ(data->memo_file.locked, 1);
    EXPECT_EQ(d4unlock(data), 0);
    EXPECT_EQ(data->memo_file.locked, 0);
    EXPECT_EQ(d4lock_all(data), 0);
    EXPECT_EQ(data->memo_file.locked, 1);
    EXPECT_EQ(memo4file_unlock(&data->memo_file), 0);
    EXPECT_EQ(memo4file_unlock(&data->memo_file), 0);
    EXPECT_EQ(d4close(data), 0);
}

} // namespace
