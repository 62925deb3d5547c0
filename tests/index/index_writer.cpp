// index_writer: one of several programs writing one shared table with its
// index at once, for the many-writers test and the throughput script
// (bench/index/writers.sh).
//
//   index_writer make TABLE N
//       creates TABLE (ID C 10, NAME C 12, AMT N 10 2, DAY D, OWNER N 2,
//       VERSION N 8) with N records and its production index: ID (unique),
//       AMT (filtered: .NOT. DELETED()), DAY
//   index_writer write TABLE P OPS SEED PAUSE LOG
//       writer number P makes OPS random operations: appends (IDs P*10^6 + k,
//       never used twice), key changes (AMT, DAY, sometimes a new ID) and
//       deletions or recalls of random records, each under the record's lock,
//       raising the record's VERSION by one; PAUSE is the context's
//       lock_pause (microseconds, -1: the next whole second). LOG receives
//       "A id" per record appended, "U recno n" per record changed n times,
//       "T ops seconds".
//   index_writer churn TABLE P SEED PAUSE STOP
//       the same random operations as writer P, until the file STOP exists,
//       with a pause of 200 microseconds between two (for the tests of
//       readers walking a tag meanwhile); no LOG
//   index_writer read TABLE STOP SEED LOG
//       until the file STOP exists: reads a random record, seeks its ID
//       (without locks) and compares the record found with the key sought.
//       When they differ (the record changed between the reads, or the
//       unlocked read met another program's change half-way) the record and
//       its index entries are looked at again under the record's lock and the
//       index lock, where they cannot disagree without a fault. LOG: "R seeks
//       matches races faults", then one line per fault.
// Exit status 0, or 1 after an engine error or a wrong answer.
#include "engine/engine4.h"
#include "tests/index/table_build.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string field_text(DATA4* data, const char* name)
{
    std::string s = f4str(d4field(data, name));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void random_values(DATA4* data, std::mt19937& rng)
{
    f4assign_double(d4field(data, "AMT"), static_cast<double>(rng() % 200000) / 100.0 - 500.0);
    char day[16];
    const unsigned year = 1990 + static_cast<unsigned>(rng() % 40);
    const unsigned month = 1 + static_cast<unsigned>(rng() % 12);
    const unsigned day_of_month = 1 + static_cast<unsigned>(rng() % 28);
    std::snprintf(day, sizeof day, "%04u%02u%02u", year, month, day_of_month);
    f4assign(d4field(data, "DAY"), rng() % 20 == 0 ? "" : day);
}

int make(const char* table, int n)
{
    HUB4 hub;
    d4init(&hub);
    static const FIELD4INFO fields[] = {
        {"ID", 'C', 10, 0},   {"NAME", 'C', 12, 0},   {"AMT", 'N', 10, 2}, {"DAY", 'D', 8, 0},
        {"OWNER", 'N', 2, 0}, {"VERSION", 'N', 8, 0}, {nullptr, 0, 0, 0}};
    DATA4* data = d4create(&hub, table, fields);
    if (data == nullptr) return 1;
    std::mt19937 rng(1);
    for (int i = 1; i <= n; i++)
    {
        d4blank(data);
        f4assign(d4field(data, "ID"), std::to_string(i).c_str());
        f4assign(d4field(data, "NAME"), ("start " + std::to_string(i)).c_str());
        random_values(data, rng);
        f4assign_long(d4field(data, "VERSION"), 1);
        if (d4append(data) != 0) return 1;
    }
    if (d4close(data) != 0) return 1;
    d4init_undo(&hub);
    const std::string problem = table_build::build_index(
        table, {{"AMT", "AMT", ".NOT. DELETED()"}, {"DAY", "DAY", ""}, {"ID", "ID", "", 0x61}});
    if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    return problem.empty() ? 0 : 1;
}

bool exists(const char* path);

// `ops` operations, or with `stop` as many as there are until that file exists.
int write(const char* table, int p, int ops, unsigned seed, int32_t pause, const char* log,
          const char* stop = nullptr)
{
    HUB4 hub;
    d4init(&hub);
    hub.read_lock = 1; // a record is locked before it is read, so no change is lost
    hub.lock_pause = pause;
    DATA4* data = d4open(&hub, table);
    if (data == nullptr) return 1;
    std::mt19937 rng(seed);
    std::map<int32_t, int> changed;
    std::vector<std::string> appended;
    int next_id = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int op = 0; stop != nullptr ? !exists(stop) : op < ops; op++)
    {
        if (stop != nullptr) usleep(200);
        const int32_t count = d4reccount(data);
        if (count < 0) return 1;
        const unsigned kind = rng() % 10;
        if (kind < 4 || count == 0)
        {
            d4blank(data);
            const std::string id = std::to_string(p * 1000000 + next_id++);
            f4assign(d4field(data, "ID"), id.c_str());
            f4assign(d4field(data, "NAME"), ("w" + std::to_string(p)).c_str());
            random_values(data, rng);
            f4assign_long(d4field(data, "OWNER"), p);
            f4assign_long(d4field(data, "VERSION"), 1);
            const int16_t rc = d4append(data);
            if (rc != 0)
            {
                std::fprintf(stderr, "writer %d: append gave %d\n", p, rc);
                return 1;
            }
            appended.push_back(id);
            continue;
        }
        const int32_t r = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(count));
        if (d4go(data, r) != 0) return 1;
        f4assign_long(d4field(data, "VERSION"), f4long(d4field(data, "VERSION")) + 1);
        if (kind < 8)
        {
            random_values(data, rng);
            if (rng() % 4 == 0)
                f4assign(d4field(data, "ID"), std::to_string(p * 1000000 + next_id++).c_str());
        }
        else if (d4deleted(data))
            d4recall(data);
        else
            d4delete(data);
        const int16_t rc = d4write(data, r);
        if (rc != 0)
        {
            std::fprintf(stderr, "writer %d: write of %ld gave %d\n", p, static_cast<long>(r), rc);
            return 1;
        }
        changed[r]++;
    }
    if (d4unlock(data) != 0 || d4close(data) != 0) return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    d4init_undo(&hub);
    if (log == nullptr) return 0;
    std::ofstream out(log);
    for (const std::string& id : appended)
        out << "A " << id << "\n";
    for (const auto& [recno, n] : changed)
        out << "U " << recno << " " << n << "\n";
    out << "T " << ops << " " << seconds << "\n";
    return out ? 0 : 1;
}

bool exists(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0;
}

int read(const char* table, const char* stop, unsigned seed, const char* log)
{
    HUB4 hub;
    d4init(&hub);
    hub.lock_pause = 1000;
    DATA4* data = d4open(&hub, table);
    if (data == nullptr) return 1;
    TAG4* id_tag = d4tag(data, "ID");
    d4tag_select(data, id_tag);
    std::mt19937 rng(seed);
    long seeks = 0, matches = 0, races = 0;
    std::vector<std::string> faults;
    while (!exists(stop) && faults.empty())
    {
        const int32_t count = d4reccount(data);
        if (count <= 0) continue;
        const int32_t r = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(count));
        if (d4go(data, r) != 0) break;
        const std::string id = field_text(data, "ID");
        if (id.empty()) continue;
        seeks++;
        const int16_t rc = d4seek(data, id.c_str());
        if (rc < 0) break;
        if (rc == 0 && field_text(data, "ID") == id)
        {
            matches++;
            continue;
        }
        // A record changed between the reads, or the unlocked read met the
        // index half-way through another program's change: under the lock of
        // the record and the index lock, the two must agree exactly.
        races++;
        const int32_t target = rc == 0 ? d4recno(data) : r;
        if (d4lock(data, target) != 0 || d4lock_index(data) != 0 || d4go(data, target) != 0) break;
        const std::string now = field_text(data, "ID");
        uint8_t* key = nullptr;
        if (t4expr_key(id_tag, &key) < 0) break;
        std::string now_key(reinterpret_cast<char*>(key), t4key_len(id_tag));
        if (t4go(id_tag, reinterpret_cast<const uint8_t*>(now_key.data()), target) != 0)
            faults.push_back("record " + std::to_string(target) + " holding " + now +
                             " has no key");
        if (rc == 0 && now != id)
        {
            std::string sought = id;
            sought.resize(t4key_len(id_tag), ' ');
            if (t4go(id_tag, reinterpret_cast<const uint8_t*>(sought.data()), target) == 0)
                faults.push_back("key " + id + " leads to record " + std::to_string(target) +
                                 ", which holds " + now);
        }
        if (d4unlock_index(data) != 0) break;
        d4unlock(data);
    }
    const bool failed = e4pending(&hub);
    if (failed) faults.push_back("engine error " + std::to_string(hub.error_code));
    e4set(&hub, 0);
    d4close(data);
    d4init_undo(&hub);
    std::ofstream out(log);
    out << "R " << seeks << " " << matches << " " << races << " " << faults.size() << "\n";
    for (const std::string& f : faults)
        out << f << "\n";
    return faults.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return make(argv[2], std::atoi(argv[3]));
    if (argc == 8 && std::strcmp(argv[1], "write") == 0)
        return write(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                     static_cast<unsigned>(std::atoi(argv[5])), std::atoi(argv[6]), argv[7]);
    if (argc == 7 && std::strcmp(argv[1], "churn") == 0)
        return write(argv[2], std::atoi(argv[3]), 0, static_cast<unsigned>(std::atoi(argv[4])),
                     std::atoi(argv[5]), nullptr, argv[6]);
    if (argc == 6 && std::strcmp(argv[1], "read") == 0)
        return read(argv[2], argv[3], static_cast<unsigned>(std::atoi(argv[4])), argv[5]);
    std::fprintf(stderr, "usage: index_writer make|write|read ...\n");
    return 2;
}
