// t4init.cpp: a tag (TAG4) as its header describes it: reading the header,
// the key and filter expressions, the key comparison and the conversions of
// values into key bytes by key type. The tag header layout is in i4file.h.
//
// Key bytes by type:
//
//   TYPE          KEY BYTES                                         PAD
//   C character   the text as is, blank-padded to the key length    blank
//   N numeric     8 bytes: the double, most significant byte first,  0
//                 0x80 added to the first byte when >= 0, every bit
//                 inverted when < 0 (unsigned order = numeric order)
//   D date        its day number (0 for a blank date) keyed as N     0
//   T date-time   day + milliseconds / 86,400,000 (date4datetime;    0
//                 0 for the empty one) keyed as N
//   L logical     1 byte, T or F                                     0

#include "engine/index/t4tag.h"

#include <cstdio>
#include <cstring>

using namespace i4internal;

namespace
{

constexpr int16_t expr_text_max = 255; // longest key or filter expression text

// Reads an expression text of len bytes at pos into text (NUL-terminated).
int16_t read_text(INDEX4* index, int32_t pos, uint16_t len, char* text)
{
    if (file4read_all(&index->file, pos, text, len) != 0) return -1;
    text[len] = 0;
    return 0;
}

// Marks the tag unusable: its expressions go, its keys are walked as
// characters in their stored order. 0.
int16_t unusable(TAG4* tag, const char* what, const char* text)
{
    expr4free(tag->expr);
    expr4free(tag->filter);
    tag->expr = nullptr;
    tag->filter = nullptr;
    std::snprintf(tag->unusable, sizeof tag->unusable, "%s %s", what, text);
    t4init_seek_conv(tag, 'C');
    return 0;
}

// The collation the tag's header names (bytes 494..501, layout in i4file.h):
// none for plain byte order (every byte zero or blank, or the name MACHINE),
// else what was found, in `what`. Keys in any other order (another collation,
// keys made to ignore case) cannot be sought or kept by comparing bytes.
bool other_collation(const uint8_t* bytes, char* what, size_t size)
{
    size_t n = 0; // the name: printable bytes up to the first NUL
    while (n < i4collation_len && bytes[n] > ' ' && bytes[n] < 0x7F)
        n++;
    size_t end = n;
    while (end < i4collation_len && (bytes[end] == 0 || bytes[end] == ' '))
        end++;
    if (end == i4collation_len)
    {
        char name[i4collation_len + 1] = {0};
        std::memcpy(name, bytes, n);
        if (n == 0 || std::strcmp(c4upper(name), "MACHINE") == 0) return false;
        std::memcpy(name, bytes, n);
        std::snprintf(what, size, "collation %s not supported:", name);
        return true;
    }
    int at = std::snprintf(what, size, "collation bytes (tag header 494..501)");
    for (size_t i = 0; i < i4collation_len && at > 0 && static_cast<size_t>(at) < size; i++)
        at += std::snprintf(what + at, size - static_cast<size_t>(at), " %02X", bytes[i]);
    if (at > 0 && static_cast<size_t>(at) < size)
        std::snprintf(what + at, size - static_cast<size_t>(at), " not supported:");
    return true;
}

} // namespace

int16_t t4init(TAG4* tag, INDEX4* index, int32_t header_pos, const char* name)
{
    HUB4* hub = index->hub;
    if (hub->error_code < 0) return -1;
    tag->index = index;
    tag->hub = hub;
    tag->unique_error = hub->tag_default;
    tag->header_pos = header_pos;
    tag->cmp = t4cdx_cmp;

    if (header_pos < 0 || header_pos % i4block_size != 0 ||
        header_pos > index->file_end - i4header_size)
        return corrupt(index, "tag header past the end of the file");
    uint8_t bytes[16];
    if (file4read_all(&index->file, header_pos, bytes, sizeof bytes) != 0) return -1;
    i4header_read(&tag->header, bytes);
    // A candidate tag refuses a duplicate whatever the context's setting.
    if (t4unique(tag) == t4candidate) tag->unique_error = e4unique;
    uint8_t words[10];
    if (file4read_all(&index->file, header_pos + 502, words, sizeof words) != 0) return -1;
    tag->descending = x4get16(words);
    tag->reserved_504 = x4get16(words + 2);
    tag->filter_len = x4get16(words + 4);
    tag->reserved_508 = x4get16(words + 6);
    tag->expr_len = x4get16(words + 8);

    u4ncpy(tag->alias, name, sizeof tag->alias);
    size_t n = std::strlen(tag->alias);
    while (n > 0 && tag->alias[n - 1] == ' ')
        tag->alias[--n] = 0;
    c4upper(tag->alias);

    // The header at 0 is a compact index at least; a key longer than a branch
    // entry can hold, or a root outside the file, cannot be walked.
    if (header_pos == 0 && tag->header.options < i4opt_compact)
        return corrupt(index, "options of the first header");
    if (tag->header.key_len == 0 || tag->header.key_len > key4max_len)
        return corrupt(index, "key length above the block's room");
    if (tag->header.root <= 0 || tag->header.root % i4block_size != 0 ||
        tag->header.root > index->file_end - i4block_size)
        return corrupt(index, "root block outside the file");

    if (tag->header.options >= i4opt_no_expr)
    {
        // The directory: its keys are tag names.
        t4init_seek_conv(tag, 'C');
        return 0;
    }

    char text[expr_text_max + 1];
    if (tag->expr_len == 0 || tag->expr_len > expr_text_max)
        return corrupt(index, "key expression length");
    if (read_text(index, header_pos + 512, tag->expr_len, text) < 0) return -1;
    // Keys in another order than their bytes' are walked as stored, never
    // sought or changed: a search by bytes would answer wrongly.
    uint8_t collation[i4collation_len];
    if (file4read_all(&index->file, header_pos + i4collation_pos, collation, sizeof collation) != 0)
        return -1;
    char what[80];
    if (other_collation(collation, what, sizeof what)) return unusable(tag, what, text);
    char filter_text[expr_text_max + 1] = "";
    if (tag->header.options & i4opt_filter)
    {
        if (tag->filter_len == 0 || tag->filter_len > expr_text_max ||
            tag->expr_len + tag->filter_len > i4block_size)
            return corrupt(index, "filter expression length");
        if (read_text(index, header_pos + 512 + tag->expr_len, tag->filter_len, filter_text) < 0)
            return -1;
    }
    // An expression this engine cannot evaluate (a function it lacks, a
    // field type it cannot read) makes the tag unusable, not the file: the
    // parse is quiet, and the tag keeps the reason.
    const int16_t expr_error = hub->expr_error;
    hub->expr_error = 0;
    tag->expr = expr4parse(index->data, text);
    if (tag->expr != nullptr && filter_text[0] != 0)
        tag->filter = expr4parse(index->data, filter_text);
    hub->expr_error = expr_error;
    if (e4pending(hub)) return -1;
    if (tag->expr == nullptr) return unusable(tag, "cannot evaluate the key expression", text);
    if (filter_text[0] != 0 && tag->filter == nullptr)
        return unusable(tag, "cannot evaluate the filter expression", filter_text);
    const int16_t key_len = expr4key_len(tag->expr);
    if (key_len < 0) return -1;
    // Keys of another length than the expression gives here: the file's
    // writer evaluated it another way (STR() of a field without a length,
    // say), so this engine cannot keep or search the tag.
    if (key_len != tag->header.key_len && tag->header.key_len != key4max_len)
    {
        char what[200];
        std::snprintf(what, sizeof what, "gives %d-byte keys, the tag holds %u-byte keys:", key_len,
                      static_cast<unsigned>(tag->header.key_len));
        return unusable(tag, what, text);
    }
    const int16_t type = static_cast<int16_t>(expr4type(tag->expr));
    if (t4init_seek_conv(tag, type) != type) return -1;

    if (tag->filter != nullptr)
    {
        char* result = nullptr;
        if (expr4key(tag->filter, &result) < 0) return -1;
        if (expr4type(tag->filter) != 'L')
            return e4describe(hub, e4index, "Filter should be Logical", index->file.name);
    }
    return 0;
}

int16_t t4usable(TAG4* tag)
{
    if (tag->unusable[0] == 0) return 0;
    return e4describe(tag->hub, e4index, "Tag cannot be used:", tag->alias, tag->unusable);
}

int16_t t4init_seek_conv(TAG4* tag, int16_t type)
{
    switch (type)
    {
    case 'C':
        tag->text_to_key = t4no_change_str;
        tag->double_to_key = nullptr;
        tag->pad = ' ';
        tag->key_type = 'C';
        return type;
    case 'N':
    case 'n':
        tag->text_to_key = t4str_to_fox;
        tag->double_to_key = dbl_to_key;
        tag->pad = 0;
        tag->key_type = 'N';
        return type;
    case 't': // date-time: day and fraction, an 8-byte number key
        tag->text_to_key = t4dttmstr_to_fox;
        tag->double_to_key = dbl_to_key;
        tag->pad = 0;
        tag->key_type = 'T';
        return type;
    case 'D':
    case 'd':
        tag->text_to_key = t4dtstr_to_fox;
        tag->double_to_key = dbl_to_key;
        tag->pad = 0;
        tag->key_type = 'D';
        return type;
    case 'L':
        tag->text_to_key = t4str_to_log;
        tag->double_to_key = nullptr;
        tag->pad = 0;
        tag->key_type = 'L';
        return type;
    default:
        return e4describe(tag->hub, e4info, "Invalid key type in index file");
    }
}

int t4cdx_cmp(const uint8_t* a, const uint8_t* b, uint16_t len)
{
    for (uint16_t i = 0; i < len; i++)
        if (a[i] != b[i]) return a[i] > b[i] ? -1 : i;
    return len;
}

void t4no_change_str(uint8_t* key, const char* text, int16_t len)
{
    if (len > 0) std::memcpy(key, text, static_cast<size_t>(len));
}

void t4str_to_fox(uint8_t* key, const char* text, int16_t len)
{
    dbl_to_key(key, c4atod(text, len));
}

void t4dtstr_to_fox(uint8_t* key, const char* text, int16_t len)
{
    // A date text is 8 characters CCYYMMDD; a shorter one is blank-filled.
    char date[8];
    std::memset(date, ' ', sizeof date);
    if (len > 8) len = 8;
    if (len > 0) std::memcpy(date, text, static_cast<size_t>(len));
    dbl_to_key(key, static_cast<double>(date4long(date)));
}

void t4dttmstr_to_fox(uint8_t* key, const char* text, int16_t len)
{
    // Not a date-time: -1, below every key, as a date text that is no date.
    int32_t day = 0, ms = 0;
    int16_t time = 0;
    const bool read =
        len >= 0 && date4datetime_parse(text, static_cast<uint16_t>(len), &day, &ms, &time) != 0;
    dbl_to_key(key, read ? date4datetime(day, ms) : -1.0);
}

void t4str_to_log(uint8_t* key, const char* text, int16_t len)
{
    for (int16_t i = 0; i < len; i++)
    {
        const char c = text[i];
        if (c == 'F' || c == 'N' || c == 'f' || c == 'n')
        {
            key[0] = 'F';
            return;
        }
        if (c == 'T' || c == 'Y' || c == 't' || c == 'y')
        {
            key[0] = 'T';
            return;
        }
    }
    key[0] = 'F';
}

namespace i4internal
{

void dbl_to_key(uint8_t* key, double value)
{
    t4dbl_to_fox(reinterpret_cast<char*>(key), value);
}

} // namespace i4internal

double t4fox_to_dbl(const uint8_t* key)
{
    uint8_t b[8];
    std::memcpy(b, key, sizeof b);
    if (b[0] & 0x80)
        b[0] = static_cast<uint8_t>(b[0] - 0x80);
    else
        for (uint8_t& c : b)
            c = static_cast<uint8_t>(~c);
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++)
        bits = (bits << 8) | b[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int16_t t4descending(TAG4* tag, int16_t flag)
{
    tag->descending = static_cast<uint16_t>(flag);
    return flag;
}

int16_t t4unique_options(uint8_t options)
{
    if (!(options & i4opt_unique)) return 0;
    return (options & i4opt_candidate) ? t4candidate : 1;
}

int16_t t4unique(TAG4* tag)
{
    return t4unique_options(tag->header.options);
}

uint16_t t4key_len(TAG4* tag)
{
    return tag->header.key_len;
}
