// screens.cpp: the face of the converter. The three settings and their edit
// windows, the help screen, the file list, and the start-up and shut-down
// around the menu loop (recaster_run). Everything is drawn with the window
// library on the 80 x 25 screen; the error display is in errors.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "recaster/recaster.h"

// Menu item texts: the label without its leading blanks followed by the
// current value, so that the pull-down shows what each setting holds. The
// menu keeps the pointer, so each text lives as long as the program.
static char convert_db_item[25 + 14 + 1];
static char to_directory_item[23 + 30 + 1];
static char file_pattern_item[14 + 14 + 1];

static char* setting_item_text(SETTING4* s)
{
    char* text = s == &convert_db     ? convert_db_item
                 : s == &to_directory ? to_directory_item
                                      : file_pattern_item;
    std::snprintf(text, static_cast<size_t>(s->label_len + s->value_len + 1), "%.*s%s",
                  s->label_len, s->label_text, s->value);
    return text;
}

void setting_label(SETTING4* setting, int16_t menu_window)
{
    setting->menu_window = menu_window;
    const char* p = setting->label;
    while (*p == ' ')
        p++;
    setting->label_text = p;
}

void setting_fix_directory(SETTING4* s)
{
    char* blank = static_cast<char*>(std::memchr(s->value, ' ', static_cast<size_t>(s->value_len)));
    if (blank == nullptr) return; // all characters used: no room for the '\'
    // '/' ends a directory as well as '\', as everywhere in the port.
    if (blank == s->value || (blank[-1] != '\\' && blank[-1] != '/')) *blank = '\\';
}

// Loads the table now named by convert_db. On a failure the error has been
// shown; the error state is cleared and the previous name comes back, so the
// previous table stays in use under its own name.
static void setting_reload_table(const char* previous)
{
    int16_t rc = table4load(&convert, convert_db.value);
    if (rc == 0) return;
    e4set(&cb, 0);
    std::memcpy(convert_db.value, previous, static_cast<size_t>(convert_db.value_len));
}

int16_t edit_setting(int16_t item)
{
    SETTING4* s = static_cast<SETTING4*>(n4ptr_get(item));
    std::string previous(s->value, static_cast<size_t>(s->value_len));

    int16_t l = static_cast<int16_t>(std::strlen(s->prompt));
    if (s->value_len > l) l = s->value_len;
    int16_t h = static_cast<int16_t>(l / 2 + 3);

    int16_t window = w4define(10, static_cast<int16_t>(40 - h), 14, static_cast<int16_t>(40 + h));
    w4popup();
    w4title(0, 2, s->prompt, 7);
    w4border(v4double_border, 7);
    w4activate(window);
    w4clear(0);

    g4(1, 3, s->value);
    g4width(s->value_len, s->value_len);
    g4upper();
    g4read();

    if (s->kind == setting4directory) setting_fix_directory(s);
    if (s->kind == setting4data_file && previous.compare(0, previous.size(), s->value) != 0)
        setting_reload_table(previous.c_str());
    setting_item_text(s);

    n4refresh(s->menu_window);
    w4deactivate(window);
    w4close(window);
    n4refresh(s->menu_window);
    return 0;
}

int16_t show_help(int16_t)
{
    char line5[80];
    char line6[80];
    std::snprintf(line5, sizeof line5, "The defaults are set up to convert '%s' source files from",
                  "*.C");
    std::snprintf(line6, sizeof line6, "the %s 5.x release to Vandrel 6.0, using the conversion",
                  "Vandrel");
    w4display(" Conversion Help ", "This conversion program searches a specified set of files for",
              "character sequences. If the character sequence is located",
              "it is changed into another sequence.", "", line5, line6,
              "data file, RECASTER.DBF. Use the 'Files to Change' menu option",
              "to change the default file extension.", "",
              "All translated files are placed into a sub-directory named",
              "CONVERT\\ by default. If CONVERT\\ does not exist, it will be",
              "created. This utility will not write over any existing file.",
              static_cast<char*>(nullptr));
    return 0;
}

// The names of the file list: 14-byte slots (the name as shown, 12
// characters at most, and its NUL) in blocks of u4alloc_er, which hands out
// at most 65,535 bytes at a time.
constexpr int32_t name_slot = 14;
constexpr int32_t slots_per_block = 65535 / name_slot;

int16_t show_file_list(int16_t item)
{
    const char* value = static_cast<const char*>(n4ptr_get(item));
    std::string pattern(value);
    while (!pattern.empty() && pattern.back() == ' ')
        pattern.pop_back();

    char name[u4name_size];
    int32_t count = 0;
    for (int rc = u4file_first(pattern.c_str(), name); rc == 0; rc = u4file_next(name))
        count++;
    if (count == 0)
    {
        w4display("No Files for Pattern", pattern.c_str(), static_cast<char*>(nullptr));
        return 0;
    }

    // Room for every name in the menu pool at once; only a folder beyond
    // what 16-bit references can name is listed in part, and says so.
    int32_t room = h4reserve(&v4menu, count);
    int32_t listed = room < count ? room : count;
    if (listed < count)
    {
        char line[80];
        std::snprintf(line, sizeof line, "%ld files match; the list shows the first %ld.",
                      static_cast<long>(count), static_cast<long>(listed < 0 ? 0 : listed));
        w4display(" File List ", line, static_cast<char*>(nullptr));
        if (listed <= 0) return 0;
    }

    int16_t window = w4define(-1, -1, -1, -1);
    w4title(0, -1, " File List ", 7);
    std::vector<char*> blocks;
    for (int32_t first = 0; first < listed; first += slots_per_block)
    {
        int32_t slots = listed - first < slots_per_block ? listed - first : slots_per_block;
        char* block = static_cast<char*>(u4alloc_er(&cb, slots * name_slot));
        if (block == nullptr)
        {
            e4set(&cb, 0); // -920 has been shown
            for (char* b : blocks)
                u4free(b);
            w4close(window);
            return 0;
        }
        blocks.push_back(block);
    }
    int32_t stored = 0;
    for (int rc = u4file_first(pattern.c_str(), name); rc == 0 && stored < listed;
         rc = u4file_next(name))
    {
        char* slot =
            blocks[size_t(stored / slots_per_block)] + (stored % slots_per_block) * name_slot;
        name4shown(slot, name);
        n4(slot);
        n4parm(0); // choosing a name closes the list; no key goes back
        stored++;
    }
    n4calc(window, 2, 79);
    n4key_set(2, 1);
    w4border(v4double_border, 7);
    int16_t rc = n4activate(window);
    w4close(window);
    for (char* b : blocks)
        u4free(b);
    return rc;
}

void recaster_run()
{
    d4init(&cb);
    const char* why = nullptr;
    if (term4open(&why) != 0)
    {
        std::fprintf(stderr, "recaster: %s\n", why != nullptr ? why : "no usable terminal");
        std::exit(1);
    }
    w4init(10, 5, 20);
    w4cursor(0, 0);
    read_conversion_file();

    w4popup();
    w4clear(-1);

    int16_t background = w4define(0, 0, 24, 79);
    w4attribute(16);
    w4activate(background);

    // The sub-menu windows are defined after the bar; the bar's items point
    // at these references, which n4sub_menu reads when a pull-down opens.
    static int16_t sub_a = -1;
    static int16_t sub_b = -1;
    int16_t bar = w4define(-1, -1, -1, -1);
    n4("Character Sequence Changes");
    n4key(0x2E00, 1, 0);
    n4reaction(n4sub_menu);
    n4ptr_save(&sub_a);
    n4("Files to Change");
    n4key(0x2100, 1, 0);
    n4reaction(n4sub_menu);
    n4ptr_save(&sub_b);
    n4("Start Conversion");
    n4key(0x1F00, 1, 0);
    n4action(start_conversion);
    n4("Help");
    n4key(0x2300, 1, 0);
    n4action(show_help);
    n4("Exit");
    n4key(0x1200, 1, 0);
    n4key_special(27, 3, 0x1000, 0x3200);

    sub_a = w4define(-1, -1, -1, -1);
    setting_label(&convert_db, sub_a);
    n4(setting_item_text(&convert_db));
    n4action(edit_setting);
    n4ptr_save(&convert_db);

    sub_b = w4define(-1, -1, -1, -1);
    setting_label(&to_directory, sub_b);
    n4(setting_item_text(&to_directory));
    n4action(edit_setting);
    n4ptr_save(&to_directory);
    setting_label(&file_pattern, sub_b);
    n4(setting_item_text(&file_pattern));
    n4action(edit_setting);
    n4ptr_save(&file_pattern);
    n4("Look at File List");
    n4action(show_file_list);
    n4ptr_save(file_pattern.value);

    n4pulldown(bar);
    n4activate(bar);

    w4deactivate(background);
    w4close(background);
    w4clear(-1);
    w4exit(0);
}
