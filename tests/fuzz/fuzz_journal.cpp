// fuzz_journal.cpp: arbitrary bytes as the rollback journal T.JNL left beside
// a table's three files (T.DBF, T.FPT, T.CDX: fixed bytes, put back before
// every input), each a memory-backed file behind a link (fuzz_file.h), rolled
// back as an open does it (jnl4recover). What must hold:
// - never a crash, and the call ends with 1 (applied), 0 (nothing to apply)
//   or a negative code that was reported;
// - a journal refused leaves every file byte for byte as it was and the
//   journal in place; a header whose checksum fails (bytes 508..511) is
//   always refused;
// - a journal applied or found empty is removed; an applied one leaves no
//   file longer than the header says it was at the start.
// Links the rollback removed (the journal, a file it names as created) are
// made again before the next input. Built as a libFuzzer target with
// -DRECASTER_FUZZ=ON and, in every build, with replay_main.cpp as a program
// that runs the seed corpus.
#include "engine/base/bytes4.h"
#include "engine/base/jnl4.h"
#include "engine/engine4.h"
#include "engine/report/record4.h"
#include "tests/fuzz/fuzz_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

// The table's files and the bytes each holds before every input.
struct Side
{
    const char* name;
    size_t size;
};
constexpr Side sides[] = {{"T.DBF", 1500}, {"T.FPT", 1100}, {"T.CDX", 2048}};

std::string bytes_of(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    uint32_t x = 2463534242u + seed * 7919u;
    for (char& c : s)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

std::string contents(const FUZZ4FILE& file)
{
    struct stat st;
    if (fstat(file.fd, &st) != 0) std::abort();
    std::string s(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < s.size())
    {
        const ssize_t n = pread(file.fd, &s[done], s.size() - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    return s;
}

// Whether every file holds its bytes of before the input (the length looked
// at first: a journal may have grown one to gigabytes).
bool unchanged(const FUZZ4FILE* files, const std::string* base)
{
    for (int i = 0; i < 3; i++)
    {
        struct stat st;
        if (fstat(files[i].fd, &st) != 0) std::abort();
        if (static_cast<size_t>(st.st_size) != base[i].size() || contents(files[i]) != base[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const FUZZ4FILE journal = fuzz4file_make("T.JNL");
    static FUZZ4FILE files[3] = {fuzz4file_beside(journal, sides[0].name),
                                 fuzz4file_beside(journal, sides[1].name),
                                 fuzz4file_beside(journal, sides[2].name)};
    static std::string base[3];
    for (int i = 0; i < 3; i++)
    {
        if (base[i].empty()) base[i] = bytes_of(sides[i].size, static_cast<unsigned>(i + 1));
        fuzz4file_relink(files[i]);
        fuzz4file_put(files[i], reinterpret_cast<const uint8_t*>(base[i].data()), base[i].size());
    }
    fuzz4file_relink(journal);
    fuzz4file_put(journal, bytes, size);

    HUB4 hub;
    d4init(&hub);
    e4record_clear();
    const std::string data = files[0].path;
    const int16_t rc = jnl4recover(&hub, data.c_str());

    const bool sealed = size >= 512 && x4get32(bytes + 508) == x4fnv1a(bytes, 508);
    std::error_code missing;
    const bool journal_left = std::filesystem::is_symlink(journal.path, missing);
    if (rc < 0)
    {
        // Refused: said so, nothing applied, the journal kept for a look.
        if (e4record_last() == nullptr || !unchanged(files, base) || !journal_left) std::abort();
    }
    else if (rc == 0)
    {
        // No journal to apply (a header never written: short, or zeros).
        if (journal_left || !unchanged(files, base)) std::abort();
    }
    else if (rc == 1)
    {
        // Applied: only a sealed header, and every file it names at its
        // length of the start, or gone when the operation created it.
        if (journal_left || !sealed) std::abort();
        const uint16_t count = x4get16(bytes + 24);
        for (uint16_t slot = 0; slot < count; slot++)
        {
            const uint8_t* entry = bytes + 28 + 16 * slot;
            for (int i = 0; i < 3; i++)
            {
                if (std::string(reinterpret_cast<const char*>(entry)) != sides[i].name + 2)
                    continue;
                const bool there = std::filesystem::is_symlink(files[i].path, missing);
                struct stat st;
                if (fstat(files[i].fd, &st) != 0) std::abort();
                if (x4get32(entry + 12) == 1
                        ? there
                        : !there || static_cast<uint64_t>(st.st_size) != x4get32(entry + 8))
                    std::abort();
            }
        }
    }
    else
        std::abort();
    e4set(&hub, 0);
    d4init_undo(&hub);
    return 0;
}
