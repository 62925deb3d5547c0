// expr4parse.cpp: the scanner, the two byte stacks of a parse and the
// operator-precedence parser that turns an expression text into postfix
// items. Items are built in the HUB4's expr_buffer; the operator stack (64
// entries) and the constants area (512 bytes) are fixed areas of the parse
// state and never grow. After the type pass (expr4type.cpp) the header, the
// items, the constants and the text are copied into one block (layout in
// expr4.h). Every failure is reported (while expr_error is on) and leaves
// nothing allocated.
#include "engine/expr/expr4.h"

#include <cstring>

namespace
{

// Nesting of values (brackets, function calls, .NOT.) a parse follows; each
// level also holds an operator-stack entry, so this is the stack's capacity.
constexpr int16_t depth_max = e4op_stack_bytes / 2;

// Hands back -1 whether or not anything is shown, so a caller can write "return report(...)". With
// s2 given, the describing form carries the extra texts; an e4memory report carries no expression
// text.
int16_t report(E4PARSE* parse, int16_t code, const char* s2 = nullptr, const char* s3 = nullptr)
{
    HUB4* hub = parse->hub;
    if (hub->expr_error)
    {
        const char* text = reinterpret_cast<const char*>(parse->scan.ptr);
        if (code == e4memory)
            e4(hub, code, nullptr);
        else if (s2 == nullptr)
            e4(hub, code, text);
        else
            e4describe(hub, code, text, s2, s3);
    }
    return -1;
}

// -420 names the alias first, then the expression.
int16_t report_alias(E4PARSE* parse, const char* alias)
{
    // Silent like report() when expr_error is off, and the -1 still makes the parse fail.
    if (parse->hub->expr_error)
        e4describe(parse->hub, e4data_name, alias, reinterpret_cast<const char*>(parse->scan.ptr));
    return -1;
}

// Only text is folded to capitals, so word must be given in capitals. There is no length check
// here: the caller makes sure that n bytes are left in text.
bool upper_equal(const unsigned char* text, const char* word, size_t n)
{
    for (size_t k = 0; k < n; k++)
    {
        unsigned char c = text[k];
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c != static_cast<unsigned char>(word[k])) return false;
    }
    return true;
}

// At the end of the expression this points at the terminating NUL, so e4lookup may read from it
// without a length.
const unsigned char* here(E4PARSE* parse)
{
    return parse->scan.ptr + parse->scan.pos;
}

// Adds an item taking n_parms parameters; n_items counts the items of those
// parameters' sub-expressions, which end just before it.
EXPR4ITEM* add_item(E4PARSE* parse, int16_t row, uint16_t n_parms)
{
    EXPR4* expr = &parse->expr;
    // Growth asks for room for this item and ten more. The buffer may move, so info is pointed at
    // it again and items_max is worked out anew. An EXPR4ITEM pointer kept from before a call of
    // add_item may therefore be stale.
    if (expr->info_n >= parse->items_max)
    {
        const int32_t want =
            (static_cast<int32_t>(expr->info_n) + 1 + 10) * static_cast<int32_t>(sizeof(EXPR4ITEM));
        if (want > 65535)
        {
            report(parse, e4overflow, "Expression too complex (too many items)");
            return nullptr;
        }
        HUB4* hub = parse->hub;
        if (u4alloc_again(hub, &hub->expr_buffer, &hub->expr_buffer_len, want) != 0) return nullptr;
        expr->info = reinterpret_cast<EXPR4ITEM*>(hub->expr_buffer);
        parse->items_max = static_cast<uint16_t>(hub->expr_buffer_len / sizeof(EXPR4ITEM));
    }
    // Walks back over the finished sub-expressions, one per parameter. For A + B * C, with *
    // binding tighter, the items are A, B, C, *; adding + with two parameters starts at * (3
    // items), steps to A (1 item) and gives n_items = 1 + 3 + 1 = 5.
    uint32_t n_items = 1;
    int32_t j = static_cast<int32_t>(expr->info_n) - 1;
    for (uint16_t k = 0; k < n_parms; k++)
    {
        // Fewer finished sub-expressions than the operator or function takes: the expression is
        // incomplete.
        if (j < 0)
        {
            report(parse, e4complete);
            return nullptr;
        }
        n_items += expr->info[j].n_items;
        j -= expr->info[j].n_items;
    }
    EXPR4ITEM* item = &expr->info[expr->info_n++];
    // The slot may hold the bytes of an item that e4function_pop took off. Clearing it leaves
    // field, ref, len and extra at zero for callers that do not set them.
    std::memset(item, 0, sizeof *item);
    item->func = static_cast<uint16_t>(row);
    item->n_parms = n_parms;
    item->n_items = static_cast<uint16_t>(n_items);
    item->at = parse->scan.pos;
    return item;
}

// Pops an operator row with the -6 markers directly below it and adds its item.
int16_t reduce(E4PARSE* parse)
{
    // A row with a positive num_parms takes that many parameters, any other starts at 2, and each
    // marker below it adds one. A chain A + B + C whose operator has a negative num_parms lies
    // here as one marker and the operator, which makes one item of three parameters.
    const int16_t row = s4stack_pop(&parse->op);
    uint16_t n_parms = v4functions[row].num_parms > 0 ? v4functions[row].num_parms : 2;
    while (s4stack_cur(&parse->op) == e4marker_parm)
    {
        s4stack_pop(&parse->op);
        n_parms++;
    }
    return add_item(parse, row, n_parms) == nullptr ? -1 : 0;
}

// Operator rows (0 and up) and markers (negative) share this stack, and the parser's loops tell
// them apart by the sign alone.
int16_t push_op(E4PARSE* parse, int16_t value)
{
    if (s4stack_push_int(&parse->op, value) < 0)
        return report(parse, e4overflow, "Expression too complex (64 operators pending at most)");
    return 0;
}

// Skips blanks and control characters up to ' ', the byte before '!'. Zero is left out of the
// range because s4scan_char uses it for the end of the text.
void skip_below_bang(E4PARSE* parse)
{
    s4scan_range(&parse->scan, 1, ' ');
}

// A double held as an integer count of positions or decimals, saturated.
int32_t truncate_to_int(double value)
{
    // The comparison is negated so that a NaN also ends here and never reaches the cast, which is
    // undefined for it. Within the limits the fraction is cut toward zero: -2.7 gives -2.
    if (!(value > -1.0e9)) return -1000000000;
    if (!(value < 1.0e9)) return 1000000000;
    return static_cast<int32_t>(value);
}

int32_t clamp32(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// Takes the last parameter, which must be a number constant, off the items.
int16_t take_constant(E4PARSE* parse, int16_t* count, int32_t* value, uint16_t start)
{
    EXPR4* expr = &parse->expr;
    // The last item must itself be the constant. 2 + 3 ends in an operator item and -(5) in a
    // negate item, so both are refused, while -5 passes because parse_number takes the sign into
    // the constant.
    if (expr->info_n == 0 || expr->info[expr->info_n - 1].func != e4row_number)
    {
        parse->scan.pos = start;
        return report(parse, e4not_constant);
    }
    double d;
    // Constants are packed without alignment, so the double is copied out by bytes.
    std::memcpy(&d, parse->constants.ptr + expr->info[expr->info_n - 1].extra, sizeof d);
    *value = truncate_to_int(d);
    // A number constant is a single item, so taking one item off removes the whole parameter. Its
    // 8 bytes stay in the constants area, unused.
    e4function_pop(parse);
    (*count)--;
    return 0;
}

// Field name (after an optional alias) at the scanner: adds the field's item.
int16_t parse_field(E4PARSE* parse, const unsigned char* name, uint16_t name_len)
{
    DATA4* data = parse->data;
    S4SCAN* scan = &parse->scan;
    // A failure leaves the scanner at the name, where the mistake is shown.
    const uint16_t start = static_cast<uint16_t>(name - scan->ptr);
    const unsigned char c = s4scan_char(scan);
    // Both "ALIAS.FIELD" and "ALIAS->FIELD" are accepted. A dot may also begin an operator such as
    // .AND., so a name before a dot that is no open alias is taken as a plain field; before an
    // arrow it can only be an alias, and an unknown one is an error.
    const bool arrow = c == '-' && scan->pos + 1 < scan->len && scan->ptr[scan->pos + 1] == '>';
    if (c == '.' || arrow)
    {
        DATA4* other = nullptr;
        if (name_len <= e4name_max)
        {
            char alias[e4name_max + 1];
            std::memcpy(alias, name, name_len);
            alias[name_len] = '\0';
            other = d4data(parse->hub, alias);
            if (other == nullptr && arrow)
            {
                scan->pos = start;
                return report_alias(parse, alias);
            }
        }
        else if (arrow)
        {
            // The name is too long for an alias, so no lookup is tried and the report shows its
            // first e4name_max characters.
            char alias[e4name_max + 1];
            std::memcpy(alias, name, e4name_max);
            alias[e4name_max] = '\0';
            scan->pos = start;
            return report_alias(parse, alias);
        }
        if (other != nullptr)
        {
            // Past "->" or ".", the name is read again from the scanner, and the field is now
            // looked up in the other table. An empty name here, as in "ALIAS->", is refused by the
            // length check below.
            scan->pos = static_cast<uint16_t>(scan->pos + (arrow ? 2 : 1));
            data = other;
            name = here(parse);
            name_len = 0;
            while (u4name_char(s4scan_char(scan)))
            {
                scan->pos++;
                name_len++;
            }
        }
    }
    // The scanner goes back to the name while the lookup and the type check can still fail; end is
    // where it resumes once the field is accepted.
    const uint16_t end = scan->pos;
    scan->pos = start;
    if (name_len == 0 || name_len > e4name_max) return report(parse, e4unrec_value);
    char field_name[e4name_max + 1];
    std::memcpy(field_name, name, name_len);
    field_name[name_len] = '\0';
    FIELD4* field = d4field(data, field_name);
    if (field == nullptr) return -1;
    int16_t row;
    switch (field->type)
    {
    case 'C':
        row = e4row_field_c;
        break;
    case 'D':
        row = e4row_field_d;
        break;
    case 'N':
    case 'F':
        row = e4row_field_n;
        break;
    case 'L':
        row = e4row_field_l;
        break;
    case 'M':
        row = e4row_field_memo;
        break;
    case 'V':
    case 'Q':
        row = e4row_field_varchar;
        break;
    case 'T':
    case 'I':
    case 'Y':
    case 'B':
        // Binary values of the newer tables; B of the older ones is a memo.
        if (field->type == 'B' && field->memo != nullptr)
            row = e4row_field_memo;
        else if (!f4binary(field))
            return report(parse, e4type_sub, "Unknown field type");
        else
            row = field->type == 'T' ? e4row_field_datetime : e4row_field_binary;
        break;
    default:
        return report(parse, e4type_sub, "Unknown field type");
    }
    scan->pos = end;
    EXPR4ITEM* item = add_item(parse, row, 0);
    if (item == nullptr) return -1;
    item->field = field;
    // ref holds the table the field came from, which may not be the parse's own; record_of finds
    // the record buffer through it.
    item->ref = data;
    // field_of reads this back as unsigned, so an offset above 32767 survives the signed member:
    // 40000 is held as -25536 and comes back as 40000.
    item->extra = static_cast<int16_t>(field->offset);
    return 0;
}

// A number constant at the scanner: 1 when it is one (its item added), 0
// when the text is not a number after all (scanner unchanged), -1 on failure.
int16_t parse_number(E4PARSE* parse)
{
    S4SCAN* scan = &parse->scan;
    const uint16_t start = scan->pos;
    // The first character is taken unseen, since the caller has checked that it is a digit, a sign
    // or a dot.
    uint16_t k = static_cast<uint16_t>(start + 1);
    while (k < scan->len)
    {
        const unsigned char c = scan->ptr[k];
        if (c == '.')
        {
            const unsigned char* at = scan->ptr + k;
            const uint16_t left = static_cast<uint16_t>(scan->len - k);
            // A dot that starts a logical operator ends the number: in 5.AND.X the constant is 5,
            // while in 5.25 the dot belongs to it. The length tests keep upper_equal inside the
            // text.
            const bool word =
                (left >= 5 && (upper_equal(at, ".AND.", 5) || upper_equal(at, ".NOT.", 5))) ||
                (left >= 4 && upper_equal(at, ".OR.", 4));
            if (word) break;
        }
        else if (c < '0' || c > '9')
            break;
        k++;
    }
    if (k < scan->len)
    {
        unsigned char c = scan->ptr[k];
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        // A letter directly after the digits means that this is no number constant. Returning 0
        // before the scanner has moved lets expr4parse_value go on to try the text as a signed
        // value or a name.
        if (c >= 'A' && c <= 'Z') return 0;
    }
    // A sign alone (before a bracket, a field, a blank) is unary, not a number.
    const unsigned char first = scan->ptr[start];
    if ((first == '-' || first == '+') && k == start + 1) return 0;
    const double value =
        c4atod(reinterpret_cast<const char*>(scan->ptr + start), static_cast<int16_t>(k - start));
    scan->pos = k;
    return e4add_constant(parse, e4row_number, &value, sizeof value) < 0 ? -1 : 1;
}

} // namespace

// ---- scanner -----------------------------------------------------------------

int16_t s4scan_init(S4SCAN* scan, const char* text)
{
    // The scanner points into the caller's text and copies nothing, so the text must stay in place
    // for the whole parse. A text longer than e4result_max gives -1, and reporting it is left to
    // the caller.
    const size_t n = std::strlen(text);
    scan->ptr = reinterpret_cast<const unsigned char*>(text);
    scan->pos = 0;
    if (n > e4result_max)
    {
        scan->len = e4result_max;
        return -1;
    }
    scan->len = static_cast<uint16_t>(n);
    return static_cast<int16_t>(n);
}

unsigned char s4scan_char(S4SCAN* scan)
{
    return scan->pos < scan->len ? scan->ptr[scan->pos] : 0;
}

int16_t s4scan_range(S4SCAN* scan, int low, int high)
{
    const uint16_t start = scan->pos;
    while (scan->pos < scan->len && scan->ptr[scan->pos] >= low && scan->ptr[scan->pos] <= high)
        scan->pos++;
    return static_cast<int16_t>(scan->pos - start);
}

// Stops on c or at the end of the text, and the count is the same kind of value in both cases. The
// caller has to look at s4scan_char to learn whether c was found.
int16_t s4scan_search(S4SCAN* scan, char c)
{
    const uint16_t start = scan->pos;
    while (scan->pos < scan->len && scan->ptr[scan->pos] != static_cast<unsigned char>(c))
        scan->pos++;
    return static_cast<int16_t>(scan->pos - start);
}

// ---- stacks ------------------------------------------------------------------

int16_t s4stack_push_int(S4STACK* stack, int16_t value)
{
    return s4stack_push_str(stack, &value, sizeof value);
}

int16_t s4stack_push_str(S4STACK* stack, const void* bytes, uint16_t len)
{
    // The sum is made in 32 bits so that it cannot wrap past the limit. A push that does not fit
    // writes nothing and leaves the stack as it was.
    if (static_cast<uint32_t>(stack->pos) + len > stack->len) return -1;
    if (len > 0) std::memcpy(stack->ptr + stack->pos, bytes, len);
    stack->pos = static_cast<uint16_t>(stack->pos + len);
    return 0;
}

int16_t s4stack_pop(S4STACK* stack)
{
    const int16_t value = s4stack_cur(stack);
    if (stack->pos >= 2) stack->pos = static_cast<uint16_t>(stack->pos - 2);
    return value;
}

int16_t s4stack_cur(S4STACK* stack)
{
    // An empty stack reads as a marker. The parser's loops rely on its being negative: they stop
    // here just as they do at an open bracket.
    if (stack->pos < 2) return e4marker_empty;
    int16_t value;
    std::memcpy(&value, stack->ptr + stack->pos - 2, sizeof value);
    return value;
}

// ---- parser ------------------------------------------------------------------

int16_t e4lookup(const char* text, int16_t len, int16_t first, int16_t last)
{
    // With len below 0 the text only has to begin with a row's name, which is how operators are
    // found in the middle of an expression. With a length given, the name must match in full. The
    // first matching row wins, so where one name begins another, the longer one must stand earlier
    // in the table.
    char upper[e4function_name_max + 1];
    int n = 0;
    while (n < e4function_name_max && (len < 0 ? text[n] != '\0' : n < len))
    {
        char c = text[n];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        upper[n++] = c;
    }
    upper[n] = '\0';
    // A row with a negative code ends the table, which is why a caller may pass INT16_MAX as last.
    for (int16_t row = first; row <= last && v4functions[row].code >= 0; row++)
    {
        const E4FUNCTIONS* f = &v4functions[row];
        if (f->name == nullptr || f->name[0] != upper[0]) continue;
        if (len >= 0 && len != f->name_len) continue;
        if (std::strncmp(f->name, upper, f->name_len) == 0) return row;
    }
    return -1;
}

EXPR4ITEM* e4function_add(E4PARSE* parse, int16_t row)
{
    const int8_t n = v4functions[row].num_parms;
    return add_item(parse, row, static_cast<uint16_t>(n > 0 ? n : 0));
}

void e4function_pop(E4PARSE* parse)
{
    // Removes one item and not the items of its parameters, so it suits an item that has none.
    if (parse->expr.info_n > 0) parse->expr.info_n--;
}

int16_t e4add_constant(E4PARSE* parse, int16_t row, const void* bytes, uint16_t len)
{
    // The item keeps an offset, not a pointer, so it stays valid when the constants are copied
    // into the final block.
    const uint16_t at = parse->constants.pos;
    if (s4stack_push_str(&parse->constants, bytes, len) < 0)
        return report(parse, e4overflow, "Expression too complex (512 bytes of constants at most)");
    EXPR4ITEM* item = add_item(parse, row, 0);
    if (item == nullptr) return -1;
    item->extra = static_cast<int16_t>(at);
    item->len = len;
    return 0;
}

int16_t e4get_operator(E4PARSE* parse, int16_t* row)
{
    S4SCAN* scan = &parse->scan;
    s4scan_range(scan, 1, ' ');
    const unsigned char c = s4scan_char(scan);
    // End of text, ")" and "," return -2 and are left unread: they end this expression, and
    // whoever opened the bracket or parameter list decides whether they belong there. -1 is a
    // reported failure.
    if (c == 0 || c == ')' || c == ',') return -2;
    const int16_t found = e4lookup(reinterpret_cast<const char*>(here(parse)), -1,
                                   e4row_first_operator, e4row_last_operator);
    if (found < 0) return report(parse, e4unrec_operator);
    scan->pos = static_cast<uint16_t>(scan->pos + v4functions[found].name_len);
    *row = found;
    return 0;
}

// Values add their items at once, while operators wait on the stack until an operator of no higher
// priority or the end of the expression releases them. That order makes the items postfix.
int16_t expr4parse_expr(E4PARSE* parse)
{
    if (expr4parse_value(parse) < 0) return -1;
    for (;;)
    {
        int16_t op = 0;
        const int16_t rc = e4get_operator(parse, &op);
        if (rc == -1) return -1;
        if (rc == -2)
        {
            // Stops at the first negative entry, so the operators pending outside an enclosing
            // bracket stay put. The marker itself is popped by the code that pushed it.
            while (s4stack_cur(&parse->op) >= 0)
                if (reduce(parse) < 0) return -1;
            return 0;
        }
        for (;;)
        {
            const int16_t top = s4stack_cur(&parse->op);
            // A waiting operator of equal priority is reduced first, which groups from the left: 8
            // - 3 - 2 is (8 - 3) - 2, unless the operator is one that chains.
            if (top < 0 || v4functions[top].priority < v4functions[op].priority) break;
            // The same chaining operator again: the waiting one turns into a marker and the new
            // one goes on top, so that reduce() later builds one item with all the operands
            // instead of nested pairs.
            if (top == op && v4functions[op].num_parms < 0)
            {
                s4stack_pop(&parse->op);
                if (push_op(parse, e4marker_parm) < 0) return -1;
                break;
            }
            if (reduce(parse) < 0) return -1;
        }
        if (push_op(parse, op) < 0) return -1;
        if (expr4parse_value(parse) < 0) return -1;
    }
}

int16_t expr4parse_value(E4PARSE* parse)
{
    if (parse->depth >= depth_max) return report(parse, e4overflow, "Expression nested too deeply");
    parse->depth++;
    // Lowers the depth on each of the many returns below, failures included.
    struct Leave
    {
        int16_t* depth;
        ~Leave()
        {
            (*depth)--;
        }
    } leave{&parse->depth};

    S4SCAN* scan = &parse->scan;
    s4scan_range(scan, ' ', ' ');
    const unsigned char c = s4scan_char(scan);

    if (c == '(')
    {
        scan->pos++;
        // The marker shields the operators already pending: in A * (B + C) the inner expression
        // ends by reducing + and leaves * waiting beneath the marker.
        if (push_op(parse, e4marker_bracket) < 0 || expr4parse_expr(parse) < 0) return -1;
        skip_below_bang(parse);
        if (s4scan_char(scan) != ')') return report(parse, e4right_missing);
        scan->pos++;
        s4stack_pop(&parse->op);
        return 0;
    }

    if (c == '.')
    {
        const int16_t row =
            e4lookup(reinterpret_cast<const char*>(here(parse)), -1, e4row_true, e4row_not);
        if (row >= 0)
        {
            scan->pos = static_cast<uint16_t>(scan->pos + v4functions[row].name_len);
            if (row != e4row_not) return e4function_add(parse, row) == nullptr ? -1 : 0;
            // .NOT. is pushed after its value has been read, and it stays pending. In .NOT. A = B,
            // if = has the higher priority, = goes above it and is reduced first, so the negation
            // applies to the whole comparison.
            if (expr4parse_value(parse) < 0) return -1;
            return push_op(parse, e4row_not);
        }
    }

    if (c == '\'' || c == '"' || c == '[')
    {
        const char close = c == '[' ? ']' : static_cast<char>(c);
        const uint16_t start = static_cast<uint16_t>(scan->pos + 1);
        scan->pos = start;
        const int16_t n = s4scan_search(scan, close);
        // There is no escape for the closing character, so a text containing one kind of quote has
        // to be written in another. Two quotes with nothing between give a constant of length 0.
        if (s4scan_char(scan) != static_cast<unsigned char>(close))
            return report(parse, e4unterminated);
        scan->pos++;
        return e4add_constant(parse, e4row_text, scan->ptr + start, static_cast<uint16_t>(n));
    }

    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')
    {
        const int16_t rc = parse_number(parse);
        if (rc != 0) return rc < 0 ? -1 : 0;
    }

    // A sign before anything but a number constant: + is nothing, - negates
    // the value that follows before any operator applies (-A^2 is (-A)^2,
    // as -2^2 is with the sign in the constant).
    if (c == '-' || c == '+')
    {
        // Kept because add_item would record the position after the value, and a message about
        // this item should point at the sign.
        const uint16_t at = scan->pos;
        scan->pos++;
        if (expr4parse_value(parse) < 0) return -1;
        if (c == '+') return 0;
        EXPR4ITEM* item = add_item(parse, e4row_negate, 1);
        if (item == nullptr) return -1;
        item->at = at;
        return 0;
    }

    if (u4name_char(c))
    {
        const unsigned char* name = here(parse);
        uint16_t name_len = 0;
        while (u4name_char(s4scan_char(scan)))
        {
            scan->pos++;
            name_len++;
        }
        // Blanks may stand between a name and its "(", so the choice between function and field is
        // made on the next visible character.
        s4scan_range(scan, 0, ' ');
        if (s4scan_char(scan) == '(')
            return expr4parse_function(parse, reinterpret_cast<const char*>(name),
                                       static_cast<int16_t>(name_len));
        return parse_field(parse, name, name_len);
    }

    return report(parse, e4unrec_value);
}

int16_t expr4parse_function(E4PARSE* parse, const char* name, int16_t name_len)
{
    HUB4* hub = parse->hub;
    if (hub->error_code < 0) return -1;
    S4SCAN* scan = &parse->scan;
    // A failure leaves the scanner at the name, where the mistake is shown.
    const uint16_t start =
        static_cast<uint16_t>(reinterpret_cast<const unsigned char*>(name) - scan->ptr);
    // The built-in functions are searched first, so a calculation with the same name as one of
    // them is not reached from here.
    int16_t row = e4lookup(name, name_len, e4row_first_function, INT16_MAX);
    EXPR4CALC* calc = nullptr;
    if (row < 0)
    {
        calc = expr4calc_lookup(hub, name, name_len);
        if (calc == nullptr)
        {
            scan->pos = start;
            return report(parse, e4unrec_function);
        }
        row = calc->total != nullptr ? e4row_calc_total : e4row_calc;
    }

    // As with a plain bracket, the marker keeps the parameters from reducing operators that wait
    // outside the call.
    if (push_op(parse, e4marker_bracket) < 0) return -1;
    int16_t count = 0;
    for (;;)
    {
        scan->pos++; // past "(" or ","
        // Lets F( ) count as a call without parameters.
        if (count == 0) s4scan_range(scan, 1, ' ');
        const unsigned char c = s4scan_char(scan);
        if (c == 0) return report(parse, e4right_missing);
        if (c == ')') break;
        if (expr4parse_expr(parse) < 0) return -1;
        skip_below_bang(parse);
        count++;
        if (s4scan_char(scan) == ')') break;
        if (s4scan_char(scan) != ',') return report(parse, e4comma_expected);
    }
    scan->pos++; // past ")"
    s4stack_pop(&parse->op);

    const int16_t code = v4functions[row].code;
    int32_t length = 0;
    int32_t extra = 0;
    if (code == e4code_str)
    {
        // Length and decimals go into the item itself, so their constants are taken off, the last
        // one first, and one parameter remains. The decimals must leave room for a digit and the
        // point: STR(X, 5, 9) becomes length 5 with 3 decimals, and STR(X, 1) gets -1, raised to
        // 0.
        int32_t decimals = 0;
        length = 10;
        if (count == 3 && take_constant(parse, &count, &decimals, start) < 0) return -1;
        if (count == 2 && take_constant(parse, &count, &length, start) < 0) return -1;
        if (length < 0) length = 10;
        if (decimals + 1 >= length) decimals = length - 2;
        if (decimals < 0) decimals = 0;
        extra = decimals;
    }
    else if (code == e4code_substr || code == e4code_left)
    {
        // SUBSTR(T, 3, 4) ends with length 4, extra 2 and T as its one parameter; LEFT(T, 5) has
        // length 5 and extra 0.
        const bool length_given = count == (code == e4code_substr ? 3 : 2);
        if (length_given && take_constant(parse, &count, &length, start) < 0) return -1;
        if (code == e4code_substr && count == 2)
        {
            // SUBSTR(text, start): the rest of the text from start on.
            if (take_constant(parse, &count, &extra, start) < 0) return -1;
            // The start is counted from 1 in the expression and from 0 in the item.
            extra -= 1;
            if (!length_given) length = e4result_max;
        }
        if (length < 0) length = 0;
    }

    // The count is what is left after the constants of STR, SUBSTR and LEFT were taken off, not
    // the number written in the text.
    if (!e4parms_fit(row, count))
    {
        if (code == e4code_dtoc && count == 2)
        {
            // DTOC(date, 1): the second parameter, whatever it is, asks for DTOS.
            const uint16_t drop = parse->expr.info[parse->expr.info_n - 1].n_items;
            // The whole sub-expression goes, not just its last item: for DTOC(D, 1 + 0) the second
            // parameter is 3 items, which leaves D alone.
            parse->expr.info_n = static_cast<uint16_t>(parse->expr.info_n - drop);
            count = 1;
            row = e4row_dtos;
        }
        else
        {
            char function[e4function_name_max + 1];
            const int16_t n = name_len < e4function_name_max ? name_len : e4function_name_max;
            std::memcpy(function, name, static_cast<size_t>(n));
            function[n] = '\0';
            c4upper(function);
            scan->pos = start;
            return report(parse, e4num_parms, "Function", function);
        }
    }

    EXPR4ITEM* item = add_item(parse, row, static_cast<uint16_t>(count));
    if (item == nullptr) return -1;
    // The scanner is already past ")", so the position is set back to the function's name.
    item->at = start;
    item->len = static_cast<uint16_t>(clamp32(length, 0, 65535));
    item->extra = static_cast<int16_t>(clamp32(extra, INT16_MIN, INT16_MAX));
    if (calc != nullptr)
        item->ref = row == e4row_calc_total ? static_cast<void*>(calc->total) : calc;
    return 0;
}

EXPR4* expr4parse_stop(DATA4* data, const char* text, int32_t* stop)
{
    if (stop != nullptr) *stop = 0;
    if (data == nullptr || text == nullptr) return nullptr;
    HUB4* hub = data->hub;
    if (hub->error_code < 0) return nullptr;
    // The item buffer belongs to the HUB4 and is used again by the next parse, so two parses on
    // one HUB4 must not overlap.
    if (hub->expr_buffer != nullptr) std::memset(hub->expr_buffer, 0, hub->expr_buffer_len);

    // The parse state is large (its two fixed areas) and holds nothing that
    // must be released, so it lives on the stack.
    E4PARSE parse;
    std::memset(&parse, 0, sizeof parse);
    parse.hub = hub;
    parse.data = data;
    parse.expr.info = reinterpret_cast<EXPR4ITEM*>(hub->expr_buffer);
    // With a buffer length of 0 this is 0 too, and the first add_item allocates.
    parse.items_max = static_cast<uint16_t>(hub->expr_buffer_len / sizeof(EXPR4ITEM));
    parse.op.ptr = parse.op_area;
    parse.op.len = e4op_stack_bytes;
    parse.constants.ptr = parse.constants_area;
    parse.constants.len = e4constants_bytes;

    int16_t rc = 0;
    if (s4scan_init(&parse.scan, text) < 0) rc = report(&parse, e4overflow);
    if (rc == 0) rc = expr4parse_expr(&parse);
    if (rc == 0 && s4scan_char(&parse.scan) != 0)
        rc = report(&parse, e4unrec_operator); // ")" or "," with nothing open
    // A complete expression has reduced its operators and popped its markers, so anything still on
    // the stack means that a part is missing.
    if (rc == 0 && parse.op.pos != 0) rc = report(&parse, e4complete);
    if (rc == 0) rc = e4resolve_types(&parse); // moves the scanner to an item it refuses
    // Set on success and failure alike, so a caller can show where the parse stopped.
    if (stop != nullptr) *stop = parse.scan.pos;
    if (rc != 0) return nullptr;

    // header | items | constants | source text and NUL
    const size_t header = (sizeof(EXPR4) + 7) / 8 * 8;
    const size_t items = static_cast<size_t>(parse.expr.info_n) * sizeof(EXPR4ITEM);
    const size_t constants = parse.constants.pos;
    const size_t text_len = parse.scan.len;
    const size_t total = header + items + constants + text_len + 1 + 1;
    if (total > 65535)
    {
        report(&parse, e4overflow, "Expression too complex (too many items)");
        return nullptr;
    }
    char* block = static_cast<char*>(u4alloc_free(hub, static_cast<int32_t>(total)));
    if (block == nullptr)
    {
        report(&parse, e4memory);
        return nullptr;
    }
    EXPR4* expr = reinterpret_cast<EXPR4*>(block);
    *expr = parse.expr;
    // The copied header still points at the shared buffer, which the next parse overwrites, so
    // info must be moved to the block's own items. The header size is rounded up to a multiple of
    // 8 to keep those items aligned.
    expr->info = reinterpret_cast<EXPR4ITEM*>(block + header);
    std::memcpy(expr->info, hub->expr_buffer, items);
    expr->constants = block + header + items;
    // The constants were gathered inside the local parse state, which ends with this function. The
    // offsets in the items hold for the copy unchanged.
    std::memcpy(expr->constants, parse.constants.ptr, constants);
    expr->source = expr->constants + constants;
    // With its own copy of the text, the expression does not depend on the caller's string;
    // not_finite names this copy in its report.
    std::memcpy(expr->source, text, text_len);
    expr->source[text_len] = '\0';
    expr->data = data;
    expr->hub = hub;
    return expr;
}

EXPR4* expr4parse(DATA4* data, const char* text)
{
    return expr4parse_stop(data, text, nullptr);
}
