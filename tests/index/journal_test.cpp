// Writing operations under the table's rollback journal: every writing call
// (append, replace, delete, recall, pack, reindex, memo compaction, a tag
// added) on a table with three tags and memo texts, stopped by a simulated
// power cut at many of its disk writes and by a full disk at many sizes; the
// next open rolls back what was left and the table holds exactly the records
// and memo texts of before or of after, its index sound and true to them.
// Also: an open says that it rolled back; d4close rolls back an operation
// that failed; the context's journal setting makes each call one operation.
#include "tests/index/index_test.h"

#include "platform/dosfile.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

namespace
{

using namespace index_test;
namespace fs = std::filesystem;

const FIELD4INFO fields[] = {
    {"ID", 'C', 8, 0}, {"AMT", 'N', 10, 2}, {"NOTE", 'M', 10, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO tags[] = {{"ID", "ID", nullptr, 1, 0},
                         {"AMT", "AMT", "AMT > 40", 0, 0},
                         {"LIVE", "ID", ".NOT. DELETED()", 0, 1},
                         {nullptr, nullptr, nullptr, 0, 0}};
constexpr int records = 240;

// What a table holds, as a reader sees it: each record's bytes and memo
// text, then every tag's problems as the checkers count them.
struct State
{
    std::vector<std::string> rows;
    std::string problems;
    std::string files; // the header's index flag (byte 28), and whether T.CDX is there
    bool operator==(const State& o) const
    {
        return rows == o.rows && problems == o.problems && files == o.files;
    }
};

class Journal : public IndexTest
{
  public:
    DATA4* table()
    {
        return data;
    }
    void SetUp() override
    {
        IndexTest::SetUp();
        hub.exclusive = 0;
        hub.lock_pause = 1000;
        data = d4create(&hub, path("T.DBF").c_str(), fields);
        ASSERT_NE(data, nullptr);
        for (int r = 1; r <= records; ++r)
            ASSERT_EQ(append_row(r), 0);
        d4close(data);
        hub.exclusive = 1;
        data = d4open(&hub, path("T.DBF").c_str());
        ASSERT_NE(data, nullptr);
        ASSERT_NE(i4create(data, nullptr, tags), nullptr) << last_text();
        // Some records deleted, for recall and pack.
        for (int r = 5; r <= records; r += 7)
        {
            ASSERT_EQ(d4go(data, r), 0);
            d4delete(data);
        }
        d4close(data);
        data = nullptr;
        hub.exclusive = 0;
        for (const char* ext : {".DBF", ".FPT", ".CDX"})
            saved[ext] = test_support::read_file(path(std::string("T") + ext));
        before = state();
    }

    std::string last_text()
    {
        const E4RECORD* r = e4record_last();
        return r == nullptr ? "(none)"
                            : std::to_string(r->code) + " " + (r->n_text ? r->text[0] : "");
    }

    int16_t append_row(int r)
    {
        char id[16];
        std::snprintf(id, sizeof id, "K%05d", (r * 7919) % 100000);
        f4assign(d4field(data, "ID"), id);
        f4assign_double(d4field(data, "AMT"), (r * 37) % 100 + 0.25);
        FIELD4* note = d4field(data, "NOTE");
        const std::string text = r % 3 == 0 ? std::string(100 + r % 500, 'a' + r % 26) : "";
        f4memo_assign(note, text.c_str());
        return d4append(data);
    }

    void put_back()
    {
        for (auto& [ext, bytes] : saved)
            test_support::write_file(path(std::string("T") + ext), bytes);
        if (saved.count(".CDX") == 0) fs::remove(path("T.CDX"));
        fs::remove(path("T.JNL"));
    }

    State state()
    {
        State s;
        DATA4* d = d4open(&hub, path("T.DBF").c_str()); // rolls back a journal left behind
        const std::string dbf = test_support::read_file(path("T.DBF"));
        s.files = "flag " + std::to_string(dbf.size() > 28 ? static_cast<uint8_t>(dbf[28]) : -1) +
                  (fs::exists(path("T.CDX")) ? ", T.CDX" : ", no T.CDX");
        if (d == nullptr)
        {
            s.problems = "no open: " + last_text();
            e4set(&hub, 0);
            return s;
        }
        const int32_t n = d4reccount(d);
        FIELD4* note = d4field(d, "NOTE");
        for (int32_t r = 1; r <= n; ++r)
        {
            if (d4go(d, r) != 0) break;
            s.rows.push_back(std::string(d4record(d), d4record_width(d)) + "|" + f4memo_str(note));
        }
        for (INDEX4* index = static_cast<INDEX4*>(l4first(&d->indexes)); index != nullptr;
             index = static_cast<INDEX4*>(l4next(&d->indexes, index)))
        {
            T4CHECK results[8]{};
            const int16_t got = i4check(index, results, 8);
            int16_t k = 0;
            for (TAG4* tag = static_cast<TAG4*>(l4first(&index->tags)); tag != nullptr;
                 tag = static_cast<TAG4*>(l4next(&index->tags, tag)), ++k)
                t4check_keys(tag, &results[k]);
            for (int16_t i = 0; i < got; ++i)
                if (results[i].problems != 0) s.problems += std::string(results[i].first) + "; ";
        }
        d4close(d);
        e4set(&hub, 0);
        return s;
    }

    // One writing verb, on the open table.
    using Verb = std::function<int16_t(Journal*)>;

    // The verb as one operation: begin, the verb, commit; with `bare`, the
    // verb alone, as a program that never asks for operations calls it.
    int16_t run(const Verb& verb)
    {
        data = d4open(&hub, path("T.DBF").c_str());
        if (data == nullptr) return -1;
        int16_t rc = bare ? 0 : d4journal_begin(data);
        if (rc == 0) rc = verb(this);
        if (!bare && rc >= 0 && !e4pending(&hub)) rc = d4journal_commit(data);
        const int16_t closed = d4close(data);
        data = nullptr;
        return rc < 0 ? rc : closed;
    }

    // Disk writes the verb makes (in a child, so that nothing it does stays).
    int32_t writes_of(const Verb& verb)
    {
        int fds[2];
        if (pipe(fds) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            dos4power_cut_set(1 << 30);
            const int16_t rc = run(verb);
            const int32_t done = (1 << 30) - dos4power_cut_left();
            if (write(fds[1], &done, sizeof done) != sizeof done || rc != 0) _exit(1);
            _exit(0);
        }
        close(fds[1]);
        int32_t done = -1;
        if (read(fds[0], &done, sizeof done) != sizeof done) done = -1;
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        put_back();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? done : -1;
    }

    // Power cuts at about `points` writes spread over the verb's: each time
    // the next open gives before or after. Returns how many came out before.
    void power_cuts(const char* what, const Verb& verb, int points)
    {
        const int32_t writes = writes_of(verb);
        ASSERT_GT(writes, 0) << what;
        const State after = state_after(verb);
        const int32_t stride = std::max<int32_t>(1, writes / points);
        int befores = 0, afters = 0;
        for (int32_t k = 0; k < writes; k += stride)
        {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0)
            {
                dos4power_cut_set(k);
                _exit(run(verb) == 0 ? 0 : 1);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status)) << what << " cut at " << k;
            ASSERT_EQ(WEXITSTATUS(status), dos4power_cut_status) << what << " cut at " << k;
            // The rollback too runs on the simulated disk (no fsync: the
            // disk is the machine's own, only the cut was pretended).
            dos4power_cut_set(1 << 30);
            const State now = state();
            dos4power_cut_clear();
            EXPECT_FALSE(fs::exists(path("T.JNL"))) << what << " cut at " << k;
            if (now == before)
                ++befores;
            else if (now == after)
                ++afters;
            else
                ADD_FAILURE() << what << ": cut at write " << k << " of " << writes
                              << " leaves neither before nor after: " << now.problems << now.files
                              << " rows " << now.rows.size();
            put_back();
        }
        EXPECT_GT(befores, 0) << what;
    }

    State state_after(const Verb& verb)
    {
        EXPECT_EQ(run(verb), 0) << last_text();
        const State s = state();
        put_back();
        return s;
    }

    std::map<std::string, std::string> saved;
    State before;
    bool bare = false;
};

struct VerbCase
{
    const char* name;
    Journal::Verb verb;
};

const VerbCase verbs[] = {
    {"append",
     [](Journal* t)
     {
         for (int r = 0; r < 30; ++r)
             if (int16_t rc = t->append_row(records + 1 + r)) return rc;
         return int16_t{0};
     }},
    {"replace",
     [](Journal* t)
     {
         FIELD4* amt = d4field(t->table(), "AMT");
         FIELD4* note = d4field(t->table(), "NOTE");
         for (int32_t r = 1; r <= records; r += 2)
         {
             if (int16_t rc = d4go(t->table(), r)) return rc;
             f4assign_double(amt, (r * 53) % 100 + 0.5);
             if (r % 6 == 1) f4memo_assign(note, std::string(300 + r, 'z').c_str());
             if (int16_t rc = d4write(t->table(), r)) return rc;
         }
         return int16_t{0};
     }},
    {"delete",
     [](Journal* t)
     {
         for (int32_t r = 1; r <= records; r += 3)
         {
             if (int16_t rc = d4go(t->table(), r)) return rc;
             d4delete(t->table());
             if (int16_t rc = d4write(t->table(), r)) return rc;
         }
         return int16_t{0};
     }},
    {"recall",
     [](Journal* t)
     {
         for (int32_t r = 5; r <= records; r += 7)
         {
             if (int16_t rc = d4go(t->table(), r)) return rc;
             d4recall(t->table());
             if (int16_t rc = d4write(t->table(), r)) return rc;
         }
         return int16_t{0};
     }},
    {"pack", [](Journal* t) { return d4pack(t->table()); }},
    {"reindex", [](Journal* t) { return d4reindex(t->table()); }},
    {"compact", [](Journal* t) { return d4memo_compress(t->table()); }},
    {"index",
     [](Journal* t)
     {
         static const TAG4INFO tag{"BOTH", "STR(AMT, 10, 2) + ID", nullptr, 0, 0};
         return i4tag_add(static_cast<INDEX4*>(l4first(&t->table()->indexes)), &tag) != nullptr
                    ? int16_t{0}
                    : int16_t{-1};
     }},
};

const Journal::Verb verbs_pack = [](Journal* t) { return d4pack(t->table()); };

TEST_F(Journal, PowerCutsGiveBeforeOrAfterForEveryVerb)
{
    for (const VerbCase& v : verbs)
        power_cuts(v.name, v.verb, 30);
}

// Packing moves records in place, so a stop half-way would leave some torn
// and others twice, which no reindex mends: with the context's journal
// setting at its default, d4pack alone is still one operation.
TEST_F(Journal, PackIsOneOperationWithTheSettingAtItsDefault)
{
    ASSERT_EQ(hub.journal, 0);
    bare = true;
    power_cuts("pack without an operation asked for", verbs_pack, 30);
}

// A tag added with the context's journal setting at its default is built
// alone past the end of the file and named in the directory by one block:
// a power cut anywhere gives the index of before or of after, no rebuild
// left half done.
TEST_F(Journal, TagAddWithoutAnOperationGivesBeforeOrAfter)
{
    ASSERT_EQ(hub.journal, 0);
    bare = true;
    for (const VerbCase& v : verbs)
        if (std::string(v.name) == "index") power_cuts("index without an operation", v.verb, 30);
}

// A production index made for a table without one (exclusive, as a new flag
// in the header asks) is named in the journal before it is created: a power
// cut anywhere gives the table of before (no T.CDX, the header's index flag
// 0) or of after, with the operation asked for and with the context's
// journal setting making the call one.
TEST_F(Journal, AnIndexMadeForATableWithoutOneGoesWithARollback)
{
    std::string& dbf = saved[".DBF"];
    dbf[28] = 0;
    saved.erase(".CDX");
    put_back();
    before = state();
    ASSERT_EQ(before.files, "flag 0, no T.CDX");
    hub.exclusive = 1;
    const Verb create = [](Journal* t)
    { return i4create(t->table(), nullptr, tags) != nullptr ? int16_t{0} : int16_t{-1}; };
    EXPECT_EQ(state_after(create).files, "flag 1, T.CDX");
    power_cuts("index made, an operation", create, 30);
    bare = true;
    hub.journal = 1;
    power_cuts("index made, the journal setting", create, 30);
}

// A full disk from the n-th write on (lasting, or one write only): the verb
// fails, the close rolls back (or, with every write refused, the next open
// does) and the table is as before.
TEST_F(Journal, FullDiskLeavesTheTableAsBeforeForEveryVerb)
{
    for (const VerbCase& v : verbs)
    {
        const int32_t writes = writes_of(v.verb);
        ASSERT_GT(writes, 0) << v.name;
        for (int32_t times : {1, -1})
            for (int32_t n : {0, writes / 5, writes / 2, writes - 3})
            {
                e4set(&hub, 0);
                e4record_clear();
                dos4fault_set(dos4fault_write, n, dos4disk_full, times);
                const int16_t rc = run(v.verb);
                const bool hit = dos4fault_hits(dos4fault_write) > 0;
                dos4fault_clear();
                e4set(&hub, 0);
                if (!hit)
                {
                    put_back();
                    continue; // fewer writes than the power cut counted (sizes too)
                }
                EXPECT_NE(rc, 0) << v.name << " full at " << n;
                const State now = state();
                EXPECT_TRUE(now == before) << v.name << " full at write " << n << " times " << times
                                           << ": " << now.problems << " rows " << now.rows.size();
                EXPECT_FALSE(fs::exists(path("T.JNL")));
                put_back();
            }
    }
}

// dbftool check meets the journal: it is rolled back, check says so in its
// findings and on standard error, and the table checks clean.
TEST_F(Journal, CheckReportsAJournalLeftBehind)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        dos4power_cut_set(60);
        _exit(run(verbs[0].verb) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), dos4power_cut_status);
    ASSERT_TRUE(fs::exists(path("T.JNL")));
    const test_support::run_outcome r = test_support::run(DBFTOOL, {"check", "T"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("journal: an unfinished change was rolled back", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("T: a change another run left unfinished was rolled back"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("T.JNL")));
    EXPECT_TRUE(state() == before);
}

TEST_F(Journal, OpenRollsBackAndSaysSo)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        dos4power_cut_set(40);
        _exit(run(verbs[1].verb) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), dos4power_cut_status);
    ASSERT_TRUE(fs::exists(path("T.JNL")));
    EXPECT_EQ(jnl4exists(path("T.DBF").c_str()), 1);
    const int32_t rolled = hub.journals_rolled_back;
    EXPECT_TRUE(state() == before);
    EXPECT_EQ(hub.journals_rolled_back, rolled + 1);
    EXPECT_FALSE(fs::exists(path("T.JNL")));
}

// With the context's journal setting each call is an operation of its own:
// a call cut short leaves the table as before that call, the calls before it
// kept.
TEST_F(Journal, TheSettingMakesEachCallAnOperation)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        hub.journal = 1;
        data = d4open(&hub, path("T.DBF").c_str());
        FIELD4* amt = d4field(data, "AMT");
        ASSERT_EQ(d4go(data, 1), 0);
        f4assign_double(amt, 99.5);
        ASSERT_EQ(d4write(data, 1), 0);
        EXPECT_FALSE(fs::exists(path("T.JNL")));
        ASSERT_EQ(d4go(data, 2), 0);
        f4assign_double(amt, 98.5);
        dos4power_cut_set(3);
        d4write(data, 2);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), dos4power_cut_status);
    data = d4open(&hub, path("T.DBF").c_str());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(f4double(d4field(data, "AMT")), 99.5);
    ASSERT_EQ(d4go(data, 2), 0);
    EXPECT_NE(f4double(d4field(data, "AMT")), 98.5);
}

} // namespace
