// Headless tests of the menus: navigation over pages and skip items, hot keys,
// typed prefixes, return ranges, leaving keys, pull-down bars and the layouts.
// Keys come from the headless queue; a wait hook looks at the screen when the
// queue runs dry and then queues the key that ends the run.
#include "winlib/w4.h"

#include "platform/headless.h"
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Runs the menu calls against a simulated screen and keyboard. The Menus fixture sets up the
// window system and closes the windows recorded in windows_; most tests build a menu, queue keys
// with script(), and then call n4activate, which reads those keys until a choice or a leaving key
// ends it. script() must therefore come before n4activate, and its hook is the place to read what
// the menu shows while it is still open. Parameterized tests give expected items as positions,
// which index_of gets from the returned reference. Settings such as the special keys, the key
// source and the message position are global, so they are put back after use.
class Menus : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        headless4open();
        ASSERT_EQ(w4init(10, 5, 20), 0);
        n4key_special(27, 3, 0, 0);
    }
    void TearDown() override
    {
        // The hook goes first: it may hold references to locals of the test body, which are gone
        // by now.
        headless4on_wait(nullptr);
        for (int16_t w : windows_)
            w4close(w);
        // make_bar leaves a return range set, which would otherwise pass to windows that the next
        // test defines.
        n4key_special(27, 3, 0, 0);
    }
    // Records the window so that TearDown closes it. Four times -1 leaves the position open for a
    // later layout call such as n4calc.
    int16_t define(int16_t top, int16_t left, int16_t bottom, int16_t right)
    {
        int16_t w = w4define(top, left, bottom, right);
        windows_.push_back(w);
        return w;
    }
    // A vertical menu of `texts` in a borderless window of `height` rows.
    int16_t vertical(const std::vector<const char*>& texts, int16_t height,
                     std::vector<int16_t>* refs, const std::vector<int>& skips = {})
    {
        // Both edges are inclusive: a height of 3 gives rows 2 to 4. Item texts then start at
        // column 11, one blank in from the left edge.
        int16_t w = define(2, 10, static_cast<int16_t>(2 + height - 1), 40);
        // n4 takes no window and adds to the current one, so the items must follow the define.
        // refs keeps the order of texts, which lets a position stand for an item.
        for (const char* t : texts)
            refs->push_back(n4(t));
        // skips holds positions in texts; n4skip_over wants the item's reference.
        for (int s : skips)
            n4skip_over((*refs)[static_cast<size_t>(s)], 1);
        return w;
    }
    std::vector<int16_t> windows_;
};

// Turns a result of n4activate into a position in the menu. A result that is not among the
// references, such as a leaving key, gives -1.
int index_of(const std::vector<int16_t>& refs, int16_t ref)
{
    for (size_t i = 0; i < refs.size(); ++i)
        if (refs[i] == ref) return static_cast<int>(i);
    return -1;
}

// Queues `keys`; when they are used up, `look` sees the screen and `last` ends the run.
void script(std::vector<int16_t> keys, int16_t last, std::function<void()> look = nullptr)
{
    for (int16_t k : keys)
        headless4push_key(k);
    // The hook fires once; later waits with an empty queue abort the test (the
    // hook is not replaced from inside itself, which would destroy the running
    // closure).
    auto fired = std::make_shared<bool>(false);
    // The hook outlives this call, so look and last are captured by value. The flag is shared
    // because the closure's call operator is const and copies of the closure must see the same
    // state.
    headless4on_wait(
        [look, last, fired]
        {
            if (*fired) return;
            *fired = true;
            // look runs before the last key is queued, so it sees the menu still open. Keys that
            // look queues itself are read ahead of last.
            if (look) look();
            headless4push_key(last);
        });
}

// Five items in the three-row window of the navigation tests, so that the end of a page and the
// end of the list differ.
const std::vector<const char*> kFive = {"One", "Two", "Three", "Four", "Five"};

struct NavCase
{
    const char* name;
    // Positions in kFive that the highlight must pass over.
    std::vector<int> skips;
    std::vector<int16_t> keys;
    int expected; // index of the item chosen by the final Enter
};

class Navigation : public Menus, public ::testing::WithParamInterface<NavCase>
{
};

TEST_P(Navigation, ReachesItem)
{
    const NavCase& c = GetParam();
    std::vector<int16_t> refs;
    int16_t w = vertical(kFive, 3, &refs, c.skips);
    script(c.keys, key4enter);
    EXPECT_EQ(index_of(refs, n4activate(w)), c.expected);
}

// Traced with three rows: PgDn goes from 0 to 2, the last visible item, and again to 4, the last
// of all. PgUp from there stops at 2, the top of the page now shown, and the next one reaches 0.
// With 3 and 4 skipped, three Downs go 0, 1, 2 and wrap to 0. With 2 skipped, PgDn would land on 2
// and goes on to 3. The plain numbers are control keys: 14 acts as PgDn, 18 as PgUp, 24 as Down, 5
// as Up and 1 as Home.
INSTANTIATE_TEST_SUITE_P(
    Table, Navigation,
    ::testing::Values(
        NavCase{"pgdn_to_page_end", {}, {key4pgdn}, 2},
        NavCase{"pgdn_twice_to_last", {}, {key4pgdn, key4pgdn}, 4},
        NavCase{"ctrl_n_like_pgdn", {}, {14, 14}, 4},
        NavCase{"pgup_from_page_middle", {}, {key4pgdn, key4pgdn, key4pgup}, 2},
        NavCase{"pgup_twice_to_first", {}, {key4pgdn, key4pgdn, 18, 18}, 0},
        NavCase{"pgup_on_first_stays", {}, {key4pgup}, 0},
        NavCase{"down_on_last_wraps", {}, {key4end, key4down}, 0},
        NavCase{"up_on_first_wraps", {}, {key4up}, 4},
        NavCase{"ctrl_x_down_ctrl_e_up", {}, {24, 24, 5}, 1},
        NavCase{"home_after_end", {}, {key4end, key4home}, 0},
        NavCase{"ctrl_a_is_home", {}, {key4end, 1}, 0},
        NavCase{"left_right_ignored", {}, {key4right, key4left, 4, 19}, 0},
        NavCase{"start_skips_leading", {0, 1}, {}, 2},
        NavCase{"home_skips_leading", {0, 1}, {key4end, key4home}, 2},
        NavCase{"up_over_leading_skips_wraps", {0, 1}, {key4up}, 4},
        NavCase{"end_skips_trailing", {3, 4}, {key4end}, 2},
        NavCase{"down_over_trailing_skips_wraps", {3, 4}, {key4down, key4down, key4down}, 0},
        NavCase{"down_over_middle_skips", {1, 2}, {key4down}, 3},
        NavCase{"up_over_middle_skips", {1, 2}, {key4down, key4up}, 0},
        NavCase{"pgdn_onto_skip_goes_on", {2}, {key4pgdn}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Menus, PagingScrollsTheList)
{
    std::vector<int16_t> refs;
    int16_t w = vertical(kFive, 3, &refs);
    std::vector<std::string> rows;
    script({key4pgdn, key4pgdn}, key4enter,
           [&]
           {
               for (int16_t r = 2; r <= 4; ++r)
                   rows.push_back(headless4text(r, 11, 5));
           });
    EXPECT_EQ(index_of(refs, n4activate(w)), 4);
    // With the highlight on position 4 the three rows hold positions 2 to 4. Five cells are read
    // per row, so the shorter names come with a trailing blank.
    EXPECT_EQ(rows, (std::vector<std::string>{"Three", "Four ", "Five "}));
}

TEST_F(Menus, HighlightAndHotLetterAttributes)
{
    std::vector<int16_t> refs;
    int16_t w = vertical({"Open", "Save"}, 2, &refs);
    n4attribute(0x17, 0x4E);
    n4attribute_item(refs[1], 0x17);
    std::vector<uint8_t> open, save;
    // No keys are queued, so the screen is read with the highlight still on the first item.
    script({}, key4enter,
           [&]
           {
               open = headless4row_attrs(2);
               save = headless4row_attrs(3);
           });
    n4activate(w);
    EXPECT_EQ(open[11], 0x4E); // highlighted item in sel_attr
    EXPECT_EQ(open[14], 0x4E);
    // Column 11 holds the S of Save: 0x17 with the bit 0x08 set is 0x1F. The next letter keeps the
    // plain attribute.
    EXPECT_EQ(save[11], 0x1F); // hot letter: intensity added
    EXPECT_EQ(save[12], 0x17);
}

struct HotCase
{
    const char* name;
    // With 1 the hot key itself chooses the item; with 0 it only moves the highlight and the final
    // Enter chooses.
    int16_t select; // key_select of every item
    int16_t no_case;
    std::vector<int16_t> keys;
    int expected; // item chosen (by the hot key itself or the final Enter)
};

class HotKeys : public Menus, public ::testing::WithParamInterface<HotCase>
{
};

TEST_P(HotKeys, MovesAndChooses)
{
    const HotCase& c = GetParam();
    std::vector<int16_t> refs;
    int16_t w = vertical({"File", "Edit", "Find", "Help", "Quit"}, 5, &refs);
    // Mode 1 works with hot keys; the typed-prefix tests pass 2. The second argument makes upper
    // and lower case equal.
    n4key_set(1, c.no_case);
    for (int16_t ref : refs)
        v4menu[ref].key_select = c.select;
    script(c.keys, key4enter);
    EXPECT_EQ(index_of(refs, n4activate(w)), c.expected);
}

// The search starts behind the current item and wraps. From File at 0, the first f finds Find at
// 2, the second comes round to File and the third is at 2 again. A lone match such as Edit comes
// round to itself. With case kept, 'h' does not match Help and the highlight stays on 0.
INSTANTIATE_TEST_SUITE_P(Table, HotKeys,
                         ::testing::Values(HotCase{"select_chooses_next_f", 1, 1, {'f'}, 2},
                                           HotCase{"moves_to_next_f", 0, 1, {'F'}, 2},
                                           HotCase{"second_f_cycles_back", 0, 1, {'F', 'F'}, 0},
                                           HotCase{"third_f_moves_again", 0, 1, {'f', 'f', 'f'}, 2},
                                           HotCase{"lone_hot_key", 0, 1, {'h'}, 3},
                                           HotCase{"case_kept", 0, 0, {'h'}, 0},
                                           HotCase{"case_kept_exact", 0, 0, {'Q'}, 4},
                                           HotCase{"own_hot_key_stays", 0, 1, {'e', 'e'}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Menus, ReturnRangeReturnsKeysNoItemTakes)
{
    // A window takes over the range in force when it is defined, so it is set before vertical()
    // and can be reset right after without changing this menu.
    n4key_special(27, 3, 'a', 'z');
    std::vector<int16_t> refs;
    int16_t w = vertical({"File", "Help"}, 2, &refs);
    n4key_special(27, 3, 0, 0);
    for (int16_t ref : refs)
        v4menu[ref].key_select = 0;
    // No item starts with x, so the key lies in the range untaken and ends the menu as its result.
    script({'x'}, key4enter);
    EXPECT_EQ(n4activate(w), 'x');
    script({'h'}, key4enter); // a hot key in the range only moves
    EXPECT_EQ(index_of(refs, n4activate(w)), 1);
}

TEST_F(Menus, LeavingKeys)
{
    struct
    {
        int16_t key;
        bool arrow_exit;
        // -2 marks a key the menu ignores; the closing Esc then ends the run and 27 is the result.
        int16_t expected;
    } cases[] = {{key4esc, false, 27},       {3, false, 3},  {key4right, true, key4right},
                 {key4left, true, key4left}, {19, true, 19}, {key4right, false, -2}};
    for (const auto& c : cases)
    {
        std::vector<int16_t> refs;
        int16_t w = vertical({"One", "Two"}, 2, &refs);
        // Left and right leave a vertical menu only with this flag, and the key comes back as
        // typed: 19 stays 19 although it stands for left.
        v4window[w].arrow_exit = c.arrow_exit;
        script({c.key}, key4esc);
        int16_t result = n4activate(w);
        EXPECT_EQ(result, c.expected == -2 ? 27 : c.expected) << "key " << c.key;
        EXPECT_EQ(v4window[w].active, 0);
    }
}

int16_t action_calls = 0;
// A negative action result closes the menu, and n4activate returns it.
int16_t end_all(int16_t)
{
    return -1;
}
// A result of 0 keeps the menu open for the next key.
int16_t stay(int16_t)
{
    ++action_calls;
    return 0;
}

TEST_F(Menus, ActionResults)
{
    std::vector<int16_t> refs;
    int16_t w = vertical({"Stay", "Quit"}, 2, &refs);
    w4select(w);
    v4menu[refs[0]].action = stay;
    v4menu[refs[1]].action = end_all;
    action_calls = 0;
    // Enter twice runs stay twice with the menu still open; Down then moves to Quit, where the
    // final Enter runs end_all.
    script({key4enter, key4enter, key4down}, key4enter);
    EXPECT_EQ(n4activate(w), -1);
    EXPECT_EQ(action_calls, 2);
    EXPECT_EQ(v4window[w].active, 0);
}

TEST_F(Menus, ItemWithoutActionReturnsParm)
{
    std::vector<int16_t> refs;
    int16_t w = vertical({"One", "Two"}, 2, &refs);
    // Applies to the item added last, here Two, whose choice then gives 1234 in place of its
    // reference.
    n4parm(1234);
    script({key4down}, key4enter);
    EXPECT_EQ(n4activate(w), 1234);
}

TEST_F(Menus, EmptyMenuReturnsZeroAtOnce)
{
    int16_t w = define(2, 2, 5, 20);
    // -1 selects nothing and only reports the current window, so the test can check that
    // n4activate left the selection alone.
    int16_t before = w4select(-1);
    // No key is queued and no hook is set, so the call has to return without waiting for input.
    EXPECT_EQ(n4activate(w), 0);
    EXPECT_EQ(v4window[w].active, 0);
    EXPECT_EQ(w4select(-1), before);
}

// Positions 1 to 3 share the start "fi" in mixed case and differ in the third letter.
const std::vector<const char*> kFiles = {"alpha.c", "FILE1.C", "fiddle.c", "Figure.c", "zeta.c"};

struct PrefixCase
{
    const char* name;
    std::vector<int16_t> keys;
    int expected;
};

class Prefix : public Menus, public ::testing::WithParamInterface<PrefixCase>
{
};

TEST_P(Prefix, FindsByTypedStart)
{
    std::vector<int16_t> refs;
    int16_t w = vertical(kFiles, 5, &refs);
    n4key_set(2, 1);
    script(GetParam().keys, key4enter);
    EXPECT_EQ(index_of(refs, n4activate(w)), GetParam().expected);
}

// An unmatched letter is not kept: after f, i, q the prefix is still "fi", so g makes it "fig" and
// finds position 3. Backspace turns "fid" back into "fi" with the same effect. Home clears the
// prefix, so after z the f starts a new search and finds position 1 instead of being tried as
// "zf".
INSTANTIATE_TEST_SUITE_P(
    Table, Prefix,
    ::testing::Values(PrefixCase{"two_letters_any_case", {'F', 'I'}, 1},
                      PrefixCase{"third_letter_moves_on", {'f', 'i', 'd'}, 2},
                      PrefixCase{"unmatched_letter_dropped", {'f', 'i', 'q'}, 1},
                      PrefixCase{"unmatched_then_next", {'f', 'i', 'q', 'g'}, 3},
                      PrefixCase{"backspace_shortens", {'f', 'i', 'd', 8, 'g'}, 3},
                      PrefixCase{"movement_clears", {'z', key4home, 'f'}, 1},
                      PrefixCase{"no_match_at_all", {'q'}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Menus, PrefixHoldsTwentyCharacters)
{
    std::vector<int16_t> refs;
    int16_t w = vertical({"aaaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaab"}, 2, &refs);
    n4key_set(2, 1);
    std::vector<int16_t> keys(20, 'a');
    keys.push_back('b'); // the 21st is not added: the first item still matches
    script(keys, key4enter);
    EXPECT_EQ(index_of(refs, n4activate(w)), 0);
}

TEST_F(Menus, PrefixShownBlinking)
{
    std::vector<int16_t> refs;
    int16_t w = vertical(kFiles, 5, &refs);
    n4key_set(2, 1);
    n4attribute(0x07, 0x70);
    std::vector<uint8_t> attrs;
    script({'f', 'i'}, key4enter, [&] { attrs = headless4row_attrs(3); });
    n4activate(w);
    // An empty vector means the hook never ran; the assert stops the test before the indexing
    // below.
    ASSERT_EQ(attrs.size(), 80u);
    // Position 1 is on row 3, and its two typed letters are at columns 11 and 12: 0x70 with 0x80
    // for blinking and 0x08 for intensity is 0xF8. The untyped third letter keeps the plain
    // highlight.
    EXPECT_EQ(attrs[11], 0xF8);
    EXPECT_EQ(attrs[12], 0xF8);
    EXPECT_EQ(attrs[13], 0x70);
}

TEST_F(Menus, MessageLineShownAndErased)
{
    std::vector<int16_t> refs;
    int16_t w = vertical({"One", "Two"}, 2, &refs);
    w4select(w);
    v4menu[refs[1]].message = "Second item";
    std::string during;
    // The message has to be read while the menu waits, since leaving the menu erases it.
    script({key4down}, key4enter, [&] { during = headless4row_text(24); });
    n4activate(w);
    EXPECT_EQ(during, "Second item");
    EXPECT_EQ(headless4row_text(24), "");
}

TEST_F(Menus, SearchIgnoresTrailingBlanks)
{
    define(1, 1, 10, 30);
    int16_t abc = n4("ABC");
    int16_t abc3 = n4("ABC   ");
    int16_t abcd = n4("ABCD");
    int16_t skipped = n4("XYZ");
    n4skip_over(skipped, 1);
    EXPECT_EQ(n4search("ABC  "), abc);
    EXPECT_EQ(n4search("ABC"), abc);
    n4skip_over(abc, 1);
    // With the first match skipped, the search goes on to "ABC   ", as trailing blanks count on
    // neither side.
    EXPECT_EQ(n4search("ABC  "), abc3);
    EXPECT_EQ(n4search("ABCD"), abcd);
    EXPECT_EQ(n4search("XYZ"), -1);
    EXPECT_EQ(n4search("ABX"), -1);
    EXPECT_EQ(n4search("AB"), abc3); // nothing to compare beyond the text's length
}

TEST_F(Menus, CalcSizesAndPlacesPopup)
{
    int16_t w = define(-1, -1, -1, -1);
    for (int i = 0; i < 30; ++i)
        n4("file.c");
    n4calc(w, 2, 79);
    const WINDOW4& win = v4window[w];
    EXPECT_EQ(win.height, 21); // 25 - 2 - 2
    // The six letters of "file.c" and a blank on each side.
    EXPECT_EQ(win.width, 8);
    EXPECT_EQ(win.top, 3);
    // This is 71: the eight columns end at 78, which leaves column 79 for the border.
    EXPECT_EQ(win.left, 80 - 8 - 2 + 1); // moved left to end at the screen's edge
    EXPECT_NE(win.border, nullptr);
    EXPECT_NE(win.under, nullptr);
}

TEST_F(Menus, CalcScrollsLongList)
{
    int16_t w = define(-1, -1, -1, -1);
    // Each item gets a buffer of its own, which keeps its text unchanged while the menu is in use.
    static char names[30][8];
    std::vector<int16_t> refs;
    for (int i = 0; i < 30; ++i)
    {
        std::snprintf(names[i], sizeof names[i], "f%02d.c", i);
        refs.push_back(n4(names[i]));
    }
    n4calc(w, 2, 10);
    std::string top, bottom;
    script({key4end}, key4enter,
           [&]
           {
               top = headless4text(3, 12, 5);
               bottom = headless4text(23, 12, 5);
           });
    EXPECT_EQ(index_of(refs, n4activate(w)), 29);
    // The window shows 21 rows, 3 to 23. With position 29 on the last one, the first shows 29 - 20
    // = 9.
    EXPECT_EQ(top, "f09.c");
    EXPECT_EQ(bottom, "f29.c");
}

TEST_F(Menus, CalcPlacesSubMenuBelowItsItem)
{
    // Its address is handed over before the sub-menu exists, and the reference is filled in below,
    // ahead of n4calc, which places the sub-menu too.
    static int16_t sub;
    int16_t w = define(-1, -1, -1, -1);
    n4("First");
    n4("Second");
    n4action(n4sub_menu);
    n4ptr_save(&sub);
    sub = define(-1, -1, -1, -1);
    n4("Inner");
    n4calc(w, 4, 10);
    EXPECT_EQ(v4window[w].top, 5);
    EXPECT_EQ(v4window[w].left, 11);
    // One row below the second item (row 4 + 1 + 2), one column to the right.
    EXPECT_EQ(v4window[sub].top, 4 + 1 + 2 + 1);
    EXPECT_EQ(v4window[sub].left, 11 + 1 + 1);
    std::string inner;
    // Esc closes the sub-menu; its 27 comes back to the pop-up as a pending
    // key equal to the up key, which does nothing; a second Esc ends the pop-up.
    script({key4down, key4enter}, key4esc,
           [&]
           {
               inner = headless4text(8, 14, 5);
               headless4push_key(key4esc);
           });
    EXPECT_EQ(n4activate(w), 27);
    EXPECT_EQ(inner, "Inner");
}

// An action receives only the item, so the window to refresh is passed through this variable.
int16_t scribble_window = -1;
int16_t scribble(int16_t)
{
    // Overwrites the menu's area, as a window without a saved screen would.
    w4write_att(2, 10, "xxxxxxxxxx", 10, 7);
    w4write_att(3, 10, "xxxxxxxxxx", 10, 7);
    // Asks for the menu to be drawn again once the action is over, as its rows now hold x's.
    n4refresh(scribble_window);
    return 0;
}

TEST_F(Menus, RefreshRedrawsAfterAction)
{
    std::vector<int16_t> refs;
    scribble_window = vertical({"One", "Two"}, 2, &refs);
    v4menu[refs[0]].action = scribble;
    std::string first, second;
    script({key4enter}, key4esc,
           [&]
           {
               first = headless4text(2, 10, 5);
               second = headless4text(3, 10, 5);
           });
    EXPECT_EQ(n4activate(scribble_window), 27);
    EXPECT_EQ(first, " One ");
    EXPECT_EQ(second, " Two ");
}

TEST_F(Menus, CalcWidthFollowsTitle)
{
    int16_t w = define(-1, -1, -1, -1);
    w4title(0, -1, " File List ", 7);
    n4("a.c");
    n4calc(w, 2, 10);
    // The title is 11 characters long, wider than the 5 that "a.c" needs with its blanks.
    EXPECT_EQ(v4window[w].width, 11);
}

TEST_F(Menus, LayoutOfUndefinedWindowReportsError)
{
    std::string number, message, context;
    // The error display waits for a key. The hook reads it from the screen and then queues the
    // Enter that lets n4calc return.
    script({}, key4enter,
           [&]
           {
               number = headless4row_text(1);
               message = headless4row_text(3);
               context = headless4row_text(4);
           });
    n4calc(9, 0, 0);
    EXPECT_NE(number.find("Error Number:"), std::string::npos);
    EXPECT_NE(number.find("700"), std::string::npos);
    EXPECT_EQ(message, "          Illegal Window Reference Number");
    EXPECT_EQ(context, "          (n4calc)");
    EXPECT_EQ(v4error, 700);
}

// A bar of three items, the first two opening pull-downs.
struct Bar
{
    int16_t bar, sub_a, sub_b;
    int16_t gamma;
};

std::string chosen;
// Notes which item was run; returning 0 keeps the menu open, so the tests end it with a separate
// key.
int16_t record(int16_t item)
{
    chosen = v4menu[item].text;
    return 0;
}

Bar make_bar(Menus* t, std::vector<int16_t>* windows)
{
    Bar b{};
    // Static because the items keep these addresses beyond this call and the references are read
    // through them when the bar runs.
    static int16_t sub_a, sub_b;
    b.bar = w4define(-1, -1, -1, -1);
    windows->push_back(b.bar);
    n4("Alpha");
    n4key(0x1E00, 1, 0);
    // A reaction runs as soon as the highlight reaches the item, so the pull-down opens without
    // Enter.
    n4reaction(n4sub_menu);
    n4ptr_save(&sub_a);
    n4("Beta");
    n4key(0x3000, 1, 0);
    n4reaction(n4sub_menu);
    n4ptr_save(&sub_b);
    b.gamma = n4("Gamma");
    n4key(0x2200, 1, 0);
    // Set after the bar and before the pull-downs, so only the latter take it over. The range
    // covers the three hot keys of the bar, which an open pull-down thus hands back to it.
    n4key_special(27, 3, 0x1000, 0x3200);
    sub_a = b.sub_a = w4define(-1, -1, -1, -1);
    windows->push_back(sub_a);
    n4("A1");
    n4action(record);
    n4("A2");
    n4action(record);
    sub_b = b.sub_b = w4define(-1, -1, -1, -1);
    windows->push_back(sub_b);
    n4("B1");
    n4action(record);
    n4("B2");
    n4action(record);
    // Comes last, since the layout needs the items and both sub-menu references in place.
    n4pulldown(b.bar);
    (void)t;
    return b;
}

TEST_F(Menus, PulldownLayout)
{
    Bar b = make_bar(this, &windows_);
    const WINDOW4& bar = v4window[b.bar];
    EXPECT_EQ(bar.top, 0);
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.height, 1);
    // One leading blank, then each text plus a gap of 3 (8, 7 and 8), less 2 of the last gap: 22
    // columns. Alpha thus starts at column 1, Beta at 9 and Gamma at 16.
    EXPECT_EQ(bar.width, 1 + 8 + 7 + 8 - 2);
    EXPECT_TRUE(bar.horizontal);
    EXPECT_EQ(v4window[b.sub_a].top, 2);
    EXPECT_EQ(v4window[b.sub_a].left, 2);
    EXPECT_EQ(v4window[b.sub_b].left, 10);
    EXPECT_TRUE(v4window[b.sub_a].arrow_exit);
    EXPECT_EQ(v4window[b.sub_a].ret_end, 0x3200);
}

TEST_F(Menus, PulldownRightOpensNextAndEscLeavesBar)
{
    Bar b = make_bar(this, &windows_);
    chosen.clear();
    std::string corner, item;
    // Alpha's pull-down is open from the start. Right leaves it and opens Beta's, Down moves to B2
    // and Enter runs record, which keeps the menu open until Esc.
    script({key4right, key4down, key4enter}, key4esc,
           [&]
           {
               corner = headless4text(1, 9, 1);
               item = headless4text(2, 11, 2);
           });
    EXPECT_EQ(n4activate(b.bar), 27);
    EXPECT_EQ(chosen, "B2");
    EXPECT_EQ(corner, "┌");
    EXPECT_EQ(item, "B1");
}

TEST_F(Menus, PulldownAltKeyReachesBarItem)
{
    Bar b = make_bar(this, &windows_);
    script({0x2200}, key4esc); // Alt-G in the open pull-down: Gamma, chosen
    EXPECT_EQ(n4activate(b.bar), b.gamma);
}

TEST_F(Menus, PulldownLeftWrapsToLastBarItem)
{
    Bar b = make_bar(this, &windows_);
    std::string bar_row;
    uint8_t gamma_attr = 0, alpha_hot = 0;
    // Left leaves Alpha's pull-down and the bar wraps to Gamma. Gamma has no sub-menu, so the bar
    // itself waits there and Enter chooses it.
    script({key4left}, key4enter,
           [&]
           {
               bar_row = headless4row_text(0);
               gamma_attr = headless4attr(0, 17);
               alpha_hot = headless4attr(0, 1);
           });
    EXPECT_EQ(n4activate(b.bar), b.gamma);
    EXPECT_EQ(bar_row, " Alpha   Beta   Gamma");
    EXPECT_EQ(gamma_attr, 0x70); // Gamma highlighted
    EXPECT_EQ(alpha_hot, 0x0F);  // hot letter of a plain item: intensity added
}

TEST_F(Menus, HorizontalAutomaticLayout)
{
    int16_t w = define(5, 0, 5, 79);
    n4horizontal();
    n4item_width(10);
    std::vector<int16_t> refs;
    for (const char* t : {"One", "Two", "Three"})
        refs.push_back(n4(t));
    std::string row;
    script({key4right, 4}, key4enter, [&] { row = headless4row_text(5); });
    EXPECT_EQ(index_of(refs, n4activate(w)), 2);
    // Items are 10 columns wide with the text one column in: 1, 11 and 21. Key 4 acts as right
    // here, so the two keys reach Three.
    EXPECT_EQ(row, " One       Two       Three");
}

TEST_F(Menus, LotusBarAndSubBarShareTheLine)
{
    static int16_t sub;
    int16_t w = define(3, 4, 3, 4);
    n4("Copy");
    n4reaction(n4sub_menu);
    n4ptr_save(&sub);
    int16_t move = n4("Move");
    sub = define(-1, -1, -1, -1);
    n4("Range");
    n4("Cells");
    n4lotus(w);
    EXPECT_EQ(v4window[w].top, 3);
    EXPECT_EQ(v4window[w].left, 4);
    // From column 4 to the right edge of the screen: 80 - 4.
    EXPECT_EQ(v4window[w].width, 76);
    EXPECT_EQ(v4window[w].exit_key, '/');
    // Relative to the window: the 4 letters of Copy and a gap of 3.
    EXPECT_EQ(v4menu[move].col, 7);
    EXPECT_EQ(v4window[sub].top, 3); // the sub-bar replaces the bar on its line
    EXPECT_EQ(v4window[sub].left, 4);
    EXPECT_TRUE(v4window[sub].horizontal);
    EXPECT_EQ(v4menu_row, 4);
    EXPECT_EQ(v4menu_col, 4);
    std::string line;
    // The sub-bar opens at once (Copy's reaction); '/' leaves all menus.
    script({key4right}, '/', [&] { line = headless4row_text(3); });
    EXPECT_EQ(n4activate(w), '/');
    EXPECT_EQ(line, "    Range   Cells");
    // n4lotus moved the message line below the bar, and the fixture does not reset it; other tests
    // read messages on row 24.
    v4menu_row = 24;
    v4menu_col = 0;
}

TEST_F(Menus, VerticalMenuFillsColumns)
{
    int16_t w = define(2, 10, 3, 31); // 2 rows, 22 columns: two columns of 10
    n4item_width(10);
    std::vector<int16_t> refs;
    for (const char* t : {"One", "Two", "Three", "Four", "Five"})
        refs.push_back(n4(t));
    std::string top, bottom;
    script({key4down, key4down, key4down, key4down}, key4enter,
           [&]
           {
               top = headless4row_text(2);
               bottom = headless4row_text(3);
           });
    EXPECT_EQ(index_of(refs, n4activate(w)), 4);
    // Four visible positions: the fifth item scrolled the list by one.
    EXPECT_EQ(top, "           Two       Four");
    EXPECT_EQ(bottom, "           Three     Five");
}

struct MessageCase
{
    const char* name;
    std::vector<const char*> texts;
    const char* shown; // row 24 after the last text
};

class MessageLine : public Menus, public ::testing::WithParamInterface<MessageCase>
{
};

TEST_P(MessageLine, ShorterTextBlanksTheRest)
{
    define(0, 0, 24, 79);
    // Each text is written over the one before. Without blanking, "Quit" after "Open a file" would
    // read "Quit a file".
    for (const char* t : GetParam().texts)
        n4message_do(t);
    EXPECT_EQ(headless4row_text(24), GetParam().shown);
    n4message_do(nullptr);
    EXPECT_EQ(headless4row_text(24), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageLine,
    ::testing::Values(MessageCase{"one", {"Open a file"}, "Open a file"},
                      MessageCase{"shorter_after_longer", {"Open a file", "Quit"}, "Quit"},
                      MessageCase{"empty_erases", {"Open a file", ""}, ""},
                      MessageCase{"cut_at_80",
                                  {"0123456789012345678901234567890123456789"
                                   "0123456789012345678901234567890123456789XYZ"},
                                  "0123456789012345678901234567890123456789"
                                  "0123456789012345678901234567890123456789"}),
    [](const auto& info) { return std::string(info.param.name); });

int16_t key_script[] = {key4down, key4enter};
int key_at = 0;
// Stands in for the keyboard; key_at counts the keys handed out, which shows at the end that the
// menu asked for exactly two.
int16_t scripted_key()
{
    return key_script[key_at++];
}

TEST_F(Menus, KeySourceReplacesKeyboard)
{
    std::vector<int16_t> refs;
    int16_t w = vertical({"One", "Two"}, 2, &refs);
    key_at = 0;
    EXPECT_EQ(n4char_routine(scripted_key), scripted_key);
    EXPECT_EQ(index_of(refs, n4activate(w)), 1);
    // Gives the keyboard back, as TearDown does not and later tests read their keys from the
    // queue.
    n4char_routine(nullptr);
    EXPECT_EQ(key_at, 2);
}

} // namespace
