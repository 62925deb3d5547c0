// w4window.cpp: the window pool, the activation chain and the settings of a
// window: w4init, w4define, w4select, w4activate, w4deactivate, w4close,
// w4exit and the w4 setters. Output to windows is in w4out.cpp, the direct
// screen access in w4screen.cpp, the message box in w4display.cpp.
//
// The activation chain runs through the next/prev links of the window
// units, from v4first_window (the bottom) to v4last_window (the top, the
// window that was activated last). Newly defined and deactivated windows
// enter at the bottom, activated ones move to the top. Only the top window
// may be taken down without disturbing the others: its `under` buffer holds
// the screen it covers; covered windows come back from their `image` buffer.
#include "winlib/w4.h"

#include "winlib/w4bios.h"

#include <cstdlib>

WINDOW4* v4window = nullptr;
WINDOW4* v4window_ptr = nullptr;
int16_t v4cur_window = -1;
int16_t v4first_window = -1;
int16_t v4last_window = -1;
int16_t v4default_window = -1;
int16_t v4screen_width = 0;
int16_t v4screen_width2 = 0;
int16_t v4screen_height = 0;
int16_t v4display_bytes = 0;
int16_t v4up_key = 27;
int16_t v4exit_key = 3;
int16_t v4return_start = 0;
int16_t v4return_end = 0;
GET4* v4get = nullptr;
MENU4* v4menu = nullptr;

const char v4single_border[9] = "\xC4\xC4\xB3\xB3\xDA\xBF\xC0\xD9";
const char v4double_border[9] = "\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC";

// Video base and retrace flag, set by every w4define (w4screen.cpp uses them).
char* w4video_base = nullptr;
int16_t w4retrace = 0;

namespace
{

WINDOW4* window_of(int16_t ref)
{
    return v4window + ref;
}

void enlarge(WINDOW4* w)
{
    if (w->border == nullptr) return;
    --w->top;
    --w->left;
    w->height = static_cast<int16_t>(w->height + 2);
    w->width = static_cast<int16_t>(w->width + 2);
    w->bytes = static_cast<int16_t>(w->height * w->width * 2);
}

void shrink(WINDOW4* w)
{
    if (w->border == nullptr) return;
    ++w->top;
    ++w->left;
    w->height = static_cast<int16_t>(w->height - 2);
    w->width = static_cast<int16_t>(w->width - 2);
    w->bytes = static_cast<int16_t>(w->height * w->width * 2);
}

// Bytes of the outer rectangle of a window given by its inner rectangle.
int32_t outer_bytes(const WINDOW4* w)
{
    int32_t b = w->border ? 2 : 0;
    return (w->height + b) * (w->width + b) * 2;
}

// Replaces a save buffer by a zero-filled one of `size` bytes (none when the
// size is not above 0).
void renew(char** buffer, int32_t size)
{
    h4free_memory(*buffer);
    *buffer = nullptr;
    if (size > 0) *buffer = static_cast<char*>(h4alloc(static_cast<uint32_t>(size)));
}

// Save or restore the outer rectangle of window `ref`.
void save_outer(int16_t ref, char* buffer)
{
    WINDOW4* w = window_of(ref);
    enlarge(w);
    w4read_window(ref, buffer);
    shrink(w);
}

void restore_outer(int16_t ref, const char* buffer)
{
    WINDOW4* w = window_of(ref);
    enlarge(w);
    w4write_window(ref, buffer);
    shrink(w);
}

// Clears the rectangle a window's fields describe, in its text attribute.
void clear_rect(const WINDOW4* w)
{
    if (w->height <= 0 || w->width <= 0) return;
    w4bios_scroll(false, 0, static_cast<uint8_t>(w->attr), w->top, w->left,
                  static_cast<int16_t>(w->top + w->height - 1),
                  static_cast<int16_t>(w->left + w->width - 1));
}

} // namespace

int16_t w4init(int16_t windows, int16_t gets, int16_t menus)
{
    if (v4window == nullptr)
    {
        if (windows < 1) windows = 1;
        if (h45create(&v4window, windows, sizeof(WINDOW4), 5) < 0) return -1;
        v4default_window = w4define(0, 0, 24, 79);
        if (v4default_window < 0) return -1;
    }
    if (gets > 0 && v4get == nullptr && h45create(&v4get, gets, sizeof(GET4), 10) < 0) return -1;
    if (menus > 0 && v4menu == nullptr && h45create(&v4menu, menus, sizeof(MENU4), 15) < 0)
        return -1;
    return 0;
}

int16_t w4define(int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    if (w4init(10, 0, 0) < 0) return -1;
    int16_t ref = h4get(&v4window, -1);
    if (ref < 0) return -1;

    // New windows enter at the bottom of the activation chain.
    if (v4first_window >= 0) h4add(&v4window, v4first_window, ref, 1);
    v4first_window = ref;
    if (v4last_window < 0) v4last_window = ref;

    w4select(ref);
    WINDOW4* w = v4window_ptr;
    w->handle = -1;
    w->attr = 7;
    w->first_get = w->last_get = w->release_gets = -1;
    w->get_attr = 0x70;
    w->first_item = w->last_item = w->start_item = -1;
    w->key_mode = 1;
    w->no_case = 1;
    w->item_attr = 7;
    w->sel_attr = 0x70;
    w->up_key = v4up_key;
    w->exit_key = v4exit_key;
    w->ret_start = v4return_start;
    w->ret_end = v4return_end;

    int16_t mode = 0, columns = 0;
    w4bios_mode(&mode, &columns);
    if (bottom < top) bottom = 24;
    if (right < left) right = static_cast<int16_t>(columns - 1);

    v4screen_width = columns;
    v4screen_width2 = static_cast<int16_t>(columns * 2);
    v4screen_height = 25;
    w4video_base = w4bios_video(mode);
    if (mode == 7)
        w4retrace = 0;
    else if (mode == 0 || mode == 2)
        w4retrace = 1;

    w->top = top;
    w->left = left;
    w->height = static_cast<int16_t>(bottom - top + 1);
    w->width = static_cast<int16_t>(right - left + 1);
    w->bytes = static_cast<int16_t>(w->height * w->width * 2);
    v4display_bytes = static_cast<int16_t>(v4screen_width2 * v4screen_height);
    return ref;
}

int16_t w4select(int16_t ref)
{
    int16_t old = v4cur_window;
    if (ref >= 0)
    {
        v4cur_window = ref;
        v4window_ptr = window_of(ref);
    }
    return old;
}

void w4activate(int16_t ref)
{
    if (ref < 0) ref = v4cur_window;
    if (ref < 0) return;
    w4select(ref);
    WINDOW4* w = v4window_ptr;
    if ((ref == v4last_window && w->active) || w->handle >= 0) return;

    if (v4last_window >= 0 && v4last_window != ref)
    {
        WINDOW4* top = window_of(v4last_window);
        if (top->active && top->image) save_outer(v4last_window, top->image);
    }

    enlarge(w);
    if (w->top < 0 || w->left < 0 || w->height < 0 || w->width < 0)
    {
        if (w->top < 0) w->top = 0;
        if (w->left < 0) w->left = 0;
        if (w->height < 0) w->height = static_cast<int16_t>(v4screen_height - w->top);
        if (w->width < 0) w->width = static_cast<int16_t>(v4screen_width - w->left);
        w->bytes = static_cast<int16_t>(w->height * w->width * 2);
        if (w->image) renew(&w->image, w->bytes);
        if (w->under) renew(&w->under, w->bytes);
    }
    if (w->under) w4read_window(ref, w->under);

    if (w->image && w->active)
    {
        w4write_window(ref, w->image);
    }
    else
    {
        // Drawing the frame moves no cursor of the window: its row and column
        // stay where the program left them in the usable area.
        int16_t row = w->row, col = w->col;
        clear_rect(w);
        if (w->border)
        {
            int32_t attr = w->attr;
            w->attr = w->border_attr;
            w4box(w->border, 0, 0, static_cast<int16_t>(w->height - 1),
                  static_cast<int16_t>(w->width - 1));
            w->attr = attr;
        }
        if (w->title)
        {
            int16_t len = 0;
            while (w->title[len] != '\0' && len < INT16_MAX)
                ++len;
            int16_t col_t =
                w->title_col >= 0 ? w->title_col : static_cast<int16_t>((w->width - len) / 2);
            w4num_att(w->title_row, col_t, w->title, len, w->title_attr);
        }
        w->row = row;
        w->col = col;
    }
    shrink(w);
    w->active = 1;

    if (ref != v4last_window)
    {
        if (ref == v4first_window) v4first_window = w->next;
        h4remove(&v4window, ref);
        h4add(&v4window, v4last_window, ref, 0);
        v4last_window = ref;
    }
}

void w4deactivate(int16_t ref)
{
    if (ref < 0) ref = v4cur_window;
    if (ref < 0) return;
    WINDOW4* w = window_of(ref);
    if (!w->active) return;
    bool was_top = ref == v4last_window;
    int16_t old = v4cur_window;

    w4select(v4last_window);
    WINDOW4* top = v4window_ptr;
    if (top->active && top->image) save_outer(v4last_window, top->image);

    w4select(ref);
    w->active = 0;
    if (ref != v4first_window)
    {
        if (was_top) v4last_window = w->prev;
        h4remove(&v4window, ref);
        h4add(&v4window, v4first_window, ref, 1);
        v4first_window = ref;
    }

    if (was_top && w->under)
    {
        restore_outer(ref, w->under);
    }
    else
    {
        enlarge(w);
        clear_rect(w);
        shrink(w);
        for (int16_t r = v4first_window; r >= 0; r = window_of(r)->next)
        {
            WINDOW4* other = window_of(r);
            if (other->active && other->image) restore_outer(r, other->image);
        }
    }

    if (v4last_window >= 0 && window_of(v4last_window)->active)
        w4select(v4last_window);
    else
        w4select(old);
}

void w4close(int16_t ref)
{
    if (ref < 0) ref = v4cur_window;
    if (ref < 0) return;
    WINDOW4* w = window_of(ref);
    h4free_memory(w->image);
    h4free_memory(w->under);
    w->image = w->under = nullptr;
    if (v4menu != nullptr && w->last_item >= 0) h4free_chain(&v4menu, w->last_item);
    if (v4get != nullptr && w->last_get >= 0) h4free_chain(&v4get, w->last_get);
    w->first_item = w->last_item = w->first_get = w->last_get = -1;

    bool was_first = ref == v4first_window;
    bool was_last = ref == v4last_window;
    int16_t neighbour = h4free(&v4window, ref);
    if (was_first) v4first_window = neighbour;
    if (was_last) v4last_window = neighbour;
    // u4error draws in the default window; once it is gone there is none.
    if (ref == v4default_window) v4default_window = -1;

    if (ref == v4cur_window)
    {
        if (v4last_window >= 0)
        {
            w4select(v4last_window);
        }
        else
        {
            v4cur_window = -1;
            v4window_ptr = nullptr;
        }
    }
}

void w4exit(int16_t code)
{
    if (v4default_window >= 0)
    {
        w4select(v4default_window);
        w4cursor(23, 0);
    }
    std::exit(code);
}

void w4reset()
{
    const int16_t capacity = h4capacity(&v4window);
    for (int16_t r = 0; r < capacity; ++r)
    {
        h4free_memory(v4window[r].image);
        h4free_memory(v4window[r].under);
    }
    h4release(&v4window);
    h4release(&v4menu);
    h4release(&v4get);
    v4window_ptr = nullptr;
    v4cur_window = v4first_window = v4last_window = v4default_window = -1;
    v4screen_width = v4screen_width2 = v4screen_height = v4display_bytes = 0;
    v4up_key = key4esc;
    v4exit_key = key4ctrl_c;
    v4return_start = v4return_end = 0;
    v4error = -1;
}

void w4border(const char* chars, int32_t attr)
{
    WINDOW4* w = v4window_ptr;
    enlarge(w);
    w->border = chars;
    w->border_attr = attr;
    shrink(w);
}

void w4title(int16_t row, int16_t col, const char* text, int32_t attr)
{
    WINDOW4* w = v4window_ptr;
    w->title_row = row;
    w->title_col = col;
    w->title = text;
    w->title_attr = attr;
}

void w4popup()
{
    renew(&v4window_ptr->under, outer_bytes(v4window_ptr));
}

void w4memory()
{
    renew(&v4window_ptr->image, outer_bytes(v4window_ptr));
}

namespace
{

// w4width and w4height: a new size re-creates the existing save buffers.
int16_t resize(int16_t WINDOW4::*field, int16_t n)
{
    WINDOW4* w = v4window_ptr;
    if (n > 0 && n != w->*field)
    {
        w->*field = n;
        w->bytes = static_cast<int16_t>(w->height * w->width * 2);
        if (w->under) w4popup();
        if (w->image) w4memory();
    }
    return w->*field;
}

} // namespace

int16_t w4width(int16_t n)
{
    return resize(&WINDOW4::width, n);
}

int16_t w4height(int16_t n)
{
    return resize(&WINDOW4::height, n);
}

int32_t w4attribute(int32_t attr)
{
    if (attr >= 0) v4window_ptr->attr = attr;
    return v4window_ptr->attr;
}

int16_t w4handle(int16_t handle)
{
    int16_t old = v4window_ptr->handle;
    if (handle >= -1) v4window_ptr->handle = handle;
    return old;
}

void w4enlarge()
{
    enlarge(v4window_ptr);
}

void w4shrink()
{
    shrink(v4window_ptr);
}
