// expr4eval.cpp: running a parsed expression over the current record (or a
// record image the caller gives: expr4vary_record and its key and logical
// forms, which key maintenance uses for the old record), and
// what callers take from the result: index keys (expr4key, with the 8-byte
// number keys of t4dbl_to_fox), logical values for filters (expr4true),
// doubles (expr4double), and the small accessors and expr4free.
//
// Evaluation is a straight run over the items: each routine (expr4func.cpp)
// takes its parameters' result pointers off a local stack and pushes its own.
// The work buffer is the HUB4's expr_buffer, which the parser made at least
// work_len bytes long, so an evaluation allocates nothing.
#include "engine/expr/expr4.h"

#include <bit>
#include <cstring>

char* expr4buf = nullptr;
char** expr4 = nullptr;
char* expr4constants = nullptr;
EXPR4* expr4ptr = nullptr;
EXPR4ITEM* expr4info_ptr = nullptr;
char* expr4record = nullptr;
DATA4* expr4record_of = nullptr;

namespace
{

double double_result; // the shared result of expr4double

// Runs items [first, last] with a fresh stack; the result is the stack's
// bottom entry.
void run(EXPR4* expr, int32_t first, int32_t last, char** result)
{
    HUB4* hub = expr->hub;
    *result = hub->expr_buffer;
    // The parser grew the shared work buffer to work_len; it only grows, so
    // this holds unless the buffer was released (d4init_undo) and is needed
    // again.
    if (hub->expr_buffer_len < expr->work_len &&
        u4alloc_again(hub, &hub->expr_buffer, &hub->expr_buffer_len, expr->work_len) != 0)
        return;
    char* stack[e4eval_stack_max];
    stack[0] = hub->expr_buffer;
    expr4buf = hub->expr_buffer;
    expr4 = stack;
    expr4constants = expr->constants;
    expr4ptr = expr;
    for (int32_t i = first; i <= last; i++)
    {
        expr4info_ptr = &expr->info[i];
        expr4info_ptr->routine();
    }
    *result = stack[0];
    expr4buf = nullptr;
    expr4 = nullptr;
    expr4constants = nullptr;
    expr4ptr = nullptr;
    expr4info_ptr = nullptr;
}

} // namespace

int16_t expr4vary(EXPR4* expr, char** result)
{
    return expr4vary_record(expr, nullptr, result);
}

int16_t expr4vary_record(EXPR4* expr, const char* record, char** result)
{
    if (expr == nullptr || expr->hub->error_code < 0) return -1;
    if (record == nullptr || expr->data == nullptr)
        run(expr, 0, expr->info_n - 1, result);
    else
    {
        // Kept and put back, so that an evaluation inside this one (a named
        // calculation) reads what it read before.
        char* const image = expr4record;
        DATA4* const of = expr4record_of;
        expr4record = const_cast<char*>(record);
        expr4record_of = expr->data;
        run(expr, 0, expr->info_n - 1, result);
        expr4record = image;
        expr4record_of = of;
    }
    // A routine that failed (a memo not read, a number out of range) has
    // reported it: the value is not to be used.
    if (expr->hub->error_code < 0) return -1;
    return static_cast<int16_t>(expr->len);
}

int16_t expr4execute(EXPR4* expr, int16_t item, char** result)
{
    if (expr == nullptr) return -1;
    if (expr->hub->error_code < 0) return expr->hub->error_code;
    if (item < 0 || item >= expr->info_n)
        return e4describe(expr->hub, e4parm, "expr4execute()", "Item number out of range.");
    run(expr, item - expr->info[item].n_items + 1, item, result);
    return expr->hub->error_code;
}

int16_t expr4start(HUB4* hub)
{
    expr4buf = hub->expr_buffer;
    return 0;
}

void t4dbl_to_fox(char* key, double d)
{
    // Negative zero is keyed as zero: its sign bit would otherwise put it
    // below every negative number.
    if (d == 0.0) d = 0.0;
    uint64_t bits = std::bit_cast<uint64_t>(d);
    // Positive values: the sign bit set; negative ones: every bit inverted.
    // Compared as unsigned bytes, most significant first, the keys then
    // sort in the numeric order of their values.
    bits = d >= 0 ? bits ^ (uint64_t{1} << 63) : ~bits;
    uint8_t* out = reinterpret_cast<uint8_t*>(key);
    for (int k = 0; k < 8; k++)
        out[k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
}

int16_t expr4key_convert(EXPR4* expr, char** key, int16_t len, int16_t type)
{
    HUB4* hub = expr->hub;
    if (len < 0) len = 0;
    const int32_t need = (len > 8 ? len : 8) + 1;
    if (hub->key_buffer_len < need &&
        u4alloc_again(hub, &hub->key_buffer, &hub->key_buffer_len, need) != 0)
        return -1;
    char* out = hub->key_buffer;
    const char* value = *key;
    int16_t key_len = len;
    switch (type)
    {
    case 'C':
        std::memmove(out, value, static_cast<size_t>(len));
        if (expr->has_trim)
            for (int16_t k = static_cast<int16_t>(len - 1); k >= 0 && out[k] == '\0'; k--)
                out[k] = ' ';
        break;
    case 'D':
        t4dbl_to_fox(out, static_cast<double>(date4long(value)));
        key_len = 8;
        break;
    case 'N':
        t4dbl_to_fox(out, c4atod(value, len));
        key_len = 8;
        break;
    case 'n':
    case 'd':
    case 't':
    {
        double d;
        std::memcpy(&d, value, sizeof d);
        t4dbl_to_fox(out, d);
        key_len = 8;
        break;
    }
    case 'L':
    {
        int16_t v;
        std::memcpy(&v, value, sizeof v);
        out[0] = v == 1 ? 'T' : 'F';
        key_len = 1;
        break;
    }
    default:
        std::memmove(out, value, static_cast<size_t>(len));
        break;
    }
    out[key_len] = '\0';
    *key = out;
    return key_len;
}

int16_t expr4key(EXPR4* expr, char** key)
{
    return expr4key_record(expr, nullptr, key);
}

int16_t expr4key_record(EXPR4* expr, const char* record, char** key)
{
    if (expr == nullptr || expr->hub->error_code < 0) return -1;
    char* result = nullptr;
    const int16_t len = expr4vary_record(expr, record, &result);
    if (len < 0) return -1;
    *key = result;
    return expr4key_convert(expr, key, len, static_cast<int16_t>(expr->type));
}

int16_t expr4key_len(EXPR4* expr)
{
    switch (expr->type)
    {
    case 'D':
    case 'N':
    case 'n':
    case 'd':
    case 't':
        return 8;
    case 'L':
        return 1;
    default:
        return static_cast<int16_t>(expr->len);
    }
}

uint16_t expr4len(EXPR4* expr)
{
    return expr->len;
}

uint16_t expr4type(EXPR4* expr)
{
    return expr->type;
}

const char* expr4source(EXPR4* expr)
{
    return expr == nullptr ? "" : expr->source;
}

int16_t expr4true(EXPR4* expr)
{
    return expr4true_record(expr, nullptr);
}

int16_t expr4true_record(EXPR4* expr, const char* record)
{
    char* result = nullptr;
    if (expr4vary_record(expr, record, &result) < 0) return -1;
    if (expr->type != 'L')
        return e4describe(expr->hub, e4result, "expr4true()", "Expecting logical result.");
    int16_t v;
    std::memcpy(&v, result, sizeof v);
    return v;
}

double* expr4double(EXPR4* expr)
{
    double_result = 0.0;
    char* result = nullptr;
    const int16_t len = expr4vary(expr, &result);
    if (len < 0) return &double_result;
    switch (expr->type)
    {
    case 'C':
    case 'N':
        double_result = c4atod(result, len);
        break;
    case 'D':
        double_result = static_cast<double>(date4long(result));
        break;
    case 'n':
    case 'd':
    case 't':
        std::memcpy(&double_result, result, sizeof double_result);
        break;
    default:
        break;
    }
    return &double_result;
}

int16_t expr4double2(EXPR4* expr, double* result)
{
    *result = *expr4double(expr);
    return *result < 0.0 ? -1 : 0;
}

void expr4free(EXPR4* expr)
{
    if (expr != nullptr) u4free(expr);
}
