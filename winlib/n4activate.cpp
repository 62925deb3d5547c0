// n4activate.cpp: the menu loop. n4activate shows a window's items, moves a
// highlight over them by arrows, paging, Home and End, hot keys or a typed
// prefix, and ends when an item is chosen or a leaving key is pressed.
//
// The menu cursor of one run: the current item (its index in the window's
// chain), its slot (its place among the visible positions, 0 = the first
// position of the page), and the page geometry. The page always shows the
// item of slot s at index (current - slot + s). Slots may stray outside the
// page while a rule works; drawing the page pulls the slot back inside, which
// is how the list scrolls.
//
// The search prefix (key mode 2) is one buffer for the whole program, shared by
// nested menus; every run clears it at its start and every movement clears it.
#include "winlib/w4.h"

#include "platform/keyboard.h"

#include <cstring>
#include <vector>

namespace
{

constexpr int16_t prefix_max = 20;
char prefix[prefix_max + 1];
int16_t prefix_len = 0;

constexpr int16_t no_match = -1; // hot-key search found nothing

struct MENU4CURSOR
{
    int16_t window;
    std::vector<int16_t> items; // references in chain order
    int16_t idx;                // current item, index into items
    int16_t slot;               // its visible position
    int16_t n;                  // number of items
    int16_t visible;            // number of visible positions
    int16_t rows, cols;         // page grid (automatic layout)
    int16_t item_width;         // width of one column, at least 1
    bool automatic;             // positions come from the slot, not the item
};

MENU4& item_at(const MENU4CURSOR& c, int16_t idx)
{
    return v4menu[c.items[static_cast<size_t>(idx)]];
}
WINDOW4& win(const MENU4CURSOR& c)
{
    return v4window[c.window];
}
bool prefix_style(const MENU4CURSOR& c)
{
    return prefix_len > 0 && win(c).key_mode == 2;
}

enum class Look
{
    plain,
    highlighted
};

void draw_item(const MENU4CURSOR& c, int16_t idx, int16_t slot, Look look)
{
    if (idx < 0 || idx >= c.n || slot < 0 || slot >= c.visible) return;
    const MENU4& m = item_at(c, idx);
    const WINDOW4& w = win(c);
    int16_t row = m.row, col = m.col;
    if (c.automatic)
    {
        if (w.horizontal)
        {
            row = static_cast<int16_t>(slot / c.cols);
            col = static_cast<int16_t>((slot % c.cols) * c.item_width + 1);
        }
        else
        {
            row = static_cast<int16_t>(slot % c.rows);
            col = static_cast<int16_t>((slot / c.rows) * c.item_width + 1);
        }
    }
    size_t full = std::strlen(m.text);
    int16_t len =
        static_cast<int16_t>(full < static_cast<size_t>(c.item_width) ? full : c.item_width);
    if (look == Look::highlighted)
    {
        if (prefix_style(c))
        {
            int16_t k = prefix_len < len ? prefix_len : len;
            w4num_att(row, col, m.text, k, w.sel_attr | 0x88);
            w4num_att(row, static_cast<int16_t>(col + k), m.text + k, static_cast<int16_t>(len - k),
                      w.sel_attr);
        }
        else
        {
            w4num_att(row, col, m.text, len, w.sel_attr);
        }
        return;
    }
    w4num_att(row, col, m.text, len, m.attr);
    if (w.key_mode == 1 && !m.skip && m.hot_pos >= 0 && m.hot_pos < len)
        w4num_att(row, static_cast<int16_t>(col + m.hot_pos), m.text + m.hot_pos, 1, m.attr | 0x08);
}

void draw_current(const MENU4CURSOR& c)
{
    draw_item(c, c.idx, c.slot, Look::highlighted);
}

void clamp_slot(MENU4CURSOR& c)
{
    if (c.slot < 0) c.slot = 0;
    if (c.slot > c.visible - 1) c.slot = static_cast<int16_t>(c.visible - 1);
    if (c.slot > c.idx) c.slot = c.idx; // nothing stands before the first item
}

void draw_page(MENU4CURSOR& c)
{
    w4activate(c.window);
    w4clear(0);
    clamp_slot(c);
    draw_current(c);
    for (int16_t s = static_cast<int16_t>(c.slot + 1), i = static_cast<int16_t>(c.idx + 1);
         s < c.visible && i < c.n; ++s, ++i)
        draw_item(c, i, s, Look::plain);
    for (int16_t s = static_cast<int16_t>(c.slot - 1), i = static_cast<int16_t>(c.idx - 1);
         s >= 0 && i >= 0; --s, --i)
        draw_item(c, i, s, Look::plain);
}

// Finds a selectable item from the current one in direction d. Returns true
// when a step ran off the end of the list; then, unless every item is a skip
// item (the cursor keeps its place), the search has started again from the
// other end in the opposite direction.
bool skip_rule(MENU4CURSOR& c, int16_t d)
{
    const int16_t old_idx = c.idx, old_slot = c.slot;
    bool ran_off = false;
    for (int pass = 0; pass < 2; ++pass)
    {
        const int16_t began = c.idx;
        bool off = false;
        while (item_at(c, c.idx).skip)
        {
            int16_t next = static_cast<int16_t>(c.idx + d);
            if (next < 0 || next >= c.n)
            {
                off = true;
                break;
            }
            c.idx = next;
            c.slot = static_cast<int16_t>(c.slot + d);
        }
        if (!off) return ran_off;
        ran_off = true;
        if ((d < 0 && began == c.n - 1) || (d > 0 && began == 0)) break; // all skip items
        if (d < 0)
        {
            c.idx = 0;
            c.slot = 0;
        }
        else
        {
            c.idx = static_cast<int16_t>(c.n - 1);
            c.slot = static_cast<int16_t>(c.visible - 1);
        }
        d = static_cast<int16_t>(-d);
    }
    c.idx = old_idx;
    c.slot = old_slot;
    return true;
}

// The slot that fills the page as far as possible around the current item.
void place_as_start(MENU4CURSOR& c)
{
    int16_t k = static_cast<int16_t>(c.n - 1 - c.idx);
    c.slot = k + 1 < c.visible ? static_cast<int16_t>(c.visible - 1 - k) : 0;
}

void clear_prefix()
{
    prefix_len = 0;
}

// Home (d = -1) and End (d = +1).
void home_end(MENU4CURSOR& c, int16_t d)
{
    clear_prefix();
    const int16_t old_idx = c.idx, old_slot = c.slot;
    const int16_t edge_before = d < 0 ? static_cast<int16_t>(c.idx - c.slot)
                                      : static_cast<int16_t>(c.idx + c.visible - 1 - c.slot);
    if (d < 0)
    {
        c.idx = 0;
        c.slot = 0;
    }
    else
    {
        c.idx = static_cast<int16_t>(c.n - 1);
        c.slot = static_cast<int16_t>(c.visible - 1);
    }
    skip_rule(c, d);
    clamp_slot(c);
    const int16_t edge_after = d < 0 ? static_cast<int16_t>(c.idx - c.slot)
                                     : static_cast<int16_t>(c.idx + c.visible - 1 - c.slot);
    if (edge_before == edge_after)
    {
        draw_item(c, old_idx, old_slot, Look::plain);
        draw_current(c);
    }
    else
    {
        draw_page(c);
    }
}

// Next (d = +1) and previous (d = -1) item, wrapping at the ends.
void next_prev(MENU4CURSOR& c, int16_t d)
{
    if ((d > 0 && c.idx == c.n - 1) || (d < 0 && c.idx == 0))
    {
        home_end(c, static_cast<int16_t>(-d));
        return;
    }
    clear_prefix();
    const int16_t old_idx = c.idx, old_slot = c.slot;
    c.idx = static_cast<int16_t>(c.idx + d);
    c.slot = static_cast<int16_t>(c.slot + d);
    if (skip_rule(c, d))
    {
        c.idx = old_idx;
        c.slot = old_slot;
        home_end(c, static_cast<int16_t>(-d));
        return;
    }
    if (c.slot < 0 || c.slot >= c.visible)
    {
        draw_page(c);
    }
    else
    {
        draw_item(c, old_idx, old_slot, Look::plain);
        draw_current(c);
    }
}

// Page backward (d = -1) and forward (d = +1).
void page(MENU4CURSOR& c, int16_t d)
{
    clear_prefix();
    const int16_t target = d < 0 ? 0 : static_cast<int16_t>(c.visible - 1);
    const int16_t old_idx = c.idx;
    if (c.slot != target)
    {
        int16_t idx = static_cast<int16_t>(c.idx + target - c.slot);
        if (idx < 0) idx = 0;
        if (idx > c.n - 1) idx = static_cast<int16_t>(c.n - 1);
        c.slot = static_cast<int16_t>(c.slot + idx - c.idx);
        c.idx = idx;
        skip_rule(c, d);
        if (c.idx != old_idx)
        {
            draw_page(c);
            return;
        }
    }
    int16_t room = d < 0 ? c.idx : static_cast<int16_t>(c.n - 1 - c.idx);
    int16_t steps = room < c.visible ? room : c.visible;
    c.idx = static_cast<int16_t>(c.idx + d * steps);
    c.slot = target;
    skip_rule(c, d);
    draw_page(c);
}

bool same_letter(int16_t a, int16_t b, bool no_case)
{
    return no_case ? u4toupper(a) == u4toupper(b) : a == b;
}

// Hot keys (key mode 1) or the typed prefix (key mode 2). Returns 13 when the
// item reached is to be chosen, 0 when it is only highlighted, no_match else.
int16_t hot_key_search(MENU4CURSOR& c, int16_t key)
{
    const WINDOW4& w = win(c);
    const bool no_case = w.no_case != 0;
    const int16_t mode = w.key_mode;
    int16_t upper = key, lower = key;
    if (no_case && key <= 126)
    {
        upper = u4toupper(key);
        lower = u4tolower(key);
    }
    if (mode <= 0) return no_match;
    bool added = false;
    if (mode == 2 && prefix_len < prefix_max)
    {
        prefix[prefix_len++] = static_cast<char>(key & 0xFF);
        added = true;
    }
    int16_t idx = c.idx, slot = c.slot;
    bool found = false;
    for (int16_t step = 0; step <= c.n && !found; ++step)
    {
        if (step > 0)
        {
            ++idx;
            ++slot;
            if (idx == c.n)
            {
                idx = 0;
                slot = static_cast<int16_t>(slot - c.n);
            }
        }
        const MENU4& m = item_at(c, idx);
        if (m.skip) continue;
        if (mode == 2)
        {
            int16_t k = 0;
            while (k < prefix_len && m.text[k] != '\0' &&
                   same_letter(static_cast<unsigned char>(m.text[k]),
                               static_cast<unsigned char>(prefix[k]), no_case))
                ++k;
            found = k == prefix_len;
        }
        else if (step > 0)
        {
            found = m.hot_key == upper || m.hot_key == lower;
        }
        if (found) break;
    }
    if (!found)
    {
        if (added) --prefix_len;
        return no_match;
    }
    if (slot >= 0 && slot < c.visible)
    {
        draw_item(c, c.idx, c.slot, Look::plain);
        c.idx = idx;
        c.slot = slot;
    }
    else
    {
        c.idx = idx;
        place_as_start(c);
        draw_page(c);
    }
    draw_current(c);
    if (mode == 2) return 0;
    return item_at(c, c.idx).key_select ? key4enter : 0;
}

// ---- the menu loop ---------------------------------------------------------
//
// n4activate sets up a cursor over the window's items (menu_setup), then
// takes keys one at a time (menu_next_key: a key an action left pending, the
// item's reaction, or the keyboard) and looks each up in menu_keys. A key's
// action moves the cursor and asks for the next key, or ends the loop with a
// result, or sends the key the general way (menu_general: exit and up keys,
// hot keys and the prefix search, the return range), as do keys that are not
// in the table.

enum class Step
{
    next_key, // take the next key
    general,  // the key goes the general way
    finish    // leave the loop with `result`
};

struct MENU4LOOP
{
    MENU4CURSOR c;
    int16_t window;
    int16_t ref;     // the current item
    int16_t key;     // the key being handled
    int16_t pending; // a key an action or hot key left for the next round; 0 none
    int16_t result;  // n4activate's answer once the loop finishes
};

using menu_action = Step (*)(MENU4LOOP& loop);

struct MENU4KEY
{
    int16_t key;
    menu_action act;
};

Step go_home(MENU4LOOP& loop)
{
    home_end(loop.c, -1);
    return Step::next_key;
}

Step go_end(MENU4LOOP& loop)
{
    home_end(loop.c, +1);
    return Step::next_key;
}

Step page_up(MENU4LOOP& loop)
{
    page(loop.c, -1);
    return Step::next_key;
}

Step page_down(MENU4LOOP& loop)
{
    page(loop.c, +1);
    return Step::next_key;
}

// The arrows and their control keys: along the menu they move the cursor,
// across it they leave the menu when the window asks for that.
Step arrow(MENU4LOOP& loop)
{
    const bool across = v4window[loop.window].horizontal != 0;
    const int16_t key = loop.key;
    if (key == (across ? key4right : key4down) || key == (across ? key4ctrl_d : key4ctrl_x))
        next_prev(loop.c, +1);
    else if (key == (across ? key4left : key4up) || key == (across ? key4ctrl_s : key4ctrl_e))
        next_prev(loop.c, -1);
    else if (v4window[loop.window].arrow_exit)
    {
        loop.result = key;
        return Step::finish;
    }
    return Step::next_key;
}

Step erase_prefix(MENU4LOOP& loop)
{
    if (prefix_len > 0)
    {
        --prefix_len;
        draw_current(loop.c);
    }
    return Step::next_key;
}

// Enter chooses the current item: a plain item ends the menu with its
// parameter, an action runs (its answer becomes the next key), an item with
// a reaction alone sends Enter the general way.
Step choose(MENU4LOOP& loop)
{
    if (prefix_len > 0)
    {
        clear_prefix();
        draw_current(loop.c);
    }
    const MENU4& m = v4menu[loop.ref];
    if (m.action == nullptr && m.reaction == nullptr)
    {
        loop.result = m.parm;
        return Step::finish;
    }
    if (m.action == nullptr) return Step::general;
    const int16_t r = m.action(m.parm);
    if (r < 0)
    {
        loop.result = r;
        return Step::finish;
    }
    w4select(loop.window);
    if (!v4window[loop.window].refresh) draw_current(loop.c);
    loop.pending = r;
    return Step::next_key;
}

const MENU4KEY menu_keys[] = {
    {key4home, go_home},     {key4ctrl_a, go_home},
    {key4end, go_end},       {key4pgup, page_up},
    {key4ctrl_r, page_up},   {key4pgdn, page_down},
    {key4ctrl_n, page_down}, {key4up, arrow},
    {key4down, arrow},       {key4left, arrow},
    {key4right, arrow},      {key4ctrl_e, arrow},
    {key4ctrl_x, arrow},     {key4ctrl_s, arrow},
    {key4ctrl_d, arrow},     {key4backspace, erase_prefix},
    {key4enter, choose},
};

// Exit and up keys end the menu; a key of the item range goes to the hot-key
// and prefix search, whose choice becomes the next key; a key of the return
// range that chose nothing ends the menu.
Step menu_general(MENU4LOOP& loop)
{
    const WINDOW4& w = v4window[loop.window];
    const int16_t key = loop.key;
    if (key == w.exit_key || key == w.up_key)
    {
        loop.result = key;
        return Step::finish;
    }
    if (key < 1 || key > 0x7F00) return Step::next_key;
    const int16_t r = hot_key_search(loop.c, key);
    if (r != no_match)
        loop.pending = r;
    else if (key >= w.ret_start && key <= w.ret_end)
    {
        loop.result = key;
        return Step::finish;
    }
    return Step::next_key;
}

// The next key: one left pending (the up key among them means none), the
// answer of the item's reaction, or one read from the keyboard. A negative
// answer of a reaction ends the loop.
Step menu_next_key(MENU4LOOP& loop)
{
    const int16_t window = loop.window;
    loop.ref = loop.c.items[static_cast<size_t>(loop.c.idx)];
    const MENU4& m = v4menu[loop.ref];
    if (loop.pending != 0)
    {
        loop.key = loop.pending;
        loop.pending = 0;
        if (loop.key == v4window[window].up_key) loop.key = 0;
        n4message_do(m.message);
    }
    else if (m.reaction == nullptr)
    {
        n4message_do(m.message);
        loop.key = n4char();
    }
    else
    {
        const int16_t r = m.reaction(m.parm);
        if (r < 0)
        {
            loop.result = r;
            return Step::finish;
        }
        if (r == 0)
        {
            w4select(window);
            n4message_do(m.message);
            loop.key = n4char();
        }
        else
            loop.key = r;
    }
    w4select(window);
    return Step::next_key;
}

// Builds the cursor over the window's items and lays them out. False when
// the window shows no item (the menu then ends at once).
bool menu_setup(int16_t window, MENU4CURSOR& c)
{
    c.window = window;
    c.automatic = false;
    if (v4menu != nullptr)
        for (int16_t ref = v4window[window].first_item; ref >= 0; ref = v4menu[ref].next)
        {
            c.items.push_back(ref);
            if (v4menu[ref].row < 0 || v4menu[ref].col < 0) c.automatic = true;
        }
    c.n = static_cast<int16_t>(c.items.size());

    const WINDOW4& w = v4window[window];
    c.rows = w.height;
    c.item_width = w.item_width > 0 ? w.item_width : static_cast<int16_t>(w.width - 2);
    if (c.item_width < 1) c.item_width = 1; // a window too narrow for a column
    c.cols = static_cast<int16_t>((w.width - 2) / c.item_width);
    if (c.automatic)
    {
        if (c.rows < 1) c.rows = 1;
        if (c.cols < 1) c.cols = 1;
        c.visible = static_cast<int16_t>(c.rows * c.cols);
    }
    else
    {
        c.rows = c.n;
        c.cols = 1;
        c.visible = c.n;
    }
    if (c.visible > c.n) c.visible = c.n;
    return c.visible > 0;
}

// Shows the window with the cursor on its start item (or the first item
// that is not a rule).
void menu_show(int16_t window, MENU4CURSOR& c)
{
    w4activate(window);
    int16_t start = -1;
    for (int16_t i = 0; i < c.n; ++i)
        if (c.items[static_cast<size_t>(i)] == v4window[window].start_item) start = i;
    if (start < 0)
    {
        c.idx = 0;
        c.slot = 0;
        skip_rule(c, -1);
    }
    else
    {
        c.idx = start;
        place_as_start(c);
    }
    draw_page(c);
}

} // namespace

int16_t n4activate(int16_t window)
{
    if (window < 0 || v4window == nullptr) return 0;
    const int16_t previous = w4select(window);
    v4window[window].refresh = 0;
    clear_prefix();

    MENU4LOOP loop{};
    loop.window = window;
    if (!menu_setup(window, loop.c))
    {
        w4select(previous);
        return 0;
    }
    menu_show(window, loop.c);

    for (;;)
    {
        w4select(window);
        if (v4window[window].refresh)
        {
            v4window[window].refresh = 0;
            draw_page(loop.c);
        }
        if (menu_next_key(loop) == Step::finish) break;

        Step step = Step::general;
        for (const MENU4KEY& entry : menu_keys)
            if (entry.key == loop.key)
            {
                step = entry.act(loop);
                break;
            }
        if (step == Step::general) step = menu_general(loop);
        if (step == Step::finish) break;
    }

    n4message_do(nullptr);
    w4deactivate(window);
    w4select(previous);
    return loop.result;
}

int16_t n4sub_menu(int16_t item)
{
    if (item < 0 || v4menu == nullptr || v4menu[item].ptr == nullptr) return 0;
    return n4activate(*static_cast<const int16_t*>(v4menu[item].ptr));
}
