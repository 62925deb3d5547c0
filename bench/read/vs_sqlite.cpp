// vs_sqlite.cpp: the reading workloads of one table, ours beside SQLite
// through its C library (prepared statements, the same three indexes). The
// table: 1,000,000 records of AMOUNT N 7, CODE C 10 and BORN D, values drawn
// at random (the same stream for both), tags / indexes on the three fields.
//   --make FOLDER        writes BENCH.DBF + BENCH.CDX and bench.sqlite there
//   --run FOLDER ROUNDS [WORDS]
//                        runs every workload ROUNDS times, ours and SQLite's
//                        alternated (which goes first alternates too), and
//                        prints the medians in milliseconds as a table; with
//                        WORDS only the workloads whose name holds that text
// BENCH_RECORDS=N in the environment makes and reads a table of N records.
// Besides the reads, the index builds: a reindex of the three tags (SQLite's
// REINDEX) and a fourth tag added (CREATE INDEX), the files put back after
// each round outside the time.
// Each figure is a whole use: open, the work, close. Ours opens shared with
// the default settings (the cache not started) except the seeks, which open
// exclusive. Driven by bench/read/vs_sqlite.sh (tmpfs, one pinned core).
#include "engine/engine4.h"

#ifdef BENCH_WITH_SQLITE
#include <sqlite3.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace
{

// BENCH_RECORDS in the environment sets another size (bench/read/growth.sh).
int32_t record_count = 1000000;
constexpr int32_t seek_count = 100000;
const char* const tag_names[] = {"AMOUNT", "CODE", "BORN"};

struct record_values
{
    int32_t amount;
    char code[11];
    char born[9];
};

// The r-th record's values (r from 0), from one seeded stream.
std::vector<record_values> values()
{
    std::vector<record_values> out(record_count);
    std::mt19937 rng(7);
    for (record_values& v : out)
    {
        v.amount = static_cast<int32_t>(rng() % 2000000) - 999999;
        for (int i = 0; i < 10; i++)
            v.code[i] = static_cast<char>('A' + rng() % 26);
        v.code[10] = 0;
        std::snprintf(v.born, sizeof v.born, "%04u%02u%02u",
                      static_cast<unsigned>(1900 + rng() % 125),
                      static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(1 + rng() % 28));
    }
    return out;
}

// The codes looked up by the seeks: those of records drawn at random.
std::vector<std::string> seek_keys()
{
    const std::vector<record_values> all = values();
    std::vector<std::string> keys;
    std::mt19937 rng(11);
    for (int32_t i = 0; i < seek_count; i++)
        keys.emplace_back(all[rng() % record_count].code);
    return keys;
}

void fail(const char* what)
{
    std::fprintf(stderr, "vs_sqlite: %s failed\n", what);
    std::exit(1);
}

// ---- ours -------------------------------------------------------------------

void make_ours(const std::string& folder, const std::vector<record_values>& all)
{
    HUB4 hub;
    d4init(&hub);
    hub.exclusive = 1;
    const FIELD4INFO fields[] = {
        {"AMOUNT", 'N', 7, 0}, {"CODE", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {nullptr, 0, 0, 0}};
    const TAG4INFO tags[] = {{"AMOUNT", "AMOUNT", nullptr, 0, 0},
                             {"CODE", "CODE", nullptr, 0, 0},
                             {"BORN", "BORN", nullptr, 0, 0},
                             {nullptr, nullptr, nullptr, 0, 0}};
    DATA4* data = d4create(&hub, (folder + "/BENCH.DBF").c_str(), fields);
    if (data == nullptr || d4lock_append(data) != 0) fail("d4create");
    for (const record_values& v : all)
    {
        d4blank(data);
        f4assign_long(d4field_j(data, 1), v.amount);
        f4assign(d4field_j(data, 2), v.code);
        f4assign(d4field_j(data, 3), v.born);
        if (d4append(data) != 0) fail("d4append");
    }
    if (i4create(data, nullptr, tags) == nullptr) fail("i4create");
    if (d4close(data) != 0) fail("d4close");
    d4init_undo(&hub);
}

struct ours
{
    HUB4 hub;
    DATA4* data = nullptr;
    FIELD4* amount = nullptr;
    FIELD4* code = nullptr;
    FIELD4* born = nullptr;
};

void ours_open(ours& t, const std::string& folder, bool exclusive)
{
    d4init(&t.hub);
    t.hub.exclusive = exclusive ? 1 : 0;
    t.data = d4open(&t.hub, (folder + "/BENCH.DBF").c_str());
    if (t.data == nullptr) fail("d4open");
    t.amount = d4field_j(t.data, 1);
    t.code = d4field_j(t.data, 2);
    t.born = d4field_j(t.data, 3);
}

void ours_close(ours& t)
{
    if (d4close(t.data) != 0) fail("d4close");
    d4init_undo(&t.hub);
}

// Every field of the current record folded into a sum (the work is kept).
int64_t ours_fields(const ours& t)
{
    return f4long(t.amount) + f4ptr(t.code)[9] + f4ptr(t.born)[7];
}

int64_t ours_scan(const std::string& folder)
{
    ours t;
    ours_open(t, folder, false);
    int64_t sum = 0;
    for (int16_t rc = d4top(t.data); rc == 0; rc = d4skip(t.data, 1))
        sum += ours_fields(t);
    ours_close(t);
    return sum;
}

int64_t ours_expression(const std::string& folder)
{
    ours t;
    ours_open(t, folder, false);
    EXPR4* expr = expr4parse(t.data, "AMOUNT * 2 + 1");
    if (expr == nullptr) fail("expr4parse");
    double sum = 0;
    for (int16_t rc = d4top(t.data); rc == 0; rc = d4skip(t.data, 1))
        sum += *expr4double(expr);
    expr4free(expr);
    ours_close(t);
    return static_cast<int64_t>(sum);
}

int64_t ours_filter(const std::string& folder)
{
    ours t;
    ours_open(t, folder, false);
    EXPR4* expr = expr4parse(t.data, "AMOUNT > 0 .AND. CODE < \"M\"");
    if (expr == nullptr) fail("expr4parse");
    int64_t count = 0;
    for (int16_t rc = d4top(t.data); rc == 0; rc = d4skip(t.data, 1))
        count += expr4true(expr);
    expr4free(expr);
    ours_close(t);
    return count;
}

// Through each of the three tags in order; with_fields reads every field.
int64_t ours_walk(const std::string& folder, bool with_fields)
{
    ours t;
    ours_open(t, folder, false);
    int64_t sum = 0;
    for (const char* name : tag_names)
    {
        d4tag_select(t.data, d4tag(t.data, name));
        for (int16_t rc = d4top(t.data); rc == 0; rc = d4skip(t.data, 1))
            sum += with_fields ? ours_fields(t) : 1;
    }
    ours_close(t);
    return sum;
}

int64_t ours_walk_keys(const std::string& folder)
{
    return ours_walk(folder, false);
}
int64_t ours_walk_fields(const std::string& folder)
{
    return ours_walk(folder, true);
}

int64_t ours_seeks(const std::string& folder)
{
    static const std::vector<std::string> keys = seek_keys();
    ours t;
    ours_open(t, folder, true);
    d4tag_select(t.data, d4tag(t.data, "CODE"));
    int64_t sum = 0;
    for (const std::string& key : keys)
        if (d4seek(t.data, key.c_str()) == 0) sum += f4long(t.amount);
    ours_close(t);
    return sum;
}

int64_t ours_reindex(const std::string& folder)
{
    ours t;
    ours_open(t, folder, true);
    if (d4reindex(t.data) != 0) fail("d4reindex");
    ours_close(t);
    return 0;
}

const TAG4INFO fourth_tag = {"CODEBORN", "CODE+DTOS(BORN)", nullptr, 0, 0};

int64_t ours_add_tag(const std::string& folder)
{
    ours t;
    ours_open(t, folder, true);
    if (i4tag_add(static_cast<INDEX4*>(l4first(&t.data->indexes)), &fourth_tag) == nullptr)
        fail("i4tag_add");
    ours_close(t);
    return 0;
}

// The index of three tags back (kept aside by --make), untimed.
void ours_add_tag_undo(const std::string& folder)
{
    std::filesystem::copy_file(folder + "/BENCH.CD3", folder + "/BENCH.CDX",
                               std::filesystem::copy_options::overwrite_existing);
}

// ---- SQLite -----------------------------------------------------------------

#ifdef BENCH_WITH_SQLITE
sqlite3* sq_open(const std::string& folder)
{
    sqlite3* db = nullptr;
    if (sqlite3_open((folder + "/bench.sqlite").c_str(), &db) != SQLITE_OK) fail("sqlite3_open");
    return db;
}

void sq_exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

sqlite3_stmt* sq_prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) fail(sql);
    return stmt;
}

void make_sqlite(const std::string& folder, const std::vector<record_values>& all)
{
    std::remove((folder + "/bench.sqlite").c_str());
    sqlite3* db = sq_open(folder);
    sq_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                "CREATE TABLE t(amount INTEGER, code TEXT, born TEXT); BEGIN;");
    sqlite3_stmt* insert = sq_prepare(db, "INSERT INTO t VALUES(?, ?, ?)");
    for (const record_values& v : all)
    {
        sqlite3_bind_int(insert, 1, v.amount);
        sqlite3_bind_text(insert, 2, v.code, 10, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, v.born, 8, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) fail("INSERT");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sq_exec(db, "COMMIT; CREATE INDEX t_amount ON t(amount); CREATE INDEX t_code ON t(code);"
                "CREATE INDEX t_born ON t(born); ANALYZE;");
    sqlite3_close(db);
}

// Steps the statement to its end; each row's columns folded into the sum as
// ours_fields does (columns: as many as the statement gives).
int64_t sq_rows(sqlite3_stmt* stmt)
{
    int64_t sum = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW)
    {
        sum += sqlite3_column_int64(stmt, 0);
        for (int c = 1; c < columns; c++)
        {
            const unsigned char* text = sqlite3_column_text(stmt, c);
            sum += text[sqlite3_column_bytes(stmt, c) - 1];
        }
    }
    return sum;
}

int64_t sq_query(const std::string& folder, const char* sql)
{
    sqlite3* db = sq_open(folder);
    sqlite3_stmt* stmt = sq_prepare(db, sql);
    const int64_t sum = sq_rows(stmt);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return sum;
}

int64_t sq_scan(const std::string& folder)
{
    return sq_query(folder, "SELECT amount, code, born FROM t");
}
int64_t sq_expression(const std::string& folder)
{
    return sq_query(folder, "SELECT sum(amount * 2 + 1) FROM t");
}
int64_t sq_filter(const std::string& folder)
{
    return sq_query(folder, "SELECT count(*) FROM t WHERE amount > 0 AND code < 'M'");
}

int64_t sq_walk(const std::string& folder, bool with_fields)
{
    int64_t sum = 0;
    for (const char* name : {"amount", "code", "born"})
    {
        const std::string sql = std::string("SELECT ") +
                                (with_fields ? "amount, code, born" : "rowid") +
                                " FROM t INDEXED BY t_" + name + " ORDER BY " + name;
        sqlite3* db = sq_open(folder);
        sqlite3_stmt* stmt = sq_prepare(db, sql.c_str());
        if (with_fields)
            sum += sq_rows(stmt);
        else
            while (sqlite3_step(stmt) == SQLITE_ROW)
                sum++;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    return sum;
}

int64_t sq_walk_keys(const std::string& folder)
{
    return sq_walk(folder, false);
}
int64_t sq_walk_fields(const std::string& folder)
{
    return sq_walk(folder, true);
}

int64_t sq_seeks(const std::string& folder)
{
    static const std::vector<std::string> keys = seek_keys();
    sqlite3* db = sq_open(folder);
    sqlite3_stmt* stmt = sq_prepare(db, "SELECT amount FROM t WHERE code = ? LIMIT 1");
    int64_t sum = 0;
    for (const std::string& key : keys)
    {
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (sqlite3_step(stmt) == SQLITE_ROW) sum += sqlite3_column_int64(stmt, 0);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return sum;
}

int64_t sq_reindex(const std::string& folder)
{
    sqlite3* db = sq_open(folder);
    sq_exec(db, "REINDEX t");
    sqlite3_close(db);
    return 0;
}

int64_t sq_add_index(const std::string& folder)
{
    sqlite3* db = sq_open(folder);
    sq_exec(db, "CREATE INDEX t_codeborn ON t(code, born)");
    sqlite3_close(db);
    return 0;
}

void sq_add_index_undo(const std::string& folder)
{
    sqlite3* db = sq_open(folder);
    sq_exec(db, "DROP INDEX t_codeborn");
    sqlite3_close(db);
}
#endif

// ---- the table of figures -------------------------------------------------

using workload = int64_t (*)(const std::string& folder);

using undo = void (*)(const std::string& folder);

struct row
{
    const char* name;
    workload ours_side;
    workload sqlite_side;
    undo ours_undo = nullptr; // puts the files back after a round, untimed
    undo sqlite_undo = nullptr;
};

#ifdef BENCH_WITH_SQLITE
#define SQLITE_SIDE(f) f
#else
#define SQLITE_SIDE(f) nullptr
#endif
const row rows[] = {
    {"scan in record order reading every field", ours_scan, SQLITE_SIDE(sq_scan)},
    {"an expression over every record", ours_expression, SQLITE_SIDE(sq_expression)},
    {"a filter count", ours_filter, SQLITE_SIDE(sq_filter)},
    {"ordered walk through a tag, no field read (3 tags)", ours_walk_keys,
     SQLITE_SIDE(sq_walk_keys)},
    {"ordered walk reading fields (3 tags)", ours_walk_fields, SQLITE_SIDE(sq_walk_fields)},
    {"100,000 random seeks, exclusive", ours_seeks, SQLITE_SIDE(sq_seeks)},
    {"reindex of the three tags (SQLite: REINDEX)", ours_reindex, SQLITE_SIDE(sq_reindex)},
    {"a fourth tag added to the index of three (SQLite: CREATE INDEX)", ours_add_tag,
     SQLITE_SIDE(sq_add_index), ours_add_tag_undo, SQLITE_SIDE(sq_add_index_undo)},
};

double milliseconds(workload work, const std::string& folder, int64_t* result)
{
    const auto start = std::chrono::steady_clock::now();
    *result = work(folder);
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int run(const std::string& folder, int rounds, const char* only)
{
    std::printf("| workload | ours ms | SQLite ms | SQLite/ours |\n|---|---|---|---|\n");
    for (const row& r : rows)
    {
        if (only != nullptr && std::strstr(r.name, only) == nullptr) continue;
        std::vector<double> mine, theirs;
        int64_t result = 0, their_result = 0;
        for (int round = 0; round < rounds; round++)
        {
            const bool ours_first = round % 2 == 0;
            auto mine_once = [&]()
            {
                mine.push_back(milliseconds(r.ours_side, folder, &result));
                if (r.ours_undo != nullptr) r.ours_undo(folder);
            };
            if (ours_first) mine_once();
            if (r.sqlite_side != nullptr)
            {
                theirs.push_back(milliseconds(r.sqlite_side, folder, &their_result));
                if (r.sqlite_undo != nullptr) r.sqlite_undo(folder);
            }
            if (!ours_first) mine_once();
        }
        if (r.sqlite_side == nullptr)
        {
            std::printf("| %s | %.0f | — | — |\n", r.name, median(mine));
            continue;
        }
        // The walks count rows; a scan's sums differ in what they fold (the
        // expression is a double in ours), so only the counts are compared.
        const double ours_ms = median(mine), sqlite_ms = median(theirs);
        std::printf("| %s | %.0f | %.0f | %.2f |\n", r.name, ours_ms, sqlite_ms,
                    sqlite_ms / ours_ms);
        if ((r.ours_side == ours_filter || r.ours_side == ours_walk_keys) && result != their_result)
            std::printf("  (counts differ: ours %lld, SQLite %lld)\n",
                        static_cast<long long>(result), static_cast<long long>(their_result));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* records = std::getenv("BENCH_RECORDS"))
        record_count = std::max(1000, std::atoi(records));
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0)
    {
        const std::vector<record_values> all = values();
        make_ours(argv[2], all);
        // The index of three tags, kept aside for ours_add_tag_undo.
        const std::string folder = argv[2];
        std::filesystem::copy_file(folder + "/BENCH.CDX", folder + "/BENCH.CD3",
                                   std::filesystem::copy_options::overwrite_existing);
#ifdef BENCH_WITH_SQLITE
        make_sqlite(argv[2], all);
#endif
        return 0;
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--run") == 0)
        return run(argv[2], std::atoi(argv[3]), argc == 5 ? argv[4] : nullptr);
    std::fprintf(stderr,
                 "usage: bench_read_vs_sqlite --make FOLDER | --run FOLDER ROUNDS [WORDS]\n");
    return 2;
}
