// salvage.cpp: the tag definitions that can still be read from a damaged
// index file, for reindex to rebuild them. The file is read byte by byte,
// trusting nothing: the directory (the tag header at 0, whose tree holds one
// key per tag, the tag's name, with its header's position as the record
// number) is walked with every block checked for its bounds and visited
// once; each tag header it names (layout in engine/index/i4file.h) gives
// its key length, options, order and expressions, and a definition counts
// as readable when its expressions parse against the table and give a key
// of the length the header says. Blocks as engine/index/b4block.h lays them
// out: leaf keys compressed (information entries upwards from byte 24,
// key bytes downwards from 512), branch entries key, record and child.
#include "dbftool/dbftool.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

constexpr int32_t block = 512;

struct IMAGE
{
    std::vector<uint8_t> bytes;
    bool has(int64_t pos, int64_t len) const
    {
        return pos >= 0 && len >= 0 && pos + len <= static_cast<int64_t>(bytes.size());
    }
    const uint8_t* at(int64_t pos) const
    {
        return bytes.data() + pos;
    }
};

// The directory's (name, header position) pairs below the block at `pos`.
void walk(const IMAGE& f, int32_t pos, uint16_t key_len, std::set<int32_t>& seen,
          std::vector<std::pair<std::string, int32_t>>& out, int depth)
{
    if (depth > 16 || pos < 1024 || pos % block != 0 || !f.has(pos, block) ||
        !seen.insert(pos).second)
        return;
    const uint8_t* b = f.at(pos);
    const uint16_t attribute = x4get16(b);
    const uint16_t keys = x4get16(b + 2);
    if (attribute > 3) return;
    if (attribute < 2)
    {
        // Branch: key, record (high byte first), child (high byte first).
        for (uint16_t k = 0; k < keys && 12 + (k + 1) * (key_len + 8) <= block; k++)
        {
            const uint8_t* e = b + 12 + k * (key_len + 8);
            walk(f, static_cast<int32_t>(x4get32_be(e + key_len + 4)), key_len, seen, out,
                 depth + 1);
        }
        return;
    }
    const uint32_t rec_mask = x4get32(b + 14);
    const uint8_t rec_bits = b[20], dup_bits = b[21], trail_bits = b[22], info_len = b[23];
    if (info_len == 0 || info_len > 8 || rec_bits + dup_bits + trail_bits > info_len * 8) return;
    std::string previous;
    int32_t end = block; // the key bytes of the key before begin here
    for (uint16_t k = 0; k < keys; k++)
    {
        if (24 + (k + 1) * info_len > block) return;
        uint64_t info = 0;
        for (int i = info_len - 1; i >= 0; i--)
            info = (info << 8) | b[24 + k * info_len + i];
        const int32_t record = static_cast<int32_t>(info & rec_mask);
        const uint32_t dup = static_cast<uint32_t>(info >> rec_bits) & ((1u << dup_bits) - 1);
        const uint32_t trail =
            static_cast<uint32_t>(info >> (rec_bits + dup_bits)) & ((1u << trail_bits) - 1);
        if (dup + trail > key_len || dup > previous.size()) return;
        const int32_t stored = static_cast<int32_t>(key_len - dup - trail);
        end -= stored;
        if (end < 24 + keys * info_len) return;
        std::string key =
            previous.substr(0, dup) +
            std::string(reinterpret_cast<const char*>(b + end), static_cast<size_t>(stored));
        previous = key;
        key.erase(key.find_last_not_of(std::string(" \0", 2)) + 1);
        out.emplace_back(key, record);
    }
}

bool printable(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i] < 0x20 || p[i] == 0x7F) return false;
    return n > 0;
}

// The definition in the tag header at `pos`; false when it cannot be read or
// does not fit the table.
bool read_header(DATA4* data, const IMAGE& f, int32_t pos, SALVAGE4& tag)
{
    if (pos < 1024 || pos % block != 0 || !f.has(pos, 1024)) return false;
    const uint8_t* h = f.at(pos);
    const uint16_t key_len = x4get16(h + 12);
    const uint8_t options = h[14];
    const uint16_t filter_len = x4get16(h + 506);
    const uint16_t expr_len = x4get16(h + 510);
    if (key_len < 1 || key_len > 240 || options < 0x20 || options >= 0x80) return false;
    // The lengths count the texts' NUL bytes; the text is what comes before one.
    if (expr_len < 1 || expr_len + ((options & 0x08) ? filter_len : 0) > 512) return false;
    const uint8_t* text = h + 512;
    const size_t key_chars = strnlen(reinterpret_cast<const char*>(text), expr_len);
    if (!printable(text, key_chars)) return false;
    tag.key.assign(reinterpret_cast<const char*>(text), key_chars);
    tag.filter.clear();
    if (options & 0x08)
    {
        const uint8_t* ftext = text + expr_len;
        const size_t filter_chars = strnlen(reinterpret_cast<const char*>(ftext), filter_len);
        if (!printable(ftext, filter_chars)) return false;
        tag.filter.assign(reinterpret_cast<const char*>(ftext), filter_chars);
    }
    tag.unique = t4unique_options(options);
    tag.descending = x4get16(h + 502) != 0;
    // The expressions must mean something for this table.
    EXPR4* key = expr4parse(data, tag.key.c_str());
    bool ok = key != nullptr && expr4key_len(key) == key_len;
    expr4free(key);
    if (ok && !tag.filter.empty())
    {
        EXPR4* filter = expr4parse(data, tag.filter.c_str());
        ok = filter != nullptr && expr4type(filter) == 'L';
        expr4free(filter);
    }
    e4set(data->hub, 0); // a parse that failed is an answer here, not an error
    return ok;
}

} // namespace

bool salvage_tags(DATA4* data, const char* cdx_name, std::vector<SALVAGE4>& readable,
                  std::vector<std::string>& lost)
{
    FILE4 file{};
    if (file4open(&file, data->hub, cdx_name, 1) != 0)
    {
        e4set(data->hub, 0);
        return false;
    }
    IMAGE f;
    const int32_t length = file4len(&file);
    bool ok = length >= 1024;
    if (ok)
    {
        f.bytes.resize(static_cast<size_t>(length));
        for (int32_t pos = 0; ok && pos < length; pos += 32768)
        {
            const int32_t n = std::min<int32_t>(32768, length - pos);
            ok = file4read_all(&file, pos, f.bytes.data() + pos, static_cast<uint16_t>(n)) == 0;
        }
    }
    file4close(&file);
    e4set(data->hub, 0);
    if (!ok) return false;
    std::vector<std::pair<std::string, int32_t>> directory;
    std::set<int32_t> seen;
    const uint16_t name_len = x4get16(f.at(12));
    if (name_len >= 1 && name_len <= 240)
        walk(f, static_cast<int32_t>(x4get32(f.at(0))), name_len, seen, directory, 0);
    const int16_t saved = data->hub->expr_error, saved_field = data->hub->field_name_error;
    data->hub->expr_error = 0;
    data->hub->field_name_error = 0;
    for (const auto& [name, pos] : directory)
    {
        SALVAGE4 tag;
        tag.name = name;
        if (read_header(data, f, pos, tag))
            readable.push_back(tag);
        else
            lost.push_back(name);
    }
    if (readable.empty())
    {
        // The directory gone: every place a tag header can stand is tried,
        // and the tags found get names of their own (their names were in the
        // directory). A header is 1024 bytes; the next one starts after it.
        lost.clear();
        for (int32_t pos = 1024; pos + 1024 <= length; pos += block)
        {
            SALVAGE4 tag;
            if (!read_header(data, f, pos, tag)) continue;
            tag.name = "TAG" + std::to_string(readable.size() + 1);
            tag.renamed = true;
            readable.push_back(tag);
            pos += 1024 - block;
        }
    }
    data->hub->expr_error = saved;
    data->hub->field_name_error = saved_field;
    return !readable.empty() || !lost.empty();
}
