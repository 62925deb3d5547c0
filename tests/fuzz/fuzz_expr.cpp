// fuzz_expr.cpp: arbitrary bytes as an expression. The first byte chooses a
// few context settings (memo length in expressions, date picture, whether
// errors are reported, which table); the rest, cut at its first NUL, is
// parsed for one of two small tables made once per process: character,
// numeric, date, logical and memo fields, a deleted record, blank values, two
// named calculations; or a table of the newer form (binary numbers, a
// date-time, a varchar, NULLs, a code page).
// Whatever parses is evaluated on every record through each accessor (value,
// key, logical, double, every sub-expression). Built as a libFuzzer target
// with -DRECASTER_FUZZ=ON and, in every build, with replay_main.cpp as a
// program that runs the seed corpus.
#include "engine/engine4.h"
#include "engine/report/record4.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{

struct TABLE
{
    HUB4 hub;
    DATA4* data = nullptr;
    DATA4* newer = nullptr; // a table of the newer form: binary fields, NULLs, a code page
    std::string dir;
};

// The newer table: NICK C 8 and CITY V 12 (both nullable), QTY I, PRICE Y,
// WEIGHT B, STAMP T (nullable), code page 1252; a record with values, one
// with NULLs and extremes, a new record (NULL wherever it may be).
void fill_newer(DATA4* data)
{
    struct ROW4
    {
        const char* values[5];
        int32_t day, ms;
        bool nulls;
    };
    const ROW4 rows[2] = {
        {{"Ab", "K\xF6ln \xE9t\xE9", "42", "12.3456", "0.1"}, 2460370, 47655678, false},
        {{"", "", "-2147483648", "-0.0001", "-1e300"}, 0, 0, true}};
    for (const ROW4& row : rows)
    {
        d4blank(data);
        for (int16_t j = 1; j <= 5; j++)
            f4assign(d4field_j(data, j), row.values[j - 1]);
        f4assign_datetime(d4field_j(data, 6), row.day, row.ms);
        if (row.nulls)
        {
            f4assign_null(d4field_j(data, 1));
            f4assign_null(d4field_j(data, 2));
            f4assign_null(d4field_j(data, 6));
        }
        d4append(data);
    }
    d4blank(data);
    d4append(data);
}

void fill(DATA4* data, const char* const values[8], bool deleted)
{
    d4blank(data);
    for (int16_t j = 1; j <= 8; j++)
    {
        FIELD4* field = d4field_j(data, j);
        if (f4type(field) == 'M')
            f4memo_assign(field, values[j - 1]);
        else
            f4assign(field, values[j - 1]);
    }
    if (deleted) d4delete(data);
    d4append(data);
}

TABLE* table()
{
    static TABLE* made = nullptr;
    if (made != nullptr) return made;
    made = new TABLE;
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzzexpr-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    made->dir = pattern;
    std::atexit([] { std::filesystem::remove_all(made->dir); });
    d4init(&made->hub);
    static const FIELD4INFO fields[] = {
        {"NAME", 'C', 10, 0},  {"CITY", 'C', 15, 0}, {"AMOUNT", 'N', 10, 2},
        {"QTY", 'N', 5, 0},    {"BIRTH", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0},
        {"NOTES", 'M', 10, 0}, {"CODE", 'C', 3, 0},  {nullptr, 0, 0, 0}};
    made->data = d4create(&made->hub, (made->dir + "/SMALL.DBF").c_str(), fields);
    if (made->data == nullptr) std::abort();
    const char* const one[8] = {"Smith",    "Boston", "150.25",      "12",
                                "19931225", "T",      "a memo text", "ab"};
    const char* const two[8] = {"  jones", "", "-20.5", "0", "", "F", "", "abc"};
    const char* const three[8] = {"", "", "", "", "", "", "", ""};
    const char* const four[8] = {"\x82\xE1z", "Z\x81rich", "99999.99",     "-9999",
                                 "00010101",  "Y",         "line\r\nline", "  x"};
    fill(made->data, one, false);
    fill(made->data, two, true);
    fill(made->data, three, false);
    fill(made->data, four, false);
    static const FIELD4INFO newer[] = {
        {"NICK", 'C', 8, 0},   {"CITY", 'V', 12, 0}, {"QTY", 'I', 4, 0}, {"PRICE", 'Y', 8, 4},
        {"WEIGHT", 'B', 8, 2}, {"STAMP", 'T', 8, 0}, {nullptr, 0, 0, 0}};
    static const uint8_t flags[] = {f4flag_nullable, f4flag_nullable, 0, 0, 0, f4flag_nullable};
    made->newer = d4create_vfp(&made->hub, (made->dir + "/NEWER.DBF").c_str(), newer, flags);
    if (made->newer == nullptr) std::abort();
    fill_newer(made->newer);
    HUB4* hub = &made->hub;
    if (expr4calc_create(hub, expr4parse(made->data, "TRIM(NAME) + CITY"), "WORDS") == nullptr ||
        expr4calc_create(hub, expr4parse(made->data, "AMOUNT"), "AMT") == nullptr)
        std::abort();
    e4record_clear();
    return made;
}

void use(EXPR4* expr)
{
    volatile char sink = 0;
    char* result = nullptr;
    const int16_t len = expr4vary(expr, &result);
    for (int16_t i = 0; i < len; i++)
        sink = static_cast<char>(sink ^ result[i]);
    char* key = nullptr;
    const int16_t key_len = expr4key(expr, &key);
    for (int16_t i = 0; i <= key_len; i++)
        sink = static_cast<char>(sink ^ key[i]);
    (void)sink;
    double d = 0;
    expr4double2(expr, &d);
    if (expr4type(expr) == 'L') expr4true(expr);
    for (int16_t item = 0; item < static_cast<int16_t>(expr->info_n); item++)
        expr4execute(expr, item, &result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    TABLE* t = table();
    HUB4* hub = &t->hub;
    if (size == 0) return 0;
    const uint8_t flags = bytes[0];
    static const char* const pictures[4] = {"MM/DD/YY", "DD MMM CCYY", "MMMMMMMMMMMMMMMMMMM", ""};
    std::strcpy(hub->date_format, pictures[flags & 3]);
    hub->expr_memo_len = (flags & 4) ? 7 : 1024;
    hub->expr_error = (flags & 8) ? 0 : 1;
    DATA4* data = (flags & 16) ? t->newer : t->data;
    const std::string text(reinterpret_cast<const char*>(bytes + 1),
                           strnlen(reinterpret_cast<const char*>(bytes + 1), size - 1));

    EXPR4* expr = expr4parse(data, text.c_str());
    e4set(hub, 0);
    if (expr != nullptr)
    {
        for (int32_t r = 1; r <= 4; r++)
        {
            if (d4go(data, r) != 0) break;
            use(expr);
            e4set(hub, 0);
        }
        expr4free(expr);
    }
    e4record_clear();
    return 0;
}
