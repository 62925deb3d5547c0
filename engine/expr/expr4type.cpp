// expr4type.cpp: the type pass over the postfix items of one parse. It walks
// the items with a stack of (type, length, position, producing item) entries,
// chooses among the variants of each operator and function by the number and
// types of its parameters (switching date and numeric field items to their
// double forms where a number is wanted), checks the parameters that must be
// constants (the lengths of RIGHT, PADL ..., TRANSFORM's picture), gives
// every item its result length and its place in the work buffer, and sizes
// the HUB4's work and key buffers. A failure is shown at the item's name.
//
// Work-buffer placement: an item's result starts where its first parameter's
// result started (or at the next free position when it has none); the next
// free position is that plus the result length, and at least 8 bytes further
// for N and D results, which may be switched to 8-byte doubles later. So
// character results of consecutive parameters lie side by side, and routines
// such as + on texts work in place.
#include "engine/expr/expr4.h"

#include "engine/base/page4.h"

#include <cstring>

namespace
{

struct ENTRY4
{
    uint8_t type;    // type letter of the result
    uint8_t nul_end; // a text that may end in NUL bytes (the room a trim left)
    uint16_t len;    // its length
    uint16_t pos;    // its position in the work buffer
    uint16_t item;   // the item that produced it
};

// What an item yields, worked out from its row and parameters.
struct RESULT4
{
    uint8_t type;
    uint32_t len;
    uint32_t extra_work; // work a calculation needs beyond its result
    int8_t room;         // the result may end in trim room: -1 by the rules below, 0 no, 1 yes
};

// The state of one type pass.
struct PASS4
{
    E4PARSE* parse;
    EXPR4ITEM* info;
    ENTRY4 stack[e4type_stack_max];
    int n;              // entries on the stack
    uint32_t next_free; // next free work-buffer position
    uint32_t work_end;  // highest end of a result
    uint32_t key_need;  // key buffer bytes the result needs
    bool may_hold_nul;  // a memo field, TRIM, LTRIM, a calculation ... came before
};

// Reports the code (while expr_error is on), with the scanner moved to the
// item's text when one is given, so that the caller shows the place.
int16_t report(E4PARSE* parse, int16_t code, const EXPR4ITEM* item = nullptr)
{
    if (item != nullptr) parse->scan.pos = item->at;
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
        return report(parse, e4overflow);
    return at;
}

bool accepts(const EXPR4ITEM* info, const ENTRY4& have, uint8_t want)
{
    if (have.type == want) return true;
    if (want == 'd' && have.type == 'D') return info[have.item].func == e4row_field_d;
    if (want == 'n' && have.type == 'N') return info[have.item].func == e4row_field_n;
    return false;
}

uint8_t wanted_type(const E4FUNCTIONS* f, uint16_t k)
{
    return f->num_parms < 0 ? f->parm_type[0] : f->parm_type[k < 4 ? k : 3];
}

bool count_fits(const E4FUNCTIONS* f, uint16_t n)
{
    if (f->num_parms >= 0) return n == f->num_parms;
    return f->num_parms == -2 ? n >= 2 : true;
}

// The row among the item's variants whose parameter count and types match;
// -1 after reporting -430 (no variant takes that many) or -460.
int16_t choose_variant(PASS4* pass, const EXPR4ITEM* item, const ENTRY4* parms)
{
    const int16_t code = v4functions[item->func].code;
    bool count_seen = false;
    for (int16_t row = static_cast<int16_t>(item->func); v4functions[row].code == code; row++)
    {
        const E4FUNCTIONS* f = &v4functions[row];
        if (!count_fits(f, item->n_parms)) continue;
        count_seen = true;
        bool ok = true;
        for (uint16_t k = 0; k < item->n_parms && ok; k++)
            ok = accepts(pass->info, parms[k], wanted_type(f, k));
        if (ok) return row;
    }
    return report(pass->parse, count_seen ? e4type_sub : e4num_parms, item);
}

bool changes_text_in_place(int16_t row, int16_t code)
{
    return row == e4row_concat || row == e4row_concat_trim || row == e4row_concat_two ||
           code == e4code_substr || code == e4code_upper || code == e4code_trim ||
           code == e4code_ltrim || code == e4code_left || code == e4code_lower ||
           code == e4code_proper;
}

// Switches field items to the forms the chosen row wants: a date or numeric
// field read as a double, a character field copied where the routine
// changes its text in place.
void switch_fields(PASS4* pass, int16_t row, const EXPR4ITEM* item, ENTRY4* parms)
{
    const E4FUNCTIONS* f = &v4functions[row];
    for (uint16_t k = 0; k < item->n_parms; k++)
    {
        const uint8_t want = wanted_type(f, k);
        if (parms[k].type == want) continue;
        EXPR4ITEM* producer = &pass->info[parms[k].item];
        producer->func = want == 'd' ? e4row_field_date_d : e4row_field_num_d;
        producer->len = 8;
        parms[k].type = want;
        parms[k].len = 8;
    }
    if (changes_text_in_place(row, f->code))
        for (uint16_t k = 0; k < item->n_parms; k++)
            if (pass->info[parms[k].item].func == e4row_field_c)
                pass->info[parms[k].item].func = e4row_field_c_copy;
}

// Parameter k as a number constant, truncated to an integer and held within
// +-1e9; -1 after reporting -425 when it is no constant.
int16_t constant_number(PASS4* pass, const EXPR4ITEM* item, const ENTRY4& parm, int32_t* value)
{
    const EXPR4ITEM* producer = &pass->info[parm.item];
    if (producer->func != e4row_number) return report(pass->parse, e4not_constant, item);
    double d;
    std::memcpy(&d, pass->parse->constants.ptr + producer->extra, sizeof d);
    *value = !(d > -1.0e9) ? -1000000000 : (!(d < 1.0e9) ? 1000000000 : static_cast<int32_t>(d));
    return 0;
}

// Parameter k as a text constant; -1 after reporting -425.
int16_t constant_text(PASS4* pass, const EXPR4ITEM* item, const ENTRY4& parm, const char** text)
{
    const EXPR4ITEM* producer = &pass->info[parm.item];
    if (producer->func != e4row_text) return report(pass->parse, e4not_constant, item);
    *text = pass->parse->constants.ptr + producer->extra;
    return 0;
}

uint32_t at_least_0(int32_t v)
{
    return v < 0 ? 0u : static_cast<uint32_t>(v);
}

// Functions that shorten a text leave NUL bytes behind it.
bool makes_room(int16_t row, int16_t code)
{
    return row == e4row_field_memo || code == e4code_trim || code == e4code_ltrim ||
           code == e4code_alltrim || code == e4code_calc || code == e4code_cdow ||
           code == e4code_cmonth || code == e4code_strtran || code == e4code_stuff ||
           code == e4code_chrtran;
}

// Functions whose text result keeps the NUL bytes ending a text parameter.
bool passes_room_on(int16_t row, int16_t code)
{
    return row == e4row_concat || row == e4row_concat_trim || row == e4row_concat_two ||
           code == e4code_substr || code == e4code_left || code == e4code_upper ||
           code == e4code_lower || code == e4code_proper || code == e4code_iif ||
           code == e4code_right || code == e4code_replicate || code == e4code_max ||
           code == e4code_min || code == e4code_nvl || code == e4code_evl ||
           code == e4code_transform;
}

// ---- result lengths ---------------------------------------------------------------

// The functions the first table had, fields and constants.
int16_t first_result(PASS4* pass, EXPR4ITEM* item, int16_t row, const ENTRY4* parms, RESULT4* out)
{
    E4PARSE* parse = pass->parse;
    HUB4* hub = parse->hub;
    DATA4* data = parse->data;
    const E4FUNCTIONS* f = &v4functions[row];
    switch (f->code)
    {
    case e4code_field_c:
    case e4code_field_c_copy:
    case e4code_field_n:
    case e4code_field_varchar:
        out->len = item->field->length;
        break;
    case e4code_field_l:
        out->len = 2;
        break;
    case e4code_field_memo:
        out->len = hub->expr_memo_len > 0 ? static_cast<uint32_t>(hub->expr_memo_len) : 0;
        break;
    case e4code_text:
        out->len = item->len;
        break;
    case e4code_plus:
    case e4code_minus:
        if (out->type == 'C')
        {
            out->len = static_cast<uint32_t>(parms[0].len) + parms[1].len;
            item->extra = static_cast<int16_t>(parms[0].len);
            if (row == e4row_concat && pass->may_hold_nul) item->func = e4row_concat_trim;
        }
        break;
    case e4code_chr:
        out->len = 1;
        break;
    case e4code_del:
        out->len = 1;
        item->ref = data;
        break;
    case e4code_str:
        out->len = item->len;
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
        out->len = static_cast<uint32_t>(length);
        break;
    }
    case e4code_time:
    case e4code_dtos:
        out->len = 8;
        break;
    case e4code_dtoc:
    case e4code_ctod:
    {
        const int32_t at = store_picture(parse);
        if (at < 0) return -1;
        item->extra = static_cast<int16_t>(at);
        out->len =
            f->code == e4code_ctod ? 8 : static_cast<uint32_t>(strnlen(hub->date_format, 19));
        break;
    }
    case e4code_trim:
    case e4code_ltrim:
        out->len = parms[0].len;
        parse->expr.has_trim = 1;
        break;
    case e4code_upper:
        out->len = parms[0].len;
        break;
    case e4code_iif:
        if (out->type == 'C')
        {
            if (parms[1].len != parms[2].len) return report(parse, e4length_err, item);
            out->len = parms[1].len;
        }
        break;
    case e4code_deleted:
        item->ref = data;
        break;
    case e4code_reccount:
    case e4code_recno:
        item->ref = data;
        break;
    case e4code_calc:
    {
        const EXPR4CALC* calc = static_cast<const EXPR4CALC*>(item->ref);
        out->type = static_cast<uint8_t>(calc->expr->type);
        out->len = calc->expr->len;
        out->extra_work = calc->expr->work_len;
        break;
    }
    default:
        break;
    }
    return 0;
}

// A fixed length from constant parameter k: at least 0, at most the longest result.
int16_t constant_length(PASS4* pass, const EXPR4ITEM* item, const ENTRY4& parm, uint32_t* len)
{
    int32_t n = 0;
    if (constant_number(pass, item, parm, &n) < 0) return -1;
    *len = at_least_0(n);
    if (*len > e4result_max) return report(pass->parse, e4overflow, item);
    return 0;
}

// The longest result STRTRAN can give: every place of the text found (the
// shortest text found is one character when it may end in trim room).
uint32_t strtran_length(const EXPR4ITEM* item, const ENTRY4* parms)
{
    const uint32_t text = parms[0].len;
    if (item->n_parms < 3) return text;
    const uint32_t find = parms[1].nul_end ? 1 : parms[1].len;
    const uint32_t with = parms[2].len;
    if (find == 0 || with <= find) return text;
    return text + text / find * (with - find);
}

// The functions added beside the first ones.
int16_t later_result(PASS4* pass, EXPR4ITEM* item, int16_t row, const ENTRY4* parms, RESULT4* out)
{
    E4PARSE* parse = pass->parse;
    const int16_t code = v4functions[row].code;
    switch (code)
    {
    case e4code_alltrim:
    case e4code_lower:
    case e4code_proper:
    case e4code_chrtran:
        out->len = parms[0].len;
        break;
    case e4code_right:
    {
        if (constant_length(pass, item, parms[1], &out->len) < 0) return -1;
        if (out->len > parms[0].len) out->len = parms[0].len;
        break;
    }
    case e4code_space:
        return constant_length(pass, item, parms[0], &out->len);
    case e4code_padl:
    case e4code_padr:
    case e4code_padc:
        return constant_length(pass, item, parms[1], &out->len);
    case e4code_replicate:
    {
        uint32_t times = 0;
        if (constant_length(pass, item, parms[1], &times) < 0) return -1;
        out->len = times * parms[0].len;
        break;
    }
    case e4code_strtran:
        out->len = strtran_length(item, parms);
        break;
    case e4code_stuff:
        out->len = static_cast<uint32_t>(parms[0].len) + parms[3].len;
        break;
    case e4code_transform:
    {
        int32_t tpl = 0;
        if (item->n_parms == 2)
        {
            const char* picture = nullptr;
            if (constant_text(pass, item, parms[1], &picture) < 0) return -1;
            tpl = e4picture_template_len(picture, parms[1].len);
        }
        const EXPR4ITEM* value = &pass->info[parms[0].item];
        item->extra = value->func == e4row_field_num_d ? value->field->decimals : -1;
        if (tpl > 0)
        {
            out->len = static_cast<uint32_t>(tpl);
            out->room = 0;
        }
        else if (parms[0].type == 'C')
            out->len = parms[0].len;
        else
        {
            out->len = 24; // the longest plain text of a double with 10 decimals shown
            out->room = 1;
        }
        break;
    }
    case e4code_max:
    case e4code_min:
    case e4code_nvl:
    case e4code_evl:
        if (out->type == 'C')
            for (uint16_t k = 0; k < item->n_parms; k++)
                if (parms[k].len > out->len || k == 0) out->len = parms[k].len;
        break;
    case e4code_cdow:
    case e4code_cmonth:
        out->len = 9; // Wednesday, September
        break;
    case e4code_ttoc:
    {
        int32_t form = 0;
        if (item->n_parms == 2 && constant_number(pass, item, parms[1], &form) < 0) return -1;
        if (form < 0 || form > 3) form = 0;
        static constexpr uint32_t lengths[4] = {0, 14, 11, 19};
        out->len = lengths[form];
        item->extra = static_cast<int16_t>(form);
        if (form == 0)
        {
            const int32_t at = store_picture(parse);
            if (at < 0) return -1;
            item->extra = static_cast<int16_t>(at << 2);
            out->len = static_cast<uint32_t>(strnlen(parse->hub->date_format, 19)) + 12;
        }
        break;
    }
    case e4code_bintoc:
    {
        int32_t size = 4;
        if (item->n_parms == 2 && constant_number(pass, item, parms[1], &size) < 0) return -1;
        if (size != 1 && size != 2 && size != 4) return report(parse, e4type_sub, item);
        out->len = static_cast<uint32_t>(size);
        break;
    }
    default:
        break;
    }
    return 0;
}

// Result type and length of the item (with its extra and ref as its
// routine wants them); -1 after a report.
int16_t result_of(PASS4* pass, EXPR4ITEM* item, int16_t row, ENTRY4* parms, RESULT4* out,
                  bool* nul_end)
{
    const E4FUNCTIONS* f = &v4functions[row];
    out->type = f->type;
    out->len = 8;
    out->extra_work = 0;
    out->room = -1;
    const bool later = f->code >= e4code_alltrim && f->code < e4code_field_datetime;
    const int16_t rc = later ? later_result(pass, item, row, parms, out)
                             : first_result(pass, item, row, parms, out);
    if (rc < 0) return -1;
    if (out->type == 'L') out->len = 2;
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

    // Trim room: which parameters may end in it (the routine's ref), and
    // whether the result may.
    uintptr_t mask = 0;
    bool any = false;
    for (uint16_t k = 0; k < item->n_parms; k++)
        if (parms[k].type == 'C' && parms[k].nul_end)
        {
            if (k < 16) mask |= uintptr_t{1} << k;
            any = true;
        }
    if (f->code >= e4code_alltrim && f->code < e4code_field_datetime && f->code != e4code_lower &&
        f->code != e4code_proper)
        item->ref = reinterpret_cast<void*>(mask);
    // Case follows the table's code page (see expr4.h).
    if (f->code == e4code_upper || f->code == e4code_lower || f->code == e4code_proper)
        item->ref = const_cast<PAGE4*>(page4of_mark(pass->parse->data->code_page));
    if (out->room >= 0)
        *nul_end = out->room == 1;
    else
        *nul_end =
            out->type == 'C' && (makes_room(row, f->code) || (passes_room_on(row, f->code) && any));
    if (*nul_end && f->code >= e4code_alltrim) pass->parse->expr.has_trim = 1;
    return 0;
}

// Gives the item its place in the work buffer and pushes its entry; -1
// after reporting -440.
int16_t place(PASS4* pass, EXPR4ITEM* item, uint16_t i, const RESULT4& res, bool nul_end)
{
    if (res.len > e4result_max) return report(pass->parse, e4overflow, item);
    pass->n -= item->n_parms;
    const ENTRY4* parms = &pass->stack[pass->n];
    const uint32_t pos = item->n_parms > 0 ? parms[0].pos : pass->next_free;
    uint32_t reach = res.len;
    if ((res.type == 'N' || res.type == 'D') && reach < 8) reach = 8;
    pass->next_free = pos + reach;
    const uint32_t end = pos + (res.extra_work > reach ? res.extra_work : reach);
    if (end > pass->work_end) pass->work_end = end;
    if (pass->work_end >= 65535 || pass->n >= e4type_stack_max)
        return report(pass->parse, e4overflow, item);
    const bool number =
        res.type == 'D' || res.type == 'N' || res.type == 'n' || res.type == 'd' || res.type == 't';
    const uint32_t key = number ? 9 : res.len + 1;
    if (key > pass->key_need) pass->key_need = key;
    item->len = static_cast<uint16_t>(res.len);
    item->result_pos = static_cast<uint16_t>(pos);
    ENTRY4* entry = &pass->stack[pass->n++];
    entry->type = res.type;
    entry->nul_end = nul_end ? 1 : 0;
    entry->len = static_cast<uint16_t>(res.len);
    entry->pos = static_cast<uint16_t>(pos);
    entry->item = i;
    return 0;
}

} // namespace

int16_t e4parms_fit(int16_t row, int16_t count)
{
    const int16_t code = v4functions[row].code;
    for (; v4functions[row].code == code; row++)
        if (count >= 0 && count_fits(&v4functions[row], static_cast<uint16_t>(count))) return 1;
    return 0;
}

int16_t e4resolve_types(E4PARSE* parse)
{
    HUB4* hub = parse->hub;
    EXPR4* expr = &parse->expr;
    PASS4 pass{};
    pass.parse = parse;
    pass.info = expr->info;

    for (uint16_t i = 0; i < expr->info_n; i++)
    {
        EXPR4ITEM* item = &pass.info[i];
        if (item->n_parms > pass.n) return report(parse, e4result, item);
        ENTRY4* parms = &pass.stack[pass.n - item->n_parms];
        const int16_t row = choose_variant(&pass, item, parms);
        if (row < 0) return -1;
        item->func = static_cast<uint16_t>(row);
        switch_fields(&pass, row, item, parms);
        RESULT4 res{};
        bool nul_end = false;
        if (result_of(&pass, item, row, parms, &res, &nul_end) < 0) return -1;
        if (place(&pass, item, i, res, nul_end) < 0) return -1;
        const int16_t code = v4functions[item->func].code;
        if (makes_room(static_cast<int16_t>(item->func), code)) pass.may_hold_nul = true;
    }
    if (pass.n != 1) return report(parse, e4result);

    for (uint16_t i = 0; i < expr->info_n; i++)
        pass.info[i].routine = v4functions[pass.info[i].func].routine;
    expr->work_len = static_cast<uint16_t>(pass.work_end + 1);
    if (u4alloc_again(hub, &hub->expr_buffer, &hub->expr_buffer_len, expr->work_len) != 0)
        return -1;
    expr->info = reinterpret_cast<EXPR4ITEM*>(hub->expr_buffer);
    if (u4alloc_again(hub, &hub->key_buffer, &hub->key_buffer_len,
                      static_cast<int32_t>(pass.key_need)) != 0)
        return -1;
    expr->len = pass.stack[0].len;
    expr->type = pass.stack[0].type;
    return 0;
}
