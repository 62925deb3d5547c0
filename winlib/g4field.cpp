// g4field.cpp: creating and configuring data-entry fields, the window-level
// field settings, releasing a window's fields, and the bell. Fields live in the
// pool v4get and hang off their window's first_get .. last_get chain; the
// setters work on the window's last field. The edit loop is in g4read.cpp.
#include "winlib/w4.h"

#include <cstdio>

namespace
{

constexpr int16_t get_pool_units = 20; // first size of the pool
constexpr int16_t get_pool_growth = 10;

// Zero keeps g4bell silent, so leaving a field makes no sound until g4bell_set stores a nonzero
// flag.
int16_t bell_flag = 0;

// Null without a current window, a pool or a field in the window; the setters below then do
// nothing.
GET4* last_field()
{
    if (v4cur_window < 0 || v4window == nullptr || v4get == nullptr) return nullptr;
    int16_t ref = v4window[v4cur_window].last_get;
    return ref < 0 ? nullptr : &v4get[ref];
}

} // namespace

GET4* g4alloc(int16_t row, int16_t col, void* data, char type)
{
    if (v4cur_window < 0 || v4window == nullptr) return nullptr;
    if (v4get == nullptr && h45create(&v4get, get_pool_units, sizeof(GET4), get_pool_growth) < 0)
        return nullptr;
    const int16_t window = v4cur_window;
    // The new unit's next and prev are not set below: h4get gets the window's last field to chain
    // it after, and g4read moves along those links.
    int16_t ref = h4get(&v4get, v4window[window].last_get);
    if (ref < 0) return nullptr;
    WINDOW4& w = v4window[window];
    if (w.first_get < 0) w.first_get = ref;
    w.last_get = ref;
    GET4& g = v4get[ref];
    g.row = row;
    g.col = col;
    // Zero width and len leave the sizes to settle, which works them out from the type, picture or
    // data when the field is shown.
    g.width = 0;
    g.get_window = window;
    g.picture = nullptr;
    g.decimals = -1;
    g.upper = 0;
    g.valid = nullptr;
    g.call = nullptr;
    g.call_parm = 0;
    g.type = type;
    g.data = data;
    g.len = 0;
    // Attribute and delimiters are copied now, so later g4attribute or g4delimiter calls leave
    // this field as it is.
    g.attr = w.get_attr;
    g.delim[0] = w.delimiters[0];
    g.delim[1] = w.delimiters[1];
    g.message = nullptr;
    return &g;
}

GET4* g4(int16_t row, int16_t col, char* buffer)
{
    return g4alloc(row, col, buffer, 'C');
}
GET4* g4numeric(int16_t row, int16_t col, char* buffer)
{
    return g4alloc(row, col, buffer, 'N');
}
GET4* g4date(int16_t row, int16_t col, char* buffer)
{
    return g4alloc(row, col, buffer, 'D');
}
GET4* g4logical(int16_t row, int16_t col, int16_t* value)
{
    return g4alloc(row, col, value, 'L');
}
GET4* g4double(int16_t row, int16_t col, double* value)
{
    return g4alloc(row, col, value, 'd');
}
GET4* g4int(int16_t row, int16_t col, int16_t* value)
{
    return g4alloc(row, col, value, 'i');
}
GET4* g4long(int16_t row, int16_t col, int32_t* value)
{
    return g4alloc(row, col, value, 'l');
}

void g4picture(const char* picture)
{
    if (GET4* g = last_field()) g->picture = picture;
}
void g4message(const char* text)
{
    if (GET4* g = last_field()) g->message = text;
}
void g4valid(G4VALID routine)
{
    // g4read calls the routine after storing the edited value, and skips it when the key is Esc or
    // Ctrl-Q.
    if (GET4* g = last_field()) g->valid = routine;
}
void g4upper(void)
{
    if (GET4* g = last_field()) g->upper = 1;
}
void g4call(G4CALL routine, int16_t parm)
{
    if (GET4* g = last_field())
    {
        g->call = routine;
        g->call_parm = parm;
    }
}
// Zero or negative leaves that size alone. A 'C' field with len 20 and width 8 scrolls sideways:
// at cursor 8 the text is shown from offset 1.
void g4width(int16_t len, int16_t width)
{
    if (GET4* g = last_field())
    {
        if (len > 0) g->len = len;
        if (width > 0) g->width = width;
    }
}

int32_t g4attribute(int32_t attr)
{
    return v4window_ptr->get_attr = attr;
}

void g4delimiter(const char* pair)
{
    v4window_ptr->delimiters[0] = pair != nullptr ? pair[0] : '\0';
    // The second character is read only if the first is not the terminator, so "" and null both
    // give no delimiters.
    v4window_ptr->delimiters[1] = pair != nullptr && pair[0] != '\0' ? pair[1] : '\0';
}

int16_t g4release(int16_t flag)
{
    if (v4cur_window < 0 || v4window == nullptr) return 0;
    WINDOW4& w = v4window[v4cur_window];
    // Stored even when zero: g4read tests it on ending and then frees the fields itself.
    w.release_gets = flag;
    if (flag != 0)
    {
        if (w.first_get >= 0 && v4get != nullptr) h4free_chain(&v4get, w.first_get);
        // -1 marks the chain empty, so the next g4alloc starts a new one.
        v4window[v4cur_window].first_get = -1;
        v4window[v4cur_window].last_get = -1;
    }
    return 0;
}

int16_t g4bell_set(int16_t flag)
{
    // A negative flag only queries the setting.
    if (flag >= 0) bell_flag = flag;
    return bell_flag;
}

void g4bell(void)
{
    if (bell_flag)
    {
        std::fputc(7, stdout);
        // Flushed so the bell sounds now rather than when the buffer fills.
        std::fflush(stdout);
    }
}
