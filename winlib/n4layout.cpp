// n4layout.cpp: the menu layouts. n4calc sizes a bordered pop-up list around
// its items, n4pulldown lays a one-line bar with the pop-ups of its items
// beneath it, n4lotus a one-line bar whose sub-bars replace it on its line, and
// n4get_calc places the pick lists of a window's data-entry fields under them.
// Each lays out the sub-menus that its items open through n4sub_menu, so one
// call on the top menu settles the whole tree.
#include "winlib/w4.h"

#include <cstring>

namespace
{

// True when `window` is a defined window, i.e. it is in the activation chain.
bool in_chain(int16_t window)
{
    if (window < 0 || v4window == nullptr) return false;
    for (int16_t ref = v4first_window; ref >= 0; ref = v4window[ref].next)
        if (ref == window) return true;
    return false;
}

bool opens_sub_menu(const MENU4& m)
{
    return (m.action == n4sub_menu || m.reaction == n4sub_menu) && m.ptr != nullptr;
}

int16_t sub_window(const MENU4& m)
{
    return *static_cast<const int16_t*>(m.ptr);
}

int16_t text_len(const char* text)
{
    size_t n = text != nullptr ? std::strlen(text) : 0;
    return static_cast<int16_t>(n > 0x7FFF ? 0x7FFF : n);
}

void set_geometry(WINDOW4& w, int16_t top, int16_t left, int16_t height, int16_t width)
{
    w.top = top;
    w.left = left;
    w.height = height;
    w.width = width;
    w.bytes = static_cast<int16_t>(height * width * 2);
}

// The one-line bar of n4lotus at (row, col); its sub-bars take the same line.
void calc_lotus(int16_t window, int16_t row, int16_t col)
{
    if (!in_chain(window))
    {
        u4error(700, "(calc_lotus)", nullptr);
        return;
    }
    int16_t previous = w4select(window);
    WINDOW4* w = &v4window[window];
    w->ret_start = 0;
    w->ret_end = 0;
    w->up_key = 27;
    w->exit_key = '/';
    int16_t c = 0;
    for (int16_t ref = w->first_item; ref >= 0; ref = v4menu[ref].next)
    {
        v4menu[ref].row = 0;
        v4menu[ref].col = c;
        if (opens_sub_menu(v4menu[ref])) calc_lotus(sub_window(v4menu[ref]), row, col);
        c = static_cast<int16_t>(c + text_len(v4menu[ref].text) + 3);
    }
    w4select(window);
    set_geometry(v4window[window], row, col, 1, static_cast<int16_t>(v4screen_width - col));
    w4popup();
    v4window[window].horizontal = 1;
    w4select(previous);
}

} // namespace

void n4calc(int16_t window, int16_t row, int16_t col)
{
    if (!in_chain(window))
    {
        u4error(700, "(n4calc)", nullptr);
        return;
    }
    int16_t previous = w4select(window);
    int16_t w = v4window[window].title != nullptr ? text_len(v4window[window].title) - 2 : 0;
    if (v4window[window].border == nullptr) w4border(v4single_border, 7);

    int16_t items = 0;
    for (int16_t ref = v4window[window].first_item; ref >= 0; ref = v4menu[ref].next)
    {
        ++items;
        v4menu[ref].row = -1;
        v4menu[ref].col = -1;
        int16_t len = text_len(v4menu[ref].text);
        if (len > w) w = len;
    }
    w = static_cast<int16_t>(w + 2);
    if (w > v4screen_width - 2) w = static_cast<int16_t>(v4screen_width - 2);
    int16_t rows = items;
    if (rows > v4screen_height - 2 - row) rows = static_cast<int16_t>(v4screen_height - 2 - row);
    if (col + w + 2 > v4screen_width) col = static_cast<int16_t>(v4screen_width - w - 2);
    set_geometry(v4window[window], static_cast<int16_t>(row + 1), static_cast<int16_t>(col + 1),
                 rows, w);

    // Sub-menus open one row below their item, one column to the right.
    int16_t i = 0;
    for (int16_t ref = v4window[window].first_item; ref >= 0; ref = v4menu[ref].next)
    {
        ++i;
        if (opens_sub_menu(v4menu[ref]))
            n4calc(sub_window(v4menu[ref]), static_cast<int16_t>(row + 1 + i),
                   static_cast<int16_t>(v4window[window].left + 1));
    }
    w4select(window);
    w4border(v4window[window].border, v4window[window].border_attr);
    w4popup();
    w4select(previous);
}

void n4pulldown(int16_t window)
{
    if (!in_chain(window))
    {
        u4error(700, "(n4pulldown)", nullptr);
        return;
    }
    int16_t previous = w4select(window);
    if (v4window[window].top < 0) v4window[window].top = 0;
    if (v4window[window].left < 0) v4window[window].left = 0;
    int16_t c = 1;
    for (int16_t ref = v4window[window].first_item; ref >= 0; ref = v4menu[ref].next)
    {
        v4menu[ref].row = 0;
        v4menu[ref].col = c;
        if (opens_sub_menu(v4menu[ref]))
        {
            int16_t sub = sub_window(v4menu[ref]);
            n4calc(sub, static_cast<int16_t>(v4window[window].top + 1),
                   static_cast<int16_t>(c + v4window[window].left));
            if (sub >= 0 && in_chain(sub)) v4window[sub].arrow_exit = 1;
        }
        c = static_cast<int16_t>(c + text_len(v4menu[ref].text) + 3);
    }
    w4select(window);
    WINDOW4& w = v4window[window];
    set_geometry(w, w.top, w.left, 1, static_cast<int16_t>(c - 2));
    w4popup();
    v4window[window].horizontal = 1;
    w4select(previous);
}

void n4lotus(int16_t window)
{
    if (!in_chain(window))
    {
        u4error(700, "(n4lotus)", nullptr);
        return;
    }
    WINDOW4& w = v4window[window];
    if (w.top < 0) w.top = 0;
    if (w.left < 0) w.left = 0;
    int16_t top = w.top, left = w.left;
    calc_lotus(window, top, left);
    v4menu_row = static_cast<int16_t>(top + 1);
    v4menu_col = left;
}

// Pick lists open just below their field. Their items return minus their
// reference when chosen (item 0 returns 7FFFh, so that no item returns 0),
// Shift-Tab leaves the list and every ASCII key comes back to the field.
void n4get_calc(int16_t window)
{
    if (window < 0 || v4window == nullptr || v4get == nullptr) return;
    for (int16_t f = v4window[window].first_get; f >= 0; f = v4get[f].next)
    {
        const GET4& field = v4get[f];
        if (field.call != g4menu && field.call != g4menu_help) continue;
        int16_t menu = field.call_parm;
        if (!in_chain(menu))
        {
            u4error(700, "(n4calc)", nullptr);
            continue;
        }
        WINDOW4& mw = v4window[menu];
        mw.up_key = 27;
        mw.exit_key = 0x0F00;
        mw.ret_start = 0;
        mw.ret_end = 127;
        n4calc(menu, static_cast<int16_t>(v4window[window].top + field.row + 1),
               static_cast<int16_t>(v4window[window].left + field.col));
        for (int16_t ref = v4window[menu].first_item; ref >= 0; ref = v4menu[ref].next)
            v4menu[ref].parm = ref == 0 ? 0x7FFF : static_cast<int16_t>(-ref);
    }
}
