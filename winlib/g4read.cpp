// g4read.cpp: showing data-entry fields and the edit loop. A field's variable
// is formatted into an edit buffer, edited there under its edit picture, and
// converted back into the variable whenever the user leaves the field; the
// field is then shown again in its stored form.
//
// Picture positions: a position whose picture character is one of
// "!9#ALNYXCMD", or that lies beyond the end of the picture, takes typed
// characters; a picture character from 32 to 127 outside that set is a fixed
// character, copied into the text and passed over by the cursor; any other
// picture character gives a position the cursor reaches but that takes nothing.
// Runs of consecutive non-fixed positions are what Del, Ctrl-Y and insert mode
// shift within.
#include "winlib/w4.h"

#include "platform/keyboard.h"

#include "engine/base/base4.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* v4default_date = "MMM/DD/YY";

namespace
{

constexpr int16_t edit_max = 257; // characters of the edit buffer
constexpr const char* PICTURE_CHARS = "!9#ALNYXCMD";

int16_t insert_mode = 0; // program-wide; 0 = overwrite
int32_t window_attr = 7; // the window attribute saved by g4display

// The field being edited.
struct G4EDIT
{
    char text[edit_max + 3];    // edit buffer, terminated at n
    char picture[edit_max + 3]; // edit picture, terminated
    int16_t picture_len;
    int16_t n;      // edit length
    int16_t cursor; // position in the text
    int16_t offset; // first text position shown (sideways scrolling)
    bool date;      // a "D" field: Y, C, D and M take date characters
};

int16_t clamp_len(size_t n)
{
    return static_cast<int16_t>(n > edit_max ? edit_max : n);
}

bool is_fixed(const G4EDIT& e, int16_t pos)
{
    if (pos >= e.picture_len) return false;
    unsigned char ch = static_cast<unsigned char>(e.picture[pos]);
    return ch >= 32 && ch <= 127 && std::strchr(PICTURE_CHARS, ch) == nullptr;
}

// Overlays the picture's fixed characters on a text of n characters.
void overlay_fixed(G4EDIT& e)
{
    for (int16_t i = 0; i < e.n && i < e.picture_len; ++i)
        if (is_fixed(e, i)) e.text[i] = e.picture[i];
}

// Sizes of a field, settled each time the fields are shown.
void settle(GET4& g)
{
    const int16_t pic_len = g.picture != nullptr ? clamp_len(std::strlen(g.picture)) : 0;
    switch (g.type)
    {
    case 'C':
    case 'D':
    case 'N':
    {
        if (g.len <= 0) g.len = pic_len;
        if (g.len <= 0)
            g.len = g.type == 'D' ? clamp_len(std::strlen(v4default_date))
                                  : clamp_len(std::strlen(static_cast<const char*>(g.data)));
        if (g.len <= 0) g.len = 1;
        if (g.len > edit_max) g.len = edit_max;
        if (g.width <= 0 || g.width > g.len) g.width = g.len;
        if (g.type == 'N')
        {
            const char* src = g.picture != nullptr ? g.picture : static_cast<const char*>(g.data);
            g.decimals = 0;
            for (int16_t i = 0; i < g.len && src[i] != '\0'; ++i)
                if (src[i] == '.')
                {
                    g.decimals = static_cast<int16_t>(g.len - (i + 1));
                    break;
                }
        }
        break;
    }
    case 'L':
        g.width = g.len = 1;
        break;
    case 'i':
    case 'l':
        if (g.width <= 0) g.width = pic_len > 0 ? pic_len : (g.type == 'i' ? 4 : 8);
        if (g.width > edit_max) g.width = edit_max;
        g.len = g.width;
        break;
    case 'd':
        if (g.picture != nullptr)
        {
            g.width = pic_len;
            const char* point = std::strchr(g.picture, '.');
            g.decimals = point != nullptr ? clamp_len(std::strlen(point + 1)) : 0;
        }
        else
        {
            if (g.width <= 0) g.width = 8;
            if (g.decimals < 0) g.decimals = 2;
            if (g.decimals >= g.width) g.decimals = 0;
        }
        if (g.width > edit_max) g.width = edit_max;
        if (g.width < 1) g.width = 1;
        g.len = g.width;
        break;
    default:
        if (g.width <= 0) g.width = 1;
        g.len = g.width;
        break;
    }
}

// The picture the field is edited under.
void edit_picture(const GET4& g, G4EDIT& e)
{
    e.picture[0] = '\0';
    if (g.picture != nullptr)
    {
        std::strncpy(e.picture, g.picture, edit_max + 1);
        e.picture[edit_max + 1] = '\0';
    }
    else if (g.type == 'D')
    {
        std::strncpy(e.picture, v4default_date, edit_max);
        e.picture[edit_max] = '\0';
    }
    else if (g.type == 'L')
    {
        std::strcpy(e.picture, "L");
    }
    else if (g.type == 'N' || g.type == 'd' || g.type == 'i')
    {
        std::memset(e.picture, '#', static_cast<size_t>(g.width));
        e.picture[g.width] = '\0';
        const int16_t point = static_cast<int16_t>(g.width - g.decimals - 1);
        if (g.decimals >= 1 && point >= 0)
        {
            e.picture[point] = '.';
            if (point < e.n) e.text[point] = '.';
        }
    }
    e.picture_len = static_cast<int16_t>(std::strlen(e.picture));
}

// The variable formatted into e.text (with the field's own picture for the
// fixed characters); sets e.n.
void format(GET4& g, G4EDIT& e)
{
    e.date = g.type == 'D';
    e.picture_len = 0;
    if (g.picture != nullptr)
    {
        std::strncpy(e.picture, g.picture, edit_max + 1);
        e.picture[edit_max + 1] = '\0';
        e.picture_len = static_cast<int16_t>(std::strlen(e.picture));
    }
    const char* s = nullptr;
    switch (g.type)
    {
    case 'N':
    {
        char* data = static_cast<char*>(g.data);
        if (g.decimals > 0 && g.len - g.decimals - 1 >= 0) data[g.len - g.decimals - 1] = '.';
    }
        [[fallthrough]];
    case 'C':
        std::memcpy(e.text, g.data, static_cast<size_t>(g.len));
        e.n = g.len;
        e.text[e.n] = '\0';
        overlay_fixed(e);
        return;
    case 'D':
        s = c4dt_format(static_cast<const char*>(g.data),
                        g.picture != nullptr ? g.picture : v4default_date);
        break;
    case 'L':
    {
        const bool yes_no = g.picture != nullptr && g.picture[0] != 'L';
        const bool value = *static_cast<const int16_t*>(g.data) != 0;
        s = yes_no ? (value ? "Y" : "N") : (value ? "T" : "F");
        break;
    }
    case 'd':
        s = c4dtoa(*static_cast<const double*>(g.data), g.width, g.decimals);
        break;
    case 'i':
    case 'l':
    {
        int32_t v = g.type == 'i' ? *static_cast<const int16_t*>(g.data)
                                  : *static_cast<const int32_t*>(g.data);
        c4ltoa(v, e.text, g.width);
        e.n = g.width;
        e.text[e.n] = '\0';
        return;
    }
    default:
        s = "";
        break;
    }
    e.n = clamp_len(std::strlen(s));
    std::memcpy(e.text, s, static_cast<size_t>(e.n));
    e.text[e.n] = '\0';
}

// Converts the edit buffer back into the variable.
void store(GET4& g, const G4EDIT& e)
{
    switch (g.type)
    {
    case 'C':
        std::memcpy(g.data, e.text, static_cast<size_t>(g.len < e.n ? g.len : e.n));
        break;
    case 'N':
    {
        const char* s = c4dtoa(c4atod(e.text, g.len), g.len, g.decimals);
        size_t have = std::strlen(s);
        char* data = static_cast<char*>(g.data);
        for (int16_t i = 0; i < g.len; ++i)
            data[i] = static_cast<size_t>(i) < have ? s[i] : ' ';
        break;
    }
    case 'D':
        std::memcpy(g.data, c4dt_unformat(e.text, e.picture), 8);
        break;
    case 'L':
    {
        const char c = e.text[0];
        *static_cast<int16_t*>(g.data) = (c == 'Y' || c == 'T' || c == 't' || c == 'y') ? 1 : 0;
        break;
    }
    case 'd':
        *static_cast<double*>(g.data) = c4atod(e.text, g.width);
        break;
    case 'i':
        *static_cast<int16_t*>(g.data) = c4atoi(e.text, g.width);
        break;
    case 'l':
    {
        char digits[edit_max + 1];
        int16_t n = g.width < e.n ? g.width : e.n;
        std::memcpy(digits, e.text, static_cast<size_t>(n));
        digits[n] = '\0';
        *static_cast<int32_t*>(g.data) = static_cast<int32_t>(std::strtol(digits, nullptr, 10));
        break;
    }
    default:
        break;
    }
}

// Shows a field in its stored form: the delimiters in the window attribute,
// the formatted text in the field attribute.
void show_stored(GET4& g)
{
    G4EDIT e;
    format(g, e);
    if (g.delim[0] != '\0' && g.col > 0)
        w4num_att(g.row, static_cast<int16_t>(g.col - 1), &g.delim[0], 1, window_attr);
    if (g.delim[1] != '\0')
        w4num_att(g.row, static_cast<int16_t>(g.col + g.width), &g.delim[1], 1, window_attr);
    w4num_att(g.row, g.col, e.text, e.n < g.width ? e.n : g.width, g.attr);
}

// Shows the part of the edit buffer in view, in the current (field) attribute.
void show_edit(const GET4& g, const G4EDIT& e)
{
    int16_t shown = static_cast<int16_t>(e.n - e.offset);
    if (shown > g.width) shown = g.width;
    if (shown > 0) w4num(g.row, g.col, e.text + e.offset, shown);
}

// Next non-fixed position after p, else the last one from the end back to
// position 1, else 0.
int16_t right_of(const G4EDIT& e, int16_t p)
{
    for (int16_t q = static_cast<int16_t>(p + 1); q < e.n; ++q)
        if (!is_fixed(e, q)) return q;
    for (int16_t q = static_cast<int16_t>(e.n - 1); q >= 1; --q)
        if (!is_fixed(e, q)) return q;
    return 0;
}

// Previous non-fixed position before p, or -1.
int16_t left_of(const G4EDIT& e, int16_t p)
{
    for (int16_t q = static_cast<int16_t>(p - 1); q >= 0; --q)
        if (!is_fixed(e, q)) return q;
    return -1;
}

// End of the run of non-fixed positions that starts at p (one past it).
int16_t run_end(const G4EDIT& e, int16_t p)
{
    int16_t q = p;
    while (q < e.n && !is_fixed(e, q))
        ++q;
    return q;
}

void delete_at(G4EDIT& e, int16_t p)
{
    const int16_t end = run_end(e, p);
    if (end <= p) return;
    std::memmove(e.text + p, e.text + p + 1, static_cast<size_t>(end - p - 1));
    e.text[end - 1] = ' ';
}

bool is_letter(int16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(int16_t c)
{
    return c >= '0' && c <= '9';
}

// Tests a typed character against the picture at the cursor; returns the
// character to store, or -1 when it is refused.
int16_t accept(const G4EDIT& e, int16_t ch)
{
    if (e.cursor >= e.picture_len) return ch;
    switch (e.picture[e.cursor])
    {
    case '!':
        return u4toupper(ch);
    case '9':
        return is_digit(ch) ? ch : -1;
    case '#':
        return is_digit(ch) || ch == '+' || ch == '-' || ch == ' ' ? ch : -1;
    case 'A':
        return is_letter(ch) ? ch : -1;
    case 'N':
        return is_letter(ch) || is_digit(ch) ? ch : -1;
    case 'X':
        return ch;
    case 'L':
    {
        int16_t up = u4toupper(ch);
        return up == 'Y' || up == 'N' || up == 'T' || up == 'F' ? up : -1;
    }
    case 'Y':
        if (e.date) return is_digit(ch) || ch == ' ' ? ch : -1;
        {
            int16_t up = u4toupper(ch);
            return up == 'Y' || up == 'N' ? up : -1;
        }
    case 'C':
    case 'D':
        return e.date && (is_digit(ch) || ch == ' ') ? ch : -1;
    case 'M':
    {
        if (!e.date) return -1;
        if (ch == ' ') return ch;
        int16_t months = 0;
        for (int16_t i = 0; i < e.picture_len; ++i)
            months = static_cast<int16_t>(months + (e.picture[i] == 'M'));
        return (months > 2 ? is_letter(ch) : is_digit(ch)) ? ch : -1;
    }
    default:
        return -1;
    }
}

void ring()
{
    std::fputc(7, stdout);
    std::fflush(stdout);
}

// A "." typed in a field with decimals: the integer digits typed so far are
// right-aligned before the point and the decimals start over at "0".
void decimal_point(const GET4& g, G4EDIT& e)
{
    const int16_t d = static_cast<int16_t>(g.width - g.decimals - e.cursor - 1);
    if (e.cursor > 0) --e.cursor;
    if (d > 0 && e.text[e.cursor] != ' ' && d < e.n)
    {
        std::memmove(e.text + d, e.text, static_cast<size_t>(e.n - d));
        std::memset(e.text, ' ', static_cast<size_t>(d));
    }
    const int16_t point = static_cast<int16_t>(g.width - g.decimals - 1);
    if (point < 0 || point >= e.n) return;
    for (int16_t i = static_cast<int16_t>(point + 1); i <= point + g.decimals && i < e.n; ++i)
        e.text[i] = '0';
    e.text[point] = '.';
    e.cursor = static_cast<int16_t>(point + 1);
}

// Where a leaving key sends the user.
enum class Leave
{
    none,
    next,
    previous,
    last,
    first,
    form
};

struct G4LEAVE
{
    int16_t key;
    Leave where;
};

// The keys that leave a field, and where each goes.
const G4LEAVE leave_keys[] = {
    {key4enter, Leave::next},  {key4tab, Leave::next},        {key4ctrl_b, Leave::next},
    {key4down, Leave::next},   {key4ctrl_z, Leave::previous}, {key4shift_tab, Leave::previous},
    {key4up, Leave::previous}, {key4ctrl_end, Leave::last},   {key4ctrl_home, Leave::first},
    {key4esc, Leave::form},    {key4ctrl_q, Leave::form},     {key4ctrl_w, Leave::form},
};

// Extended keys that edit rather than leave.
const int16_t extended_edit_keys[] = {key4home, key4right, key4end, key4left, key4del, key4ins};

Leave leave_kind(int16_t key)
{
    for (const G4LEAVE& entry : leave_keys)
        if (entry.key == key) return entry.where;
    for (int16_t edit : extended_edit_keys)
        if (edit == key) return Leave::none;
    return key > 255 || key < 0 ? Leave::form : Leave::none;
}

// ---- editing keys ------------------------------------------------------------

using edit_action = void (*)(GET4& g, G4EDIT& e);

void edit_home(GET4&, G4EDIT& e)
{
    e.cursor = 0;
}

void edit_right(GET4&, G4EDIT& e)
{
    e.cursor = right_of(e, e.cursor);
}

// After the last character that is not blank; past the fixed characters at
// the start of an empty field.
void edit_end(GET4&, G4EDIT& e)
{
    int16_t last = static_cast<int16_t>(e.n - 1);
    while (last >= 0 && (e.text[last] == ' ' || e.text[last] == '\0'))
        --last;
    if (last < 0)
        e.cursor = is_fixed(e, 0) ? right_of(e, 0) : 0;
    else
        e.cursor = right_of(e, last);
}

void edit_left(GET4&, G4EDIT& e)
{
    const int16_t q = left_of(e, e.cursor);
    if (q >= 0) e.cursor = q;
}

void edit_backspace(GET4&, G4EDIT& e)
{
    const int16_t q = left_of(e, e.cursor);
    if (q >= 0)
    {
        e.cursor = q;
        delete_at(e, q);
    }
}

void edit_delete(GET4&, G4EDIT& e)
{
    delete_at(e, e.cursor);
}

// Blanks from the cursor to the end of the run of editable positions.
void edit_clear_rest(GET4&, G4EDIT& e)
{
    std::memset(e.text + e.cursor, ' ', static_cast<size_t>(run_end(e, e.cursor) - e.cursor));
}

void edit_insert_mode(GET4&, G4EDIT&)
{
    insert_mode = !insert_mode;
    if (insert_mode)
        w4cursor_size(4, 7);
    else
        w4cursor_size(6, 7);
}

struct G4EDITKEY
{
    int16_t key;
    edit_action act;
};

const G4EDITKEY edit_keys[] = {
    {key4ctrl_a, edit_home},        {key4home, edit_home},       {key4ctrl_d, edit_right},
    {key4right, edit_right},        {key4ctrl_f, edit_end},      {key4end, edit_end},
    {key4ctrl_s, edit_left},        {key4left, edit_left},       {key4backspace, edit_backspace},
    {key4ctrl_g, edit_delete},      {key4del, edit_delete},      {key4ctrl_y, edit_clear_rest},
    {key4ctrl_v, edit_insert_mode}, {key4ins, edit_insert_mode},
};

// A character typed at the cursor: the decimal point of a number field, or a
// character the picture accepts (in insert mode the run moves right).
void type_character(GET4& g, G4EDIT& e, int16_t key)
{
    if (key < 32) return; // other control keys
    if (key == '.' && g.decimals >= 1 && e.cursor < e.picture_len &&
        (e.picture[e.cursor] == '9' || e.picture[e.cursor] == '#'))
    {
        decimal_point(g, e);
        return;
    }
    const int16_t ch = accept(e, key);
    if (ch < 0)
    {
        ring();
        return;
    }
    if (insert_mode)
    {
        const int16_t end = run_end(e, e.cursor);
        if (end - e.cursor > 1)
            std::memmove(e.text + e.cursor + 1, e.text + e.cursor,
                         static_cast<size_t>(end - e.cursor - 1));
    }
    e.text[e.cursor] = static_cast<char>(ch);
    ++e.cursor;
}

void edit_key(GET4& g, G4EDIT& e, int16_t key)
{
    for (const G4EDITKEY& entry : edit_keys)
        if (entry.key == key)
        {
            entry.act(g, e);
            return;
        }
    type_character(g, e, key);
}

void enter_field(GET4& g, G4EDIT& e)
{
    e.cursor = 0;
    e.offset = 0;
    g4message_do(g.message);
    format(g, e);
    edit_picture(g, e);
}

} // namespace

void g4display(void)
{
    if (v4cur_window < 0 || v4window == nullptr) return;
    window_attr = v4window[v4cur_window].attr;
    if (v4get == nullptr) return;
    for (int16_t ref = v4window[v4cur_window].last_get; ref >= 0; ref = v4get[ref].prev)
    {
        settle(v4get[ref]);
        show_stored(v4get[ref]);
    }
}

int16_t g4read(void)
{
    if (v4cur_window < 0 || v4window == nullptr) return 0;
    const int16_t window = v4cur_window;
    g4display();
    if (v4get == nullptr || v4window[window].first_get < 0) return 0;

    G4EDIT e;
    int16_t current = v4window[window].first_get;
    enter_field(v4get[current], e);
    int16_t key = 0;
    for (;;)
    {
        GET4* g = &v4get[current];
        w4attribute(g->attr);
        if (e.cursor >= e.n)
        {
            key = key4enter;
            e.offset = 0;
            show_edit(*g, e);
        }
        else
        {
            if (is_fixed(e, e.cursor))
            {
                e.text[e.cursor] = e.picture[e.cursor];
                ++e.cursor;
                continue;
            }
            if (e.offset <= e.cursor - g->width)
                e.offset = static_cast<int16_t>(e.cursor + 1 - g->width);
            if (e.cursor < e.offset) e.offset = e.cursor;
            show_edit(*g, e);
            w4cursor(g->row, static_cast<int16_t>(g->col + e.cursor - e.offset));

            key = 0;
            if (g->call != nullptr)
            {
                e.text[e.n] = '\0';
                key = g->call(g, e.text, g->call_parm);
                w4select(window);
                g = &v4get[current];
                e.text[e.n] = '\0';
                if (key == -1) continue;
            }
            if (key == 0) key = g4char();
            if ((g->upper || (e.cursor < e.picture_len && e.picture[e.cursor] == '!')) &&
                key >= 32 && key <= 255)
                key = u4toupper(key);

            if (leave_kind(key) == Leave::none)
            {
                edit_key(*g, e, key);
                continue;
            }
        }

        // Leaving the field.
        g4bell();
        w4attribute(window_attr);
        store(*g, e);
        bool stay = false;
        if (key != key4esc && key != key4ctrl_q)
        {
            if (g->valid != nullptr)
            {
                stay = g->valid(g) != 0;
                w4select(window);
                g = &v4get[current];
            }
            double julian = 0;
            if (!stay && g->type == 'D' &&
                c4dt_julian(static_cast<const char*>(g->data), &julian) == -1)
            {
                e.text[e.n] = '\0';
                w4display(" Illegal Date: ", e.text, nullptr);
                w4select(window);
                g = &v4get[current];
                stay = true;
            }
        }
        if (stay)
        {
            // Back in the same field, text as typed. A field left by typing its last
            // position would leave again at once: put the cursor back at its start.
            if (e.cursor >= e.n) e.cursor = 0;
            continue;
        }
        show_stored(*g);

        int16_t target = -1;
        switch (leave_kind(key))
        {
        case Leave::next:
            target = g->next;
            break;
        case Leave::previous:
            target = g->prev >= 0 ? g->prev : current;
            break;
        case Leave::last:
            target = v4window[window].last_get;
            break;
        case Leave::first:
            target = v4window[window].first_get;
            break;
        default:
            break;
        }
        if (target < 0) break;
        current = target;
        enter_field(v4get[current], e);
    }

    w4select(window);
    if (v4window[window].release_gets) g4release(1);
    w4attribute(window_attr);
    g4message_do(nullptr);
    w4cursor(-1, -1);
    return key;
}

// Pick list for a field: the menu window (laid out by n4get_calc) opens under
// the field on the item that matches the field's text; the chosen item's text
// becomes the field's text.
int16_t g4menu(GET4* field, char* text, int16_t menu_window)
{
    g4message_do(nullptr);
    if (field->len < 0 || field->len > edit_max) u4error(950, "g4menu", nullptr);
    const int16_t previous = w4select(menu_window);
    v4window[menu_window].start_item = n4search(text);
    w4select(previous);
    int16_t r = n4activate(menu_window);
    w4select(previous);
    if (r == 0x7FFF) r = 0;
    if (r <= 0)
    {
        int16_t item = v4window[menu_window].first_item;
        while (item >= 0 && item != -r)
            item = v4menu[item].next;
        if (item < 0) return key4enter; // not an item of this list
        const char* chosen = v4menu[item].text;
        int16_t i = 0;
        for (; i < field->len && chosen[i] != '\0'; ++i)
            text[i] = chosen[i];
        for (; i < field->len; ++i)
            text[i] = ' ';
        text[field->len] = '\0';
        g4message_do(field->message);
        return key4enter;
    }
    switch (r)
    {
    case key4ctrl_b:
    case key4ctrl_c:
    case key4ctrl_n:
    case key4ctrl_q:
    case key4ctrl_r:
    case key4esc:
    case key4pgup:
    case key4pgdn:
    case key4ctrl_end:
    case key4ctrl_home:
        return r;
    case key4ctrl_e:
    case key4ctrl_s:
    case key4ctrl_z:
    case key4shift_tab:
    case key4up:
    case key4left:
        return key4shift_tab;
    default:
        return key4enter;
    }
}

int16_t g4menu_help(GET4* field, char* text, int16_t menu_window)
{
    int16_t key = g4char();
    if (key != key4f1 && key != key4ctrl_l) return key;
    int16_t r = g4menu(field, text, menu_window);
    return r == key4esc || r == key4ctrl_q ? -1 : r;
}
