// d4open.cpp: opening and closing data files (the data layer's halves of
// d4open and d4close), rewriting the header, aliases. The header and
// descriptor layouts are documented in data4.h. A failed open leaves nothing
// behind: every path after the DATA4 was taken from the pool goes through
// d4close_data, which copes with a partly built DATA4.
#include "engine/data/data4.h"
#include "platform/ascii4.h"
#include "engine/base/bytes4.h"
#include "engine/base/opt4.h"

#include <cstring>

namespace
{

// Memo fields: M and G in every table; B in the older ones (in the newer it
// is a double) and W (blob) in the newer ones.
bool is_memo_type(int16_t type, bool vfp)
{
    return type == 'M' || type == 'G' || (vfp ? type == 'W' : type == 'B');
}

// Fills one FIELD4 from its 32-byte descriptor (layout in data4.h).
void field_from_descriptor(FIELD4* field, const uint8_t* d, bool vfp)
{
    std::memcpy(field->name, d, 10);
    field->name[10] = 0;
    int16_t type = d[d4fld_type];
    type = static_cast<uint8_t>(ascii4upper(static_cast<char>(type)));
    field->type = type;
    field->flags = vfp ? d[d4fld_flags] : 0;
    field->null_bit = -1;
    field->length_bit = -1;
    switch (type)
    {
    case 'N':
    case 'F':
        field->length = d[d4fld_length];
        field->decimals = d[d4fld_decimals];
        break;
    case 'L':
    case 'D':
    case 'M':
    case 'G':
        field->length = d[d4fld_length];
        field->decimals = 0;
        break;
    case 'B':
        field->length = d[d4fld_length];
        field->decimals = vfp ? d[d4fld_decimals] : 0;
        break;
    case 'I':
    case 'Y':
    case 'T':
    case 'W':
    case '0':
        if (vfp)
        {
            field->length = d[d4fld_length];
            field->decimals = type == 'Y' ? d[d4fld_decimals] : 0;
            break;
        }
        [[fallthrough]];
    default:
        field->length = x4get16(d + d4fld_length);
        field->decimals = 0;
        break;
    }
}

// The newer tables' _NullFlags: gives each V and Q field its length bit and
// each nullable field its null bit, in field order (layout in data4.h). A
// bit that the _NullFlags field cannot hold is not given: the field then
// reads as never NULL and always full width, rather than reading a byte of
// another field.
void give_null_bits(DATA4* data)
{
    for (int16_t i = 0; i < data->field_count; i++)
    {
        FIELD4* f = &data->fields[i];
        bool named = true;
        for (int k = 0; named && k < 11; k++)
            named = ascii4upper(f->name[k]) == "_NULLFLAGS"[k];
        if (f->type == '0' && (f->flags & f4flag_system) && named && data->null_flags == nullptr)
            data->null_flags = f;
    }
    if (data->null_flags == nullptr) return;
    const int32_t bits = 8 * static_cast<int32_t>(data->null_flags->length);
    int32_t next = 0;
    for (int16_t i = 0; i < data->field_count; i++)
    {
        FIELD4* f = &data->fields[i];
        if (f == data->null_flags) continue;
        if ((f->type == 'V' || f->type == 'Q') && next < bits && f->length > 1)
            f->length_bit = static_cast<int16_t>(next++);
        if ((f->flags & f4flag_nullable) && next < bits) f->null_bit = static_cast<int16_t>(next++);
    }
}

// Reads the descriptors and builds fields, memo states and the record
// buffers. Reports and returns a negative code on failure.
int16_t d4read_fields(DATA4* data, const uint8_t* header)
{
    HUB4* hub = data->hub;
    const uint32_t area = data->header_length - d4header_fixed_size;
    uint8_t* desc = static_cast<uint8_t*>(u4alloc(area));
    if (desc == nullptr) return e4(hub, e4memory, nullptr);
    if (file4read(&data->file, d4header_fixed_size, desc, static_cast<uint16_t>(area)) != area)
    {
        u4free(desc);
        if (e4pending(hub)) return hub->error_code;
        return e4(hub, e4data, nullptr);
    }

    // The list ends at the first slot that starts with 0x0D (also a slot only
    // partly inside the header), or with the last slot start in the header.
    uint32_t count = 0;
    while (count * d4descriptor_size < area && desc[count * d4descriptor_size] != d4descriptor_end)
        count++;
    if (count > area / d4descriptor_size)
    {
        u4free(desc);
        return e4(hub, e4data, data->file.name);
    }

    data->field_count = static_cast<int16_t>(count);
    data->fields = static_cast<FIELD4*>(u4alloc(sizeof(FIELD4) * (count > 0 ? count : 1)));
    if (data->fields == nullptr)
    {
        u4free(desc);
        data->field_count = 0;
        return e4(hub, e4memory, nullptr);
    }
    // The sum is kept in 32 bits: a width beyond 16 bits can never match the
    // header's record length and is refused below instead of wrapping.
    uint32_t width = 1;
    for (uint32_t i = 0; i < count; i++)
    {
        FIELD4* field = &data->fields[i];
        field_from_descriptor(field, desc + i * d4descriptor_size, data->vfp != 0);
        field->offset = static_cast<uint16_t>(width);
        field->data = data;
        width += field->length;
        if (is_memo_type(field->type, data->vfp != 0)) data->memo_count++;
    }
    u4free(desc);
    if (data->vfp) give_null_bits(data);

    if (data->memo_count > 0)
    {
        data->memos = static_cast<F4MEMO*>(u4alloc(sizeof(F4MEMO) * data->memo_count));
        if (data->memos == nullptr) return e4(hub, e4memory, nullptr);
        int16_t m = 0;
        for (uint32_t i = 0; i < count; i++)
        {
            if (!is_memo_type(data->fields[i].type, data->vfp != 0)) continue;
            data->memos[m].unread = 1;
            data->memos[m].entry_type = -1;
            data->memos[m].contents = f4memo_null_char;
            data->memos[m].field = &data->fields[i];
            data->fields[i].memo = &data->memos[m];
            m++;
        }
    }

    if (width != x4get16(header + d4hdr_record_len)) return e4(hub, e4data, data->file.name);
    // The record buffers hold the record and one byte more (the end marker
    // of d4append, the NUL of the text helpers); for a width of 65535 that
    // is beyond the largest block an allocation gives.
    if (width > d4record_width_max)
        return e4describe(hub, e4record_len, "File Name:", data->file.name);
    data->record_width = static_cast<uint16_t>(width);

    data->record = static_cast<char*>(u4alloc(width + 1));
    data->old_record = static_cast<char*>(u4alloc(width + 1));
    if (data->record == nullptr || data->old_record == nullptr) return e4(hub, e4memory, nullptr);
    std::memset(data->record, ' ', width);
    std::memset(data->old_record, ' ', width);
    data->recno = -1;
    data->old_recno = -1;
    return 0;
}

} // namespace

DATA4* d4open_data(HUB4* hub, const char* name)
{
    if (hub == nullptr || name == nullptr || e4pending(hub)) return nullptr;
    if (hub->data_pool == nullptr)
    {
        hub->data_pool =
            mem4create(hub, hub->mem_start_data, sizeof(DATA4), hub->mem_expand_data, 0);
        if (hub->data_pool == nullptr)
        {
            e4(hub, e4memory, nullptr);
            return nullptr;
        }
    }
    DATA4* data = static_cast<DATA4*>(mem4alloc2(hub->data_pool, hub));
    if (data == nullptr)
    {
        e4(hub, e4memory, nullptr);
        return nullptr;
    }
    data->hub = hub;
    data->lock_list = &data->lock_slot;
    data->lock_capacity = 1;
    data->file.handle = -1;
    data->memo_file.file.handle = -1;
    data->memo_file.data = data;
    data->recno = -1;
    data->old_recno = -1;

    char work[u4name_work_size];
    if (u4name_work(hub, work, name, "DBF", e4open) != 0)
    {
        d4close_data(data);
        return nullptr;
    }

    if (file4open(&data->file, hub, work, 1) != 0)
    {
        d4close_data(data);
        return nullptr;
    }
    l4add(&hub->data_list, data);
    char base[sizeof(work)];
    u4name_piece(base, sizeof(base), work, 0, 0);
    std::strncpy(data->alias, base, 10);
    data->alias[10] = 0;

    uint8_t header[d4header_fixed_size];
    if (file4read_all(&data->file, 0, header, sizeof(header)) != 0)
    {
        d4close_data(data);
        return nullptr;
    }
    data->version = header[d4hdr_version];
    std::memcpy(data->update_ymd, header + d4hdr_update, 3);
    data->header_length = x4get16(header + d4hdr_header_len);
    data->count_cached = -1;
    data->table_flags = header[d4hdr_index_flag];
    data->code_page = header[d4hdr_code_page];
    data->vfp = data->version >= d4version_vfp && data->version <= d4version_vfp_var;
    // Byte 28 of the newer tables is a set of flags of which only the first
    // says that a structural index belongs to the table.
    data->index_flag = data->vfp ? data->table_flags & d4flag_index : data->table_flags;

    if (data->header_length <= d4header_fixed_size)
    {
        e4(hub, e4data, data->file.name);
        d4close_data(data);
        return nullptr;
    }
    if (d4read_fields(data, header) < 0)
    {
        d4close_data(data);
        return nullptr;
    }

    file4optimize(&data->file, hub->optimize, 1);

    // The memo file: the table's name with the extension FPT, or DBT for a
    // dBASE III table with memos (version 0x83). The newer tables say so in
    // byte 28, not in the version; some of their writers leave that flag
    // clear, so a newer table with memo fields opens its FPT when there is one.
    const bool said =
        (data->version & d4version_memo) || (data->vfp && (data->table_flags & d4flag_memo));
    if (said || (data->vfp && data->memo_count > 0))
    {
        data->memo_file.dbt = data->version == d4version_dbase3_memo;
        u4name_ext(work, sizeof(work), data->memo_file.dbt ? "DBT" : "FPT", 1);
        const int16_t open_error = hub->open_error;
        if (!said) hub->open_error = 0;
        const int16_t rc = memo4file_open(&data->memo_file, data, work);
        hub->open_error = open_error;
        if (rc != 0 && (said || e4pending(hub)))
        {
            d4close_data(data);
            return nullptr;
        }
        if (rc != 0) e4set(hub, 0); // none there: the memo fields have no texts
    }
    return data;
}

int16_t d4close_data(DATA4* data)
{
    if (data == nullptr) return -1;
    HUB4* hub = data->hub;
    int16_t result = e4set(hub, 0);

    // Each step runs even when an earlier one failed; the last failure
    // becomes the result.
    auto step = [&](int16_t rc)
    {
        if (e4pending(hub))
            result = hub->error_code;
        else if (rc < 0)
            result = rc;
        e4set(hub, 0);
    };

    const bool is_open = file4open_test(&data->file) != 0;
    if (is_open && data->record != nullptr)
    {
        if (data->header_changed) step(d4update_header(data, 1, 0));
        d4unlock_data(data);
        if (data->memo_count > 0 && file4open_test(&data->memo_file.file))
            memo4file_unlock(&data->memo_file);
        step(0);
    }
    if (l4seek(&hub->data_list, data)) l4remove(&hub->data_list, data);
    // The memo file first: when what the cache held back of it could not be
    // written, the data file's held-back records (which may name those
    // entries) are dropped, not written; the disk keeps the table as of its
    // last flush, and the failure is the result.
    const int16_t memo_closed = file4close(&data->memo_file.file);
    step(memo_closed);
    if (memo_closed < 0 && data->file.opt_type != opt4none) opt4file_forget(&data->file);
    step(file4close(&data->file));

    u4free(data->record);
    u4free(data->old_record);
    u4free(data->ahead);
    u4free(data->fields);
    for (int16_t i = 0; i < data->memo_count && data->memos != nullptr; i++)
        if (data->memos[i].capacity > 0) memo4text_free(data->memos[i].contents);
    u4free(data->memos);
    if (data->lock_capacity > 1) u4free(data->lock_list);
    mem4free(hub->data_pool, data);

    e4set(hub, result);
    return result;
}

int16_t d4update_header(DATA4* data, int16_t date_flag, int16_t count_flag)
{
    if (date_flag == 0 && count_flag == 0) return 0;
    // An unknown count (-1) must never reach the file as 0xFFFFFFFF.
    if (count_flag && data->count_cached < 0) return -1;
    uint8_t header[10];
    if (date_flag)
    {
        u4yymmdd(data->update_ymd);
        // The newer tables' programs write the year modulo 100.
        if (data->vfp) data->update_ymd[0] = static_cast<uint8_t>(data->update_ymd[0] % 100);
        header[d4hdr_version] = data->version;
        std::memcpy(header + d4hdr_update, data->update_ymd, 3);
    }
    x4put32(header + d4hdr_count, static_cast<uint32_t>(data->count_cached));
    x4put16(header + d4hdr_header_len, data->header_length);
    const int32_t from = date_flag ? 0 : 4;
    const int32_t to = count_flag ? 10 : 4;
    if (file4write(&data->file, from, header + from, static_cast<uint16_t>(to - from)) < 0)
        return -1;
    data->header_changed = 0;
    return 0;
}

int16_t d4update_year(const DATA4* data)
{
    const int16_t y = data->update_ymd[0];
    return static_cast<int16_t>(y < 80 ? 2000 + y : 1900 + y);
}

char* d4alias(DATA4* data)
{
    return data->alias;
}

void d4alias_set(DATA4* data, char* alias)
{
    c4upper(alias);
    std::strncpy(data->alias, alias, 10);
    data->alias[10] = 0;
}
