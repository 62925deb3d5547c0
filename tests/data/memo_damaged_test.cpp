// Damaged memo files: each damage gives a clear error naming the memo file,
// no crash and no endless loop, and a table that was only read is left
// exactly as it was, byte for byte.
#include "tests/data/memo_test.h"

#include <functional>

namespace
{

using namespace memo_test;

enum class Fails
{
    open, // d4open refuses the table
    read, // the table opens; reading record 2's text fails
    none, // everything reads
};

struct Damage
{
    const char* name;
    const char* reference;              // record 2's reference, or none to keep it
    std::function<void(Bytes&)> change; // applied to the FPT image
    bool remove_fpt;
    Fails fails;
    int16_t code;
    const char* words; // part of the message
};

class MemoDamaged : public MemoTest, public ::testing::WithParamInterface<Damage>
{
};

TEST_P(MemoDamaged, ClearErrorAndNothingWritten)
{
    const Damage& p = GetParam();
    // Block size 64: record 1 at block 8, record 2 (100 bytes) at 9..10.
    DATA4* data = make("DMG", 64, {"one", text_of(100, 1), "three"});
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4close(data), 0);
    Bytes dbf = read_file(path("DMG.DBF"));
    if (p.reference != nullptr)
    {
        const size_t header = dbf[8] | (dbf[9] << 8);
        const size_t width = dbf[10] | (dbf[11] << 8);
        std::memcpy(&dbf[header + width + 7], p.reference, 10);
        write_file(path("DMG.DBF"), dbf);
    }
    Bytes fpt = read_file(path("DMG.FPT"));
    if (p.change) p.change(fpt);
    write_file(path("DMG.FPT"), fpt);
    if (p.remove_fpt) std::filesystem::remove(path("DMG.FPT"));

    e4record_clear();
    data = d4open(&hub, path("DMG").c_str());
    if (p.fails == Fails::open)
    {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(hub.error_code, p.code);
    }
    else
    {
        ASSERT_NE(data, nullptr);
        FIELD4* notes = d4field(data, "NOTES");
        ASSERT_EQ(d4go(data, 2), 0);
        const char* got = f4memo_ptr(notes);
        if (p.fails == Fails::read)
        {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(hub.error_code, p.code);
            e4set(&hub, 0);
            EXPECT_EQ(f4memo_len(notes), 0u);
            e4set(&hub, 0);
            // The other records still read.
            ASSERT_EQ(d4go(data, 3), 0);
            EXPECT_STREQ(f4memo_ptr(notes), "three");
        }
        else
            EXPECT_NE(got, nullptr);
        EXPECT_EQ(d4close(data), 0);
    }
    if (p.fails != Fails::none)
    {
        const E4RECORD* last = e4record_last();
        ASSERT_NE(last, nullptr);
        std::string message;
        for (int i = 0; i < last->n_text; i++)
            message += std::string(last->text[i]) + " ";
        EXPECT_NE(message.find(p.words), std::string::npos) << message;
        EXPECT_NE(message.find("DMG.FPT"), std::string::npos) << message;
    }
    e4set(&hub, 0);
    EXPECT_EQ(read_file(path("DMG.DBF")), dbf);
    if (!p.remove_fpt)
    {
        EXPECT_EQ(read_file(path("DMG.FPT")), fpt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MemoDamaged,
    ::testing::Values(
        Damage{"BlockPastTheEnd", "      5000", nullptr, false, Fails::read, e4read,
               "past the end"},
        Damage{"BlockBeyond2GB", "1999999999", nullptr, false, Fails::read, e4read, "past the end"},
        Damage{"LengthPastTheEnd", nullptr, [](Bytes& b) { put32_be(b, 9 * 64 + 4, 0x7FFFFFF0); },
               false, Fails::read, e4read, "runs past the end"},
        Damage{"LengthOneBytePastTheEnd", "         9",
               [](Bytes& b)
               { put32_be(b, 9 * 64 + 4, static_cast<uint32_t>(b.size() - 9 * 64 - 7)); },
               false, Fails::read, e4read, "runs past the end"},
        Damage{"LengthToTheVeryEnd", "         9",
               [](Bytes& b)
               { put32_be(b, 9 * 64 + 4, static_cast<uint32_t>(b.size() - 9 * 64 - 8)); },
               false, Fails::none, 0, ""},
        Damage{"ReferenceInsideTheHeader", "         3", nullptr, false, Fails::read, e4read,
               "inside the memo file's header"},
        Damage{"UnknownEntryType", nullptr, [](Bytes& b) { put32_be(b, 9 * 64, 7); }, false,
               Fails::read, e4read, "unknown type 7"},
        Damage{"BinaryEntryType", nullptr, [](Bytes& b) { put32_be(b, 9 * 64, 0); }, false,
               Fails::none, 0, ""},
        Damage{"BlockSizeZero", nullptr, [](Bytes& b) { b[6] = b[7] = 0; }, false, Fails::open,
               e4read, "block size 0"},
        Damage{"BlockSizeBeyond16Bits", nullptr, [](Bytes& b) { b[5] = 1; }, false, Fails::open,
               e4read, "damaged"},
        Damage{"CutHeader", nullptr, [](Bytes& b) { b.resize(5); }, false, Fails::open, e4read,
               "cut short"},
        Damage{"EmptyFile", nullptr, [](Bytes& b) { b.clear(); }, false, Fails::open, e4read,
               "cut short"},
        Damage{"MissingMemoFile", nullptr, nullptr, true, Fails::open, e4open, "File Name:"}),
    [](const auto& info) { return std::string(info.param.name); });

class MemoBroken : public MemoCacheTest
{
};
CACHE4_MODES(MemoBroken);

TEST_P(MemoBroken, MemoFieldWithoutMemoFile)
{
    // The version byte says there is no memo file: blank references read as
    // empty, others give an error naming the table.
    DATA4* data = make("NOFPT", 64, {"", "text"});
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4close(data), 0);
    Bytes dbf = read_file(path("NOFPT.DBF"));
    dbf[0] = 0x03;
    write_file(path("NOFPT.DBF"), dbf);
    std::filesystem::remove(path("NOFPT.FPT"));
    data = d4open(&hub, path("NOFPT").c_str());
    ASSERT_NE(data, nullptr);
    FIELD4* notes = d4field(data, "NOTES");
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_STREQ(f4memo_ptr(notes), "");
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(f4memo_ptr(notes), nullptr);
    EXPECT_EQ(hub.error_code, e4read);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_NE(std::string(e4record_last()->text[0]).find("without a memo file"), std::string::npos);
    e4set(&hub, 0);
    // Writing a text there is refused the same way; nothing is written.
    ASSERT_EQ(f4memo_assign(notes, "new"), 0);
    EXPECT_LT(d4flush(data), 0);
    e4set(&hub, 0);
    d4changed(data, 0);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(path("NOFPT.DBF")), dbf);
}

TEST_P(MemoBroken, DamagedNextFreeBlockIsNeverWrittenOver)
{
    // A next free block inside the header would place the entry over it.
    DATA4* data = make("NF", 64, {"one"});
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4close(data), 0);
    for (uint32_t next_free : {0u, 7u, 0x7FFFFFFFu})
    {
        Bytes fpt = read_file(path("NF.FPT"));
        put32_be(fpt, 0, next_free);
        write_file(path("NF.FPT"), fpt);
        data = d4open(&hub, path("NF").c_str());
        ASSERT_NE(data, nullptr);
        d4blank(data);
        ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), "new text"), 0);
        EXPECT_LT(d4append(data), 0) << next_free;
        EXPECT_TRUE(hub.error_code == e4read || hub.error_code == e4write) << next_free;
        e4set(&hub, 0);
        EXPECT_EQ(d4close(data), 0);
        EXPECT_EQ(read_file(path("NF.FPT")), fpt) << next_free;
        put32_be(fpt, 0, 9);
        write_file(path("NF.FPT"), fpt);
    }
}

TEST_P(MemoBroken, BlockSizeOtherThanTheReferencesWereCountedIn)
{
    // References counted in 64-byte blocks, read in 16-byte ones: each names
    // a block inside the header, and the message says so with the size.
    DATA4* data = make("SIXTEEN", 64, {"one", "two"});
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4close(data), 0);
    Bytes fpt = read_file(path("SIXTEEN.FPT"));
    fpt[7] = 16;
    write_file(path("SIXTEEN.FPT"), fpt);
    data = d4open(&hub, path("SIXTEEN").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_EQ(f4memo_ptr(d4field(data, "NOTES")), nullptr);
    EXPECT_EQ(hub.error_code, e4read);
    ASSERT_NE(e4record_last(), nullptr);
    std::string message;
    for (int i = 0; i < e4record_last()->n_text; i++)
        message += std::string(e4record_last()->text[i]) + " ";
    EXPECT_NE(message.find("inside the memo file's header"), std::string::npos) << message;
    EXPECT_NE(message.find("block 9 of 16 bytes"), std::string::npos) << message;
    e4set(&hub, 0);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(path("SIXTEEN.FPT")), fpt);
}

TEST_P(MemoBroken, NextFreeBlockBelowTheEndPlacesPastTheEnd)
{
    // The header lost count of the last entries: a new one goes past the
    // file's end, and every text stored before still reads.
    const std::vector<std::string> stored = {"one", text_of(100, 1), "three"};
    DATA4* data = make("LOW", 64, stored);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4close(data), 0);
    Bytes fpt = read_file(path("LOW.FPT"));
    const size_t size = fpt.size();
    put32_be(fpt, 0, 9); // record 2's entry, 9..10, and record 3's at 11
    write_file(path("LOW.FPT"), fpt);
    data = d4open(&hub, path("LOW").c_str());
    ASSERT_NE(data, nullptr);
    d4blank(data);
    ASSERT_EQ(f4memo_assign(d4field(data, "NOTES"), "new text"), 0);
    ASSERT_EQ(d4append(data), 0);
    EXPECT_EQ(block_of(data), static_cast<int32_t>((size + 63) / 64));
    EXPECT_EQ(d4close(data), 0);
    data = d4open(&hub, path("LOW").c_str());
    ASSERT_NE(data, nullptr);
    std::vector<std::string> expected = stored;
    expected.push_back("new text");
    EXPECT_EQ(texts(data), expected);
    EXPECT_EQ(get32_be(read_file(path("LOW.FPT")), 0), (size + 63) / 64 + 1);
    EXPECT_EQ(d4close(data), 0);
}

} // namespace
