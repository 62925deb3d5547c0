// expr4text.cpp: the text functions beyond the first ones (ALLTRIM, LOWER,
// LEN, RIGHT, AT, RAT, SPACE, REPLICATE, PADL/PADR/PADC, STRTRAN, STUFF,
// PROPER, ASC, OCCURS, CHRTRAN), the tests on values of every type (EMPTY,
// ISBLANK, BETWEEN, INLIST), TRANSFORM, and MAX / MIN of texts.
//
// Where the xBase dialects differ these follow Visual FoxPro, whose programs
// wrote the keys that use them: the third parameter of AT and RAT is the
// occurrence (counted with overlaps, as OCCURS counts); PADL, PADR and PADC
// cut a longer text to its first characters; PROPER starts a word after a
// blank. Lengths that fix a result's size (RIGHT, SPACE, REPLICATE, the PAD
// functions, TRANSFORM's picture) are constants, checked by the type pass.
// A text that may come out shorter than its result ends in NUL bytes (see
// expr4run.h); no routine allocates.
#include "engine/expr/expr4run.h"

#include "platform/ascii4.h"

#include <cmath>
#include <cstdio>

using namespace e4run;

char e4run::scratch[e4result_max + 1];

namespace
{

// Copies `n` built bytes to the item's result area, NUL-filled to its
// length, and makes it the one result of the item.
void finish_text(const char* built, uint32_t n)
{
    char* r = result_area();
    const uint16_t len = expr4info_ptr->len;
    if (n > len) n = len;
    std::memmove(r, built, n);
    std::memset(r + n, 0, len - n);
    drop_parameters();
    push(r);
}

// The position (0-based) of the `occurrence`-th place where `find` occurs in
// `text`, counted from the left (or from the right when `from_right`);
// overlapping places count. -1 when there is none or `find` is empty.
int32_t find_text(const char* find, uint32_t find_len, const char* text, uint32_t text_len,
                  int32_t occurrence, bool from_right)
{
    if (find_len == 0 || find_len > text_len || occurrence < 1) return -1;
    const uint32_t last = text_len - find_len;
    for (uint32_t k = 0; k <= last; k++)
    {
        const uint32_t at = from_right ? last - k : k;
        if (std::memcmp(text + at, find, find_len) == 0 && --occurrence == 0)
            return static_cast<int32_t>(at);
    }
    return -1;
}

// Compares texts as > and < do: over the shorter length, the longer one
// greater when those bytes are equal.
int compare_texts(const char* a, uint16_t a_len, const char* b, uint16_t b_len)
{
    const int c = std::memcmp(a, b, a_len < b_len ? a_len : b_len);
    if (c != 0) return c;
    return a_len == b_len ? 0 : (a_len > b_len ? 1 : -1);
}

void pad(int side) // -1 left, 0 centre, 1 right
{
    char** p = parameters();
    const uint16_t len = expr4info_ptr->len;
    char fill = ' ';
    if (expr4info_ptr->n_parms == 3 && param_text_len(2, p[2]) > 0) fill = p[2][0];
    uint16_t n = param_text_len(0, p[0]);
    if (n > len) n = len;
    const uint16_t room = static_cast<uint16_t>(len - n);
    const uint16_t before = side < 0 ? room : (side == 0 ? room / 2 : 0);
    char* r = result_area();
    std::memmove(r + before, p[0], n);
    std::memset(r, fill, before);
    std::memset(r + before + n, fill, room - before);
    drop_parameters();
    push(r);
}

bool blank_byte(char c)
{
    return c == ' ' || c == '\0';
}

} // namespace

void e4alltrim()
{
    char* p = expr4[-1];
    uint16_t end = expr4info_ptr->len;
    while (end > 0 && blank_byte(p[end - 1]))
        end--;
    uint16_t start = 0;
    while (start < end && blank_byte(p[start]))
        start++;
    char* r = result_area();
    std::memmove(r, p + start, end - start);
    std::memset(r + (end - start), 0, expr4info_ptr->len - (end - start));
    expr4[-1] = r;
}

void e4lower()
{
    char* p = expr4[-1];
    for (uint16_t k = 0; k < expr4info_ptr->len; k++)
        p[k] = case_lower(p[k]);
}

void e4len_of()
{
    const uint16_t n = param_text_len(0, expr4[-1]);
    char* r = result_area();
    put_double(r, n);
    expr4[-1] = r;
}

void e4right()
{
    char** p = parameters();
    const uint16_t len = expr4info_ptr->len;
    const uint16_t n = param_text_len(0, p[0]);
    if (n >= len)
        finish_text(p[0] + (n - len), len);
    else
        finish_text(p[0], n);
}

void at_from(bool from_right)
{
    char** p = parameters();
    const int32_t occurrence =
        expr4info_ptr->n_parms == 3 ? to_int32(std::floor(get_double(p[2]))) : 1;
    const int32_t at = find_text(p[0], param_text_len(0, p[0]), p[1], param_text_len(1, p[1]),
                                 occurrence, from_right);
    char* r = result_area();
    put_double(r, at + 1);
    drop_parameters();
    push(r);
}

void e4at()
{
    at_from(false);
}

void e4rat()
{
    at_from(true);
}

void e4space()
{
    char* r = result_area();
    std::memset(r, ' ', expr4info_ptr->len);
    drop_parameters();
    push(r);
}

void e4replicate()
{
    char** p = parameters();
    const uint16_t whole = producer(0)->len;
    const uint16_t n = param_text_len(0, p[0]);
    const uint32_t times = whole == 0 ? 0 : expr4info_ptr->len / whole;
    uint32_t built = 0;
    for (uint32_t k = 0; k < times; k++, built += n)
        std::memcpy(scratch + built, p[0], n);
    finish_text(scratch, built);
}

void e4padl()
{
    pad(-1);
}

void e4padr()
{
    pad(1);
}

void e4padc()
{
    pad(0);
}

void e4strtran()
{
    char** p = parameters();
    const uint16_t text_len = param_text_len(0, p[0]);
    const uint16_t find_len = param_text_len(1, p[1]);
    const char* with = expr4info_ptr->n_parms == 3 ? p[2] : "";
    const uint16_t with_len = expr4info_ptr->n_parms == 3 ? param_text_len(2, with) : 0;
    const uint32_t room = expr4info_ptr->len;
    uint32_t built = 0;
    for (uint32_t k = 0; k < text_len;)
    {
        if (find_len > 0 && k + find_len <= text_len && std::memcmp(p[0] + k, p[1], find_len) == 0)
        {
            const uint32_t n = built + with_len <= room ? with_len : room - built;
            std::memcpy(scratch + built, with, n);
            built += n;
            k += find_len;
        }
        else if (built < room)
            scratch[built++] = p[0][k++];
        else
            break;
    }
    finish_text(scratch, built);
}

void e4stuff()
{
    char** p = parameters();
    const int32_t text_len = param_text_len(0, p[0]);
    int32_t start = to_int32(std::floor(get_double(p[1]))) - 1;
    int32_t removed = to_int32(std::floor(get_double(p[2])));
    if (start < 0) start = 0;
    if (start > text_len) start = text_len;
    if (removed < 0) removed = 0;
    if (removed > text_len - start) removed = text_len - start;
    const uint16_t with_len = param_text_len(3, p[3]);
    uint32_t built = 0;
    std::memcpy(scratch, p[0], static_cast<size_t>(start));
    built += static_cast<uint32_t>(start);
    std::memcpy(scratch + built, p[3], with_len);
    built += with_len;
    const int32_t rest = text_len - start - removed;
    std::memcpy(scratch + built, p[0] + start + removed, static_cast<size_t>(rest));
    built += static_cast<uint32_t>(rest);
    finish_text(scratch, built);
}

void e4proper()
{
    char* p = expr4[-1];
    bool word_start = true;
    for (uint16_t k = 0; k < expr4info_ptr->len; k++)
    {
        p[k] = word_start ? case_upper(p[k]) : case_lower(p[k]);
        word_start = p[k] == ' ';
    }
}

void e4asc()
{
    const char* p = expr4[-1];
    const double code = param_text_len(0, p) > 0 ? static_cast<unsigned char>(p[0]) : 0;
    char* r = result_area();
    put_double(r, code);
    expr4[-1] = r;
}

void e4occurs()
{
    char** p = parameters();
    const uint16_t find_len = param_text_len(0, p[0]);
    const uint16_t text_len = param_text_len(1, p[1]);
    double count = 0;
    if (find_len > 0)
        for (uint32_t k = 0; k + find_len <= text_len; k++)
            if (std::memcmp(p[1] + k, p[0], find_len) == 0) count++;
    char* r = result_area();
    put_double(r, count);
    drop_parameters();
    push(r);
}

void e4chrtran()
{
    char** p = parameters();
    const uint16_t text_len = param_text_len(0, p[0]);
    const uint16_t from_len = param_text_len(1, p[1]);
    const uint16_t to_len = param_text_len(2, p[2]);
    uint32_t built = 0;
    for (uint16_t k = 0; k < text_len; k++)
    {
        const void* hit = std::memchr(p[1], p[0][k], from_len);
        if (hit == nullptr)
            scratch[built++] = p[0][k];
        else
        {
            const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - p[1]);
            if (at < to_len) scratch[built++] = p[2][at];
        }
    }
    finish_text(scratch, built);
}

// EMPTY of a text: nothing but blanks, tabs, line ends (and trim room).
void e4empty_text()
{
    const char* p = expr4[-1];
    int16_t empty = 1;
    for (uint16_t k = 0; k < producer(0)->len && empty; k++)
        empty = p[k] == ' ' || p[k] == '\t' || p[k] == '\r' || p[k] == '\n' || p[k] == '\0';
    drop_parameters();
    push_logical(empty);
}

// EMPTY of a number, a date or a date-time (and ISBLANK of the last two): 0.
void e4empty_double()
{
    const double v = get_double(pop());
    push_logical(v == 0.0 ? 1 : 0);
}

void e4empty_logical()
{
    const int16_t v = get_logical(pop());
    push_logical(v == 0 ? 1 : 0);
}

// ISBLANK of a text, or of a numeric or date field's text: only blanks.
void e4isblank_text()
{
    const char* p = expr4[-1];
    const uint16_t n = param_text_len(0, p);
    int16_t blank = 1;
    for (uint16_t k = 0; k < n && blank; k++)
        blank = p[k] == ' ';
    drop_parameters();
    push_logical(blank);
}

// ISBLANK of a computed number or a logical value: never blank.
void e4isblank_false()
{
    drop_parameters();
    push_logical(0);
}

void e4between_text()
{
    char** p = parameters();
    const uint16_t n = producer(0)->len;
    const int16_t in = compare_texts(p[0], n, p[1], producer(1)->len) >= 0 &&
                       compare_texts(p[0], n, p[2], producer(2)->len) <= 0;
    drop_parameters();
    push_logical(in);
}

void e4between_double()
{
    char** p = parameters();
    const double v = get_double(p[0]);
    const int16_t in = v >= get_double(p[1]) && v <= get_double(p[2]);
    drop_parameters();
    push_logical(in);
}

// INLIST of texts: equal as = compares them, over the shorter length.
void e4inlist_text()
{
    char** p = parameters();
    const uint16_t n = producer(0)->len;
    int16_t found = 0;
    for (uint16_t k = 1; k < expr4info_ptr->n_parms && !found; k++)
    {
        const uint16_t m = producer(k)->len;
        found = std::memcmp(p[0], p[k], n < m ? n : m) == 0;
    }
    drop_parameters();
    push_logical(found);
}

// INLIST of numbers, dates, date-times (doubles) or logical values.
void e4inlist_value()
{
    char** p = parameters();
    const bool logical = v4functions[expr4info_ptr->func].type == 'L' &&
                         v4functions[expr4info_ptr->func].parm_type[0] == 'L';
    int16_t found = 0;
    for (uint16_t k = 1; k < expr4info_ptr->n_parms && !found; k++)
        found =
            logical ? get_logical(p[0]) == get_logical(p[k]) : get_double(p[0]) == get_double(p[k]);
    drop_parameters();
    push_logical(found);
}

void extreme_text(int sign)
{
    char** p = parameters();
    uint16_t best = 0;
    for (uint16_t k = 1; k < expr4info_ptr->n_parms; k++)
        if (sign * compare_texts(p[k], producer(k)->len, p[best], producer(best)->len) > 0)
            best = k;
    const uint16_t n = producer(best)->len;
    std::memcpy(scratch, p[best], n);
    std::memset(scratch + n, ' ', expr4info_ptr->len - n);
    finish_text(scratch, expr4info_ptr->len);
}

void e4max_text()
{
    extreme_text(1);
}

void e4min_text()
{
    extreme_text(-1);
}

// ---- TRANSFORM -------------------------------------------------------------------
//
// A picture is "@codes template", either part optional. Codes: ! upper case,
// Z blank for zero, R template characters other than placeholders are put
// between the value's characters (without R they take the place of one),
// B a number moves to the left. Template placeholders: 9 # X A N ! (!
// upper-cases), and for numbers 9 and # are digits, "." the decimal point
// and "," a separator shown between digits only. A number too wide for its
// template shows as asterisks. The type pass checks that the picture is a
// constant and sizes the result: the template's length, or the value's.

namespace
{

struct PICTURE4
{
    bool upper = false, zero_blank = false, insert = false, left = false;
    const char* tpl = nullptr;
    uint16_t tpl_len = 0;
};

PICTURE4 read_picture(const char* text, uint16_t len)
{
    PICTURE4 pic;
    uint16_t k = 0;
    if (len > 0 && text[0] == '@')
    {
        for (k = 1; k < len && text[k] != ' '; k++)
            switch (ascii4upper(text[k]))
            {
            case '!':
                pic.upper = true;
                break;
            case 'Z':
                pic.zero_blank = true;
                break;
            case 'R':
                pic.insert = true;
                break;
            case 'B':
                pic.left = true;
                break;
            default:
                break;
            }
        if (k < len) k++; // the blank before the template
    }
    pic.tpl = text + k;
    pic.tpl_len = static_cast<uint16_t>(len - k);
    return pic;
}

bool placeholder(char c)
{
    c = ascii4upper(c);
    return c == '9' || c == '#' || c == 'X' || c == 'A' || c == 'N' || c == '!';
}

// The digits of |value| rounded to `decimals` places, without a point, into
// `digits`; their number, or -1 when there are too many.
int number_digits(double value, int decimals, char* digits, int room)
{
    char text[400];
    const int n = std::snprintf(text, sizeof text, "%.*f", decimals,
                                std::fabs(round_half_away(value, decimals)));
    int m = 0;
    for (int k = 0; k < n; k++)
        if (text[k] >= '0' && text[k] <= '9')
        {
            if (m >= room) return -1;
            digits[m++] = text[k];
        }
    return m;
}

// A number through a template into out (tpl_len bytes).
void number_template(double value, const PICTURE4& pic, char* out)
{
    const char* tpl = pic.tpl;
    const int len = pic.tpl_len;
    int point = len;
    for (int k = 0; k < len; k++)
        if (tpl[k] == '.')
        {
            point = k;
            break;
        }
    int decimals = 0;
    for (int k = point + 1; k < len; k++)
        if (tpl[k] == '9' || tpl[k] == '#') decimals++;
    char digits[340];
    const int n = number_digits(value, decimals, digits, static_cast<int>(sizeof digits));
    bool negative = value < 0;
    if (negative && n > 0)
    {
        bool all_zero = true;
        for (int k = 0; k < n; k++)
            all_zero = all_zero && digits[k] == '0';
        negative = !all_zero;
    }
    // Integer digits without leading zeros; a lone 0 before the point is
    // shown only where the template has room for it.
    const int int_digits = n - decimals;
    int first = 0;
    while (int_digits - first > 1 && digits[first] == '0')
        first++;
    const bool lone_zero = int_digits - first == 1 && digits[first] == '0';
    std::memcpy(out, tpl, static_cast<size_t>(len));
    // Decimals, left to right.
    for (int k = point + 1, d = int_digits; k < len; k++)
        if (tpl[k] == '9' || tpl[k] == '#') out[k] = d < n ? digits[d++] : '0';
    // Integer part, right to left; the sign goes just before the first digit.
    int d = int_digits - 1;
    bool sign_placed = !negative;
    for (int k = point - 1; k >= 0; k--)
    {
        const char c = tpl[k];
        if (c == '9' || c == '#')
        {
            // (-0.5 in "9.99": the sign takes the zero's place.)
            if (d >= first && !(lone_zero && negative && k == 0))
                out[k] = digits[d--];
            else if (!sign_placed)
            {
                out[k] = '-';
                sign_placed = true;
            }
            else
                out[k] = ' ';
        }
        else if (c == ',')
            out[k] = d >= first ? ',' : ' ';
    }
    const bool overflow = n < 0 || (d >= first && !lone_zero) || !sign_placed;
    if (overflow)
        for (int k = 0; k < len; k++)
            if (placeholder(tpl[k]) || tpl[k] == '.' || tpl[k] == ',') out[k] = '*';
}

// The shortest plain text of a number with up to `decimals` places (-1: the
// fewest that show it, at most 10), into out; its length.
int number_text(double value, int decimals, char* out, int room)
{
    char text[400];
    int n;
    if (decimals >= 0)
        n = std::snprintf(text, sizeof text, "%.*f", decimals, round_half_away(value, decimals));
    else
    {
        n = std::snprintf(text, sizeof text, "%.10f", round_half_away(value, 10));
        while (n > 0 && text[n - 1] == '0')
            n--;
        if (n > 0 && text[n - 1] == '.') n--;
    }
    if (n > room) n = room;
    std::memcpy(out, text, static_cast<size_t>(n));
    return n;
}

void finish_picture(const PICTURE4& pic, char* built, uint32_t n)
{
    if (pic.upper)
        for (uint32_t k = 0; k < n; k++)
            built[k] = ascii4upper(built[k]);
    if (pic.left)
    {
        uint32_t k = 0;
        while (k < n && built[k] == ' ')
            k++;
        std::memmove(built, built + k, n - k);
        std::memset(built + n - k, ' ', k);
    }
    finish_text(built, n);
}

} // namespace

int16_t e4picture_template_len(const char* picture, uint16_t len)
{
    return static_cast<int16_t>(read_picture(picture, len).tpl_len);
}

void e4transform_text()
{
    char** p = parameters();
    const uint16_t n = param_text_len(0, p[0]);
    PICTURE4 pic;
    if (expr4info_ptr->n_parms == 2) pic = read_picture(p[1], param_text_len(1, p[1]));
    if (pic.tpl_len == 0)
    {
        std::memcpy(scratch, p[0], n);
        finish_picture(pic, scratch, n);
        return;
    }
    uint16_t from = 0;
    for (uint16_t k = 0; k < pic.tpl_len; k++)
    {
        const char c = pic.tpl[k];
        if (placeholder(c))
        {
            char v = from < n ? p[0][from] : ' ';
            from++;
            if (c == '!') v = ascii4upper(v);
            scratch[k] = v;
        }
        else
        {
            scratch[k] = c;
            if (!pic.insert) from++;
        }
    }
    finish_picture(pic, scratch, pic.tpl_len);
}

void e4transform_number()
{
    char** p = parameters();
    const double value = get_double(p[0]);
    PICTURE4 pic;
    if (expr4info_ptr->n_parms == 2) pic = read_picture(p[1], param_text_len(1, p[1]));
    uint32_t n;
    if (pic.zero_blank && value == 0.0)
    {
        n = pic.tpl_len > 0 ? pic.tpl_len : 0;
        std::memset(scratch, ' ', n);
    }
    else if (pic.tpl_len > 0)
    {
        number_template(value, pic, scratch);
        n = pic.tpl_len;
    }
    else
        n = static_cast<uint32_t>(
            number_text(value, expr4info_ptr->extra, scratch, expr4info_ptr->len));
    finish_picture(pic, scratch, n);
}
