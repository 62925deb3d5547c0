// d4create.cpp: making new tables and appending records. A new table is
// written in the plain dBASE III form that every dBASE and FoxPro reader
// accepts (layout in data4.h): version 0x03, today's date, no records, the
// descriptors, 0x0D, then the 0x1A end marker. A table with memo fields has
// the version 0xF5 that FoxPro readers expect beside an FPT memo file, and
// gets a new memo file (memo4.h) with the context's memo_block_size; a copy
// of a dBASE III table with memos keeps its form, 0x83 and a DBT
// (d4create_version).
// Appending (d4append, engine/table: the keys first) writes the record's memo
// texts as new entries, then the record and a fresh end marker here, and the
// new count into the header last, so a reader that sees the new count also
// finds the record and its texts.
#include "engine/data/data4.h"
#include "platform/ascii4.h"
#include "engine/base/bytes4.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The most fields whose descriptors keep the header length within 16 bits.
// The most fields a table can have: the descriptors must keep the header
// length within 16 bits, and d4open must be able to hold their FIELD4 array
// in one block of at most 65535 bytes, or the new table could not be opened.
constexpr uint32_t field_count_max = std::min<uint32_t>(
    (0xFFFF - d4header_fixed_size - 1) / d4descriptor_size, 0xFFFF / sizeof(FIELD4));
constexpr uint8_t version_plain = 0x03; // dBASE III, no memo file
constexpr uint8_t version_memo = 0xF5;  // FoxPro with an FPT memo file (bit 7 set)

struct Checked
{
    char name[11];
    char type;
    uint8_t length;
    uint8_t decimals;
};

// Checks one description and fills its descriptor values; reports and
// returns a negative code when it cannot be stored as given. `vfp`: the
// newer tables' types are known too (their memo references 4 bytes).
int16_t check_field(HUB4* hub, const FIELD4INFO& info, Checked& out, bool vfp)
{
    const char* name = info.name;
    const size_t n = std::strlen(name);
    bool good_name = n >= 1 && n <= 10 && std::isalpha(static_cast<unsigned char>(name[0]));
    for (size_t i = 0; good_name && i < n; i++)
        good_name = u4name_char(name[i]) != 0;
    if (!good_name)
        return e4describe(hub, e4parm,
                          "Field name must be 1 to 10 letters, digits or _, "
                          "beginning with a letter:",
                          name);
    std::memset(out.name, 0, sizeof(out.name));
    for (size_t i = 0; i < n; i++)
        out.name[i] = ascii4upper(name[i]);

    out.type = ascii4upper(info.type);
    out.decimals = 0;
    switch (out.type)
    {
    case 'C':
        if (info.length < 1 || info.length > 254)
            return e4describe(hub, e4parm, "Character field length must be 1 to 254:", name);
        out.length = static_cast<uint8_t>(info.length);
        break;
    case 'N':
    case 'F':
        if (info.length < 1 || info.length > 20)
            return e4describe(hub, e4parm, "Numeric field length must be 1 to 20:", name);
        if (info.decimals > 0 && (info.decimals > 15 || info.decimals + 2 > info.length))
            return e4describe(hub, e4parm,
                              "Numeric field decimals must be at most 15 and length - 2:", name);
        out.length = static_cast<uint8_t>(info.length);
        out.decimals = static_cast<uint8_t>(info.decimals);
        break;
    case 'D':
        out.length = 8;
        break;
    case 'L':
        out.length = 1;
        break;
    case 'M':
        out.length = vfp ? 4 : memo4ref_width;
        break;
    default:
        if (!vfp)
            return e4describe(hub, e4field_type, "Field types are C, N, F, D, L and M:", name);
        switch (out.type)
        {
        case 'G':
        case 'W':
        case 'I':
            out.length = 4;
            break;
        case 'Y':
            out.length = 8;
            out.decimals = 4;
            break;
        case 'T':
            out.length = 8;
            break;
        case 'B':
            if (info.decimals > 18)
                return e4describe(hub, e4parm, "Double field decimals must be at most 18:", name);
            out.length = 8;
            out.decimals = static_cast<uint8_t>(info.decimals);
            break;
        case 'V':
        case 'Q':
            if (info.length < 1 || info.length > 254)
                return e4describe(hub, e4parm, "Varchar field length must be 1 to 254:", name);
            out.length = static_cast<uint8_t>(info.length);
            break;
        default:
            return e4describe(hub, e4field_type,
                              "Field types are C, N, F, D, L, M, I, Y, B, T, V, Q, G and W:", name);
        }
    }
    return 0;
}

bool is_memo(char type, bool vfp)
{
    return type == 'M' || (vfp && (type == 'G' || type == 'W'));
}

DATA4* create_table(HUB4* hub, const char* name, const FIELD4INFO* fields, const uint8_t* flags,
                    uint8_t form, bool exact);

// Where field i's autoincrement next value (then its step) stands.
int32_t autoinc_position(int16_t i)
{
    return static_cast<int32_t>(d4header_fixed_size + d4descriptor_size * i + d4fld_auto_next);
}

} // namespace

DATA4* d4create(HUB4* hub, const char* name, const FIELD4INFO* fields)
{
    return create_table(hub, name, fields, nullptr, 0, false);
}

DATA4* d4create_vfp(HUB4* hub, const char* name, const FIELD4INFO* fields, const uint8_t* flags)
{
    return create_table(hub, name, fields, flags, d4version_vfp, false);
}

DATA4* d4create_version(HUB4* hub, const char* name, const FIELD4INFO* fields, const uint8_t* flags,
                        uint8_t version)
{
    return create_table(hub, name, fields, flags, version, true);
}

namespace
{

// `form`: the version asked for; 0x30..0x32 the newer tables (with `exact`
// that version, else the one the fields need), 0x83 dBASE III with a DBT
// when there are memo fields, anything else the plain form.
DATA4* create_table(HUB4* hub, const char* name, const FIELD4INFO* fields, const uint8_t* flags,
                    uint8_t form, bool exact)
{
    const bool vfp = form >= d4version_vfp && form <= d4version_vfp_var;
    const bool dbt = form == d4version_dbase3_memo;
    if (hub == nullptr || e4pending(hub)) return nullptr;
    if (name == nullptr || fields == nullptr)
    {
        e4(hub, e4parm, "d4create needs a file name and fields");
        return nullptr;
    }

    std::vector<Checked> checked;
    std::vector<uint8_t> field_flags;
    uint32_t width = 1;
    bool with_memo = false;
    uint8_t version = d4version_vfp;
    uint32_t null_bits = 0;
    for (const FIELD4INFO* f = fields; f->name != nullptr; f++)
    {
        Checked c;
        if (check_field(hub, *f, c, vfp) < 0) return nullptr;
        uint8_t fl = 0;
        if (vfp && flags != nullptr)
        {
            fl = static_cast<uint8_t>(flags[f - fields] &
                                      (f4flag_nullable | f4flag_binary | f4flag_autoinc));
            if ((fl & f4flag_autoinc) && c.type != 'I')
            {
                e4describe(hub, e4parm, "Only an I field can be autoincrement:", f->name);
                return nullptr;
            }
        }
        // Numbers and references of these types are binary by nature.
        if (vfp && std::strchr("IYBTGWQ", c.type) != nullptr) fl |= f4flag_binary;
        if (vfp && c.type == 'M' && flags != nullptr && (flags[f - fields] & f4flag_binary))
            fl |= f4flag_binary;
        if (fl & f4flag_autoinc) fl = static_cast<uint8_t>(fl & ~f4flag_nullable);
        if (c.type == 'V' || c.type == 'Q') null_bits++;
        if (fl & f4flag_nullable) null_bits++;
        if ((fl & f4flag_autoinc) && version == d4version_vfp) version = d4version_vfp_auto;
        if (c.type == 'V' || c.type == 'Q' || c.type == 'W') version = d4version_vfp_var;
        field_flags.push_back(fl);
        for (const Checked& other : checked)
            if (std::strcmp(other.name, c.name) == 0)
            {
                e4describe(hub, e4parm, "Field name given twice:", f->name);
                return nullptr;
            }
        checked.push_back(c);
        width += c.length;
        if (is_memo(c.type, vfp)) with_memo = true;
    }
    if (checked.empty())
    {
        e4(hub, e4parm, "A table needs at least one field");
        return nullptr;
    }
    if (null_bits > 0)
    {
        // The system field of the null and length bits, last.
        Checked c{};
        std::memcpy(c.name, "_NullFlags", 10);
        c.type = '0';
        c.length = static_cast<uint8_t>((null_bits + 7) / 8);
        checked.push_back(c);
        field_flags.push_back(f4flag_system | f4flag_binary);
        width += c.length;
    }
    if (width > d4record_width_max || checked.size() > field_count_max)
    {
        e4describe(hub, e4record_len, "File Name:", name);
        return nullptr;
    }
    if (with_memo && !dbt &&
        (hub->memo_block_size < memo4block_min || hub->memo_block_size > memo4block_max))
    {
        char size[24];
        std::snprintf(size, sizeof size, "%d", hub->memo_block_size);
        e4describe(hub, e4parm, "Memo block size must be 32 to 16384:", size);
        return nullptr;
    }

    // Header, descriptors, terminator and end marker in one image.
    // The newer tables have the backlink after the 0x0D.
    const uint32_t descriptors_end =
        d4header_fixed_size + d4descriptor_size * static_cast<uint32_t>(checked.size()) + 1;
    const uint32_t header_length = descriptors_end + (vfp ? d4backlink_size : 0);
    std::vector<uint8_t> image(header_length + 1, 0);
    if (exact && vfp) version = form;
    image[d4hdr_version] = vfp          ? version
                           : !with_memo ? version_plain
                           : dbt        ? d4version_dbase3_memo
                                        : version_memo;
    u4yymmdd(&image[d4hdr_update]);
    if (vfp)
    {
        image[d4hdr_update] = static_cast<uint8_t>(image[d4hdr_update] % 100);
        image[d4hdr_index_flag] = with_memo ? d4flag_memo : 0;
        image[d4hdr_code_page] = 0x03; // Windows 1252, what these programs write by default
    }
    x4put16(&image[d4hdr_header_len], header_length);
    x4put16(&image[d4hdr_record_len], width);
    uint32_t offset = 1;
    for (size_t i = 0; i < checked.size(); i++)
    {
        uint8_t* d = &image[d4header_fixed_size + d4descriptor_size * i];
        std::memcpy(d + d4fld_name, checked[i].name, d4fld_name_size);
        d[d4fld_type] = static_cast<uint8_t>(checked[i].type);
        d[d4fld_length] = checked[i].length;
        d[d4fld_decimals] = checked[i].decimals;
        if (vfp)
        {
            x4put32(d + 12, offset);
            d[d4fld_flags] = field_flags[i];
            if (field_flags[i] & f4flag_autoinc)
            {
                x4put32(d + d4fld_auto_next, 1); // first value 1, step 1
                d[d4fld_auto_step] = 1;
            }
        }
        offset += checked[i].length;
    }
    image[descriptors_end - 1] = d4descriptor_end;
    image[header_length] = d4file_end;

    char work[u4name_work_size];
    if (u4name_work(hub, work, name, "DBF", e4create) != 0) return nullptr;

    FILE4 file;
    if (file4create(&file, hub, work, 1) != 0) return nullptr;
    const int16_t rc = file4write(&file, 0, image.data(), static_cast<uint16_t>(image.size()));
    file4close(&file);
    if (rc < 0)
    {
        // The file is ours and unusable: do not leave half a table behind.
        u4remove(work);
        return nullptr;
    }
    if (with_memo)
    {
        MEMO4FILE memo{};
        memo.dbt = dbt;
        const int16_t made = memo4file_create(&memo, hub, nullptr, work);
        const bool was_made = file4open_test(&memo.file) != 0;
        char memo_name[sizeof work];
        std::strcpy(memo_name, work);
        u4name_ext(memo_name, sizeof memo_name, dbt ? "DBT" : "FPT", 1);
        file4close(&memo.file);
        if (made != 0 || e4pending(hub))
        {
            // Neither half of the table stays; a memo file that was there
            // before (the create refused it) is not ours to remove.
            if (was_made) u4remove(memo_name);
            u4remove(work);
            return nullptr;
        }
    }
    return d4open_data(hub, work);
}

} // namespace

int16_t d4append_autoinc(DATA4* data)
{
    for (int16_t i = 0; data->vfp && !data->autoinc_kept && i < data->field_count; i++)
    {
        FIELD4* field = &data->fields[i];
        if (!(field->flags & f4flag_autoinc)) continue;
        uint8_t next[4];
        if (file4read_all(&data->file, autoinc_position(i), next, sizeof next) != 0) return -1;
        f4assign_long(field, static_cast<int32_t>(x4get32(next)));
    }
    return 0;
}

namespace
{
// The position of an autoincrement field's next value; -1 (reported) for
// another field.
int32_t autoinc_at(DATA4* data, FIELD4* field)
{
    if (data == nullptr || field == nullptr || field->data != data || !data->vfp ||
        !(field->flags & f4flag_autoinc))
    {
        if (data != nullptr)
            e4describe(data->hub, e4parm,
                       "Not an autoincrement field:", field != nullptr ? field->name : "");
        return -1;
    }
    return autoinc_position(static_cast<int16_t>(field - data->fields));
}
} // namespace

int16_t d4autoinc(DATA4* data, FIELD4* field, int32_t* next, uint8_t* step)
{
    const int32_t at = autoinc_at(data, field);
    uint8_t d[5];
    if (at < 0 || file4read_all(&data->file, at, d, sizeof d) != 0) return -1;
    *next = static_cast<int32_t>(x4get32(d));
    *step = d[4];
    return 0;
}

int16_t d4autoinc_set(DATA4* data, FIELD4* field, int32_t next, uint8_t step)
{
    const int32_t at = autoinc_at(data, field);
    if (at < 0) return -1;
    uint8_t d[5];
    x4put32(d, static_cast<uint32_t>(next));
    d[4] = step > 0 ? step : 1;
    return file4write(&data->file, at, d, sizeof d) < 0 ? -1 : 0;
}

int16_t d4append_record(DATA4* data, int32_t recno)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    // The byte after the record buffer is never part of the record; it
    // carries the end marker so that record and marker go out in one write.
    data->record[data->record_width] = static_cast<char>(d4file_end);
    int16_t rc = file4write(&data->file, static_cast<int32_t>(d4record_position(data, recno)),
                            data->record, static_cast<uint16_t>(data->record_width + 1));
    data->record[data->record_width] = 0;
    // Each autoincrement descriptor's next value goes past the one taken.
    for (int16_t i = 0; rc == 0 && data->vfp && i < data->field_count; i++)
    {
        FIELD4* field = &data->fields[i];
        if (!(field->flags & f4flag_autoinc)) continue;
        uint8_t d[5];
        const int32_t at = autoinc_position(i);
        rc = file4read_all(&data->file, at, d, sizeof d);
        if (rc != 0) break;
        // (A value kept from another table may lie below the next one.)
        const int64_t after = static_cast<int64_t>(f4long(field)) + (d[4] > 0 ? d[4] : 1);
        if (after <= static_cast<int32_t>(x4get32(d))) continue;
        x4put32(d, static_cast<uint32_t>(after));
        rc = file4write(&data->file, at, d, 4);
    }
    if (rc == 0)
    {
        data->count_cached = recno;
        rc = d4update_header(data, 0, 1);
    }
    if (rc == 0)
    {
        data->header_changed = 1;
        data->recno = recno;
        data->changed = 0;
        data->at_bof = 0;
        data->at_eof = 0;
        data->old_recno = -1;
        data->old_locked = 0;
    }
    return rc;
}

int16_t d4cut_past_count(DATA4* data)
{
    if (data == nullptr || e4pending(data->hub)) return -1;
    const int32_t count = d4reccount(data);
    const int32_t length = file4len(&data->file);
    if (count < 0 || length < 0) return -1;
    const int64_t end = static_cast<int64_t>(data->header_length) +
                        static_cast<int64_t>(count) * d4record_width(data);
    if (length - end < static_cast<int64_t>(d4record_width(data))) return 0;
    const uint8_t marker = d4file_end;
    if (file4write(&data->file, static_cast<int32_t>(end), &marker, 1) < 0) return -1;
    return file4len_set(&data->file, static_cast<int32_t>(end + 1)) < 0 ? -1 : 1;
}
