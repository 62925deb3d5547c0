// expr4func.cpp: the function table v4functions and its routines. Each
// routine runs one item: it takes its parameters' result pointers off the
// evaluation stack expr4, writes its result at its own place in the work
// buffer (R below, expr4buf + the item's result_pos) or points into the
// record, and pushes a pointer to the result. "In place" routines work on
// their first parameter's area, which the type pass made their own R.
//
// Values in the work buffer are not aligned: doubles and 16-bit logical
// values are moved with memcpy. No routine allocates.
#include "engine/expr/expr4run.h"

#include "engine/data/f4number.h"

#include <cmath>
#include <cstring>

using namespace e4run;

namespace
{

// Text of the given length as a NUL-ended copy of at most `size` - 1 bytes.
void copy_text(char* to, size_t size, const char* from, size_t len)
{
    // One byte is kept for the NUL, so with size 64 and len 100 the text is cut to 63 bytes and
    // the NUL goes to to[63]. size must be at least 1: with 0 the unsigned size - 1 would wrap and
    // nothing would be cut.
    if (len > size - 1) len = size - 1;
    std::memcpy(to, from, len);
    to[len] = '\0';
}

// ---- fields and constants -----------------------------------------------------

void e4field_add()
{
    // Nothing is copied: the pushed pointer leads straight into the record. A routine that works
    // in place must therefore not get this item as its first parameter, since it would change the
    // record itself. The text has no NUL behind it, so its users go by the item's length.
    push(field_of(expr4info_ptr));
}

// The counterpart of e4field_add for a field whose value is changed or extended later: the caller
// gets a copy in R and the record stays as it is.
void e4field_copy()
{
    char* r = result_area();
    std::memcpy(r, field_of(expr4info_ptr), expr4info_ptr->len);
    push(r);
}

// Turns the one-byte field into the 16-bit logical value the operators work on. T, Y, t and y give
// 1; any other byte, a blank among them, gives 0.
void e4field_log()
{
    const char c = *field_of(expr4info_ptr);
    char* r = result_area();
    put_logical(r, (c == 'T' || c == 'Y' || c == 't' || c == 'y') ? 1 : 0);
    push(r);
}

// The date text of the record becomes a day number held as a double, so that dates can be added,
// subtracted and compared like numbers. The date routines further down take 0.0 as the blank date.
void e4field_date_d()
{
    char* r = result_area();
    put_double(r, static_cast<double>(date4long(field_of(expr4info_ptr))));
    push(r);
}

// The digits are read over the field's own length, not over the item's len, because the item's
// result is a double and its length says nothing about the width of the text in the record.
void e4field_num_d()
{
    char* r = result_area();
    put_number(r, f4number(field_of(expr4info_ptr), expr4info_ptr->field->length));
    push(r);
}

// The memo text, cut or NUL-padded to the item's length (the HUB4's
// expr_memo_len). A memo that cannot be read has been reported by the memo
// layer; the value is then empty and the caller sees the error code.
void e4field_memo()
{
    char* r = result_area();
    // The result always fills len bytes, whatever the memo holds. With len 10, a memo of 4 bytes
    // gives those 4 and 6 NULs, and a memo of 25 bytes gives its first 10.
    const uint16_t len = expr4info_ptr->len;
    FIELD4* field = expr4info_ptr->field;
    const uint32_t n = f4memo_len(field);
    const char* text = f4memo_ptr(field);
    uint32_t copied = 0;
    // The error code is tested after f4memo_ptr has run, so that a failure during the read counts
    // too. In either failing case copied stays 0 and the memset clears the whole area, leaving
    // nothing of an earlier evaluation in it.
    if (text != nullptr && field->data->hub->error_code >= 0)
    {
        copied = n < len ? n : len;
        std::memcpy(r, text, copied);
    }
    std::memset(r + copied, 0, len - copied);
    push(r);
}

// The constant is copied to R instead of being pointed to, so a routine that works in place
// changes the copy and the constant is intact for the next evaluation.
void e4copy_constant()
{
    char* r = result_area();
    // extra is the constant's offset from expr4constants. The cast reads it as 0 to 65535, so it
    // can't act as a negative offset.
    std::memcpy(r, expr4constants + static_cast<uint16_t>(expr4info_ptr->extra),
                expr4info_ptr->len);
    push(r);
}

// A number constant: always a double (e4add_constant of the scanner's value),
// so a copy of fixed width, not a call to copy len bytes at every evaluation.
void e4copy_number()
{
    char* r = result_area();
    // The copy has a fixed width of one double, so this routine fits only rows whose constant was
    // stored as a double; text constants go through e4copy_constant.
    std::memcpy(r, expr4constants + static_cast<uint16_t>(expr4info_ptr->extra), sizeof(double));
    push(r);
}

// Serves both spellings, .TRUE. and .T., which share a code in the table. The value is written
// anew each time because an in-place operator such as e4not may have changed this area in the
// evaluation before.
void expr4true_function()
{
    char* r = result_area();
    put_logical(r, 1);
    push(r);
}

void e4false()
{
    char* r = result_area();
    put_logical(r, 0);
    push(r);
}

// ---- logical operators -------------------------------------------------------

void e4not()
{
    // The parameter is changed where it lies and its pointer stays on the stack, so there is
    // neither a pop nor a push. It must lie in the work buffer, not in the record.
    char* p = expr4[-1];
    put_logical(p, get_logical(p) == 0 ? 1 : 0);
}

// Takes any number of parameters, which is why its table row has -1 as the count: A .OR. B .OR. C
// can be one item with n_parms 3. All of them have been evaluated by then, so there is no short
// cut after the first true one.
void e4or()
{
    const uint16_t n = expr4info_ptr->n_parms;
    // Moves the stack top down to the first parameter, so expr4[0] to expr4[n - 1] are the
    // parameters in written order. With the expr4++ at the end the stack is n - 1 entries shorter:
    // three parameters leave one result.
    expr4 -= n;
    int16_t any = 0;
    for (uint16_t k = 0; k < n; k++)
        if (get_logical(expr4[k]) != 0) any = 1;
    // The result overwrites the first parameter's area, so it is stored only after the loop has
    // read every parameter. The pointer at expr4[0] already leads there and needs no push.
    put_logical(expr4[0], any);
    expr4++;
}

// Same stack handling as e4or, starting from true: a single zero parameter makes the result 0.
void e4and()
{
    const uint16_t n = expr4info_ptr->n_parms;
    expr4 -= n;
    int16_t all = 1;
    for (uint16_t k = 0; k < n; k++)
        if (get_logical(expr4[k]) == 0) all = 0;
    put_logical(expr4[0], all);
    expr4++;
}

// ---- + and - -----------------------------------------------------------------

// The two texts lie side by side already: the first area holds both.
void e4parm_remove()
{
    const char* second = pop();
    char* first = expr4[-1];
    const uint16_t a = static_cast<uint16_t>(expr4info_ptr->extra);
    // extra is the length of the first text and len that of both. With extra 5 and len 8, the 3
    // bytes of the second text belong at first + 5. In the usual layout they are there already and
    // nothing moves; the test covers a second text lying elsewhere, such as in the record.
    if (second != first + a) std::memmove(first + a, second, expr4info_ptr->len - a);
}

// + after TRIM, LTRIM, a memo or a calculation: the NUL bytes ending the
// first text move behind the second.
void e4concat_trim()
{
    // Only the second pointer is popped. The first stays on the stack as the result, so its area
    // must have room for all len bytes.
    const char* second = pop();
    char* first = expr4[-1];
    const uint16_t a = static_cast<uint16_t>(expr4info_ptr->extra);
    const uint16_t b = static_cast<uint16_t>(expr4info_ptr->len - a);
    // k becomes the length of the first text without its closing NULs. A NUL inside the text stops
    // nothing, as the search runs from the end; a text of NULs only gives k = 0 and the second
    // text then starts the result.
    uint16_t k = a;
    while (k > 0 && first[k - 1] == '\0')
        k--;
    // The second text often lies right behind the first, so source and target can overlap and
    // memmove is needed. The filling must come after it, because it may cover bytes the second
    // text came from. With a = 5 and b = 2, "ab" and three NULs plus "cd" give "abcd" and three
    // NULs.
    std::memmove(first + k, second, b);
    std::memset(first + k + b, 0, a - k);
}

// - on texts: the blanks ending the first text move behind the second.
void e4concat_two()
{
    const char* second = pop();
    char* first = expr4[-1];
    const uint16_t a = static_cast<uint16_t>(expr4info_ptr->extra);
    const uint16_t b = static_cast<uint16_t>(expr4info_ptr->len - a);
    // Counts back over blanks only; NUL bytes are left as part of the first text, unlike in
    // e4concat_trim.
    uint16_t k = a;
    while (k > 0 && first[k - 1] == ' ')
        k--;
    // Moved before the blanks are written, as the blanks may land on the second text's old place.
    // "ab" with three blanks minus "cd" gives "abcd" with three blanks: the total length is
    // unchanged.
    std::memmove(first + k, second, b);
    std::memset(first + k + b, ' ', a - k);
}

void e4add()
{
    // The second parameter is on top of the stack, so it comes off first. Both values are read
    // before R is written, which matters when R is the first parameter's area. The other routines
    // with two numbers keep this order too.
    const double b = get_double(pop());
    const double a = get_double(pop());
    char* r = result_area();
    put_number(r, a + b);
    push(r);
}

// Number + date and date + number: a blank date stays blank.
void e4add_date()
{
    const double b = get_double(pop());
    const double a = get_double(pop());
    // One routine serves two table rows, and the row number in func tells which side the date is
    // on. In number + date it is b, otherwise a. The enum and the row order in v4functions must
    // stay in step for this to hold.
    const double date = expr4info_ptr->func == e4row_add_n_date ? b : a;
    char* r = result_area();
    // Without the test, 5 + a blank date would give day number 5, a real but meaningless date; it
    // gives 0.0, the blank date.
    put_double(r, date == 0.0 ? 0.0 : a + b);
    push(r);
}

void e4sub()
{
    const double b = get_double(pop());
    const double a = get_double(pop());
    char* r = result_area();
    put_number(r, a - b);
    push(r);
}

// Date - date (giving days) and date - number (giving a date):
// a blank date gives a blank date.
void e4sub_date()
{
    const double b = get_double(pop());
    const double a = get_double(pop());
    // A zero b is a blank date only when both sides are dates. In date - number it is simply no
    // days, so a date minus 0 stays that date.
    const bool blank = a == 0.0 || (expr4info_ptr->func == e4row_sub_dates && b == 0.0);
    char* r = result_area();
    put_double(r, blank ? 0.0 : a - b);
    push(r);
}

// ---- comparisons ---------------------------------------------------------------

void e4equal()
{
    const char* b = pop();
    const char* a = pop();
    char* r = result_area();
    // For texts, bytes beyond extra take no part in the result. For doubles this is a comparison
    // of their stored bytes, with no tolerance for rounding.
    const int16_t same = std::memcmp(a, b, static_cast<uint16_t>(expr4info_ptr->extra)) == 0;
    put_logical(r, same);
    push(r);
}

// Reads the same extra bytes as e4equal and turns the answer round, so any change to what counts
// as equal has to be made in both.
void e4not_equal()
{
    const char* b = pop();
    const char* a = pop();
    char* r = result_area();
    const int16_t same = std::memcmp(a, b, static_cast<uint16_t>(expr4info_ptr->extra)) == 0;
    put_logical(r, same ? 0 : 1);
    push(r);
}

// Texts compared over the shorter length; equal parts are decided by the
// item's ref flag (set by the type pass from the two lengths).
int16_t text_greater()
{
    // Both parameters are popped here, before the caller pushes the logical result. The callers
    // rely on this order: the argument of push_logical is worked out before the push itself.
    const char* b = pop();
    const char* a = pop();
    // memcmp orders by unsigned byte values, so bytes from 128 up come after the ASCII letters.
    const int c = std::memcmp(a, b, static_cast<uint16_t>(expr4info_ptr->extra));
    if (c != 0) return c > 0 ? 1 : 0;
    // ref is only a yes or no here and is never followed as a pointer. For "ABC" > "AB" with extra
    // 2, the first 2 bytes are equal and the flag alone decides.
    return expr4info_ptr->ref != nullptr ? 1 : 0;
}

// The mirror of text_greater. The flag in ref has to answer "is the first less" for items that
// come through here, which are those of < and of >=.
int16_t text_less()
{
    const char* b = pop();
    const char* a = pop();
    const int c = std::memcmp(a, b, static_cast<uint16_t>(expr4info_ptr->extra));
    if (c != 0) return c < 0 ? 1 : 0;
    return expr4info_ptr->ref != nullptr ? 1 : 0;
}

void e4greater()
{
    push_logical(text_greater());
}

void e4less()
{
    push_logical(text_less());
}

// Worked out as "not less", so equal texts give true. The type pass must set ref for the inner
// question: in a >= item it says whether the first text is less when the common part is equal, not
// whether >= holds.
void e4greater_eq()
{
    push_logical(text_less() ? 0 : 1);
}

// Worked out as "not greater"; the ref flag of a <= item therefore answers the question of
// text_greater.
void e4less_eq()
{
    push_logical(text_greater() ? 0 : 1);
}

// Shared frame of the four ordering routines for numbers, dates and date-times, all held as
// doubles. It handles the stack and leaves the test to a function pointer; the lambdas passed in
// capture nothing, as they must to convert to one.
void compare_doubles(bool (*test)(double, double))
{
    const double b = get_double(pop());
    const double a = get_double(pop());
    push_logical(test(a, b) ? 1 : 0);
}

void e4greater_eq_doub()
{
    compare_doubles([](double a, double b) { return a >= b; });
}

void e4less_eq_doub()
{
    compare_doubles([](double a, double b) { return !(a > b); });
}

void e4greater_doub()
{
    compare_doubles([](double a, double b) { return !!(a > b); });
}

void e4less_doub()
{
    compare_doubles([](double a, double b) { return !(a >= b); });
}

// ---- arithmetic ------------------------------------------------------------------

void e4power()
{
    const double b = get_double(pop());
    const double a = get_double(pop());
    char* r = result_area();
    put_number(r, std::pow(a, b));
    push(r);
}

// The parameters are taken off in the order used by e4add, and the product goes to this item's own
// area.
void e4multiply()
{
    const double b = get_double(pop());
    const double a = get_double(pop());
    char* r = result_area();
    put_number(r, a * b);
    push(r);
}

void e4divide()
{
    const double b = get_double(pop());
    const double a = get_double(pop());
    char* r = result_area();
    // Dividing by zero gives 0 and reports no error: 7 / 0 is 0.0. The test comes before the
    // division, so no infinity reaches put_number.
    put_number(r, b == 0.0 ? 0.0 : a / b);
    push(r);
}

// Tells whether the first text occurs anywhere in the second, byte for byte and with case
// counting.
void e4contain()
{
    const char* b = pop();
    const char* a = pop();
    // The lengths come from the items that produced the parameters, because this item's own len is
    // that of its logical result.
    const uint16_t a_len = producer(0)->len;
    const uint16_t b_len = producer(1)->len;
    int16_t found = 0;
    // A first text longer than the second can't occur in it. For lengths 2 and 5 the places 0 to 3
    // are tried and the loop ends at the first match. An empty first text matches at place 0,
    // since comparing no bytes gives equality.
    if (a_len <= b_len)
        for (uint32_t at = 0; at + a_len <= b_len && !found; at++)
            found = std::memcmp(b + at, a, a_len) == 0;
    push_logical(found);
}

// ---- text functions ----------------------------------------------------------------

void e4chr()
{
    char* p = expr4[-1];
    // The number is read out before its first byte is overwritten below, as the character is put
    // into the parameter's own area.
    const int32_t code = to_int32(get_double(p));
    // Only the low 8 bits remain: 65 gives "A", and so does 321, which is 256 + 65.
    p[0] = static_cast<char>(code);
}

void e4del()
{
    char* r = result_area();
    // The first byte of the record is its deletion mark, the one e4deleted tests. It is copied so
    // that in-place routines can't change the mark in the record.
    r[0] = record_of(expr4info_ptr)[0];
    push(r);
}

void e4str()
{
    char* p = expr4[-1];
    // The value is taken out before R is written, so the text may go over the double's own bytes.
    const double value = get_double(p);
    char* r = result_area();
    c4dtoa45(value, r, static_cast<int16_t>(expr4info_ptr->len), expr4info_ptr->extra);
    // One parameter in, one result out: the top entry is replaced and the stack keeps its depth.
    // The other routines with one parameter do the same.
    expr4[-1] = r;
}

// Serves both SUBSTR and LEFT. The start is in extra, counted from 0, and the number of bytes is
// the item's len, so both are fixed before the evaluation. With extra 2 and len 2, "ABCDEF" gives
// "CD".
void e4substr()
{
    char* r = result_area();
    // The part may be moved within one area, from further right to its start, so the copy has to
    // allow overlap.
    std::memmove(r, expr4[-1] + static_cast<uint16_t>(expr4info_ptr->extra), expr4info_ptr->len);
    expr4[-1] = r;
}

void e4time()
{
    char* r = result_area();
    date4time_now(r);
    push(r);
}

void e4upper()
{
    char* p = expr4[-1];
    if (expr4info_ptr->ref == nullptr)
    {
        // c4upper gets no length, so the text is ended with a NUL first. This writes one byte
        // behind the text, and the area must hold len + 1 bytes.
        p[expr4info_ptr->len] = '\0';
        c4upper(p);
        return;
    }
    // With ref set, every one of the len bytes is mapped by case_upper. This loop goes by length,
    // so NULs inside the text, such as those left by TRIM, don't stop it.
    for (uint16_t k = 0; k < expr4info_ptr->len; k++)
        p[k] = case_upper(p[k]);
}

// DTOS of a date field: the record already holds the date as text, so copying it is enough. The
// forms for dates held as numbers use e4dtos_doub.
void e4copy_parm()
{
    char* r = result_area();
    std::memmove(r, expr4[-1], expr4info_ptr->len);
    expr4[-1] = r;
}

void e4dtos_doub()
{
    char* r = result_area();
    // Read before date4assign writes the text, which matters when R is the same area as the
    // parameter.
    const int32_t day = to_int32(get_double(expr4[-1]));
    date4assign(r, day);
    expr4[-1] = r;
}

void e4dtoc()
{
    // The formatted date goes to a local buffer first, because the source can be R itself:
    // e4dtoc_doub leaves its date text there. The size follows the hub's picture, with one byte
    // more for a NUL.
    char formatted[sizeof(HUB4::date_format) + 1];
    // The picture was stored with the constants and extra is its offset, so the format belongs to
    // the expression and isn't read from the hub here.
    char* picture = expr4constants + static_cast<uint16_t>(expr4info_ptr->extra);
    date4format(expr4[-1], formatted, picture);
    char* r = result_area();
    std::memcpy(r, formatted, expr4info_ptr->len);
    expr4[-1] = r;
}

// Runs two routines on the same item: the first turns the day number into date text in R and
// leaves R on the stack, the second takes it from there and formats it. R must therefore have room
// for the 8 characters of the text in between.
void e4dtoc_doub()
{
    e4dtos_doub();
    e4dtoc();
}

void e4trim()
{
    char* p = expr4[-1];
    // The text keeps its length and only its ending changes: "ab" with two blanks becomes "ab"
    // with two NULs, which e4concat_trim can then close up. k is signed and wider than len, so a
    // text of blanks only ends the loop at -1, and a length of 0 never enters it.
    for (int32_t k = expr4info_ptr->len - 1; k >= 0 && (p[k] == ' ' || p[k] == '\0'); k--)
        p[k] = '\0';
}

void e4ltrim()
{
    const char* p = expr4[-1];
    const uint16_t len = expr4info_ptr->len;
    uint16_t k = 0;
    // NULs are skipped as well as blanks, so a text already emptied by TRIM counts as blank
    // throughout and gives k = len.
    while (k < len && (p[k] == ' ' || p[k] == '\0'))
        k++;
    char* r = result_area();
    // The rest moves to the front, then the k freed bytes at the end are cleared: two blanks and
    // "ab" become "ab" and two NULs. The two regions can overlap, and the clearing must follow the
    // move so as not to wipe text still to be moved.
    std::memmove(r, p + k, len - k);
    std::memset(r + len - k, 0, k);
    expr4[-1] = r;
}

void e4iif()
{
    // The parameters come off in reverse: the false value, the true value, then the condition.
    // Both values have been evaluated already, so IIF doesn't keep an unwanted branch from
    // running.
    const char* no = pop();
    const char* yes = pop();
    const char* test = pop();
    char* r = result_area();
    // The condition is read before any byte is moved, so R may be the condition's own area. The
    // same len bytes are copied from either branch, which lets one routine serve texts, numbers,
    // dates and logicals.
    std::memmove(r, get_logical(test) != 0 ? yes : no, expr4info_ptr->len);
    push(r);
}

// ---- dates -------------------------------------------------------------------------

// A text parameter as the 8 characters a date text needs, blank-padded when
// shorter.
void date_text_of_parameter(char* date)
{
    const uint16_t len = producer(0)->len;
    std::memset(date, ' ', 8);
    // Blanks are laid down first and the text goes over them: "2024" becomes "2024" and four
    // blanks. Of a longer text only the first 8 characters count. There is no closing NUL.
    std::memcpy(date, expr4[-1], len < 8 ? len : 8);
}

// The text is gathered in a local array, as a shorter parameter needs blanks behind it that its
// own area may have no room for. The result is a day number as a double.
void e4stod()
{
    char date[8];
    date_text_of_parameter(date);
    char* r = result_area();
    put_double(r, static_cast<double>(date4long(date)));
    expr4[-1] = r;
}

void e4ctod()
{
    char text[64];
    // date4init is given no length, so it needs a NUL-ended text, which a parameter in the record
    // isn't. Only the first 63 characters are used.
    copy_text(text, sizeof text, expr4[-1], producer(0)->len);
    char date[8];
    // First the text becomes the plain 8-character form by the picture stored at extra, then
    // date4long turns that into the day number.
    date4init(date, text, expr4constants + static_cast<uint16_t>(expr4info_ptr->extra));
    char* r = result_area();
    put_double(r, static_cast<double>(date4long(date)));
    expr4[-1] = r;
}

// The current date is asked for at each evaluation and not kept from when the expression was set
// up, so results can differ from one day to the next.
void e4date()
{
    char today[8];
    date4today(today);
    char* r = result_area();
    put_double(r, static_cast<double>(date4long(today)));
    push(r);
}

// Common body of DAY, MONTH and YEAR. from_double tells what the stack holds: false for the rows
// of type D, a date text; true for those of types d and t, a number that is turned into text
// first.
void date_part(int16_t (*part)(const char*), bool from_double)
{
    char date[8];
    const char* text = expr4[-1];
    if (from_double)
    {
        date4assign(date, to_int32(get_double(text)));
        text = date;
    }
    // Taken before R is written, since text may point into the same area. The part functions work
    // on date text only, which is why numbers need the detour above.
    const double value = part(text);
    char* r = result_area();
    put_double(r, value);
    expr4[-1] = r;
}

void e4day()
{
    date_part(date4day, false);
}

void e4day_doub()
{
    date_part(date4day, true);
}

void e4month()
{
    date_part(date4month, false);
}

void e4month_doub()
{
    date_part(date4month, true);
}

void e4year()
{
    date_part(date4year, false);
}

void e4year_doub()
{
    date_part(date4year, true);
}

// ---- the record and the data file ----------------------------------------------------

void e4deleted()
{
    // An asterisk in the first byte marks a deleted record. It is only read, so no copy is made as
    // in e4del.
    push_logical(record_of(expr4info_ptr)[0] == '*' ? 1 : 0);
}

// ref holds the data file this item belongs to, so an expression over several files counts the
// right one. The value is fetched at each evaluation.
void e4reccount()
{
    char* r = result_area();
    put_double(r, static_cast<double>(d4reccount(static_cast<DATA4*>(expr4info_ptr->ref))));
    push(r);
}

void e4recno()
{
    char* r = result_area();
    put_double(r, static_cast<double>(d4recno(static_cast<DATA4*>(expr4info_ptr->ref))));
    push(r);
}

void e4val()
{
    const uint16_t len = producer(0)->len;
    // c4atod takes a 16-bit signed length. A longer text is cut to 32767 characters, as a length
    // of 40000 would turn negative in the cast.
    const double value = c4atod(expr4[-1], static_cast<int16_t>(len < 32767 ? len : 32767));
    char* r = result_area();
    put_number(r, value);
    expr4[-1] = r;
}

// Reads the hub's page number at the moment of evaluation, reached through the expression being
// run.
void e4pageno()
{
    char* r = result_area();
    put_double(r, static_cast<double>(expr4ptr->hub->page_no));
    push(r);
}

// ---- named calculations ------------------------------------------------------------------

// Runs the calculation's expression with its results moved to this item's
// place, then carries on with the caller's evaluation state. The result is
// left in this item's own area even when the calculation points into a
// record (a field alone), since the caller's routines may change it in
// place. A calculation reached through more than e4calc_depth_max others
// (one renamed to call itself) is not run: the value is left as it is and
// -440 is reported.
void e4calc_function()
{
    // Counts the calculations now running inside each other, over all expressions, since the
    // variable is static. It is raised and lowered around the one call that can nest, so it is
    // back at its old value afterwards.
    static int depth = 0;
    EXPR4CALC* calc = static_cast<EXPR4CALC*>(expr4info_ptr->ref);
    // Running the other expression replaces the stack top, the constants, the current expression
    // and the current item. These four are kept in locals, so each nested level has its own set to
    // go back to.
    char** saved_stack = expr4;
    char* saved_constants = expr4constants;
    EXPR4* saved_expr = expr4ptr;
    EXPR4ITEM* saved_item = expr4info_ptr;
    char* r = result_area();
    // Starts as R so that the refused case needs no branch of its own: result is then equal to r,
    // nothing is moved, and R is pushed.
    char* result = r;
    if (depth >= e4calc_depth_max)
        e4describe(saved_expr->hub, e4overflow, "e4calc_function()", calc->name);
    else
    {
        depth++;
        // The place is set before every run and not once, because several items can use the same
        // calculation, each with its own result_pos.
        expr4calc_result_pos(calc, expr4info_ptr->result_pos);
        expr4vary(calc->expr, &result);
        depth--;
    }
    // expr4start comes before the four restores, so whatever it sets among them is overwritten by
    // the saved values. Restoring first could lose them.
    expr4start(saved_expr->hub);
    expr4 = saved_stack;
    expr4constants = saved_constants;
    expr4ptr = saved_expr;
    expr4info_ptr = saved_item;
    // Uses the saved item for the length. When the calculation wrote straight to R there is
    // nothing to move.
    if (result != r) std::memmove(r, result, saved_item->len);
    push(r);
}

// total4value gives a pointer to the running value, and the number is copied out of it, so later
// changes to the total don't alter a result already on the stack.
void e4calc_total()
{
    char* r = result_area();
    put_double(r, *total4value(static_cast<TOTAL4*>(expr4info_ptr->ref)));
    push(r);
}

} // namespace

// ---- the table ---------------------------------------------------------------------

#define E4ROW(routine, name, code, priority, type, n, t1, t2, t3, t4)                              \
    {                                                                                              \
        routine, name, code, sizeof(name) - 1, priority, type, n,                                  \
        {                                                                                          \
            t1, t2, t3, t4                                                                         \
        }                                                                                          \
    }
// A variant has no name and a name length of 0, so it can't be found by its spelling. It is tied
// to the named row by the shared code, or, as with the field and constant rows, used by its row
// number.
#define E4VARIANT(routine, code, priority, type, n, t1, t2, t3, t4)                                \
    {                                                                                              \
        routine, nullptr, code, 0, priority, type, n,                                              \
        {                                                                                          \
            t1, t2, t3, t4                                                                         \
        }                                                                                          \
    }

// Rows with the same code are variants: by the types of their parameters
// and by their number (AT with two or three). The row numbers the parser
// and the type pass use are named in expr4.h (e4row_...).
const E4FUNCTIONS v4functions[] = {
    E4VARIANT(e4field_add, 0, 0, 'C', 0, 0, 0, 0, 0),               // 0 character field
    E4VARIANT(e4field_copy, 1, 0, 'C', 0, 0, 0, 0, 0),              // 1 character field, copied
    E4VARIANT(e4field_log, 2, 0, 'L', 0, 0, 0, 0, 0),               // 2 logical field
    E4VARIANT(e4field_date_d, 3, 0, 'd', 0, 0, 0, 0, 0),            // 3 date field as a number
    E4VARIANT(e4field_add, 4, 0, 'D', 0, 0, 0, 0, 0),               // 4 date field
    E4VARIANT(e4field_num_d, 5, 0, 'n', 0, 0, 0, 0, 0),             // 5 numeric field as a number
    E4VARIANT(e4field_add, 6, 0, 'N', 0, 0, 0, 0, 0),               // 6 numeric field
    E4VARIANT(e4field_memo, 7, 0, 'C', 0, 0, 0, 0, 0),              // 7 memo field
    E4VARIANT(e4copy_number, 8, 0, 'n', 0, 0, 0, 0, 0),             // 8 number constant
    E4VARIANT(e4copy_constant, 9, 0, 'C', 0, 0, 0, 0, 0),           // 9 text constant
    E4ROW(expr4true_function, ".TRUE.", 14, 0, 'L', 0, 0, 0, 0, 0), // 10
    E4ROW(expr4true_function, ".T.", 14, 0, 'L', 0, 0, 0, 0, 0),    // 11
    E4ROW(e4false, ".FALSE.", 16, 0, 'L', 0, 0, 0, 0, 0),           // 12
    E4ROW(e4false, ".F.", 16, 0, 'L', 0, 0, 0, 0, 0),               // 13
    E4ROW(e4not, ".NOT.", 18, 5, 'L', 1, 'L', 0, 0, 0),             // 14
    E4ROW(e4or, ".OR.", 20, 3, 'L', -1, 'L', 0, 0, 0),              // 15
    E4ROW(e4and, ".AND.", 22, 4, 'L', -1, 'L', 0, 0, 0),            // 16
    E4ROW(e4parm_remove, "+", 25, 7, 'C', 2, 'C', 'C', 0, 0),       // 17
    E4VARIANT(e4concat_trim, 25, 7, 'C', 2, 'C', 'C', 0, 0),        // 18
    E4VARIANT(e4add, 25, 7, 'n', 2, 'n', 'n', 0, 0),                // 19
    E4VARIANT(e4add_date, 25, 7, 'd', 2, 'n', 'd', 0, 0),           // 20
    E4VARIANT(e4add_date, 25, 7, 'd', 2, 'd', 'n', 0, 0),           // 21
    E4VARIANT(e4add_seconds, 25, 7, 't', 2, 't', 'n', 0, 0),        // 22 date-time + seconds
    E4VARIANT(e4add_seconds, 25, 7, 't', 2, 'n', 't', 0, 0),        // 23 seconds + date-time
    E4ROW(e4concat_two, "-", 30, 7, 'C', 2, 'C', 'C', 0, 0),        // 24
    E4VARIANT(e4sub, 30, 7, 'n', 2, 'n', 'n', 0, 0),                // 25
    E4VARIANT(e4sub_date, 30, 7, 'n', 2, 'd', 'd', 0, 0),           // 26
    E4VARIANT(e4sub_date, 30, 7, 'd', 2, 'd', 'n', 0, 0),           // 27
    E4VARIANT(e4sub_datetimes, 30, 7, 'n', 2, 't', 't', 0, 0),      // 28 seconds between
    E4VARIANT(e4sub_seconds, 30, 7, 't', 2, 't', 'n', 0, 0),        // 29
    E4ROW(e4equal, "=", 40, 6, 'L', 2, 'C', 'C', 0, 0),             // 30
    E4VARIANT(e4equal, 40, 6, 'L', 2, 'L', 'L', 0, 0),              // 31
    E4VARIANT(e4equal, 40, 6, 'L', 2, 'n', 'n', 0, 0),              // 32
    E4VARIANT(e4equal, 40, 6, 'L', 2, 'd', 'd', 0, 0),              // 33
    E4VARIANT(e4equal, 40, 6, 'L', 2, 't', 't', 0, 0),              // 34
    E4ROW(e4not_equal, "#", 50, 6, 'L', 2, 'C', 'C', 0, 0),         // 35
    E4ROW(e4not_equal, "<>", 50, 6, 'L', 2, 'C', 'C', 0, 0),        // 36
    E4VARIANT(e4not_equal, 50, 6, 'L', 2, 'n', 'n', 0, 0),          // 37
    E4VARIANT(e4not_equal, 50, 6, 'L', 2, 'd', 'd', 0, 0),          // 38
    E4VARIANT(e4not_equal, 50, 6, 'L', 2, 'L', 'L', 0, 0),          // 39
    E4VARIANT(e4not_equal, 50, 6, 'L', 2, 't', 't', 0, 0),          // 40
    E4ROW(e4greater_eq, ">=", 60, 6, 'L', 2, 'C', 'C', 0, 0),       // 41
    E4VARIANT(e4greater_eq_doub, 60, 6, 'L', 2, 'n', 'n', 0, 0),    // 42
    E4VARIANT(e4greater_eq_doub, 60, 6, 'L', 2, 'd', 'd', 0, 0),    // 43
    E4VARIANT(e4greater_eq_doub, 60, 6, 'L', 2, 't', 't', 0, 0),    // 44
    E4ROW(e4less_eq, "<=", 70, 6, 'L', 2, 'C', 'C', 0, 0),          // 45
    E4VARIANT(e4less_eq_doub, 70, 6, 'L', 2, 'n', 'n', 0, 0),       // 46
    E4VARIANT(e4less_eq_doub, 70, 6, 'L', 2, 'd', 'd', 0, 0),       // 47
    E4VARIANT(e4less_eq_doub, 70, 6, 'L', 2, 't', 't', 0, 0),       // 48
    E4ROW(e4greater, ">", 80, 6, 'L', 2, 'C', 'C', 0, 0),           // 49
    E4VARIANT(e4greater_doub, 80, 6, 'L', 2, 'n', 'n', 0, 0),       // 50
    E4VARIANT(e4greater_doub, 80, 6, 'L', 2, 'd', 'd', 0, 0),       // 51
    E4VARIANT(e4greater_doub, 80, 6, 'L', 2, 't', 't', 0, 0),       // 52
    E4ROW(e4less, "<", 90, 6, 'L', 2, 'C', 'C', 0, 0),              // 53
    E4VARIANT(e4less_doub, 90, 6, 'L', 2, 'n', 'n', 0, 0),          // 54
    E4VARIANT(e4less_doub, 90, 6, 'L', 2, 'd', 'd', 0, 0),          // 55
    E4VARIANT(e4less_doub, 90, 6, 'L', 2, 't', 't', 0, 0),          // 56
    E4ROW(e4power, "^", 100, 9, 'n', 2, 'n', 'n', 0, 0),            // 57
    E4ROW(e4power, "**", 100, 9, 'n', 2, 'n', 'n', 0, 0),           // 58
    E4ROW(e4multiply, "*", 102, 8, 'n', 2, 'n', 'n', 0, 0),         // 59
    E4ROW(e4divide, "/", 105, 8, 'n', 2, 'n', 'n', 0, 0),           // 60
    E4ROW(e4mod, "%", 107, 8, 'n', 2, 'n', 'n', 0, 0),              // 61
    E4ROW(e4contain, "$", 110, 6, 'L', 2, 'C', 'C', 0, 0),          // 62
    E4ROW(e4chr, "CHR", 120, 0, 'C', 1, 'n', 0, 0, 0),              // 63
    E4ROW(e4del, "DEL", 130, 0, 'C', 0, 0, 0, 0, 0),                // 64
    E4ROW(e4str, "STR", 140, 0, 'C', 1, 'n', 0, 0, 0),              // 65
    E4ROW(e4substr, "SUBSTR", 150, 0, 'C', 1, 'C', 0, 0, 0),        // 66
    E4ROW(e4time, "TIME", 160, 0, 'C', 0, 0, 0, 0, 0),              // 67
    E4ROW(e4upper, "UPPER", 170, 0, 'C', 1, 'C', 0, 0, 0),          // 68
    E4ROW(e4copy_parm, "DTOS", 180, 0, 'C', 1, 'D', 0, 0, 0),       // 69
    E4VARIANT(e4dtos_doub, 180, 0, 'C', 1, 'd', 0, 0, 0),           // 70
    E4VARIANT(e4dtos_doub, 180, 0, 'C', 1, 't', 0, 0, 0),           // 71
    E4ROW(e4dtoc, "DTOC", 200, 0, 'C', 1, 'D', 0, 0, 0),            // 72
    E4VARIANT(e4dtoc_doub, 200, 0, 'C', 1, 'd', 0, 0, 0),           // 73
    E4VARIANT(e4dtoc_doub, 200, 0, 'C', 1, 't', 0, 0, 0),           // 74
    E4ROW(e4trim, "TRIM", 220, 0, 'C', 1, 'C', 0, 0, 0),            // 75
    E4ROW(e4trim, "RTRIM", 220, 0, 'C', 1, 'C', 0, 0, 0),           // 76
    E4ROW(e4ltrim, "LTRIM", 230, 0, 'C', 1, 'C', 0, 0, 0),          // 77
    E4ROW(e4substr, "LEFT", 240, 0, 'C', 1, 'C', 0, 0, 0),          // 78
    E4ROW(e4iif, "IIF", 250, 0, 'C', 3, 'L', 'C', 'C', 0),          // 79
    E4VARIANT(e4iif, 250, 0, 'n', 3, 'L', 'n', 'n', 0),             // 80
    E4VARIANT(e4iif, 250, 0, 'd', 3, 'L', 'd', 'd', 0),             // 81
    E4VARIANT(e4iif, 250, 0, 'L', 3, 'L', 'L', 'L', 0),             // 82
    E4VARIANT(e4iif, 250, 0, 't', 3, 'L', 't', 't', 0),             // 83
    E4ROW(e4stod, "STOD", 260, 0, 'd', 1, 'C', 0, 0, 0),            // 84
    E4ROW(e4ctod, "CTOD", 270, 0, 'd', 1, 'C', 0, 0, 0),            // 85
    E4ROW(e4date, "DATE", 280, 0, 'd', 0, 0, 0, 0, 0),              // 86
    E4ROW(e4day, "DAY", 290, 0, 'n', 1, 'D', 0, 0, 0),              // 87
    E4VARIANT(e4day_doub, 290, 0, 'n', 1, 'd', 0, 0, 0),            // 88
    E4VARIANT(e4day_doub, 290, 0, 'n', 1, 't', 0, 0, 0),            // 89
    E4ROW(e4month, "MONTH", 310, 0, 'n', 1, 'D', 0, 0, 0),          // 90
    E4VARIANT(e4month_doub, 310, 0, 'n', 1, 'd', 0, 0, 0),          // 91
    E4VARIANT(e4month_doub, 310, 0, 'n', 1, 't', 0, 0, 0),          // 92
    E4ROW(e4year, "YEAR", 340, 0, 'n', 1, 'D', 0, 0, 0),            // 93
    E4VARIANT(e4year_doub, 340, 0, 'n', 1, 'd', 0, 0, 0),           // 94
    E4VARIANT(e4year_doub, 340, 0, 'n', 1, 't', 0, 0, 0),           // 95
    E4ROW(e4deleted, "DELETED", 350, 0, 'L', 0, 0, 0, 0, 0),        // 96
    E4ROW(e4reccount, "RECCOUNT", 360, 0, 'n', 0, 0, 0, 0, 0),      // 97
    E4ROW(e4recno, "RECNO", 370, 0, 'n', 0, 0, 0, 0, 0),            // 98
    E4ROW(e4val, "VAL", 380, 0, 'n', 1, 'C', 0, 0, 0),              // 99
    E4VARIANT(e4calc_function, 390, 0, 0, 0, 0, 0, 0, 0),           // 100 named calculation
    E4VARIANT(e4calc_total, 400, 0, 'n', 0, 0, 0, 0, 0),            // 101 its total
    E4ROW(e4pageno, "PAGENO", 410, 0, 'n', 0, 0, 0, 0, 0),          // 102
    E4VARIANT(e4negate, 940, 0, 'n', 1, 'n', 0, 0, 0),              // 103 unary minus
    E4VARIANT(e4field_double_in, 950, 0, 't', 0, 0, 0, 0, 0),  // 104 date-time field as a number
    E4ROW(e4alltrim, "ALLTRIM", 420, 0, 'C', 1, 'C', 0, 0, 0), // 105
    E4ROW(e4lower, "LOWER", 440, 0, 'C', 1, 'C', 0, 0, 0),     // 106
    E4ROW(e4len_of, "LEN", 450, 0, 'n', 1, 'C', 0, 0, 0),      // 107
    E4ROW(e4right, "RIGHT", 460, 0, 'C', 2, 'C', 'n', 0, 0),   // 108
    E4ROW(e4at, "AT", 470, 0, 'n', 2, 'C', 'C', 0, 0),         // 109
    E4VARIANT(e4at, 470, 0, 'n', 3, 'C', 'C', 'n', 0),         // 110
    E4ROW(e4rat, "RAT", 480, 0, 'n', 2, 'C', 'C', 0, 0),       // 111
    E4VARIANT(e4rat, 480, 0, 'n', 3, 'C', 'C', 'n', 0),        // 112
    E4ROW(e4space, "SPACE", 490, 0, 'C', 1, 'n', 0, 0, 0),     // 113
    E4ROW(e4replicate, "REPLICATE", 500, 0, 'C', 2, 'C', 'n', 0, 0),    // 114
    E4ROW(e4padl, "PADL", 510, 0, 'C', 2, 'C', 'n', 0, 0),              // 115
    E4VARIANT(e4padl, 510, 0, 'C', 3, 'C', 'n', 'C', 0),                // 116
    E4ROW(e4padr, "PADR", 520, 0, 'C', 2, 'C', 'n', 0, 0),              // 117
    E4VARIANT(e4padr, 520, 0, 'C', 3, 'C', 'n', 'C', 0),                // 118
    E4ROW(e4padc, "PADC", 530, 0, 'C', 2, 'C', 'n', 0, 0),              // 119
    E4VARIANT(e4padc, 530, 0, 'C', 3, 'C', 'n', 'C', 0),                // 120
    E4ROW(e4strtran, "STRTRAN", 540, 0, 'C', 2, 'C', 'C', 0, 0),        // 121
    E4VARIANT(e4strtran, 540, 0, 'C', 3, 'C', 'C', 'C', 0),             // 122
    E4ROW(e4stuff, "STUFF", 550, 0, 'C', 4, 'C', 'n', 'n', 'C'),        // 123
    E4ROW(e4proper, "PROPER", 560, 0, 'C', 1, 'C', 0, 0, 0),            // 124
    E4ROW(e4asc, "ASC", 570, 0, 'n', 1, 'C', 0, 0, 0),                  // 125
    E4ROW(e4occurs, "OCCURS", 580, 0, 'n', 2, 'C', 'C', 0, 0),          // 126
    E4ROW(e4chrtran, "CHRTRAN", 590, 0, 'C', 3, 'C', 'C', 'C', 0),      // 127
    E4ROW(e4empty_text, "EMPTY", 600, 0, 'L', 1, 'C', 0, 0, 0),         // 128
    E4VARIANT(e4empty_double, 600, 0, 'L', 1, 'n', 0, 0, 0),            // 129
    E4VARIANT(e4empty_double, 600, 0, 'L', 1, 'd', 0, 0, 0),            // 130
    E4VARIANT(e4empty_double, 600, 0, 'L', 1, 't', 0, 0, 0),            // 131
    E4VARIANT(e4empty_logical, 600, 0, 'L', 1, 'L', 0, 0, 0),           // 132
    E4ROW(e4isblank_text, "ISBLANK", 610, 0, 'L', 1, 'C', 0, 0, 0),     // 133
    E4VARIANT(e4isblank_text, 610, 0, 'L', 1, 'N', 0, 0, 0),            // 134
    E4VARIANT(e4isblank_text, 610, 0, 'L', 1, 'D', 0, 0, 0),            // 135
    E4VARIANT(e4isblank_false, 610, 0, 'L', 1, 'n', 0, 0, 0),           // 136
    E4VARIANT(e4empty_double, 610, 0, 'L', 1, 'd', 0, 0, 0),            // 137
    E4VARIANT(e4empty_double, 610, 0, 'L', 1, 't', 0, 0, 0),            // 138
    E4VARIANT(e4isblank_false, 610, 0, 'L', 1, 'L', 0, 0, 0),           // 139
    E4ROW(e4between_text, "BETWEEN", 620, 0, 'L', 3, 'C', 'C', 'C', 0), // 140
    E4VARIANT(e4between_double, 620, 0, 'L', 3, 'n', 'n', 'n', 0),      // 141
    E4VARIANT(e4between_double, 620, 0, 'L', 3, 'd', 'd', 'd', 0),      // 142
    E4VARIANT(e4between_double, 620, 0, 'L', 3, 't', 't', 't', 0),      // 143
    E4ROW(e4inlist_text, "INLIST", 630, 0, 'L', -2, 'C', 0, 0, 0),      // 144
    E4VARIANT(e4inlist_value, 630, 0, 'L', -2, 'n', 0, 0, 0),           // 145
    E4VARIANT(e4inlist_value, 630, 0, 'L', -2, 'd', 0, 0, 0),           // 146
    E4VARIANT(e4inlist_value, 630, 0, 'L', -2, 't', 0, 0, 0),           // 147
    E4VARIANT(e4inlist_value, 630, 0, 'L', -2, 'L', 0, 0, 0),           // 148
    E4ROW(e4transform_text, "TRANSFORM", 640, 0, 'C', 1, 'C', 0, 0, 0), // 149
    E4VARIANT(e4transform_text, 640, 0, 'C', 2, 'C', 'C', 0, 0),        // 150
    E4VARIANT(e4transform_number, 640, 0, 'C', 1, 'n', 0, 0, 0),        // 151
    E4VARIANT(e4transform_number, 640, 0, 'C', 2, 'n', 'C', 0, 0),      // 152
    E4ROW(e4int, "INT", 650, 0, 'n', 1, 'n', 0, 0, 0),                  // 153
    E4ROW(e4round, "ROUND", 660, 0, 'n', 2, 'n', 'n', 0, 0),            // 154
    E4ROW(e4abs, "ABS", 670, 0, 'n', 1, 'n', 0, 0, 0),                  // 155
    E4ROW(e4max_double, "MAX", 680, 0, 'n', -2, 'n', 0, 0, 0),          // 156
    E4VARIANT(e4max_double, 680, 0, 'd', -2, 'd', 0, 0, 0),             // 157
    E4VARIANT(e4max_double, 680, 0, 't', -2, 't', 0, 0, 0),             // 158
    E4VARIANT(e4max_text, 680, 0, 'C', -2, 'C', 0, 0, 0),               // 159
    E4ROW(e4min_double, "MIN", 690, 0, 'n', -2, 'n', 0, 0, 0),          // 160
    E4VARIANT(e4min_double, 690, 0, 'd', -2, 'd', 0, 0, 0),             // 161
    E4VARIANT(e4min_double, 690, 0, 't', -2, 't', 0, 0, 0),             // 162
    E4VARIANT(e4min_text, 690, 0, 'C', -2, 'C', 0, 0, 0),               // 163
    E4ROW(e4mod, "MOD", 700, 0, 'n', 2, 'n', 'n', 0, 0),                // 164
    E4ROW(e4sign, "SIGN", 710, 0, 'n', 1, 'n', 0, 0, 0),                // 165
    E4ROW(e4ceiling, "CEILING", 720, 0, 'n', 1, 'n', 0, 0, 0),          // 166
    E4ROW(e4floor, "FLOOR", 730, 0, 'n', 1, 'n', 0, 0, 0),              // 167
    E4ROW(e4sqrt, "SQRT", 740, 0, 'n', 1, 'n', 0, 0, 0),                // 168
    E4ROW(e4exp, "EXP", 750, 0, 'n', 1, 'n', 0, 0, 0),                  // 169
    E4ROW(e4log, "LOG", 760, 0, 'n', 1, 'n', 0, 0, 0),                  // 170
    E4ROW(e4log10, "LOG10", 770, 0, 'n', 1, 'n', 0, 0, 0),              // 171
    E4ROW(e4dow, "DOW", 780, 0, 'n', 1, 'd', 0, 0, 0),                  // 172
    E4VARIANT(e4dow, 780, 0, 'n', 1, 't', 0, 0, 0),                     // 173
    E4ROW(e4cdow, "CDOW", 790, 0, 'C', 1, 'd', 0, 0, 0),                // 174
    E4VARIANT(e4cdow, 790, 0, 'C', 1, 't', 0, 0, 0),                    // 175
    E4ROW(e4cmonth, "CMONTH", 800, 0, 'C', 1, 'd', 0, 0, 0),            // 176
    E4VARIANT(e4cmonth, 800, 0, 'C', 1, 't', 0, 0, 0),                  // 177
    E4ROW(e4gomonth, "GOMONTH", 810, 0, 'd', 2, 'd', 'n', 0, 0),        // 178
    E4ROW(e4dtot, "DTOT", 820, 0, 't', 1, 'd', 0, 0, 0),                // 179
    E4ROW(e4ttod, "TTOD", 830, 0, 'd', 1, 't', 0, 0, 0),                // 180
    E4ROW(e4ttoc, "TTOC", 840, 0, 'C', 1, 't', 0, 0, 0),                // 181
    E4VARIANT(e4ttoc, 840, 0, 'C', 2, 't', 'n', 0, 0),                  // 182
    E4ROW(e4hour, "HOUR", 850, 0, 'n', 1, 't', 0, 0, 0),                // 183
    E4ROW(e4minute, "MINUTE", 860, 0, 'n', 1, 't', 0, 0, 0),            // 184
    E4ROW(e4sec, "SEC", 870, 0, 'n', 1, 't', 0, 0, 0),                  // 185
    E4ROW(e4datetime, "DATETIME", 880, 0, 't', 0, 0, 0, 0, 0),          // 186
    E4VARIANT(e4datetime, 880, 0, 't', 3, 'n', 'n', 'n', 'n'),          // 187
    E4VARIANT(e4datetime, 880, 0, 't', 4, 'n', 'n', 'n', 'n'),          // 188
    E4VARIANT(e4datetime, 880, 0, 't', 5, 'n', 'n', 'n', 'n'),          // 189
    E4VARIANT(e4datetime, 880, 0, 't', 6, 'n', 'n', 'n', 'n'),          // 190
    E4ROW(e4isnull, "ISNULL", 890, 0, 'L', 1, 'C', 0, 0, 0),            // 191
    E4VARIANT(e4isnull, 890, 0, 'L', 1, 'n', 0, 0, 0),                  // 192
    E4VARIANT(e4isnull, 890, 0, 'L', 1, 'd', 0, 0, 0),                  // 193
    E4VARIANT(e4isnull, 890, 0, 'L', 1, 'L', 0, 0, 0),                  // 194
    E4VARIANT(e4isnull, 890, 0, 'L', 1, 't', 0, 0, 0),                  // 195
    E4ROW(e4nvl, "NVL", 900, 0, 'C', 2, 'C', 'C', 0, 0),                // 196
    E4VARIANT(e4nvl, 900, 0, 'n', 2, 'n', 'n', 0, 0),                   // 197
    E4VARIANT(e4nvl, 900, 0, 'd', 2, 'd', 'd', 0, 0),                   // 198
    E4VARIANT(e4nvl, 900, 0, 'L', 2, 'L', 'L', 0, 0),                   // 199
    E4VARIANT(e4nvl, 900, 0, 't', 2, 't', 't', 0, 0),                   // 200
    E4ROW(e4evl_text, "EVL", 910, 0, 'C', 2, 'C', 'C', 0, 0),           // 201
    E4VARIANT(e4evl_double, 910, 0, 'n', 2, 'n', 'n', 0, 0),            // 202
    E4VARIANT(e4evl_double, 910, 0, 'd', 2, 'd', 'd', 0, 0),            // 203
    E4VARIANT(e4evl_double, 910, 0, 't', 2, 't', 't', 0, 0),            // 204
    E4VARIANT(e4evl_logical, 910, 0, 'L', 2, 'L', 'L', 0, 0),           // 205
    E4ROW(e4bintoc, "BINTOC", 920, 0, 'C', 1, 'n', 0, 0, 0),            // 206
    E4VARIANT(e4bintoc, 920, 0, 'C', 2, 'n', 'n', 0, 0),                // 207
    E4ROW(e4ctobin, "CTOBIN", 930, 0, 'n', 1, 'C', 0, 0, 0),
    E4VARIANT(e4field_double_in, 960, 0, 'n', 0, 0, 0, 0, 0), // 209 I, Y, B field as a number
    E4VARIANT(e4field_varchar, 970, 0, 'C', 0, 0, 0, 0, 0),   // 210 V, Q field            // 208
    {nullptr, nullptr, -1, 0, 0, 0, 0, {0, 0, 0, 0}},         // end
};

#undef E4ROW
#undef E4VARIANT

// Gives access to the table from its first row. The pointer parameter is optional: with null only
// the return value is given. No count is passed, so a reader walks on until the last row, which
// has a null routine and the code -1.
const E4FUNCTIONS* expr4functions(const E4FUNCTIONS** table)
{
    if (table != nullptr) *table = v4functions;
    return v4functions;
}
