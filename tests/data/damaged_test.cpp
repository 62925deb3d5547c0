// Damaged data files: each kind of damage is refused with its error code and
// a message that names what is wrong, nothing crashes, no DATA4 is left
// behind, and the file itself is never written to.
#include "data_test.h"

#include <functional>

namespace
{

using namespace data_test;

class D4damaged : public DataCacheTest
{
};

Bytes good()
{
    return table_image({{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}},
                       {" Alpha        1", " Beta         2"});
}

TEST_P(D4damaged, OpenRefusesAndLeavesTheFileAlone)
{
    struct Case
    {
        const char* what;
        std::function<void(Bytes&)> damage;
        int16_t code;
        bool names_file; // the report carries the file name
    } cases[] = {
        {"header length 32", [](Bytes& b) { put16(b, 8, 32); }, -200, true},
        {"header length 0", [](Bytes& b) { put16(b, 8, 0); }, -200, true},
        {"record length differs", [](Bytes& b) { put16(b, 10, 15); }, -200, true},
        {"descriptors do not fit",
         [](Bytes& b)
         {
             // No terminator: three slots start inside a header of 113 bytes,
             // but only two fit in it whole.
             b[96] = 'X';
             put16(b, 8, 113);
         },
         -200, true},
        {"file cut inside the descriptors", [](Bytes& b) { b.resize(60); }, -200, false},
        {"file cut inside the fixed header", [](Bytes& b) { b.resize(20); }, -70, true},
        {"zero-length file", [](Bytes& b) { b.clear(); }, -70, true},
        // Two 40000-byte fields: a width of 80001 wraps to 14465 in 16 bits;
        // it must not match a header that says 14465.
        {"record width beyond 16 bits",
         [](Bytes& b)
         {
             b = table_image({{"A", 'C', 0x40, 0x9C}, {"B", 'C', 0x40, 0x9C}}, {});
             put16(b, 10, 80001 & 0xFFFF);
         },
         -200, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes image = good();
        c.damage(image);
        const std::string file = put("BAD.DBF", image);
        e4record_clear();
        EXPECT_EQ(d4open(&hub, file.c_str()), nullptr);
        EXPECT_EQ(hub.error_code, c.code);
        ASSERT_GE(e4record_count(), 1);
        const E4RECORD* r = e4record_get(0);
        EXPECT_EQ(r->code, c.code);
        EXPECT_NE(e4text(r->code), nullptr);
        bool named = false;
        for (int i = 0; i < r->n_text; i++)
            named = named || std::string(r->text[i]).find("BAD.DBF") != std::string::npos;
        EXPECT_EQ(named, c.names_file);
        EXPECT_EQ(hub.data_list.n_link, 0);
        EXPECT_EQ(read_file(file), image);
        e4set(&hub, 0);
    }
}

TEST_P(D4damaged, DirectoryIsNotATable)
{
    std::filesystem::create_directory(path("DIR.DBF"));
    EXPECT_EQ(d4open(&hub, path("DIR.DBF").c_str()), nullptr);
    EXPECT_LT(hub.error_code, 0);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_NE(e4text(e4record_last()->code), nullptr);
    EXPECT_EQ(hub.data_list.n_link, 0);
}

TEST_P(D4damaged, MissingFileIsReported)
{
    EXPECT_EQ(d4open(&hub, path("NONE").c_str()), nullptr);
    EXPECT_EQ(hub.error_code, -60);
    EXPECT_EQ(hub.data_list.n_link, 0);
}

TEST_P(D4damaged, NegativeRecordCountReadsAsFailure)
{
    Bytes image = good();
    put32(image, 4, 0x80000000u);
    const std::string file = put("NEG.DBF", image);
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4reccount(data), -1);
    EXPECT_EQ(d4top(data), 0); // record 1 is there all the same
    EXPECT_EQ(d4bottom(data), -1);
    EXPECT_EQ(d4go_eof(data), -1);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(file), image);
}

// The largest count a header can hold that is not negative: no table of
// 32-bit file positions holds that many records, and its end (count + 1)
// has no record number.
TEST_P(D4damaged, CountWithoutRoomForTheEndIsDamage)
{
    Bytes image = good();
    put32(image, 4, 0x7FFFFFFFu);
    const std::string file = put("HUGE.DBF", image);
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4reccount(data), 0x7FFFFFFF);
    e4record_clear();
    EXPECT_EQ(d4go_eof(data), -200);
    ASSERT_EQ(e4record_count(), 1);
    EXPECT_NE(std::string(e4record_get(0)->text[1]).find("HUGE.DBF"), std::string::npos);
    EXPECT_EQ(d4eof(data), -1);
    e4set(&hub, 0);
    hub.go_error = 0;
    EXPECT_EQ(d4bottom(data), r4no_record); // the last record is not in the file
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(file), image);
}

// Record 268435457 of a 16-byte record lies 2^32 bytes after record 1: its
// position must not wrap onto record 1.
TEST_P(D4damaged, RecordBeyondFilePositionsIsNotAnotherRecord)
{
    const std::string file = put("WRAP.DBF", good());
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4record_width(data), 16u);
    const int32_t wraps = (1 << 28) + 1;
    ASSERT_EQ(d4read_old(data, wraps), 0);
    EXPECT_EQ(std::string(data->old_record, 16), std::string(16, ' '));
    char buffer[17] = {};
    EXPECT_EQ(d4read(data, wraps, buffer), r4no_record);
    hub.go_error = 0;
    EXPECT_EQ(d4go(data, wraps), r4no_record);
    EXPECT_EQ(d4close(data), 0);
}

// A record of 65535 bytes (the most the header can say) needs buffers one
// byte longer than an allocation gives: it is refused as too long, naming
// the file, never as a lack of memory; 65534 opens and reads.
TEST_P(D4damaged, WidestRecordIsRefusedByItsLength)
{
    struct Case
    {
        uint32_t field_length;
        int16_t code;
    } cases[] = {{65533, 0}, {65534, -230}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field_length);
        const uint8_t low = static_cast<uint8_t>(c.field_length);
        const uint8_t high = static_cast<uint8_t>(c.field_length >> 8);
        const std::string record = "*" + std::string(c.field_length - 1, 'x') + "z";
        const std::string file = put("WIDE.DBF", table_image({{"T", 'C', low, high}}, {record}));
        e4record_clear();
        DATA4* data = d4open(&hub, file.c_str());
        EXPECT_EQ(hub.error_code, c.code);
        if (c.code == 0)
        {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(d4record_width(data), c.field_length + 1);
            ASSERT_EQ(d4go(data, 1), 0);
            EXPECT_EQ(text(d4field(data, "T")), record.substr(1));
            EXPECT_EQ(d4close(data), 0);
            continue;
        }
        EXPECT_EQ(data, nullptr);
        ASSERT_EQ(e4record_count(), 1);
        const E4RECORD* r = e4record_get(0);
        ASSERT_EQ(r->n_text, 2);
        EXPECT_NE(std::string(r->text[1]).find("WIDE.DBF"), std::string::npos);
        EXPECT_EQ(hub.data_list.n_link, 0);
        e4set(&hub, 0);
    }
}

TEST_P(D4damaged, RecordCutShortIsAReadError)
{
    Bytes image = good();
    image.resize(image.size() - 6); // the second record loses its end (and the 0x1A)
    const std::string file = put("CUT.DBF", image);
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(d4go(data, 2), -70);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_EQ(e4record_last()->code, -70);
    EXPECT_EQ(d4recno(data), -1);
    EXPECT_EQ(std::string(d4record(data), d4record_width(data)), std::string(16, ' '));
    e4set(&hub, 0);
    hub.go_error = 0;
    EXPECT_EQ(d4go(data, 2), r4no_record);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(file), image);
}

// A D field shorter than a date is read and written within its own bytes.
TEST_P(D4damaged, ShortDateFieldStaysInsideTheRecord)
{
    const std::string file = put("SHORT.DBF", table_image({{"D", 'D', 3, 0}}, {" 199"}));
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(f4long(d4field(data, "D")), -1);
    f4assign_long(d4field(data, "D"), 2451545);
    EXPECT_EQ(text(d4field(data, "D")), "200");
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4damaged, ReadOnlyUseWritesNothing)
{
    const Bytes image = good();
    const std::string file = put("RO.DBF", image);
    DATA4* data = d4open(&hub, file.c_str());
    ASSERT_NE(data, nullptr);
    for (int32_t r : {1, 2, 3, 0, -5})
        d4go(data, r);
    e4set(&hub, 0);
    d4top(data);
    d4bottom(data);
    d4go_eof(data);
    d4reccount(data);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(file), image);
}

CACHE4_MODES(D4damaged);

} // namespace
