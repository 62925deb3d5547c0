// demo.cpp: a small program that shows the window library at work on a real
// terminal: a pull-down menu bar, a pop-up list searched by typed prefix, a
// form with a character, a numeric, a date and a logical field, and message
// boxes, and a field with a pick list. It is the test bed of the end-to-end tests and a starting
// point for anyone who picks the library up; it is not installed.
//
// Bar: Form (Alt-F) opens a pull-down with "Edit Record" and "Show Record";
// List (Alt-L) opens the list of names; Help (F1) shows a message box; Exit
// (Alt-X) ends the program. What the list and the form return is written on
// the status line (row 22) of the background. Menu messages appear on row 24,
// field messages on row 23.
#include "winlib/w4.h"

#include "platform/terminal.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr int32_t BACKGROUND = 0x17; // light grey on blue
constexpr int16_t status_row = 22;

int16_t background = -1;
int16_t form_menu = -1; // window of the Form pull-down (n4sub_menu reads it)

// The record the form edits.
char name[21] = "Ada Lovelace        ";
char amount[10] = "   125.50";
char born[9] = "19851210";
int16_t active = 1;
char fruit[11] = "Cherry    ";

const char* const names[] = {
    "Apple",   "Apricot",   "Avocado", "Banana", "Blackberry", "Blueberry",  "Cherry",
    "Coconut", "Cranberry", "Date",    "Fig",    "Grape",      "Guava",      "Kiwi",
    "Lemon",   "Lime",      "Mango",   "Melon",  "Nectarine",  "Orange",     "Papaya",
    "Peach",   "Pear",      "Plum",    "Quince", "Raspberry",  "Strawberry", "Tangerine"};
constexpr int16_t name_count = sizeof names / sizeof names[0];

// Writes `text` on the background's status line.
void status(const char* text)
{
    int16_t previous = w4select(background);
    w4repeat(status_row, 0, ' ', 80);
    w4(status_row, 2, text);
    w4select(previous);
}

int16_t edit_record(int16_t)
{
    int16_t w = w4define(6, 15, 13, 64);
    w4popup();
    w4border(v4double_border, 0x1F);
    w4title(0, -1, " Record ", 0x1F);
    w4attribute(0x1F);
    w4activate(w);
    w4(0, 2, "Name");
    w4(1, 2, "Amount");
    w4(2, 2, "Born");
    w4(3, 2, "Active");
    w4(4, 2, "Fruit");
    w4(5, 2, "Enter/Tab next field, Esc or F10 done");
    // The pick list of the Fruit field: F1 opens it under the field.
    int16_t picks = w4define(-1, -1, -1, -1);
    w4attribute(0x1F);
    n4attribute(0x1F, 0x2F);
    for (int16_t i = 6; i < 16; ++i)
        n4(names[i]);
    w4select(w);
    g4delimiter("[]");
    g4(0, 12, name);
    g4message("The name, any characters");
    g4numeric(1, 12, amount);
    g4message("An amount with two decimals");
    g4date(2, 12, born);
    g4message("A date: month name, day, year");
    g4logical(3, 12, &active);
    g4message("T or F (Y or N)");
    g4(4, 12, fruit);
    g4call(g4menu_help, picks);
    g4message("A fruit; F1 lists them");
    n4get_calc(w);
    int16_t key = g4read();
    w4deactivate(w);
    w4close(w);
    w4close(picks);
    char line[80];
    std::snprintf(line, sizeof line, "Form left with key %d", key);
    status(line);
    n4refresh(form_menu);
    return 0;
}

int16_t show_record(int16_t)
{
    char l1[60], l2[60], l3[60], l4[60], l5[60];
    std::snprintf(l1, sizeof l1, "Name:   %s", name);
    std::snprintf(l2, sizeof l2, "Amount: %s", amount);
    std::snprintf(l3, sizeof l3, "Born:   %s", c4dt_format(born, "DD MMMMMMMMM CCYY"));
    std::snprintf(l4, sizeof l4, "Active: %s", active ? "yes" : "no");
    std::snprintf(l5, sizeof l5, "Fruit:  %s", fruit);
    w4display(" Record ", l1, l2, l3, l4, l5, nullptr);
    return 0;
}

int16_t show_list(int16_t)
{
    int16_t w = w4define(-1, -1, -1, -1);
    w4title(0, -1, " Names ", 0x1F);
    w4attribute(0x1F);
    for (int16_t i = 0; i < name_count; ++i)
    {
        n4(names[i]);
        n4parm(i);
    }
    n4calc(w, 2, 40);
    n4key_set(2, 1);
    w4border(v4double_border, 0x1F);
    n4attribute(0x1F, 0x2F);
    int16_t r = n4activate(w);
    w4close(w);
    char line[80];
    if (r >= 0 && r < name_count)
        std::snprintf(line, sizeof line, "Chosen: %s", names[r]);
    else
        std::snprintf(line, sizeof line, "List left with key %d", r);
    status(line);
    return 0;
}

int16_t show_help(int16_t)
{
    w4display(" Help ", "Alt-F Form, Alt-L List, F1 Help, Alt-X Exit.",
              "Arrows, Home, End, PgUp and PgDn move; Enter chooses.",
              "In the list, type the start of a name to find it.", nullptr);
    return 0;
}

} // namespace

int main()
{
    const char* why = nullptr;
    if (term4open(&why) != 0)
    {
        std::fprintf(stderr, "winlib_demo: %s\n", why != nullptr ? why : "no terminal");
        return 1;
    }
    w4init(10, 5, 20);
    w4clear(-1);

    background = w4define(0, 0, 24, 79);
    w4attribute(BACKGROUND);
    w4activate(background);
    w4centre(3, "Window library demonstration");
    w4centre(5, "Alt-F Form   Alt-L List   F1 Help   Alt-X Exit");
    char strip[80];
    std::memset(strip, ' ', sizeof strip);
    w4num_att(0, 0, strip, 80, 0x70); // the bar's line
    v4get_row = 23;

    int16_t bar = w4define(-1, -1, -1, -1);
    n4attribute(0x70, 0x1F);
    n4("Form");
    n4key(0x2100, 1, 0);
    n4reaction(n4sub_menu);
    n4ptr_save(&form_menu);
    n4message("Edit or show the record");
    n4("List");
    n4key(0x2600, 1, 0);
    n4action(show_list);
    n4message("Pick a name from a list");
    n4("Help");
    n4key(0x3B00, 1, -1); // F1; no letter drawn brighter
    n4action(show_help);
    n4message("What the keys do");
    n4("Exit");
    n4key(0x2D00, 1, 1);
    n4message("Leave the demonstration");

    // Windows defined from here on hand the Alt and function keys back to the bar.
    n4key_special(27, 3, 0x1000, 0x4400);
    form_menu = w4define(-1, -1, -1, -1);
    w4attribute(0x70);
    n4attribute(0x70, 0x1F);
    n4("Edit Record");
    n4action(edit_record);
    n4message("Edit the record in a form");
    n4("Show Record");
    n4action(show_record);
    n4message("Show the record in a message box");
    w4border(v4single_border, 0x70);

    n4pulldown(bar);
    v4window[bar].attr = 0x70;
    n4activate(bar);

    w4deactivate(background);
    w4close(background);
    w4clear(-1);
    w4exit(0);
}
