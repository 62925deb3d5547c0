// Creating tables and appending records: the exact bytes of a new table, the
// descriptions that are refused (with nothing created), the safety setting,
// and appends that keep the count and the end marker right.
#include "data_test.h"

#include "platform/dosfile.h"

namespace
{

using namespace data_test;

// Most tests here call d4create on a path in the scratch directory, then read the file back as raw
// bytes, so what the library reports and what reached the disk are checked apart. The append tests
// go on through d4blank, field assignments and d4append, and some reopen the table to read it
// afresh. The tests share the people table, whose 193-byte header and 48-byte records give the
// sizes they expect. Expected failures leave an error code in hub, which is reset with e4set
// before the next call that has to succeed.
class D4create : public DataCacheTest
{
  protected:
    // The armed write fault is cleared here and not in the test that sets it, so it goes even when
    // an assertion ends that test early, and before the base teardown runs.
    void TearDown() override
    {
        dos4fault_clear();
        DataTest::TearDown();
    }
};

// The odd entries are deliberate: mixed-case names, a lower-case type, a date of length 0 and a
// logical of length 5. A null name ends the list.
const FIELD4INFO people[] = {
    {"name", 'C', 20, 0}, {"Amount", 'N', 10, 2}, {"RATE", 'f', 8, 3},
    {"BORN", 'D', 0, 0},  {"OK", 'L', 5, 0},      {nullptr, 0, 0, 0},
};

TEST_P(D4create, NewTableBytes)
{
    DATA4* data = d4create(&hub, path("new").c_str(), people);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4reccount(data), 0);
    EXPECT_EQ(d4close(data), 0);

    const Bytes b = read_file(path("NEW.DBF"));
    // Fixed header, five descriptors of 32 bytes and the 0x0D terminator: 32 + 160 + 1 = 193. With
    // no records, only the end marker follows, so the file has 194 bytes.
    const uint32_t header = 32 + 5 * 32 + 1;
    ASSERT_EQ(b.size(), header + 1);
    uint8_t today[3];
    u4yymmdd(today);
    EXPECT_EQ(b[0], 0x03);
    EXPECT_EQ(Bytes(b.begin() + 1, b.begin() + 4), Bytes(today, today + 3));
    EXPECT_EQ(get32(b, 4), 0u);
    EXPECT_EQ(b[8] | (b[9] << 8), static_cast<int>(header));
    // The leading 1 is the deletion flag, which makes the record 48 bytes wide. BORN counts as 8
    // and OK as 1, whatever lengths people gives them.
    EXPECT_EQ(b[10] | (b[11] << 8), 1 + 20 + 10 + 8 + 8 + 1);
    for (size_t i = 12; i < 32; i++)
        EXPECT_EQ(b[i], 0) << i;
    struct Expect
    {
        const char* name;
        char type;
        uint8_t length;
        uint8_t decimals;
    } expect[] = {{"NAME", 'C', 20, 0},
                  {"AMOUNT", 'N', 10, 2},
                  {"RATE", 'F', 8, 3},
                  {"BORN", 'D', 8, 0},
                  {"OK", 'L', 1, 0}};
    for (size_t i = 0; i < 5; i++)
    {
        const uint8_t* d = &b[32 + 32 * i];
        char name[12] = {};
        std::memcpy(name, d, 11);
        EXPECT_STREQ(name, expect[i].name);
        // The name must be zero-filled to its 11 bytes; for OK that is bytes 2 to 10.
        for (size_t k = std::strlen(expect[i].name); k < 11; k++)
            EXPECT_EQ(d[k], 0);
        EXPECT_EQ(d[11], expect[i].type);
        EXPECT_EQ(d[16], expect[i].length);
        EXPECT_EQ(d[17], expect[i].decimals);
        for (size_t k : {12, 13, 14, 15, 18, 19, 20, 31})
            EXPECT_EQ(d[k], 0);
    }
    EXPECT_EQ(b[header - 1], 0x0D);
    EXPECT_EQ(b[header], 0x1A);
}

TEST_P(D4create, BadDescriptionsCreateNothing)
{
    struct Case
    {
        const char* what;
        FIELD4INFO field;
        int16_t code;
    } cases[] = {
        {"empty name", {"", 'C', 5, 0}, -930},
        {"name of 11", {"ABCDEFGHIJK", 'C', 5, 0}, -930},
        {"name with a blank", {"A B", 'C', 5, 0}, -930},
        {"name starting with a digit", {"1A", 'C', 5, 0}, -930},
        {"unknown type", {"A", 'X', 5, 0}, -220},
        {"general type (only M memo fields are made)", {"A", 'G', 10, 0}, -220},
        {"character length 0", {"A", 'C', 0, 0}, -930},
        {"character length 255", {"A", 'C', 255, 0}, -930},
        {"numeric length 21", {"A", 'N', 21, 0}, -930},
        {"numeric without length", {"A", 'N', 0, 0}, -930},
        {"decimals too many for the length", {"A", 'N', 5, 4}, -930},
        {"decimals above 15", {"A", 'N', 20, 16}, -930},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The bad field comes second, after a valid one, so a check of the first field alone would
        // not pass.
        const FIELD4INFO fields[] = {{"OTHER", 'C', 1, 0}, c.field, {nullptr, 0, 0, 0}};
        e4record_clear();
        EXPECT_EQ(d4create(&hub, path("BAD").c_str(), fields), nullptr);
        EXPECT_EQ(hub.error_code, c.code);
        ASSERT_NE(e4record_last(), nullptr);
        EXPECT_EQ(e4record_last()->code, c.code);
        EXPECT_FALSE(std::filesystem::exists(path("BAD.DBF")));
        // Resets the error so that the next case's code can only come from its own call.
        e4set(&hub, 0);
    }

    // Names are stored in upper case, so A and a are the same name twice.
    const FIELD4INFO twice[] = {{"A", 'C', 1, 0}, {"a", 'N', 2, 0}, {nullptr, 0, 0, 0}};
    EXPECT_EQ(d4create(&hub, path("BAD").c_str(), twice), nullptr);
    EXPECT_EQ(hub.error_code, -930);
    e4set(&hub, 0);
    const FIELD4INFO none[] = {{nullptr, 0, 0, 0}};
    EXPECT_EQ(d4create(&hub, path("BAD").c_str(), none), nullptr);
    e4set(&hub, 0);
    // 259 fields of 254 bytes and the deletion flag make 65787, more than a 16-bit record length
    // can hold. The 260th entry keeps its null name and ends the list.
    std::vector<FIELD4INFO> wide(260, FIELD4INFO{nullptr, 'C', 254, 0});
    std::vector<std::string> names;
    for (int i = 0; i < 259; i++)
        names.push_back("F" + std::to_string(i));
    // The pointers are taken only after the last push_back, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (int i = 0; i < 259; i++)
        wide[i].name = names[i].c_str();
    EXPECT_EQ(d4create(&hub, path("BAD").c_str(), wide.data()), nullptr);
    EXPECT_EQ(hub.error_code, -230);
    EXPECT_FALSE(std::filesystem::exists(path("BAD.DBF")));
}

// Every table d4create makes can be opened again: the most fields it allows
// is the most d4open can hold; one more is refused with nothing created.
TEST_P(D4create, TheMostFieldsItAllowsOpenAgain)
{
    // The limit is the number of FIELD4 entries that fit in 65535 bytes. Fields one byte wide keep
    // the record short, so the field count alone decides.
    const size_t most = 0xFFFF / sizeof(FIELD4);
    std::vector<std::string> names;
    for (size_t i = 0; i <= most; i++)
        names.push_back("F" + std::to_string(i));
    std::vector<FIELD4INFO> fields(most + 2, FIELD4INFO{nullptr, 'C', 1, 0});
    for (size_t i = 0; i <= most; i++)
        fields[i].name = names[i].c_str();

    EXPECT_EQ(d4create(&hub, path("MANY").c_str(), fields.data()), nullptr);
    EXPECT_EQ(hub.error_code, -230);
    EXPECT_FALSE(std::filesystem::exists(path("MANY.DBF")));
    e4set(&hub, 0);

    // Overwriting the last named entry with the terminator brings the list from one too many down
    // to exactly the limit.
    fields[most] = FIELD4INFO{nullptr, 0, 0, 0};
    DATA4* data = d4create(&hub, path("MANY").c_str(), fields.data());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4close(data), 0);
    data = d4open(&hub, path("MANY").c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4num_fields(data), static_cast<int16_t>(most));
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4create, SafetyNeverReplacesAFile)
{
    const Bytes old = {'k', 'e', 'e', 'p'};
    put("OLD.DBF", old);
    EXPECT_EQ(d4create(&hub, path("OLD").c_str(), people), nullptr);
    EXPECT_EQ(hub.error_code, -20);
    EXPECT_EQ(read_file(path("OLD.DBF")), old);
    e4set(&hub, 0);
    hub.safety = 0;
    DATA4* data = d4create(&hub, path("OLD").c_str(), people);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(path("OLD.DBF")).size(), 32u + 5 * 32 + 2);
}

TEST_P(D4create, FailedWriteLeavesNoHalfTable)
{
    // Count 0 makes the very first write fail, when the new file may already exist, so d4create
    // has to remove it.
    dos4fault_set(dos4fault_write, 0, dos4disk_full);
    EXPECT_EQ(d4create(&hub, path("HALF").c_str(), people), nullptr);
    EXPECT_LT(hub.error_code, 0);
    EXPECT_FALSE(std::filesystem::exists(path("HALF.DBF")));
}

TEST_P(D4create, AppendAddsRecordsAtTheEnd)
{
    DATA4* data = d4create(&hub, path("APP").c_str(), people);
    ASSERT_NE(data, nullptr);
    const char* names[] = {"Ann", "Bob", "Cy"};
    for (int i = 0; i < 3; i++)
    {
        d4blank(data);
        f4assign(d4field(data, "NAME"), names[i]);
        f4assign_double(d4field(data, "AMOUNT"), -1.5 * i);
        f4assign_long(d4field(data, "BORN"), 2451545 + i);
        f4assign(d4field(data, "OK"), i % 2 ? "T" : "F");
        if (i == 1) d4delete(data);
        ASSERT_EQ(d4append(data), 0);
        EXPECT_EQ(d4recno(data), i + 1);
        EXPECT_EQ(d4changed(data, -1), 0);
        EXPECT_EQ(d4lock_test_append(data), 0); // taken and given back
        // Read while the table is still open: count and end marker must be on disk after each
        // append. After the first, the size is 193 + 48 + 1 = 242.
        const Bytes b = read_file(path("APP.DBF"));
        EXPECT_EQ(get32(b, 4), static_cast<uint32_t>(i + 1));
        EXPECT_EQ(b.size(), 193u + (i + 1) * 48 + 1);
        EXPECT_EQ(b.back(), 0x1A);
    }
    EXPECT_EQ(d4close(data), 0);

    data = d4open(&hub, path("APP").c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4reccount(data), 3);
    for (int32_t r = 1; r <= 3; r++)
    {
        ASSERT_EQ(d4go(data, r), 0);
        EXPECT_EQ(text(d4field(data, "NAME")),
                  std::string(names[r - 1]) + std::string(20 - std::strlen(names[r - 1]), ' '));
        EXPECT_DOUBLE_EQ(f4double(d4field(data, "AMOUNT")), -1.5 * (r - 1));
        EXPECT_EQ(f4long(d4field(data, "BORN")), 2451545 + r - 1);
        EXPECT_EQ(d4deleted(data), r == 2 ? 1 : 0);
    }
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4create, AppendAfterADamagedCountWritesNothing)
{
    DATA4* data = d4create(&hub, path("DMG").c_str(), people);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4close(data), 0);
    // The first count is negative as a signed number and the second has no next record number.
    // With the third, the new record would start at 193 + 44739242 * 48 = 2147483809, past the
    // largest signed 32-bit position.
    for (uint32_t count : {0x80000000u, 0x7FFFFFFFu, 44739242u})
    {
        SCOPED_TRACE(count);
        Bytes image = read_file(path("DMG.DBF"));
        put32(image, 4, count);
        write_file(path("DMG.DBF"), image);
        data = d4open(&hub, path("DMG").c_str());
        ASSERT_NE(data, nullptr);
        d4blank(data);
        EXPECT_EQ(d4append(data), -200);
        // The refused append must also leave no append lock behind.
        EXPECT_EQ(d4lock_test_append(data), 0);
        e4set(&hub, 0);
        EXPECT_EQ(d4close(data), 0);
        EXPECT_EQ(read_file(path("DMG.DBF")), image);
    }
}

TEST_P(D4create, AppendKeepsAnAppendLockItDidNotTake)
{
    DATA4* data = d4create(&hub, path("KEEP").c_str(), people);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4lock_append(data), 0);
    d4blank(data);
    ASSERT_EQ(d4append(data), 0);
    ASSERT_EQ(d4append(data), 0);
    // An append gives back only a lock it took itself; the caller's must outlast both appends.
    EXPECT_EQ(d4lock_test_append(data), 1);
    EXPECT_EQ(d4reccount(data), 2);
    EXPECT_EQ(d4close(data), 0);
}

TEST_P(D4create, AppendToAReadOnlyTableIsRefused)
{
    DATA4* data = d4create(&hub, path("RO").c_str(), people);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(d4close(data), 0);
    const Bytes before = read_file(path("RO.DBF"));
    // Set only now, since the table had to be created and closed while writing was still allowed.
    hub.read_only = 1;
    data = d4open(&hub, path("RO").c_str());
    ASSERT_NE(data, nullptr);
    d4blank(data);
    EXPECT_LT(d4append(data), 0);
    EXPECT_EQ(hub.error_code, -930);
    e4set(&hub, 0);
    EXPECT_EQ(d4close(data), 0);
    EXPECT_EQ(read_file(path("RO.DBF")), before);
}

CACHE4_MODES(D4create);

} // namespace
