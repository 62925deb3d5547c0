// index_seeds.cpp: writes the seed corpus of fuzz_index (corpus/index/):
// index files built with the engine's block encoder (tests/index/cdx_build)
// for the fuzz target's table (ID N 4, NAME C 12, JOINED D), each behind the
// settings byte fuzz_index.cpp reads. Run once by hand when the seeds are
// to be made again:  build/tests.d/fuzz/fuzz_index_seeds tests/fuzz/corpus/index
#include "tests/index/cdx_build.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

void write(const std::string& dir, const std::string& name, char flags, const std::string& image)
{
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fputc(flags, f);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
}

cdx_build::Tag names(int count, int leaf_keys, int branch_entries)
{
    cdx_build::Tag t;
    t.name = "NAME";
    t.expr = "UPPER(NAME)";
    t.key_len = 12;
    t.leaf_keys = leaf_keys;
    t.branch_entries = branch_entries;
    for (int i = 0; i < count; i++)
        t.keys.push_back(
            {cdx_build::padded(i % 5 == 0 ? "" : "N" + std::to_string(100 + i / 2), 12),
             static_cast<uint32_t>(1 + i)});
    return t;
}

cdx_build::Tag numbers(const char* name, const char* expr, bool dates)
{
    cdx_build::Tag t;
    t.name = name;
    t.expr = expr;
    t.key_len = 8;
    t.pad = 0;
    for (int i = 0; i < 30; i++)
        t.keys.push_back({cdx_build::number_key(dates ? 2451545.0 + i * 40 : -50.0 + i * 3.5),
                          static_cast<uint32_t>(1 + (i * 7) % 30)});
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    write(dir, "one_leaf", 0, cdx_build::build({names(10, 0, 0)}));
    write(dir, "levels", 2, cdx_build::build({names(60, 4, 3)}));
    cdx_build::Tag desc = names(25, 3, 0);
    desc.name = "DESC";
    desc.descending = 1;
    cdx_build::Tag empty = names(0, 0, 0);
    empty.name = "EMPTY";
    write(dir, "desc_empty", 2, cdx_build::build({desc, empty}));
    cdx_build::Tag id = numbers("ID", "ID", false);
    cdx_build::Tag joined = numbers("JOINED", "JOINED", true);
    cdx_build::Tag big = numbers("BIG", "ID", false);
    big.filter = "ID > 5";
    big.options = 0x61;
    write(dir, "types", 3, cdx_build::build({id, joined, big}));
    cdx_build::Tag raw = names(40, 5, 2);
    raw.name = "RAW";
    raw.expr = "";
    raw.options = 0xE0;
    write(dir, "raw", 1, cdx_build::build({raw}));
    return 0;
}
