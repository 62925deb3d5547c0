// expr4type.cpp: the type pass over the postfix items of one parse. It walks
// the items with a stack of (type, length, position, producing item) entries,
// chooses among the variants of each operator and function by the types of
// its parameters (switching date and numeric field items to their double
// forms where a number is wanted), gives every item its result length and
// its place in the work buffer, and sizes the HUB4's work and key buffers.
//
// Work-buffer placement: an item's result starts where its first parameter's
// result started (or at the next free position when it has none); the next
// free position is that plus the result length, and at least 8 bytes further
// for N and D results, which may be switched to 8-byte doubles later. So
// character results of consecutive parameters lie side by side, and routines
// such as + on texts work in place.
#include "engine/expr/expr4.h"

#include <cstring>

namespace
{

struct ENTRY4
{
    uint8_t type;  // type letter of the result
    uint16_t len;  // its length
    uint16_t pos;  // its position in the work buffer
    uint16_t item; // the item that produced it
};

int16_t report(E4PARSE* parse, int16_t code)
{
    if (parse->hub->expr_error)
        e4(parse->hub, code,
           code == e4memory ? nullptr : reinterpret_cast<const char*>(parse->scan.ptr));
    return -1;
}

// Stores the HUB4's date picture, with its NUL, in the constants area; its
// position, or -1 after reporting.
int32_t store_picture(E4PARSE* parse)
{
    const uint16_t at = parse->constants.pos;
    const char* picture = parse->hub->date_format;
    const size_t n = strnlen(picture, sizeof parse->hub->date_format - 1);
    char copy[sizeof parse->hub->date_format];
    std::memcpy(copy, picture, n);
    copy[n] = '\0';
    if (s4stack_push_str(&parse->constants, copy, static_cast<uint16_t>(n + 1)) < 0)
        return report(parse, e4memory);
    return at;
}

bool accepts(const EXPR4ITEM* info, const ENTRY4& have, uint8_t want)
{
    if (have.type == want) return true;
    if (want == 'd' && have.type == 'D') return info[have.item].func == e4row_field_d;
    if (want == 'n' && have.type == 'N') return info[have.item].func == e4row_field_n;
    return false;
}

bool changes_text_in_place(int16_t row, int16_t code)
{
    return row == e4row_concat || row == e4row_concat_trim || row == e4row_concat_two ||
           code == e4code_substr || code == e4code_upper || code == e4code_trim ||
           code == e4code_ltrim || code == e4code_left;
}

} // namespace

int16_t e4resolve_types(E4PARSE* parse)
{
    HUB4* hub = parse->hub;
    DATA4* data = parse->data;
    EXPR4* expr = &parse->expr;
    EXPR4ITEM* info = expr->info;
    ENTRY4 stack[e4type_stack_max];
    int n = 0;
    uint32_t next_free = 0;
    uint32_t work_end = 0;
    uint32_t key_need = 0;
    bool may_hold_nul = false; // a memo field, TRIM, LTRIM or calculation came before

    for (uint16_t i = 0; i < expr->info_n; i++)
    {
        EXPR4ITEM* item = &info[i];
        int16_t row = static_cast<int16_t>(item->func);
        const int8_t row_parms = v4functions[row].num_parms;
        if (row_parms > 0 && item->n_parms != row_parms) return report(parse, e4num_parms);
        if (item->n_parms > n) return report(parse, e4result);
        ENTRY4* parms = &stack[n - item->n_parms];

        // The variant whose parameter types match.
        for (;;)
        {
            const E4FUNCTIONS* f = &v4functions[row];
            bool ok = true;
            for (uint16_t k = 0; k < item->n_parms && ok; k++)
            {
                const uint8_t want =
                    f->num_parms < 0 ? f->parm_type[0] : f->parm_type[k < 3 ? k : 2];
                ok = accepts(info, parms[k], want);
            }
            if (ok) break;
            if (v4functions[row + 1].code != f->code) return report(parse, e4type_sub);
            row++;
        }
        const E4FUNCTIONS* f = &v4functions[row];
        item->func = static_cast<uint16_t>(row);
        for (uint16_t k = 0; k < item->n_parms; k++)
        {
            const uint8_t want = f->num_parms < 0 ? f->parm_type[0] : f->parm_type[k < 3 ? k : 2];
            if (parms[k].type == want) continue;
            EXPR4ITEM* producer = &info[parms[k].item];
            producer->func = want == 'd' ? e4row_field_date_d : e4row_field_num_d;
            producer->len = 8;
            parms[k].type = want;
            parms[k].len = 8;
        }
        if (changes_text_in_place(row, f->code))
            for (uint16_t k = 0; k < item->n_parms; k++)
                if (info[parms[k].item].func == e4row_field_c)
                    info[parms[k].item].func = e4row_field_c_copy;

        // Result type and length.
        uint8_t type = f->type;
        uint32_t len = 8;
        uint32_t extra_work = 0; // work a calculation needs beyond its result
        switch (f->code)
        {
        case 0: // character fields, as pointer or copied
        case 1:
        case 6: // numeric field text
            len = item->field->length;
            break;
        case 2:
            len = 2;
            break;
        case 7:
            len = hub->expr_memo_len > 0 ? static_cast<uint32_t>(hub->expr_memo_len) : 0;
            break;
        case 9:
            len = item->len;
            break;
        case e4code_plus:
        case e4code_minus:
            if (type == 'C')
            {
                len = static_cast<uint32_t>(parms[0].len) + parms[1].len;
                item->extra = static_cast<int16_t>(parms[0].len);
                if (row == e4row_concat && may_hold_nul)
                    item->func = static_cast<uint16_t>(row = e4row_concat_trim);
            }
            break;
        case e4code_chr:
            len = 1;
            break;
        case e4code_del:
            len = 1;
            item->ref = &data->record;
            break;
        case e4code_str:
            len = item->len;
            break;
        case e4code_substr:
        case e4code_left:
        {
            int32_t start = item->extra;
            const int32_t whole = parms[0].len;
            if (start > whole) start = whole;
            if (start < 0) start = 0;
            int32_t length = item->len;
            if (length > whole - start) length = whole - start;
            item->extra = static_cast<int16_t>(start);
            len = static_cast<uint32_t>(length);
            break;
        }
        case e4code_time:
        case e4code_dtos:
            len = 8;
            break;
        case e4code_dtoc:
        case e4code_ctod:
        {
            const int32_t at = store_picture(parse);
            if (at < 0) return -1;
            item->extra = static_cast<int16_t>(at);
            len = f->code == e4code_ctod ? 8 : static_cast<uint32_t>(strnlen(hub->date_format, 19));
            break;
        }
        case e4code_trim:
        case e4code_ltrim:
            len = parms[0].len;
            expr->has_trim = 1;
            break;
        case e4code_upper:
            len = parms[0].len;
            break;
        case e4code_iif:
            if (type == 'C')
            {
                if (parms[1].len != parms[2].len)
                {
                    report(parse, e4length_err);
                    return -1;
                }
                len = parms[1].len;
            }
            else
                len = type == 'L' ? 2 : 8;
            break;
        case e4code_deleted:
            item->ref = &data->record;
            break;
        case e4code_reccount:
        case e4code_recno:
            item->ref = data;
            break;
        case e4code_calc:
        {
            const EXPR4CALC* calc = static_cast<const EXPR4CALC*>(item->ref);
            type = static_cast<uint8_t>(calc->expr->type);
            len = calc->expr->len;
            extra_work = calc->expr->work_len;
            break;
        }
        default:
            break;
        }
        if (type == 'L') len = 2;
        if (f->code >= e4code_equal && f->code <= e4code_less && item->n_parms == 2)
        {
            if (parms[0].type == 'C')
            {
                item->extra =
                    static_cast<int16_t>(parms[0].len < parms[1].len ? parms[0].len : parms[1].len);
                // > and <= decide equal parts by the first text being longer,
                // < and >= by the second.
                const bool first_longer = parms[0].len > parms[1].len;
                const bool second_longer = parms[1].len > parms[0].len;
                if (f->code == e4code_greater || f->code == e4code_less_eq)
                    item->ref = reinterpret_cast<void*>(static_cast<uintptr_t>(first_longer));
                else if (f->code == e4code_less || f->code == e4code_greater_eq)
                    item->ref = reinterpret_cast<void*>(static_cast<uintptr_t>(second_longer));
            }
            else
                item->extra = static_cast<int16_t>(parms[0].len);
        }
        if (len > e4result_max) return report(parse, e4overflow);

        // Place in the work buffer.
        n -= item->n_parms;
        const uint32_t pos = item->n_parms > 0 ? parms[0].pos : next_free;
        uint32_t reach = len;
        if ((type == 'N' || type == 'D') && reach < 8) reach = 8;
        next_free = pos + reach;
        const uint32_t end = pos + (extra_work > reach ? extra_work : reach);
        if (end > work_end) work_end = end;
        if (work_end >= 65535 || n >= e4type_stack_max) return report(parse, e4overflow);
        const uint32_t key =
            (type == 'D' || type == 'N' || type == 'n' || type == 'd') ? 9 : len + 1;
        if (key > key_need) key_need = key;
        item->len = static_cast<uint16_t>(len);
        item->result_pos = static_cast<uint16_t>(pos);
        stack[n].type = type;
        stack[n].len = static_cast<uint16_t>(len);
        stack[n].pos = static_cast<uint16_t>(pos);
        stack[n].item = i;
        n++;

        const int16_t code = v4functions[row].code;
        if (row == e4row_field_memo || code == e4code_trim || code == e4code_ltrim ||
            code == e4code_calc)
            may_hold_nul = true;
    }
    if (n != 1) return report(parse, e4result);

    for (uint16_t i = 0; i < expr->info_n; i++)
        info[i].routine = v4functions[info[i].func].routine;
    expr->work_len = static_cast<uint16_t>(work_end + 1);
    if (u4alloc_again(hub, &hub->expr_buffer, &hub->expr_buffer_len, expr->work_len) != 0)
        return -1;
    expr->info = reinterpret_cast<EXPR4ITEM*>(hub->expr_buffer);
    if (u4alloc_again(hub, &hub->key_buffer, &hub->key_buffer_len,
                      static_cast<int32_t>(key_need)) != 0)
        return -1;
    expr->len = stack[0].len;
    expr->type = stack[0].type;
    return 0;
}
