// fuzz_memo.cpp: arbitrary bytes as a memo file. An input is
//
//   OFFSET  SIZE    MEANING
//   0       1       bit 0: compact afterwards; bit 1: write a text afterwards;
//                   bit 2: a dBASE III table (version 0x83) whose memo file
//                   is a DBT; bits 4..6: records - 1 (1 to 8)
//   1       16 x 4  per record (8 at most) two memo references (big-endian,
//                   signed), written into the table as decimal text
//   65      rest    the memo file FUZZ.FPT (FUZZ.DBT with bit 2)
//
// The table FUZZ.DBF (ID N 4, NOTES M, OTHER M) and the memo file are
// memory-backed files (fuzz_file.h): no execution writes to a disk. Every
// text is read through each memo operation with the table opened read-only
// (which must leave both files as they were); then, per the flags, the
// table is compacted (every text must still read as before, whether the
// compaction succeeded or was refused) or a text written (in a DBT, where a
// text is never rewritten in place, no other text may change but one that
// ran to the end of the file). Built as a
// libFuzzer target with -DRECASTER_FUZZ=ON and, in every build, with
// replay_main.cpp as a program that runs the seed corpus.
#include "engine/engine4.h"
#include "engine/report/record4.h"
#include "tests/fuzz/fuzz_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr size_t header_bytes = 1 + 16 * 4;
constexpr int fields = 3;
constexpr int record_width = 1 + 4 + 10 + 10;

// The memo file's link and a second memory-backed file beside it for the table.
struct Files
{
    FUZZ4FILE memo;
    FUZZ4FILE table;
};

const Files& files()
{
    static const Files made = []
    {
        Files f;
        f.memo = fuzz4file_make("FUZZ.FPT");
        f.table.fd = memfd_create("fuzz-table", MFD_CLOEXEC);
        if (f.table.fd < 0) std::abort();
        f.table.path = f.memo.path.substr(0, f.memo.path.size() - 3) + "DBF";
        if (symlink(("/proc/self/fd/" + std::to_string(f.table.fd)).c_str(),
                    f.table.path.c_str()) != 0)
            std::abort();
        // The same memo file under the name a dBASE III table looks for.
        const std::string dbt = f.memo.path.substr(0, f.memo.path.size() - 3) + "DBT";
        if (symlink(("/proc/self/fd/" + std::to_string(f.memo.fd)).c_str(), dbt.c_str()) != 0)
            std::abort();
        // The table is opened by its full path: changing the working folder
        // would leave libFuzzer unable to read a corpus named relatively.
        return f;
    }();
    return made;
}

std::string contents(const FUZZ4FILE& file)
{
    std::string out;
    char buffer[65536];
    for (off_t at = 0;;)
    {
        const ssize_t n = pread(file.fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

// The table image: header, three descriptors, the records.
std::vector<uint8_t> table_image(const uint8_t* references, int records, bool dbt)
{
    const uint32_t header = 32 + 32 * fields + 1;
    std::vector<uint8_t> b(header, 0);
    b[0] = dbt ? 0x83 : 0xF5;
    b[4] = static_cast<uint8_t>(records);
    b[8] = static_cast<uint8_t>(header);
    b[9] = static_cast<uint8_t>(header >> 8);
    b[10] = record_width;
    const char* names[fields] = {"ID", "NOTES", "OTHER"};
    const char types[fields] = {'N', 'M', 'M'};
    const uint8_t lengths[fields] = {4, 10, 10};
    for (int i = 0; i < fields; i++)
    {
        std::memcpy(&b[32 + 32 * i], names[i], std::strlen(names[i]));
        b[32 + 32 * i + 11] = static_cast<uint8_t>(types[i]);
        b[32 + 32 * i + 16] = lengths[i];
    }
    b[header - 1] = 0x0D;
    for (int r = 0; r < records; r++)
    {
        char record[record_width + 1];
        std::snprintf(record, sizeof record, " %4d", r + 1);
        for (int m = 0; m < 2; m++)
        {
            const int32_t block = static_cast<int32_t>(x4get32_be(references + 4 * (2 * r + m)));
            char text[16];
            std::snprintf(text, sizeof text, "%10ld", static_cast<long>(block));
            std::memcpy(record + 5 + 10 * m, text, 10);
        }
        b.insert(b.end(), record, record + record_width);
    }
    b.push_back(0x1A);
    return b;
}

// Every text of the table, an unreadable one as none; every memo operation
// is taken on the way.
std::vector<std::string> read_texts(HUB4* hub, const std::string& table, bool& opened)
{
    std::vector<std::string> texts;
    DATA4* data = d4open(hub, table.c_str());
    opened = data != nullptr;
    if (data == nullptr) return texts;
    for (int32_t r = 1; r <= d4reccount(data); r++)
    {
        if (d4go(data, r) != 0) break;
        for (const char* name : {"NOTES", "OTHER"})
        {
            FIELD4* field = d4field(data, name);
            const char* text = f4memo_ptr(field);
            const uint32_t length = f4memo_len(field);
            texts.push_back(text == nullptr ? std::string("\x01unreadable")
                                            : std::string(text, length));
            e4set(hub, 0);
            char small[5];
            f4memo_ncpy(field, small, sizeof small);
            e4set(hub, 0);
            const int32_t block = f4long(field);
            memo4len_part(&data->memo_file, block);
            char* part = nullptr;
            uint32_t held = 0;
            memo4file_read_part(&data->memo_file, block, &part, &held, 3, 7);
            if (held > 0) memo4text_free(part);
            e4set(hub, 0);
        }
    }
    e4set(hub, 0);
    d4close(data);
    e4set(hub, 0);
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < header_bytes) return 0;
    const Files& f = files();
    const int records = ((bytes[0] >> 4) & 7) + 1;
    const bool dbt = (bytes[0] & 4) != 0;
    const std::vector<uint8_t> table = table_image(bytes + 1, records, dbt);
    fuzz4file_put(f.table, table.data(), table.size());
    fuzz4file_put(f.memo, bytes + header_bytes, size - header_bytes);
    const std::string memo_before = contents(f.memo);

    HUB4 hub;
    d4init(&hub);
    hub.auto_open = 0;
    hub.read_only = 1;
    bool opened = false;
    const std::vector<std::string> before = read_texts(&hub, f.table.path, opened);
    // Reading wrote nothing.
    if (contents(f.memo) != memo_before) std::abort();
    if (contents(f.table) != std::string(table.begin(), table.end())) std::abort();

    hub.read_only = 0;
    if (opened && (bytes[0] & 3) != 0)
    {
        DATA4* data = d4open(&hub, f.table.path.c_str());
        if (data == nullptr) std::abort();
        if (bytes[0] & 1) d4memo_compress(data);
        e4set(&hub, 0);
        if (bytes[0] & 2)
        {
            d4go(data, 1);
            f4memo_assign(d4field(data, "OTHER"), "written by the fuzz target");
            d4flush(data);
        }
        e4set(&hub, 0);
        d4close(data);
        e4set(&hub, 0);
        // A compaction, done or refused, changes no text that read before;
        // a text written changes no other text, but for those whose blocks
        // overlap the entry it rewrote in place (references a damaged table
        // shares between records).
        hub.read_only = 1;
        const std::vector<std::string> after = read_texts(&hub, f.table.path, opened);
        if (after.size() != before.size()) std::abort();
        // (A DBT, whose header may be as short as 4 bytes, has blocks of 512.)
        const uint32_t block_size = dbt ? 512
                                    : size >= header_bytes + 8
                                        ? x4get16_be(bytes + header_bytes + 6)
                                        : 0;
        const auto range = [&](size_t i, int64_t* from, int64_t* to)
        {
            *from = static_cast<int32_t>(x4get32_be(bytes + 1 + 4 * i));
            const uint64_t length = before[i][0] == '\x01' ? 0 : before[i].size();
            *to = *from + static_cast<int64_t>((length + 8 + block_size - 1) /
                                               (block_size == 0 ? 1 : block_size));
        };
        int64_t written_from = 0;
        int64_t written_to = 0;
        if (before.size() > 1) range(1, &written_from, &written_to);
        // The text written takes its own blocks in place (26 bytes).
        const int64_t written_blocks =
            (26 + 8 + block_size - 1) / (block_size == 0 ? 1 : block_size);
        if (written_to < written_from + written_blocks) written_to = written_from + written_blocks;
        for (size_t i = 0; i < before.size(); i++)
        {
            if (before[i][0] == '\x01' || after[i] == before[i]) continue;
            if ((bytes[0] & 2) == 0) std::abort();
            if (dbt)
            {
                // In a DBT only the text written changes, and one that ran to
                // the end of the file (a reference to the last end mark, or
                // to blocks after the last text, reads on into what follows).
                const int64_t start =
                    512 * static_cast<int64_t>(static_cast<int32_t>(x4get32_be(bytes + 1 + 4 * i)));
                if (i != 1 && start + static_cast<int64_t>(before[i].size()) + 2 <
                                  static_cast<int64_t>(memo_before.size()))
                    std::abort();
                continue;
            }
            int64_t from = 0;
            int64_t to = 0;
            range(i, &from, &to);
            if (i != 1 && (to <= written_from || from >= written_to)) std::abort();
        }
    }
    e4set(&hub, 0);
    d4init_undo(&hub);
    e4record_clear();
    return 0;
}
