// Headless tests of the data-entry fields: pictures, the decimal point,
// insert mode, logical, date and integer fields, validation, the keys that
// leave a field or the form, sideways scrolling and pick lists. Keys come from
// the headless queue; the bell is read from standard output.
#include "winlib/w4.h"

#include "platform/headless.h"
#include "platform/keyboard.h"
#include "platform/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Drives g4read without a terminal: fields are defined on a form window, keys are queued, and the
// buffers, screen and bells are checked afterwards. Tests hand their own variables to g4 and its
// relatives, and g4read stores into them, so those must live until the read is over. read() queues
// the keys, uses the wait hook to look at the screen when they run out, then queues the keys that
// end the form. The form starts at row 5, column 10, so a field at (1, 3) appears at screen
// position (6, 13). Derived fixtures add case tables or a pick list.
class Fields : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        headless4open();
        // A failure here ends SetUp and GoogleTest skips the test body; windows_ is then still
        // empty, so TearDown closes nothing.
        ASSERT_EQ(w4init(10, 5, 20), 0);
        form_ = w4define(5, 10, 15, 70);
        windows_.push_back(form_);
    }
    void TearDown() override
    {
        // Removed first, because the hook can hold references to local variables of the test body,
        // which has already returned.
        headless4on_wait(nullptr);
        for (int16_t w : windows_)
            w4close(w);
    }
    // Runs g4read with `keys` queued; `look` sees the screen once they are used
    // up, and then `last` is queued. Returns the key that ended the form; the
    // number of bells rung goes to *bells.
    int16_t read(std::vector<int16_t> keys, std::vector<int16_t> last = {key4esc},
                 std::function<void()> look = nullptr, int* bells = nullptr)
    {
        for (int16_t k : keys)
            headless4push_key(k);
        // The hook fires once; later waits with an empty queue abort the test
        // (the hook is not replaced from inside itself, which would destroy the
        // running closure).
        auto fired = std::make_shared<bool>(false);
        // The hook stays installed after read() returns, so it holds copies of look and last. The
        // shared flag makes a second call return without queuing anything.
        headless4on_wait(
            [look, last, fired]
            {
                if (*fired) return;
                *fired = true;
                // Must come before the last keys are queued, while the form is still open and
                // waiting.
                if (look) look();
                for (int16_t k : last)
                    headless4push_key(k);
            });
        ::testing::internal::CaptureStdout();
        // Capture is already on here, so bells rung at any time during g4read are counted.
        w4select(form_);
        int16_t result = g4read();
        std::string out = ::testing::internal::GetCapturedStdout();
        if (bells != nullptr) *bells = static_cast<int>(std::count(out.begin(), out.end(), '\a'));
        return result;
    }
    std::vector<int16_t> text_keys(const char* text)
    {
        std::vector<int16_t> keys;
        // The cast keeps characters above 127 from becoming negative key codes where char is
        // signed.
        for (const char* p = text; *p; ++p)
            keys.push_back(static_cast<unsigned char>(*p));
        return keys;
    }
    int16_t form_ = -1;
    std::vector<int16_t> windows_;
};

// Takes the left list by value, so appending leaves the caller's list as it was.
std::vector<int16_t> operator+(std::vector<int16_t> a, const std::vector<int16_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Fields, PictureTakesDigitsShowsDashAndMovesOn)
{
    char phone[] = "       ";
    char next[] = "..";
    g4(1, 3, phone);
    g4picture("999-999");
    g4(2, 3, next);
    int bells = 0;
    // The a is refused with the single bell, and the dash is stepped over. No closing keys are
    // needed: the second z fills the last field, which ends the form with 13 as Enter would.
    EXPECT_EQ(read(text_keys("1a23456zz"), {}, nullptr, &bells), 13);
    EXPECT_STREQ(phone, "123-456");
    EXPECT_STREQ(next, "zz"); // the sixth digit moved on to the next field
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(headless4text(6, 13, 7), "123-456");
}

TEST_F(Fields, DecimalPointRightAlignsIntegerDigits)
{
    char amount[] = "   0.00";
    g4numeric(1, 3, amount);
    std::string shown;
    int16_t row = -1, col = -1;
    // The point moves the typed 12 against the decimal point: four integer places become two
    // blanks and 12, and the cursor goes to offset 5, just past the point at offset 4.
    EXPECT_EQ(read({'1', '2', '.'}, {key4enter},
                   [&]
                   {
                       shown = headless4text(6, 13, 7);
                       video4get_cursor(&row, &col);
                   }),
              13);
    EXPECT_EQ(shown, "  12.00");
    EXPECT_EQ(row, 6);
    EXPECT_EQ(col, 13 + 5); // on the first decimal
    EXPECT_STREQ(amount, "  12.00");
}

TEST_F(Fields, NumericTextIsStoredInItsOwnFormat)
{
    char amount[] = "  7.5"; // one decimal
    g4numeric(1, 3, amount);
    // Home, a blank, 4 and 2 overwrite the first three positions and leave ".5" standing, which
    // gives " 42.5".
    EXPECT_EQ(read({key4home, ' ', '4', '2'}, {key4enter}), 13);
    EXPECT_STREQ(amount, " 42.5");
}

struct NumericCase
{
    // Becomes part of the test name, so it must be unique in its table and use only letters,
    // digits and underscores.
    const char* name;
    const char* initial;
    const char* picture;
    std::vector<int16_t> keys; // Enter follows them
    const char* stored;
};

// Fields already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Numeric : public Fields, public ::testing::WithParamInterface<NumericCase>
{
};

TEST_P(Numeric, PointAndStoredForm)
{
    const NumericCase& c = GetParam();
    char amount[16];
    // g4numeric is given no width, so the initial text has to carry it, together with the number
    // of decimals. The copy is needed because g4numeric's field is written back into the buffer.
    std::strcpy(amount, c.initial);
    g4numeric(1, 3, amount);
    // g4picture names no field: it applies to the one defined just before, so the order of these
    // calls matters.
    if (c.picture) g4picture(c.picture);
    read(c.keys, {key4enter});
    EXPECT_STREQ(amount, c.stored);
}

// Refused keys leave the cursor in place: after Home, x is dropped and "-3" lands on the two
// blanks before 17, giving "-317". Without decimals the point is refused too, and the 5 typed
// after it is stored as "   5", with nothing left of 17.
INSTANTIATE_TEST_SUITE_P(
    Table, Numeric,
    ::testing::Values(
        NumericCase{"point_in_nine_picture", "  0.00", "999.99", {'1', '.'}, "  1.00"},
        NumericCase{"point_then_decimals", "  0.00", "999.99", {'1', '.', '2', '5'}, "  1.25"},
        NumericCase{"point_on_blank_no_shift", "   0.00", nullptr, {' ', '.', '5'}, "   0.50"},
        NumericCase{"no_decimals", "  17", nullptr, {key4home, '2', '9'}, "2917"},
        NumericCase{"letters_refused", "  17", nullptr, {key4home, 'x', '-', '3'}, "-317"},
        NumericCase{"point_refused_without_decimals", "  17", nullptr, {'.', '5'}, "   5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fields, MessageLineFollowsTheField)
{
    char a[] = "aaa", b[] = "bbb";
    g4(1, 3, a);
    g4message("First field");
    g4(2, 3, b);
    std::string during;
    read({key4enter}, {key4esc}, [&] { during = headless4row_text(24); });
    EXPECT_EQ(during, ""); // the second field has no message: the first is erased
    std::string first;
    // The first read released the form's fields, so the field and its message are defined again.
    g4(1, 3, a);
    g4message("First field");
    read({}, {key4esc}, [&] { first = headless4row_text(24); });
    EXPECT_EQ(first, "First field");
    EXPECT_EQ(headless4row_text(24), "");
}

struct LogicalCase
{
    // Picked up by the name generator at the end of the suite below.
    const char* name;
    const char* picture;
    int16_t initial;
    const char* shown_before;
    std::vector<int16_t> keys;
    int16_t stored;
    const char* shown_after;
    int bells;
};

class Logical : public Fields, public ::testing::WithParamInterface<LogicalCase>
{
};

TEST_P(Logical, TypesAndStores)
{
    const LogicalCase& c = GetParam();
    int16_t value = c.initial;
    g4logical(1, 3, &value);
    if (c.picture) g4picture(c.picture);
    std::string before;
    int bells = 0;
    headless4on_wait(nullptr);
    w4select(form_);
    // Draws the field before any key is read, so the text for the initial value can be compared
    // with the text after typing.
    g4display();
    before = headless4text(6, 13, 1);
    read(c.keys, {key4enter}, nullptr, &bells);
    EXPECT_EQ(before, c.shown_before);
    EXPECT_EQ(value, c.stored);
    EXPECT_EQ(headless4text(6, 13, 1), c.shown_after);
    EXPECT_EQ(bells, c.bells);
}

// The default form shows T or F, picture Y shows Y or N. Each refused key rings once: x in the
// first case, and t under picture Y, where the y that follows is taken.
INSTANTIATE_TEST_SUITE_P(
    Table, Logical,
    ::testing::Values(LogicalCase{"y_becomes_true", nullptr, 0, "F", {'x', 'y'}, 1, "T", 1},
                      LogicalCase{"f_is_false", nullptr, 1, "T", {'f'}, 0, "F", 0},
                      LogicalCase{"yes_no_picture", "Y", 0, "N", {'t', 'y'}, 1, "Y", 1},
                      LogicalCase{"enter_keeps_value", nullptr, 1, "T", {}, 1, "T", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fields, DateTakesMonthNameAndDigits)
{
    char date[] = "19940305";
    g4date(1, 3, date);
    w4select(form_);
    // Keeps the fields after the form ends, so the test must call g4release(1) itself to free
    // them.
    g4release(0);
    g4display();
    EXPECT_EQ(headless4text(6, 13, 9), "Mar/05/94");
    int bells = 0;
    // "Feb" replaces the month name, the slash is skipped, and 1 overwrites the first digit of day
    // 05, making 15; x is refused. The variable keeps its eight-digit form, 19940215, whatever the
    // screen shows.
    EXPECT_EQ(read(text_keys("Feb1x") + std::vector<int16_t>{key4enter}, {}, nullptr, &bells), 13);
    EXPECT_STREQ(date, "19940215");
    EXPECT_EQ(bells, 1); // x at a day position
    EXPECT_EQ(headless4text(6, 13, 9), "Feb/15/94");
    g4release(1);
}

TEST_F(Fields, IllegalDateKeepsUserInField)
{
    // Day 30 is valid in March, so changing only the month is enough to make an illegal date.
    char date[] = "19940330";
    g4date(1, 3, date);
    std::string box;
    // Feb/30/94: Enter shows the box (its key is the first of `last`), the
    // user stays in the field, and Esc leaves without the check.
    EXPECT_EQ(read(text_keys("Feb") + std::vector<int16_t>{key4enter}, {key4enter, key4esc},
                   [&] { box = headless4screen_text(); }),
              27);
    EXPECT_NE(box.find("Illegal Date:"), std::string::npos);
    EXPECT_NE(box.find("Feb/30/94"), std::string::npos);
    EXPECT_STREQ(date, "19940230"); // stored although rejected
}

struct NumberCase
{
    const char* name;
    char type;
    std::vector<int16_t> keys;
    int32_t stored;
    int bells;
};

class Numbers : public Fields, public ::testing::WithParamInterface<NumberCase>
{
};

TEST_P(Numbers, IntegerFields)
{
    const NumberCase& c = GetParam();
    int16_t i = 0;
    int32_t l = 0;
    // Only one of the two variables gets a field, and the final comparison picks the same one.
    if (c.type == 'i')
        g4int(1, 3, &i);
    else
        g4long(1, 3, &l);
    int bells = 0;
    read(c.keys, {key4enter}, nullptr, &bells);
    EXPECT_EQ(c.type == 'i' ? i : l, c.stored);
    EXPECT_EQ(bells, c.bells);
}

// An int field refuses x with a bell, while a long field accepts it silently and the stored number
// ends before it: "12x" gives 12.
INSTANTIATE_TEST_SUITE_P(
    Table, Numbers,
    ::testing::Values(
        NumberCase{"int_digits_only", 'i', {'x', '1', '2', ' '}, 12, 1},
        NumberCase{"int_sign", 'i', {'-', '4', ' '}, -4, 0},
        NumberCase{"long_takes_anything", 'l', {'1', '2', 'x'}, 12, 0},
        NumberCase{"long_full_width", 'l', {'9', '8', '7', '6', '5', '4', '3', '2'}, 98765432, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fields, DoubleField)
{
    double value = 3.14159;
    g4double(1, 3, &value);
    w4select(form_);
    g4release(0);
    g4display();
    EXPECT_EQ(headless4text(6, 13, 8), "    3.14");
    // The point right-aligns 12 and the 5 becomes the first decimal. The old decimals do not
    // survive: 12.5 is stored, not 12.54.
    read({key4home, ' ', ' ', '1', '2', '.', '5'}, {key4enter});
    EXPECT_DOUBLE_EQ(value, 12.5);
    EXPECT_EQ(headless4text(6, 13, 8), "   12.50");
    g4release(1);
}

struct LeaveCase
{
    const char* name;
    std::vector<int16_t> keys;
    int16_t result;
    int marked; // field that received the X, -1 = none
};

class Leaving : public Fields, public ::testing::WithParamInterface<LeaveCase>
{
};

TEST_P(Leaving, KeysMoveBetweenFields)
{
    const LeaveCase& c = GetParam();
    char a[] = "aaaaa", b[] = "bbbbb", cc[] = "ccccc";
    char* bufs[] = {a, b, cc};
    for (int i = 0; i < 3; ++i)
        g4(static_cast<int16_t>(i + 1), 3, bufs[i]);
    // Nothing is queued after the keys, so each case must end the form by itself.
    EXPECT_EQ(read(c.keys, {}), c.result);
    // The typed X shows where the cursor was. Every field is checked, so a stray X elsewhere fails
    // too; with marked at -1 no field may have one.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bufs[i][0] == 'X', i == c.marked) << "field " << i;
}

// In shift_tab_ctrl_z two Downs reach the third field, Shift-Tab and 26 go back to the first, X is
// typed there, and 17 ends the form and is its result. Up on the first field stays put, but Enter
// on the last one ends the form.
INSTANTIATE_TEST_SUITE_P(
    Table, Leaving,
    ::testing::Values(
        LeaveCase{"up_on_first_stays", {key4up, 'X', key4esc}, 27, 0},
        LeaveCase{"enter_next", {key4enter, 'X', key4esc}, 27, 1},
        LeaveCase{"tab_ctrl_b_down", {key4tab, 2, 'X', key4esc}, 27, 2},
        LeaveCase{"down_then_up", {key4down, key4down, key4up, 'X', key4esc}, 27, 1},
        LeaveCase{"shift_tab_ctrl_z", {key4down, key4down, key4shift_tab, 26, 'X', 17}, 17, 0},
        LeaveCase{"ctrl_end_last", {key4ctrl_end, 'X', 23}, 23, 2},
        LeaveCase{"ctrl_home_first", {key4ctrl_end, key4ctrl_home, 'X', key4esc}, 27, 0},
        LeaveCase{"enter_on_last_ends", {key4ctrl_end, key4enter}, 13, -1},
        LeaveCase{"pgdn_ends", {key4enter, 'X', key4pgdn}, key4pgdn, 1},
        LeaveCase{"function_key_ends", {key4f1}, key4f1, -1},
        LeaveCase{"control_keys_ignored", {3, 11, 'X', key4esc}, 27, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct EditCase
{
    const char* name;
    const char* initial;
    const char* picture;
    bool upper;
    std::vector<int16_t> keys; // Esc follows them
    const char* stored;
};

class Editing : public Fields, public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(Editing, KeysChangeText)
{
    const EditCase& c = GetParam();
    char buf[32];
    std::strcpy(buf, c.initial);
    g4(1, 3, buf);
    if (c.picture) g4picture(c.picture);
    if (c.upper) g4upper();
    // Esc does not undo: text edited before it is still stored in the buffer.
    EXPECT_EQ(read(c.keys + std::vector<int16_t>{key4esc}, {}), 27);
    EXPECT_STREQ(buf, c.stored);
}

// Fixed picture characters split the text into runs, and Del or insert shifts only within one: Del
// on "AB-CD" gives "B -CD". In right_stops_on_last the cursor stops at offset 2 despite four
// Rights, so Left and Z give "AZC". A refused key does not advance, so a, - and 9 give "a9---".
INSTANTIATE_TEST_SUITE_P(
    Table, Editing,
    ::testing::Values(
        EditCase{"del_pulls_left", "ABCDE", nullptr, false, {key4del}, "BCDE "},
        EditCase{"ctrl_g_is_del", "ABCDE", nullptr, false, {key4right, 7}, "ACDE "},
        EditCase{
            "backspace_deletes_left", "ABCDE", nullptr, false, {key4right, key4right, 8}, "ACDE "},
        EditCase{"backspace_at_start_nothing", "ABCDE", nullptr, false, {8}, "ABCDE"},
        EditCase{"ctrl_y_blanks_rest", "ABCDE", nullptr, false, {key4right, 25}, "A    "},
        EditCase{"home_then_type", "ABCDE", nullptr, false, {key4right, 4, key4home, 'Z'}, "ZBCDE"},
        EditCase{"left_at_start_stays", "ABCDE", nullptr, false, {key4left, 19, 'Z'}, "ZBCDE"},
        EditCase{"end_after_last_letter", "AB   ", nullptr, false, {key4end, 'X'}, "ABX  "},
        EditCase{"ctrl_f_on_empty", "     ", nullptr, false, {6, 'X'}, "X    "},
        EditCase{"right_stops_on_last",
                 "ABC",
                 nullptr,
                 false,
                 {key4right, key4right, key4right, key4right, key4left, 'Z'},
                 "AZC"},
        EditCase{"insert_pushes_last_out", "ABCDE", nullptr, false, {key4ins, 'X', 22}, "XABCD"},
        EditCase{"upper_converts", "abcde", nullptr, true, {'q'}, "Qbcde"},
        EditCase{"bang_picture_converts", "abc", "!XX", false, {'q', 'r'}, "Qrc"},
        EditCase{
            "right_skips_fixed", "AB-CD", "XX-XX", false, {key4right, key4right, 'Z'}, "AB-ZD"},
        EditCase{"del_stays_in_run", "AB-CD", "XX-XX", false, {key4del}, "B -CD"},
        EditCase{"insert_stays_in_run", "AB-CD", "XX-XX", false, {key4ins, 'X', key4ins}, "XA-CD"},
        EditCase{"fixed_laid_over", "ABCDE", "XX/XX", false, {}, "AB/DE"},
        EditCase{"letters_only", "12345", "AAAAA", false, {'1', 'b', '%', 'c'}, "bc345"},
        EditCase{"letters_and_digits", "-----", "NNNNN", false, {'a', '-', '9'}, "a9---"}),
    [](const auto& info) { return std::string(info.param.name); });

// One slot for each look at the cursor: index 0 after the first Ins, index 1 after the second.
int16_t shape_start[2], shape_end[2];

TEST_F(Fields, InsertModeChangesCursorShape)
{
    char a[] = "abc";
    g4(1, 3, a);
    // Ins, look at the cursor; Ins again, look again; Esc. One hook for both
    // looks: a hook that replaced itself would destroy the running closure.
    int stage = 0;
    headless4push_key(key4ins);
    headless4on_wait(
        [&stage]
        {
            video4get_cursor_shape(&shape_start[stage], &shape_end[stage]);
            // The first wait queues Ins and the second Esc. Esc ends the form, so stage is never
            // used as an index beyond 1.
            headless4push_key(stage++ == 0 ? key4ins : key4esc);
        });
    w4select(form_);
    EXPECT_EQ(g4read(), 27);
    EXPECT_LT(shape_start[0], shape_start[1]); // insert: scan lines 4-7, overwrite 6-7
    EXPECT_EQ(shape_end[0], shape_end[1]);
}

// Shared by the validation tests, so each sets it to 0 before reading; otherwise reject_first
// would refuse nothing.
int valid_calls = 0;
int16_t reject_first(GET4*)
{
    // Nonzero refuses the field. The old count is compared, so only the first call after a reset
    // refuses.
    return valid_calls++ == 0;
}

TEST_F(Fields, ValidationKeepsUserInField)
{
    char a[] = "aaa", b[] = "bbb";
    g4(1, 3, a);
    // Applies to the field defined just before, so the second field has no check.
    g4valid(reject_first);
    g4(2, 3, b);
    valid_calls = 0;
    // The first Enter is refused: the X lands in the first field again.
    EXPECT_EQ(read({key4enter, key4right, 'X', key4enter, 'Y', key4esc}, {}), 27);
    EXPECT_EQ(valid_calls, 2);
    EXPECT_STREQ(a, "aXa");
    EXPECT_STREQ(b, "Ybb");
}

TEST_F(Fields, ValidationRefusingFullFieldWaitsForKeys)
{
    char a[] = "aa";
    g4(1, 3, a);
    g4valid(reject_first);
    valid_calls = 0;
    // Typing the last position leaves the field; the refusal puts the cursor
    // back at the start instead of leaving again at once.
    EXPECT_EQ(read({'x', 'y', 'Z', key4esc}, {}), 27);
    // Only filling the field ran the check; the closing Esc did not add a call.
    EXPECT_EQ(valid_calls, 1);
    EXPECT_STREQ(a, "Zy");
}

TEST_F(Fields, EscSkipsValidation)
{
    char a[] = "aaa";
    g4(1, 3, a);
    g4valid(reject_first);
    valid_calls = 0;
    // Without keys that move on, Esc is the only way out here: the check is not called, yet the X
    // is stored.
    EXPECT_EQ(read({'X', key4esc}, {}), 27);
    EXPECT_EQ(valid_calls, 0);
    EXPECT_STREQ(a, "Xaa");
}

TEST_F(Fields, LongTextScrollsSideways)
{
    char text[] = "abcdefghijklmnopqrst";
    g4(1, 3, text);
    // Twenty characters of text, five of them visible at a time.
    g4width(20, 5);
    std::string shown;
    // Seven Rights put the cursor on h, offset 7. The view shifts just enough to keep it visible,
    // offsets 3 to 7, and the sixth column read must stay blank.
    std::vector<int16_t> keys(7, key4right);
    read(keys, {key4esc}, [&] { shown = headless4text(6, 13, 6); });
    EXPECT_EQ(shown, "defgh ");
}

TEST_F(Fields, DelimitersAndAttributes)
{
    w4select(form_);
    // Delimiters and attribute are set before the field is defined, unlike g4picture or g4valid,
    // which follow it.
    g4delimiter("[]");
    g4attribute(0x1E);
    char a[] = "abc";
    g4(1, 3, a);
    g4release(0);
    g4display();
    EXPECT_EQ(headless4text(6, 12, 5), "[abc]");
    // The delimiter stands one column left of the field and keeps attribute 7; the field's own
    // attribute covers only its text.
    EXPECT_EQ(headless4attr(6, 12), 7);
    EXPECT_EQ(headless4attr(6, 13), 0x1E);
    g4release(1);
}

TEST_F(Fields, FieldsReleasedUnlessKept)
{
    char a[] = "abc";
    g4(1, 3, a);
    g4release(0);
    read({key4esc}, {});
    // first_get is -1 when a window has no fields, so any other value here means they outlived the
    // form.
    EXPECT_GE(v4window[form_].first_get, 0);
    g4release(1);
    // Switching back to release also frees the fields kept so far.
    EXPECT_EQ(v4window[form_].first_get, -1);
    g4(1, 3, a);
    read({key4esc}, {});
    EXPECT_EQ(v4window[form_].first_get, -1);
    EXPECT_EQ(g4read(), 0); // no fields
}

class PickList : public Fields
{
  protected:
    void SetUp() override
    {
        Fields::SetUp();
        // The position is left open with -1; n4get_calc works it out from the field the list
        // belongs to.
        menu_ = w4define(-1, -1, -1, -1);
        windows_.push_back(menu_);
        for (const char* t : {"Alpha", "Beta", "Gamma"})
            refs_.push_back(n4(t));
        // Fields go to the selected window, so the form must be selected again once the list has
        // its items.
        w4select(form_);
    }
    int16_t menu_ = -1;
    std::vector<int16_t> refs_;
};

TEST_F(PickList, ChosenItemBecomesFieldText)
{
    char name[] = "Beta    ";
    g4(1, 3, name);
    g4call(g4menu, menu_);
    // Must follow g4call, which ties the list to the field. The list then lies one row below the
    // field and its border: 5 + 1 + 1 + 1 = 8, with left edge 10 + 3 + 1 = 14.
    n4get_calc(form_);
    EXPECT_EQ(v4window[menu_].top, 5 + 1 + 1 + 1);
    EXPECT_EQ(v4window[menu_].left, 10 + 3 + 1);
    // Each item carries its own reference negated. Negating 0 would leave 0, so reference 0 is
    // marked with 0x7FFF instead.
    EXPECT_EQ(v4menu[refs_[0]].parm, refs_[0] == 0 ? 0x7FFF : -refs_[0]);
    EXPECT_EQ(v4menu[refs_[2]].parm, -refs_[2]);
    // The list opens on Beta, the item that matches the field.
    EXPECT_EQ(read({key4down, key4enter}, {}), 13);
    EXPECT_STREQ(name, "Gamma   ");
}

TEST_F(PickList, StartsOnMatchingItem)
{
    char name[] = "Beta    ";
    g4(1, 3, name);
    g4call(g4menu, menu_);
    n4get_calc(form_);
    EXPECT_EQ(read({key4enter}, {}), 13);
    EXPECT_STREQ(name, "Beta    ");
}

TEST_F(PickList, EscLeavesFormUnchanged)
{
    char name[] = "Beta    ";
    g4(1, 3, name);
    g4call(g4menu, menu_);
    n4get_calc(form_);
    // Down has moved to Gamma, but Esc in the list copies nothing into the field and also ends the
    // form with 27.
    EXPECT_EQ(read({key4down, key4esc}, {}), 27);
    EXPECT_STREQ(name, "Beta    ");
}

TEST_F(PickList, ShiftTabAndUpBecomeShiftTab)
{
    char name[] = "Beta    ";
    g4(1, 3, name);
    g4call(g4menu, menu_);
    n4get_calc(form_);
    // Shift-Tab is the list's exit key; g4menu hands it back as Shift-Tab, and
    // on the only field the form stays; Esc then leaves it.
    EXPECT_EQ(read({key4shift_tab, key4esc}, {}), 27);
}

TEST_F(PickList, HelpOpensOnF1)
{
    char name[] = "Beta    ";
    g4(1, 3, name);
    // With g4menu_help the field takes keys itself and the list opens on F1; with g4menu the list
    // opens as soon as the field is entered.
    g4call(g4menu_help, menu_);
    n4get_calc(form_);
    // x is typed into the field; F1 opens the list (no item matches "xeta",
    // so it starts on the first); Esc in the list returns to the field; F1
    // again and Enter chooses Alpha.
    EXPECT_EQ(read({'x', key4f1, key4esc, key4f1, key4enter}, {}), 13);
    EXPECT_STREQ(name, "Alpha   ");
}

} // namespace
