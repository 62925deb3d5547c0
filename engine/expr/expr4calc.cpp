// expr4calc.cpp: named calculations and the totals they may carry. A
// calculation is an expression kept under a name in the HUB4 (calc_list,
// records from calc_pool); other expressions call it like a function without
// parameters (row 82 of v4functions), and its results are moved to the
// calling item's place in the work buffer before it runs (result_pos). A
// TOTAL4 is made by the application; the engine only reads its value.
#include "engine/expr/expr4.h"

#include <cstring>

namespace
{

constexpr int16_t calc_units = 5; // calculation records per pool chunk

double total_result; // the shared result of total4value

// Upper-cased copy of at most 19 characters of the name (fewer when it ends).
void calc_name(char* to, const char* name, int32_t len)
{
    int32_t n = 0;
    while (n < e4calc_name_max && (len < 0 || n < len) && name[n] != '\0')
    {
        char c = name[n];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        to[n++] = c;
    }
    to[n] = '\0';
}

bool name_char(char c)
{
    return u4name_char(static_cast<unsigned char>(c)) != 0;
}

bool same_letters(const char* a, const char* b, size_t n)
{
    for (size_t k = 0; k < n; k++)
    {
        char x = a[k];
        char y = b[k];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

} // namespace

EXPR4CALC* expr4calc_create(HUB4* hub, EXPR4* expr, const char* name)
{
    if (hub == nullptr || expr == nullptr || name == nullptr) return nullptr;
    EXPR4CALC* calc = static_cast<EXPR4CALC*>(
        mem4create_alloc(hub, &hub->calc_pool, calc_units, sizeof(EXPR4CALC), calc_units, 0));
    if (calc == nullptr) return nullptr;
    l4add(&hub->calc_list, calc);
    calc->expr = expr;
    calc->total = nullptr;
    calc->result_pos = 0;
    calc_name(calc->name, name, -1);
    expr4calc_massage(calc);
    return calc;
}

EXPR4CALC* expr4calc_lookup(HUB4* hub, const char* name, int16_t name_len)
{
    char wanted[e4calc_name_max + 1];
    calc_name(wanted, name, name_len);
    for (void* on = l4first(&hub->calc_list); on != nullptr; on = l4next(&hub->calc_list, on))
    {
        EXPR4CALC* calc = static_cast<EXPR4CALC*>(on);
        if (std::strcmp(calc->name, wanted) == 0) return calc;
    }
    return nullptr;
}

void expr4calc_delete(EXPR4CALC* calc)
{
    if (calc == nullptr) return;
    HUB4* hub = calc->expr->hub;
    if (calc->total != nullptr)
    {
        expr4free(calc->total->expr);
        l4remove(&hub->total_list, calc->total);
        mem4free(hub->total_pool, calc->total);
        calc->total = nullptr;
    }
    l4remove(&hub->calc_list, calc);
    expr4free(calc->expr);
    mem4free(hub->calc_pool, calc);
}

void expr4calc_reset(HUB4* hub)
{
    for (void* last = l4last(&hub->calc_list); last != nullptr; last = l4last(&hub->calc_list))
        expr4calc_delete(static_cast<EXPR4CALC*>(last));
}

void expr4calc_result_pos(EXPR4CALC* calc, uint16_t position)
{
    if (position == calc->result_pos) return;
    const int32_t shift = static_cast<int32_t>(position) - calc->result_pos;
    EXPR4* expr = calc->expr;
    for (uint16_t i = 0; i < expr->info_n; i++)
        expr->info[i].result_pos = static_cast<uint16_t>(expr->info[i].result_pos + shift);
    calc->result_pos = position;
}

void expr4calc_massage(EXPR4CALC* calc)
{
    EXPR4* expr = calc->expr;
    if (expr->type != 'N' || expr->info_n != 1) return;
    EXPR4ITEM* item = &expr->info[0];
    item->func = e4row_field_num_d;
    item->routine = v4functions[e4row_field_num_d].routine;
    item->len = item->field->length;
    expr->type = 'n';
    expr->len = 8;
}

int16_t expr4calc_name_change(EXPR4** expr_ptr, const char* old_name, const char* new_name)
{
    EXPR4* expr = *expr_ptr;
    const char* source = expr->source;
    const size_t old_len = std::strlen(old_name);
    const size_t new_len = std::strlen(new_name);
    if (old_len == 0) return 1;

    // First count the places, then build the new text in one allocation.
    size_t places = 0;
    for (const char* p = source; *p != '\0'; p++)
        if (same_letters(p, old_name, old_len) && !name_char(p[old_len]))
        {
            places++;
            p += old_len - 1;
        }
    if (places == 0) return 1;
    const size_t text_len = std::strlen(source) + places * new_len - places * old_len;
    if (text_len + 1 > 65535) return -1;
    char* text = static_cast<char*>(u4alloc(static_cast<int32_t>(text_len + 1)));
    if (text == nullptr) return -1;
    char* out = text;
    for (const char* p = source; *p != '\0';)
    {
        if (same_letters(p, old_name, old_len) && !name_char(p[old_len]))
        {
            std::memcpy(out, new_name, new_len);
            out += new_len;
            p += old_len;
        }
        else
            *out++ = *p++;
    }
    *out = '\0';
    EXPR4* parsed = expr4parse(expr->data, text);
    u4free(text);
    if (parsed != nullptr)
    {
        expr4free(expr);
        *expr_ptr = parsed;
    }
    return 0;
}

double* total4value(TOTAL4* total)
{
    switch (total->kind)
    {
    case total4lowest:
        total_result = total->low;
        break;
    case total4highest:
        total_result = total->high;
        break;
    case total4count:
        total_result = static_cast<double>(total->count);
        break;
    case total4average:
        total_result = total->count == 0 ? 0.0 : total->sum / total->count;
        break;
    default:
        total_result = total->sum;
        break;
    }
    return &total_result;
}
