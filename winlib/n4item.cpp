// n4item.cpp: building menu items and the menu settings of a window, the
// search for an item by its text, the two message lines and the key source of
// the menu loop. Items live in the pool v4menu and hang off their window's
// first_item .. last_item chain; every setter works on the window's last item.
// The pool moves when it grows, so no MENU4 pointer is kept across n4item.
#include "winlib/w4.h"
#include "platform/ascii4.h"

#include <cstring>

int16_t v4menu_row = 24;
int16_t v4menu_col = 0;
int16_t v4get_row = 24;
int16_t v4get_col = 0;

namespace
{

constexpr int16_t menu_pool_units = 20; // first size of the pool
constexpr int16_t menu_pool_growth = 20;

N4KEY_ROUTINE key_source = nullptr; // null = g4char

// Length of the text each message line shows, so that a shorter one blanks it.
int16_t menu_message_len = 0;
int16_t get_message_len = 0;

// The last item of the current window, or null when it has none.
MENU4* last_item()
{
    if (v4cur_window < 0 || v4window == nullptr) return nullptr;
    int16_t ref = v4window[v4cur_window].last_item;
    return ref < 0 ? nullptr : &v4menu[ref];
}

// Writes `text` (cut to 80 characters) on a message line, padded with blanks
// over what the line showed before, in the current window's item attribute.
void message_line(int16_t row, int16_t col, int16_t& shown, const char* text)
{
    char line[81];
    int16_t len = 0;
    if (text != nullptr)
    {
        while (len < 80 && text[len] != '\0')
            ++len;
        std::memcpy(line, text, static_cast<size_t>(len));
    }
    int16_t total = len > shown ? len : shown;
    if (total == 0) return;
    std::memset(line + len, ' ', static_cast<size_t>(total - len));
    int32_t attr =
        (v4cur_window >= 0 && v4window != nullptr) ? v4window[v4cur_window].item_attr : 7;
    w4write_att(row, col, line, total, attr);
    shown = len;
}

} // namespace

int16_t n4item(int16_t row, int16_t col, const char* text)
{
    if (v4cur_window < 0 || v4window == nullptr) return -1;
    if (v4menu == nullptr &&
        h45create(&v4menu, menu_pool_units, sizeof(MENU4), menu_pool_growth) < 0)
        return -1;
    int16_t window = v4cur_window;
    int16_t ref = h4get(&v4menu, v4window[window].last_item);
    if (ref < 0) return -1;
    WINDOW4& w = v4window[window];
    if (w.first_item < 0) w.first_item = ref;
    w.last_item = ref;
    MENU4& m = v4menu[ref];
    m.row = row;
    m.col = col;
    m.menu_window = window;
    m.text = text != nullptr ? text : "";
    m.skip = 0;
    m.message = nullptr;
    m.attr = w.item_attr;
    m.action = nullptr;
    m.reaction = nullptr;
    m.parm = ref;
    m.ptr = nullptr;
    m.int_value = 0;
    n4key(static_cast<unsigned char>(m.text[0]), 1, 0);
    return ref;
}

int16_t n4(const char* text)
{
    return n4item(-1, -1, text);
}

void n4key(int16_t key, int16_t select, int16_t pos)
{
    if (MENU4* m = last_item())
    {
        m->hot_key = key;
        m->key_select = select;
        m->hot_pos = pos;
    }
}

void n4action(N4ROUTINE routine)
{
    if (MENU4* m = last_item()) m->action = routine;
}
void n4reaction(N4ROUTINE routine)
{
    if (MENU4* m = last_item()) m->reaction = routine;
}
void n4message(const char* text)
{
    if (MENU4* m = last_item()) m->message = text;
}
void n4parm(int16_t value)
{
    if (MENU4* m = last_item()) m->parm = value;
}
void n4ptr_save(void* pointer)
{
    if (MENU4* m = last_item()) m->ptr = pointer;
}
void n4int_save(int16_t value)
{
    if (MENU4* m = last_item()) m->int_value = value;
}

int32_t n4attribute_item(int16_t item, int32_t attr)
{
    if (item >= 0) v4menu[item].attr = attr;
    return attr;
}

int16_t n4skip_over(int16_t item, int16_t flag)
{
    if (item < 0) return -1;
    int16_t old = v4menu[item].skip;
    v4menu[item].skip = flag;
    return old;
}

void n4start_item(int16_t item)
{
    if (item >= 0) v4window[v4menu[item].menu_window].start_item = item;
}

void* n4ptr_get(int16_t item)
{
    return v4menu[item].ptr;
}
int16_t n4int_get(int16_t item)
{
    return v4menu[item].int_value;
}
const char* n4item_text(int16_t item)
{
    return v4menu[item].text;
}

int32_t n4attribute(int32_t item_attr, int32_t sel_attr)
{
    v4window_ptr->item_attr = item_attr;
    v4window_ptr->sel_attr = sel_attr;
    return sel_attr;
}

int16_t n4item_width(int16_t width)
{
    return v4window_ptr->item_width = width;
}
void n4horizontal(void)
{
    v4window_ptr->horizontal = 1;
}
void n4arrow_exit(void)
{
    v4window_ptr->arrow_exit = 1;
}

int16_t n4key_set(int16_t mode, int16_t no_case)
{
    v4window_ptr->key_mode = mode;
    return v4window_ptr->no_case = no_case;
}

int16_t n4key_special(int16_t up_key, int16_t exit_key, int16_t ret_start, int16_t ret_end)
{
    v4up_key = up_key;
    v4exit_key = exit_key;
    v4return_start = ret_start;
    return v4return_end = ret_end;
}

void n4refresh(int16_t window)
{
    if (window >= 0) v4window[window].refresh = 1;
}

// The first selectable item of the current window whose text is `text` with
// its trailing blanks ignored: the item must agree on the non-blank part and
// hold only blanks after it, up to its own end or up to the length of `text`.
int16_t n4search(const char* text)
{
    if (v4cur_window < 0 || v4menu == nullptr || text == nullptr) return -1;
    size_t full = std::strlen(text);
    size_t t = ascii4trim_len(text, full);
    for (int16_t ref = v4window[v4cur_window].first_item; ref >= 0; ref = v4menu[ref].next)
    {
        const MENU4& m = v4menu[ref];
        if (m.skip) continue;
        if (std::strncmp(m.text, text, t) != 0 || std::strlen(m.text) < t) continue;
        size_t i = t;
        while (i < full && m.text[i] == ' ')
            ++i;
        if (i == full || m.text[i] == '\0') return ref;
    }
    return -1;
}

N4KEY_ROUTINE n4char_routine(N4KEY_ROUTINE routine)
{
    return key_source = routine;
}

int16_t n4char(void)
{
    return key_source != nullptr ? key_source() : g4char();
}

void n4message_do(const char* text)
{
    message_line(v4menu_row, v4menu_col, menu_message_len, text);
}

void g4message_do(const char* text)
{
    message_line(v4get_row, v4get_col, get_message_len, text);
}
