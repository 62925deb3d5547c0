// Expressions over the small table of expr_test.h: a table of texts with the
// type and value they give on a record, every parse error with its code, the
// grouping the parser builds, index keys, the accessors and named
// calculations.
#include "tests/expr/expr_test.h"

#include <string>

namespace
{

using expr_test::evaluate;
using expr_test::ExprTest;
using expr_test::Shown;

// One row of the evaluation table. The name becomes part of the test's name, so it has to be
// unique in the table and made of letters and digits.
struct ValueCase
{
    const char* name; // test name
    const char* text;
    int32_t recno;
    // Upper and lower case differ here. AMOUNT alone keeps the field type 'N' and its text "
    // 150.25", while AMOUNT + 1 is a computed number of type 'n'. Dates do the same: BIRTH is 'D'
    // with "19931225", BIRTH + 30 is 'd' with the day number 2449377.
    char type;
    // A std::string, not a char pointer, because some expected results contain NUL bytes that
    // would end a C string early. Computed numbers and day numbers are given as decimal text.
    std::string value;
};

// GoogleTest finds this by the argument's type and prints the expression for a failed case instead
// of a dump of the struct's bytes.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.text;
}

// Joins the fixture, which supplies at(), data and hub, with the parameter that GoogleTest passes
// in.
class ExprValue : public ExprTest, public ::testing::WithParamInterface<ValueCase>
{
};

TEST_P(ExprValue, GivesTypeAndValue)
{
    const ValueCase& c = GetParam();
    // The record matters even for one and the same text: "DEL()" gives a blank on record 1 and "*"
    // on the deleted record 2.
    const Shown shown = at(c.recno, c.text);
    EXPECT_EQ(shown.type, c.type) << c.text << " (record " << c.recno << ")";
    EXPECT_EQ(shown.value, c.value) << c.text << " (record " << c.recno << ")";
    // Odd operands are no errors either: 10 / 0 gives 0 and STOD('2000') gives -1, and neither may
    // leave an error record.
    EXPECT_EQ(e4record_count(), 0) << c.text;
}

// Built from a count and a character, since a literal "\0" would convert to an empty string.
// Trimming keeps the length and moves the gap to the end as NULs: TRIM(CODE) on record 1 is "ab"
// plus one NUL, and TRIM(CODE) + 'x' + CODE is "abxab " plus one NUL, still 3 + 1 + 3 = 7 bytes.
const std::string nul(1, '\0');

// Record 1: NAME "Smith", CITY "Boston", AMOUNT 150.25, QTY 12, BIRTH
// 19931225 (day 2449347), ACTIVE T, CODE "ab". Record 2 (deleted): NAME
// "  jones", AMOUNT -20.5, QTY 0, BIRTH blank, ACTIVE F, CODE "abc".
// Record 3: all blank.
INSTANTIATE_TEST_SUITE_P(
    Small, ExprValue,
    ::testing::Values(
        // fields as they are
        ValueCase{"CharField", "NAME", 1, 'C', "Smith     "},
        ValueCase{"NumField", "AMOUNT", 1, 'N', "    150.25"},
        ValueCase{"DateField", "BIRTH", 1, 'D', "19931225"},
        ValueCase{"BlankDate", "BIRTH", 2, 'D', "        "},
        ValueCase{"LogField", "ACTIVE", 1, 'L', "T"}, ValueCase{"LogFieldF", "ACTIVE", 2, 'L', "F"},
        ValueCase{"LogFieldBlank", "ACTIVE", 3, 'L', "F"},
        ValueCase{"LowerCaseName", "name", 1, 'C', "Smith     "},
        ValueCase{"AliasDot", "SMALL.NAME", 1, 'C', "Smith     "},
        ValueCase{"AliasArrow", "small->CODE", 2, 'C', "abc"},
        // constants
        ValueCase{"Number", "1.5", 1, 'n', "1.5"},
        ValueCase{"NegativeNumber", "-5 + 2", 1, 'n', "-3"},
        ValueCase{"PointNumber", ".25", 1, 'n', "0.25"},
        ValueCase{"SingleQuoted", "'ab c'", 1, 'C', "ab c"},
        ValueCase{"DoubleQuoted", "\"it's\"", 1, 'C', "it's"},
        ValueCase{"Bracketed", "[say \"hi\"]", 1, 'C', "say \"hi\""},
        ValueCase{"EmptyText", "''", 1, 'C', ""}, ValueCase{"True", ".T.", 1, 'L', "T"},
        ValueCase{"TrueLower", ".t.", 1, 'L', "T"}, ValueCase{"TrueLong", ".TRUE.", 1, 'L', "T"},
        ValueCase{"False", ".f.", 1, 'L', "F"}, ValueCase{"FalseLong", ".False.", 1, 'L', "F"},
        // + and - on texts
        ValueCase{"Concat", "NAME + CITY", 1, 'C', "Smith     Boston         "},
        ValueCase{"ConcatTwo", "NAME - CITY", 1, 'C', "SmithBoston              "},
        ValueCase{"ConcatTrim", "TRIM(NAME) + CITY", 1, 'C',
                  "SmithBoston         " + std::string(5, '\0')},
        ValueCase{"ConcatAfterTrim", "TRIM(CODE) + 'x' + CODE", 1, 'C', "abxab " + nul},
        ValueCase{"ConcatThree", "'a' + 'b' + 'c'", 1, 'C', "abc"},
        ValueCase{"UpperPlusDtos", "UPPER(NAME)+DTOS(BIRTH)", 1, 'C', "SMITH     19931225"},
        // arithmetic
        ValueCase{"AddField", "AMOUNT + 1", 1, 'n', "151.25"},
        ValueCase{"AddFields", "AMOUNT + QTY", 1, 'n', "162.25"},
        ValueCase{"Subtract", "1 - 2 - 3", 1, 'n', "-4"},
        ValueCase{"Multiply", "AMOUNT * 2", 1, 'n', "300.5"},
        ValueCase{"Divide", "10 / 4", 1, 'n', "2.5"},
        ValueCase{"DivideByZero", "10 / 0", 1, 'n', "0"}, ValueCase{"Power", "2^3^2", 1, 'n', "64"},
        ValueCase{"PowerStars", "2**10", 1, 'n', "1024"},
        ValueCase{"Precedence", "1 + 2 * 3 ^ 2", 1, 'n', "19"},
        ValueCase{"Brackets", "(1 + 2) * 3", 1, 'n', "9"},
        ValueCase{"NegativeField", "AMOUNT * -1", 2, 'n', "20.5"},
        ValueCase{"BlankNumber", "AMOUNT + QTY", 3, 'n', "0"},
        // dates
        ValueCase{"DatePlus", "BIRTH + 30", 1, 'd', "2449377"},
        ValueCase{"PlusDate", "30 + BIRTH", 1, 'd', "2449377"},
        ValueCase{"DateMinus", "BIRTH - 30", 1, 'd', "2449317"},
        ValueCase{"BlankDateMinus", "BIRTH - 30", 2, 'd', "0"},
        ValueCase{"BlankDatePlus", "BIRTH + 30", 2, 'd', "0"},
        ValueCase{"DateMinusDate", "STOD('20000101') - BIRTH", 1, 'n', "2198"},
        ValueCase{"DateMinusBlank", "STOD('20000101') - BIRTH", 2, 'n', "0"},
        ValueCase{"Stod", "STOD('20000101')", 1, 'd', "2451545"},
        ValueCase{"StodShort", "STOD('2000')", 1, 'd', "-1"},
        ValueCase{"StodBlank", "STOD('        ')", 1, 'd', "0"},
        ValueCase{"Dtos", "DTOS(BIRTH)", 1, 'C', "19931225"},
        ValueCase{"DtosNumber", "DTOS(BIRTH + 7)", 1, 'C', "19940101"},
        ValueCase{"DtosBlank", "DTOS(BIRTH + 7)", 2, 'C', "        "},
        ValueCase{"Dtoc", "DTOC(BIRTH)", 1, 'C', "12/25/93"},
        ValueCase{"DtocNumber", "DTOC(BIRTH + 1)", 1, 'C', "12/26/93"},
        ValueCase{"DtocBlank", "DTOC(BIRTH)", 2, 'C', "  /  /  "},
        ValueCase{"DtocOne", "DTOC(BIRTH, 1)", 1, 'C', "19931225"},
        ValueCase{"Ctod", "CTOD('12/25/93')", 1, 'd', "2449347"},
        ValueCase{"CtodDtos", "DTOS(CTOD('01/02/03'))", 1, 'C', "19030102"},
        ValueCase{"Day", "DAY(BIRTH)", 1, 'n', "25"},
        ValueCase{"Month", "MONTH(BIRTH)", 1, 'n', "12"},
        ValueCase{"Year", "YEAR(BIRTH)", 1, 'n', "1993"},
        ValueCase{"YearBlank", "YEAR(BIRTH)", 2, 'n', "0"},
        ValueCase{"DayNumber", "DAY(BIRTH + 7)", 1, 'n', "1"},
        ValueCase{"MonthNumber", "MONTH(BIRTH + 7)", 1, 'n', "1"},
        ValueCase{"YearNumber", "YEAR(BIRTH + 7)", 1, 'n', "1994"},
        ValueCase{"DateCompare", "BIRTH < STOD('20000101')", 1, 'L', "T"},
        ValueCase{"DateEqual", "BIRTH = BIRTH", 1, 'L', "T"},
        // comparisons
        ValueCase{"NumGreater", "AMOUNT > 100", 1, 'L', "T"},
        ValueCase{"NumGreaterF", "AMOUNT > 100", 2, 'L', "F"},
        ValueCase{"NumEqual", "QTY = 12", 1, 'L', "T"},
        ValueCase{"NumNotEqual", "QTY # 12", 1, 'L', "F"},
        ValueCase{"NumNotEqual2", "QTY <> 11", 1, 'L', "T"},
        ValueCase{"NumGreaterEq", "QTY >= 12", 1, 'L', "T"},
        ValueCase{"NumLessEq", "QTY <= 11", 1, 'L', "F"},
        ValueCase{"NumLess", "QTY < 13", 1, 'L', "T"},
        ValueCase{"TextEqualPrefix", "NAME = 'Smith'", 1, 'L', "T"},
        ValueCase{"ShortEqualLong", "'ab' = 'abc'", 1, 'L', "T"},
        ValueCase{"ShortLessLong", "'ab' < 'abc'", 1, 'L', "T"},
        ValueCase{"LongGreaterShort", "'abc' > 'ab'", 1, 'L', "T"},
        ValueCase{"ShortGreaterLong", "'ab' > 'abc'", 1, 'L', "F"},
        ValueCase{"LongLessShort", "'abc' < 'ab'", 1, 'L', "F"},
        ValueCase{"ShortGreaterEqLong", "'ab' >= 'abc'", 1, 'L', "F"},
        ValueCase{"LongGreaterEqShort", "'abc' >= 'ab'", 1, 'L', "T"},
        ValueCase{"ShortLessEqLong", "'ab' <= 'abc'", 1, 'L', "T"},
        ValueCase{"LongLessEqShort", "'abc' <= 'ab'", 1, 'L', "F"},
        ValueCase{"TextGreater", "'b' > 'a'", 1, 'L', "T"},
        ValueCase{"TextNotEqual", "'a' # 'b'", 1, 'L', "T"},
        ValueCase{"HighCharacters", "'\x82' > 'z'", 1, 'L', "T"},
        ValueCase{"LogicalEqual", "ACTIVE = .T.", 1, 'L', "T"},
        ValueCase{"LogicalNotEqual", "ACTIVE # .T.", 2, 'L', "T"},
        ValueCase{"Contains", "'ab' $ 'xxabyy'", 1, 'L', "T"},
        ValueCase{"ContainsNot", "'abc' $ 'ab'", 1, 'L', "F"},
        ValueCase{"ContainsField", "CODE $ 'xxab yy'", 1, 'L', "T"},
        ValueCase{"ContainsEmpty", "'' $ 'ab'", 1, 'L', "T"},
        ValueCase{"ContainsAtEnd", "'yy' $ 'xxabyy'", 1, 'L', "T"},
        // logical operators
        ValueCase{"And", ".T. .AND. .F.", 1, 'L', "F"},
        ValueCase{"Or", ".F. .or. .T.", 1, 'L', "T"},
        ValueCase{"AndChain", ".T. .AND. .T. .AND. .F.", 1, 'L', "F"},
        ValueCase{"OrChain", ".F. .OR. .F. .OR. .T.", 1, 'L', "T"},
        ValueCase{"Not", ".NOT. DELETED()", 1, 'L', "T"},
        ValueCase{"NotDeleted", ".NOT. DELETED()", 2, 'L', "F"},
        ValueCase{"NotComparison", ".NOT. QTY = 12", 1, 'L', "F"},
        ValueCase{"NotNot", ".NOT. .NOT. .T.", 1, 'L', "T"},
        ValueCase{"Grouping", "NAME = 'X' .AND. AMOUNT > 30 .OR. .NOT. DELETED()", 1, 'L', "T"},
        ValueCase{"GroupingDeleted", "NAME = 'X' .AND. AMOUNT > 30 .OR. .NOT. DELETED()", 2, 'L',
                  "F"},
        ValueCase{"Filter", "AMOUNT > 100 .AND. .NOT. DELETED()", 1, 'L', "T"},
        ValueCase{"FilterDeleted", "AMOUNT > 100 .AND. .NOT. DELETED()", 2, 'L', "F"},
        // functions
        ValueCase{"Chr", "CHR(65)", 1, 'C', "A"},
        ValueCase{"ChrPlus", "CHR(65) + CHR(66.9)", 1, 'C', "AB"},
        ValueCase{"Del", "DEL()", 1, 'C', " "}, ValueCase{"DelDeleted", "DEL()", 2, 'C', "*"},
        ValueCase{"Deleted", "DELETED()", 2, 'L', "T"},
        ValueCase{"Str", "STR(AMOUNT)", 1, 'C', "       150"},
        ValueCase{"StrRounds", "STR(3.14159, 6, 2)", 1, 'C', "  3.14"},
        ValueCase{"StrNegative", "STR(-2.5, 5, 1)", 1, 'C', " -2.5"},
        ValueCase{"StrDecimalsCut", "STR(AMOUNT, 6, 5)", 1, 'C', "******"},
        ValueCase{"StrTooNarrow", "STR(AMOUNT, 2)", 1, 'C', "**"},
        ValueCase{"StrField", "STR(AMOUNT, 10, 2)", 2, 'C', "    -20.50"},
        ValueCase{"Substr", "SUBSTR(NAME, 2, 3)", 1, 'C', "mit"},
        ValueCase{"SubstrLong", "SUBSTR(NAME, 3, 100)", 1, 'C', "ith     "},
        ValueCase{"SubstrTwo", "SUBSTR(NAME, 3)", 1, 'C', "ith     "},
        ValueCase{"SubstrPastEnd", "SUBSTR(NAME, 20, 3)", 1, 'C', ""},
        ValueCase{"SubstrOfConcat", "SUBSTR(NAME + CITY, 10, 3)", 1, 'C', " Bo"},
        ValueCase{"Left", "LEFT(NAME, 3)", 1, 'C', "Smi"},
        ValueCase{"LeftLong", "LEFT(CODE, 5)", 1, 'C', "ab "},
        ValueCase{"Upper", "UPPER(NAME)", 2, 'C', "  JONES   "},
        ValueCase{"UpperConstant", "UPPER('aZ9ä')", 1, 'C', "AZ9ä"},
        ValueCase{"Trim", "TRIM(CODE)", 1, 'C', "ab" + nul},
        ValueCase{"TrimEmpty", "TRIM(CODE)", 3, 'C', std::string(3, '\0')},
        ValueCase{"Ltrim", "LTRIM(NAME)", 2, 'C', "jones   " + std::string(2, '\0')},
        ValueCase{"LtrimConstant", "LTRIM('  ab ')", 1, 'C', "ab " + std::string(2, '\0')},
        ValueCase{"IifText", "IIF(ACTIVE, 'yes', 'no ')", 1, 'C', "yes"},
        ValueCase{"IifTextF", "IIF(ACTIVE, 'yes', 'no ')", 2, 'C', "no "},
        ValueCase{"IifFields", "IIF(DELETED(), CODE, 'xyz')", 2, 'C', "abc"},
        ValueCase{"IifNumber", "IIF(ACTIVE, AMOUNT, 0)", 1, 'n', "150.25"},
        ValueCase{"IifDate", "IIF(.F., BIRTH, BIRTH + 1)", 1, 'd', "2449348"},
        ValueCase{"IifLogical", "IIF(ACTIVE, .F., .T.)", 1, 'L', "F"},
        ValueCase{"Val", "VAL('12.5')", 1, 'n', "12.5"},
        ValueCase{"ValField", "VAL(CODE)", 1, 'n', "0"},
        ValueCase{"ValShort", "VAL('7') + VAL('1')", 1, 'n', "8"},
        ValueCase{"Recno", "RECNO()", 2, 'n', "2"},
        ValueCase{"Reccount", "RECCOUNT() - RECNO()", 1, 'n', "2"},
        ValueCase{"Pageno", "PAGENO()", 1, 'n', "0"},
        ValueCase{"FunctionLowerCase", "upper(name)", 1, 'C', "SMITH     "},
        ValueCase{"EmptyParameterList", "DELETED( )", 1, 'L', "F"},
        ValueCase{"Blanks", "  UPPER ( NAME )  +  'x'  ", 1, 'C', "SMITH     x"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// One row of the error table: a text that must not parse and the code it must leave behind.
struct ErrorCase
{
    const char* name;
    // Not owned. The long texts are passed as c_str() of the namespace constants below, which have
    // to stay constants that live for the whole run, because GoogleTest keeps the pointer until
    // the case is executed.
    const char* text;
    int16_t code;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.text;
}

class ExprError : public ExprTest, public ::testing::WithParamInterface<ErrorCase>
{
};

// Follows one failure through its whole life: the null result, the code on the hub, the single
// error record, the refusal of further work and the recovery after the code is cleared.
TEST_P(ExprError, IsRefusedWithItsCode)
{
    const ErrorCase& c = GetParam();
    // Puts the table on a valid record first, so that the later evaluation of NAME has something
    // to read.
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(expr4parse(data, c.text), nullptr) << c.text;
    EXPECT_EQ(e4code(&hub), c.code) << c.text;
    ASSERT_NE(e4record_last(), nullptr) << c.text;
    EXPECT_EQ(e4record_last()->code, c.code) << c.text;
    // The message names the expression (out of memory alone has no text).
    if (c.code != e4memory && c.code != e4field_name && c.code != e4data_name)
    {
        // The stored text is cut to 255 characters, so a long source such as the 40,002 characters
        // of long_text is compared by its beginning. Unknown names are left out of this check
        // because their first text can be the name itself: NOBODY->NAME reports "NOBODY" first.
        EXPECT_STREQ(e4record_last()->text[0], std::string(c.text).substr(0, 255).c_str());
    }
    // A failure deep inside nested brackets must be reported once, not again by the levels that
    // pass it up. The count is taken before the next parse, which is refused because of the
    // pending error.
    EXPECT_EQ(e4record_count(), 1) << c.text;
    // The HUB4 now refuses work until the error is cleared.
    EXPECT_EQ(expr4parse(data, "NAME"), nullptr);
    e4set(&hub, 0);
    // evaluate() gives type 0 when it fails, so a nonzero type shows that clearing the code is
    // enough to make the parser usable again.
    EXPECT_NE(evaluate(data, "NAME").type, 0);
}

// Builds additions that cannot be finished until the innermost bracket closes: nested(2) is
// "1+(1+(1))". The number of waiting operands therefore grows with the depth.
std::string nested(int depth)
{
    std::string text;
    for (int k = 0; k < depth; k++)
        text += "1+(";
    text += "1";
    for (int k = 0; k < depth; k++)
        text += ")";
    return text;
}

// Seventy brackets around a single number. No more than one value is waiting here, so this reaches
// the limit on nesting itself, unlike nested(), which piles up operands.
const std::string deep_brackets = std::string(70, '(') + "1" + std::string(70, ')');
// 100,000 prefix operators in about 500,000 characters. The parser has to stop with e4overflow at
// a limit of its own; following such a text by unbounded recursion would exhaust the call stack.
const std::string deep_not = []
{
    std::string t;
    for (int k = 0; k < 100000; k++)
        t += ".NOT.";
    return t + ".T.";
}();
// Twenty levels leave 21 numbers waiting at the deepest point, more than the parser can keep types
// for.
const std::string type_stack_full = nested(20);
// Two quoted constants of 300 characters, 600 in total, need more room than an expression has for
// its constants.
const std::string many_constants = []
{
    std::string t = "'" + std::string(300, 'a') + "'";
    return t + "+'" + std::string(300, 'b') + "'";
}();
// The 40,000 characters exceed what an int16_t can hold (32,767), the type in which expr4key()
// returns a length.
const std::string long_text = "'" + std::string(40000, 'a') + "'";
// A source of only 27 characters with a huge result: two STR() results of 30,000 characters would
// join to 60,000. The overflow has to be found from the computed lengths, as the length of the
// source says nothing about it.
const std::string long_result = []
{
    std::string t = "STR(1, 30000)";
    return t + "+" + t;
}();
// 3,001 numbers and 3,000 additions make 6,001 postfix items. Since + groups from the left, no
// more than two operands wait at a time, so it is the number of items that overflows and not the
// operand stack.
const std::string many_items = []
{
    std::string t = "1";
    for (int k = 0; k < 3000; k++)
        t += "+1";
    return t;
}();

INSTANTIATE_TEST_SUITE_P(
    Small, ExprError,
    ::testing::Values(ErrorCase{"CommaExpected", "UPPER(NAME", e4comma_expected},
                      ErrorCase{"CommaExpected2", "SUBSTR(NAME 1)", e4unrec_operator},
                      ErrorCase{"RightMissing", "(NAME", e4right_missing},
                      ErrorCase{"RightMissingAfterComma", "IIF(.T.,", e4right_missing},
                      ErrorCase{"RightMissingComma", "(NAME, CITY)", e4right_missing},
                      ErrorCase{"DataName", "NOBODY->NAME", e4data_name},
                      ErrorCase{"DataNameLong", "NOBODYATALLX->NAME", e4data_name},
                      ErrorCase{"DotIsOperator", "NAME.CITY", e4unrec_operator},
                      ErrorCase{"IifLengths", "IIF(.T., 'abc', 'ab')", e4length_err},
                      ErrorCase{"StrNotConstant", "STR(AMOUNT, QTY)", e4not_constant},
                      ErrorCase{"StrExpression", "STR(AMOUNT, 1+2)", e4not_constant},
                      ErrorCase{"SubstrNotConstant", "SUBSTR(NAME, QTY, 2)", e4not_constant},
                      ErrorCase{"ParameterCount", "UPPER(NAME, CITY)", e4num_parms},
                      ErrorCase{"ParameterCountNone", "UPPER()", e4num_parms},
                      ErrorCase{"ParameterCountIif", "IIF(.T., 1)", e4num_parms},
                      ErrorCase{"ParameterCountDeleted", "DELETED(1)", e4num_parms},
                      ErrorCase{"TypeStackFull", type_stack_full.c_str(), e4overflow},
                      ErrorCase{"ResultTooLong", long_result.c_str(), e4overflow},
                      ErrorCase{"TextTooLong", long_text.c_str(), e4overflow},
                      ErrorCase{"TextPlusNumber", "'a' + 1", e4type_sub},
                      ErrorCase{"NumberAnd", "1.5.AND..T.", e4type_sub},
                      ErrorCase{"UpperNumber", "UPPER(AMOUNT)", e4type_sub},
                      ErrorCase{"NotNumber", ".NOT. 1", e4type_sub},
                      ErrorCase{"DateTimesNumber", "BIRTH * 2", e4type_sub},
                      ErrorCase{"TextAndDate", "NAME + BIRTH", e4type_sub},
                      ErrorCase{"Function", "NOSUCH(1)", e4unrec_function},
                      ErrorCase{"FunctionLong", "UPPERCASE(NAME)", e4unrec_function},
                      ErrorCase{"Operator", "NAME CITY", e4unrec_operator},
                      ErrorCase{"OperatorAfterBracket", "NAME) + CITY", e4unrec_operator},
                      ErrorCase{"OperatorDoubleEqual", "1 == 1", e4unrec_value},
                      ErrorCase{"Value", "@", e4unrec_value},
                      ErrorCase{"ValueMissing", "NAME +", e4unrec_value},
                      ErrorCase{"ValueEmpty", "", e4unrec_value},
                      ErrorCase{"ValueSign", "-A", e4field_name},
                      ErrorCase{"NegateText", "-NAME", e4type_sub},
                      ErrorCase{"FieldNameLong", "ABCDEFGHIJK", e4unrec_value},
                      ErrorCase{"FieldUnknown", "NOSUCH", e4field_name},
                      ErrorCase{"NumberThenLetter", "1E5", e4field_name},
                      ErrorCase{"Unterminated", "'abc", e4unterminated},
                      ErrorCase{"UnterminatedBracket", "[abc", e4unterminated},
                      ErrorCase{"UnterminatedMixed", "'abc\"", e4unterminated},
                      ErrorCase{"DeepBrackets", deep_brackets.c_str(), e4overflow},
                      ErrorCase{"DeepNot", deep_not.c_str(), e4overflow},
                      ErrorCase{"ConstantsFull", many_constants.c_str(), e4overflow},
                      ErrorCase{"ItemsFull", many_items.c_str(), e4overflow}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The order of the texts depends on the error. A wrong parameter count gives the expression, the
// word "Function" and the function's name, while an unknown table gives its name first and the
// expression second.
TEST_F(ExprTest, ReportsNameWhatTheyAreAbout)
{
    struct Case
    {
        const char* text;
        int16_t code;
        int16_t n_text;
        // Unused places are null. They are not compared, because the loop below runs to n_text.
        const char* texts[3];
    };
    for (const Case& c : {
             Case{"NOBODY->NAME", e4data_name, 2, {"NOBODY", "NOBODY->NAME", nullptr}},
             Case{"UPPER(NAME, CITY)", e4num_parms, 3, {"UPPER(NAME, CITY)", "Function", "UPPER"}},
             Case{"NAME + 1", e4type_sub, 1, {"NAME + 1", nullptr, nullptr}},
             Case{"NOSUCH", e4field_name, 1, {"NOSUCH", nullptr, nullptr}},
         })
    {
        // Drops the record of the previous case, so that e4record_last() cannot return an old one
        // if this parse records nothing.
        e4record_clear();
        EXPECT_EQ(expr4parse(data, c.text), nullptr);
        const E4RECORD* r = e4record_last();
        ASSERT_NE(r, nullptr) << c.text;
        EXPECT_EQ(r->code, c.code) << c.text;
        // Must stop the test on a mismatch, because the loop below reads as many texts as the case
        // expects.
        ASSERT_EQ(r->n_text, c.n_text) << c.text;
        for (int k = 0; k < c.n_text; k++)
            EXPECT_STREQ(r->text[k], c.texts[k]) << c.text;
        // Without this the pending code would make the next parse fail for the wrong reason.
        e4set(&hub, 0);
    }
}

// Switching expr_error off changes the reporting and not the result: a bad text still gives null.
// As no code is set, the second parse needs no e4set() before it.
TEST_F(ExprTest, ErrorsAreSilentWhileExprErrorIsOff)
{
    hub.expr_error = 0;
    EXPECT_EQ(expr4parse(data, "NAME +"), nullptr);
    EXPECT_EQ(expr4parse(data, "'abc"), nullptr);
    EXPECT_EQ(e4code(&hub), 0);
    EXPECT_EQ(e4record_count(), 0);
}

TEST_F(ExprTest, ParseErrorTellsWhereTheParserStopped)
{
    // Starts at a value that is no valid position, so a call that fails to write it is noticed.
    // The three calls expect 7, 5 and 4, which also shows up a value left over from the call
    // before.
    int32_t stop = -1;
    EXPECT_EQ(expr4parse_stop(data, "NAME + @", &stop), nullptr);
    // Positions count from 0: in "NAME + @" the @ is character 7.
    EXPECT_EQ(stop, 7);
    e4set(&hub, 0);
    EXPECT_EQ(expr4parse_stop(data, "NAME CITY", &stop), nullptr);
    // The parser stops at the C of CITY, where it wanted an operator, and not at the blank before
    // it.
    EXPECT_EQ(stop, 5);
    e4set(&hub, 0);
    EXPR4* expr = expr4parse_stop(data, "NAME", &stop);
    ASSERT_NE(expr, nullptr);
    // After a success the position is the length of the text.
    EXPECT_EQ(stop, 4);
    expr4free(expr);
}

// The postfix items of an expression as "row/parameters" words.
std::string items(EXPR4* expr)
{
    std::string out;
    for (uint16_t i = 0; i < expr->info_n; i++)
    {
        if (!out.empty()) out += ' ';
        // The first number is the item's row in v4functions, the second the operands it takes from
        // those before it. A field or constant takes none, so "3/0 8/0 21/2" is a date field, a
        // number and an operator that joins the two.
        out += std::to_string(expr->info[i].func) + "/" + std::to_string(expr->info[i].n_parms);
    }
    return out;
}

// Compares the compiled form and not the value, since a wrong grouping or variant can still give
// the right value for some operands.
TEST_F(ExprTest, ParserGroupsAndChoosesVariants)
{
    struct Case
    {
        const char* text;
        const char* items;
        // Type 0 marks a text that must not parse; its other expectations are then ignored.
        char type;
        // The length of the result in bytes: 8 for computed numbers and dates, 2 for logicals, and
        // the sum of the parts for joined texts, as in NAME (10) + CITY (15) = 25.
        uint16_t len;
    };
    // The same field gets different rows by its use: NAME is row 0 in a comparison and row 1
    // inside UPPER() or +, AMOUNT is row 6 alone and row 5 as an operand. A chain of .AND. or .OR.
    // becomes one item with many operands ("16/3"), whereas 2^3^2 stays two items, grouped from
    // the left as (2^3)^2 = 64.
    for (const Case& c : {
             // ((NAME = 'X') .AND. (AMOUNT > 30)) .OR. (.NOT. DELETED())
             Case{"NAME = 'X' .AND. AMOUNT > 30 .OR. .NOT. DELETED()",
                  "0/0 9/0 30/2 5/0 8/0 50/2 16/2 96/0 14/1 15/2", 'L', 2},
             Case{"A .AND. B .AND. C", "", 0, 0},
             Case{".T. .AND. .F. .AND. .T.", "11/0 13/0 11/0 16/3", 'L', 2},
             Case{".T. .OR. .F. .OR. .T. .OR. .F.", "11/0 13/0 11/0 13/0 15/4", 'L', 2},
             Case{"2^3^2", "8/0 8/0 57/2 8/0 57/2", 'n', 8},
             Case{"UPPER(NAME)+DTOS(BIRTH)", "1/0 68/1 4/0 69/1 17/2", 'C', 18},
             Case{"BIRTH + 30", "3/0 8/0 21/2", 'd', 8},
             Case{"30 + BIRTH", "8/0 3/0 20/2", 'd', 8},
             Case{"TRIM(NAME) + CITY", "1/0 75/1 1/0 18/2", 'C', 25},
             Case{"NAME + CITY", "1/0 1/0 17/2", 'C', 25},
             Case{"NAME = CITY", "0/0 0/0 30/2", 'L', 2},
             Case{"DTOC(BIRTH, 1)", "4/0 69/1", 'C', 8},
             Case{"DTOC(BIRTH, 1 + 2)", "4/0 69/1", 'C', 8},
             Case{"STR(AMOUNT)", "5/0 65/1", 'C', 10},
             Case{"STR(AMOUNT, 6, 5)", "5/0 65/1", 'C', 6},
             Case{"SUBSTR(NAME, 3, 100)", "1/0 66/1", 'C', 8},
             Case{"SUBSTR(NAME, 3)", "1/0 66/1", 'C', 8},
             Case{"AMOUNT", "6/0", 'N', 10},
             Case{"DTOC(BIRTH)", "4/0 72/1", 'C', 8},
             Case{"BIRTH - BIRTH", "3/0 3/0 26/2", 'n', 8},
             Case{"ACTIVE", "2/0", 'L', 2},
             Case{"QTY >= 12", "5/0 8/0 42/2", 'L', 2},
         })
    {
        EXPR4* expr = expr4parse(data, c.text);
        if (c.type == 0)
        {
            EXPECT_EQ(expr, nullptr) << c.text; // A, B and C are no fields here
            // The failed parse leaves a pending code, which would spoil the cases after it.
            e4set(&hub, 0);
            continue;
        }
        ASSERT_NE(expr, nullptr) << c.text;
        // Constant settings leave no items of their own: STR(AMOUNT, 6, 5) takes one operand, with
        // width and decimals kept in the item. DTOC() with a second parameter turns into row 69,
        // the one DTOS() uses, even when that parameter is 1 + 2.
        EXPECT_EQ(items(expr), c.items) << c.text;
        EXPECT_EQ(expr4type(expr), c.type) << c.text;
        EXPECT_EQ(expr4len(expr), c.len) << c.text;
        EXPECT_STREQ(expr4source(expr), c.text);
        expr4free(expr);
    }
    // Both calls accept null: the source is then an empty text, and freeing does nothing.
    EXPECT_STREQ(expr4source(nullptr), "");
    expr4free(nullptr);
}

// Without settings STR() gives width 10 and no decimals. A negative width falls back to 10,
// negative decimals become 0, and fractions are cut off, so 8.9 and 2.9 act as 8 and 2. Decimals
// are limited to the width less 2: 5 becomes 4 at width 6.
TEST_F(ExprTest, StrDecimalsAndLengthsFollowTheirRules)
{
    struct Case
    {
        const char* text;
        uint16_t len;
        int16_t decimals;
    };
    for (const Case& c : {Case{"STR(AMOUNT)", 10, 0}, Case{"STR(AMOUNT, 6, 5)", 6, 4},
                          Case{"STR(AMOUNT, -3)", 10, 0}, Case{"STR(AMOUNT, 1)", 1, 0},
                          Case{"STR(AMOUNT, 8, -2)", 8, 0}, Case{"STR(AMOUNT, 8.9, 2.9)", 8, 2}})
    {
        EXPR4* expr = expr4parse(data, c.text);
        ASSERT_NE(expr, nullptr) << c.text;
        // In postfix order the outermost function comes last, so the final item is the STR()
        // itself. Its extra field holds the decimals.
        EXPECT_EQ(expr->info[expr->info_n - 1].len, c.len) << c.text;
        EXPECT_EQ(expr->info[expr->info_n - 1].extra, c.decimals) << c.text;
        expr4free(expr);
    }
}

// Keys as bytes in hexadecimal.
std::string hex(const char* key, int16_t len)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // A negative length, as expr4key() returns on an error, gives an empty text instead of reading
    // the key.
    for (int16_t k = 0; k < len; k++)
    {
        // Plain char may be signed. Without the cast a byte such as 0xC0 would turn negative and
        // index outside digits; with it the two halves 12 and 0 give "C0".
        const unsigned char b = static_cast<unsigned char>(key[k]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Number keys are the big-endian double, changed so that bytes compare as values do. For 1 the
// sign bit is set, turning 3FF0... into BFF0...; for -1 all bits are inverted, turning BFF0...
// into 400FFF.... Dates are keyed by their day number in the same way, and a blank date as zero.
TEST_F(ExprTest, KeysOfEveryType)
{
    struct Case
    {
        const char* text;
        int32_t recno;
        // Text keys are padded with blanks where the value itself ends in NULs: TRIM(CODE) + 'x'
        // evaluates to "abx" and a NUL, but its key is "abx ".
        std::string key; // hexadecimal
        int16_t key_len;
    };
    for (const Case& c : {
             Case{"NAME", 1, hex("Smith     ", 10), 10},
             Case{"TRIM(CODE) + 'x'", 1, hex("abx ", 4), 4},
             Case{"1", 1, "BFF0000000000000", 8},
             Case{"-1", 1, "400FFFFFFFFFFFFF", 8},
             Case{"0", 1, "8000000000000000", 8},
             Case{"QTY", 1, "C028000000000000", 8},
             Case{"BIRTH", 2, "8000000000000000", 8},
             Case{"BIRTH", 1, "C142AFE180000000", 8},
             Case{"BIRTH + 0", 1, "C142AFE180000000", 8},
             Case{"ACTIVE", 1, hex("T", 1), 1},
             Case{"ACTIVE", 2, hex("F", 1), 1},
             Case{"DELETED()", 2, hex("T", 1), 1},
         })
    {
        // The key is built from the current record, so the move has to come before expr4key().
        ASSERT_EQ(d4go(data, c.recno), 0);
        EXPR4* expr = expr4parse(data, c.text);
        ASSERT_NE(expr, nullptr) << c.text;
        char* key = nullptr;
        const int16_t len = expr4key(expr, &key);
        EXPECT_EQ(len, c.key_len) << c.text;
        EXPECT_EQ(expr4key_len(expr), c.key_len) << c.text;
        // Guards the two reads below, since a negative length would index in front of the key.
        ASSERT_GE(len, 0);
        EXPECT_EQ(hex(key, len), c.key) << c.text;
        EXPECT_EQ(key[len], '\0') << c.text;
        // The key lies in the hub's own buffer. The caller must not free it and should use it
        // before another key is built there.
        EXPECT_EQ(key, hub.key_buffer);
        expr4free(expr);
    }
}

TEST_F(ExprTest, NumberKeysSortAsTheirValues)
{
    // Must stay in ascending order, because each key is compared with the one before it. The list
    // crosses zero and takes in very large and very small sizes, where a mistake in sign or
    // exponent would break the order.
    const double values[] = {-1e300, -12345.5, -1, -0.001, 0, 1e-300, 0.5, 1, 2, 1e10, 1e300};
    std::string previous;
    for (double v : values)
    {
        char key[8];
        t4dbl_to_fox(key, v);
        // Taken with an explicit length because keys contain zero bytes. std::string compares
        // chars as unsigned bytes, which is the order memcmp() gives.
        const std::string k(key, 8);
        if (!previous.empty())
        {
            EXPECT_LT(previous, k) << v;
        }
        previous = k;
    }
    // A field holding "-0.00" is keyed as zero, not below every negative.
    char zero[8], negative_zero[8];
    t4dbl_to_fox(zero, 0.0);
    // A negative zero is not less than 0, yet its sign bit is already set. Merely flipping that
    // bit would give eight zero bytes, the lowest key there is.
    t4dbl_to_fox(negative_zero, -0.0);
    EXPECT_EQ(std::string(zero, 8), std::string(negative_zero, 8));
    EXPECT_EQ(static_cast<uint8_t>(zero[0]), 0x80);
}

TEST_F(ExprTest, AccessorsOfTheResult)
{
    ASSERT_EQ(d4go(data, 1), 0);
    struct Case
    {
        const char* text;
        double value;
    };
    // Any type can be read as a number: dates give their day number, a text is read for its digits
    // ('12.5' gives 12.5, "ab" gives 0), and a logical gives 0 even when true. The expected
    // fractions are exact in binary, so plain equality is enough.
    for (const Case& c :
         {Case{"AMOUNT", 150.25}, Case{"AMOUNT + 1", 151.25}, Case{"BIRTH", 2449347},
          Case{"BIRTH + 1", 2449348}, Case{"CODE", 0}, Case{"'12.5'", 12.5}, Case{"ACTIVE", 0}})
    {
        EXPR4* expr = expr4parse(data, c.text);
        ASSERT_NE(expr, nullptr) << c.text;
        EXPECT_EQ(*expr4double(expr), c.value) << c.text;
        // A value that no case expects, so that a call which leaves d untouched is noticed.
        double d = -7;
        EXPECT_EQ(expr4double2(expr, &d), 0) << c.text;
        EXPECT_EQ(d, c.value);
        expr4free(expr);
    }
    EXPR4* negative = expr4parse(data, "0 - AMOUNT");
    double d = 0;
    // The return value tells the sign, and d is filled all the same. For this function -1
    // therefore means a value below zero, not by itself a failure.
    EXPECT_EQ(expr4double2(negative, &d), -1);
    EXPECT_EQ(d, -150.25);
    expr4free(negative);

    EXPR4* filter = expr4parse(data, "AMOUNT > 100 .AND. .NOT. DELETED()");
    EXPECT_EQ(expr4true(filter), 1);
    ASSERT_EQ(d4go(data, 2), 0);
    // The same parsed filter is evaluated again after the move. Record 2 fails both halves: its
    // AMOUNT is -20.5 and it is deleted.
    EXPECT_EQ(expr4true(filter), 0);
    // Has to be parsed before the next call raises an error, as no parse succeeds while one is
    // pending.
    EXPR4* name = expr4parse(data, "NAME");
    EXPECT_EQ(e4record_count(), 0);
    // A character result has no truth value, so the call returns the error code itself and leaves
    // it pending on the hub.
    EXPECT_EQ(expr4true(name), e4result);
    ASSERT_NE(e4record_last(), nullptr);
    EXPECT_EQ(e4record_last()->code, e4result);
    EXPECT_STREQ(e4record_last()->text[0], "expr4true()");
    EXPECT_STREQ(e4record_last()->text[1], "Expecting logical result.");
    // With the error pending nothing is evaluated.
    char* result = nullptr;
    EXPECT_EQ(expr4true(filter), -1);
    EXPECT_EQ(expr4vary(filter, &result), -1);
    EXPECT_EQ(expr4key(filter, &result), -1);
    // Unlike the three calls above, which answer -1, this one hands back the pending code.
    EXPECT_EQ(expr4execute(filter, 0, &result), e4result);
    e4set(&hub, 0);
    expr4free(filter);
    expr4free(name);
}

// The number passed is the position of the last item of the wanted part. The items here are NAME,
// UPPER, BIRTH, DTOS and +, so 1 ends UPPER(NAME) and 3 ends DTOS(BIRTH).
TEST_F(ExprTest, ExecuteRunsOneSubExpression)
{
    ASSERT_EQ(d4go(data, 1), 0);
    EXPR4* expr = expr4parse(data, "UPPER(NAME) + DTOS(BIRTH)");
    ASSERT_NE(expr, nullptr);
    char* result = nullptr;
    EXPECT_EQ(expr4execute(expr, 1, &result), 0); // UPPER(NAME)
    // expr4execute() reports no length, so the caller has to know it: 10 for NAME and 8 for a date
    // text.
    EXPECT_EQ(std::string(result, 10), "SMITH     ");
    EXPECT_EQ(expr4execute(expr, 3, &result), 0); // DTOS(BIRTH)
    EXPECT_EQ(std::string(result, 8), "19931225");
    expr4free(expr);
}

// One parse serves all three records. The result is 10 characters of name and 2 of record number,
// so 12 each time, even for the blank record 3.
TEST_F(ExprTest, ResultsFollowTheCurrentRecord)
{
    EXPR4* expr = expr4parse(data, "UPPER(NAME) + STR(RECNO(), 2)");
    ASSERT_NE(expr, nullptr);
    const char* expected[] = {"SMITH      1", "  JONES    2", "           3"};
    for (int32_t r = 1; r <= 3; r++)
    {
        ASSERT_EQ(d4go(data, r), 0);
        char* result = nullptr;
        ASSERT_EQ(expr4vary(expr, &result), 12);
        EXPECT_EQ(std::string(result, 12), expected[r - 1]);
    }
    expr4free(expr);
}

TEST_F(ExprTest, DtocAndCtodUseTheContextPicture)
{
    // The picture belongs to the hub and is used in both directions. It has a four-digit year, so
    // 2003 is read as 2003 (day 2452642), whereas the usual two-digit picture reads 01/02/03 as
    // 1903.
    std::strcpy(hub.date_format, "DD MMM CCYY");
    ASSERT_EQ(d4go(data, 1), 0);
    EXPECT_EQ(evaluate(data, "DTOC(BIRTH)").value, "25 Dec 1993");
    EXPECT_EQ(evaluate(data, "CTOD('02 Jan 2003')").value, "2452642");
    EXPECT_EQ(evaluate(data, "DTOS(CTOD(DTOC(BIRTH)))").value, "19931225");
}

TEST_F(ExprTest, NamedCalculations)
{
    ASSERT_EQ(d4go(data, 1), 0);
    // The calculation keeps the parsed expression, reachable as its expr member, so the test does
    // not free it. The name is stored in upper case.
    EXPR4CALC* twice = expr4calc_create(&hub, expr4parse(data, "AMOUNT * 2"), "Twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_STREQ(twice->name, "TWICE");
    EXPR4CALC* amount = expr4calc_create(&hub, expr4parse(data, "AMOUNT"), "AMT");
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->expr->type, 'n'); // a numeric field alone yields a number
    EXPECT_EQ(amount->expr->len, 8);
    EXPR4CALC* words = expr4calc_create(&hub, expr4parse(data, "TRIM(NAME) + '!'"), "words");
    ASSERT_NE(words, nullptr);

    // Lookup ignores case and compares just the given number of characters: "TWICEX" with length 5
    // is TWICE, with length 6 it is unknown.
    EXPECT_EQ(expr4calc_lookup(&hub, "twice", 5), twice);
    EXPECT_EQ(expr4calc_lookup(&hub, "TWICEX", 5), twice);
    EXPECT_EQ(expr4calc_lookup(&hub, "TWICEX", 6), nullptr);

    EXPECT_EQ(evaluate(data, "TWICE() + 1").value, "301.5");
    EXPECT_EQ(evaluate(data, "AMT() + TWICE()").value, "450.75");
    // The calculation's results are moved behind the caller's: CODE stays.
    EXPECT_EQ(evaluate(data, "CODE + WORDS() + CODE").value, "ab Smith!ab " + std::string(5, '\0'));
    EXPECT_EQ(evaluate(data, "UPPER(WORDS())").value, "SMITH!" + std::string(5, '\0'));
    // A calculation takes no parameters, so even one is refused as a wrong count.
    EXPECT_EQ(evaluate(data, "TWICE(1)").type, 0);
    EXPECT_EQ(e4code(&hub), e4num_parms);
    e4set(&hub, 0);

    // Renaming a calculation inside another expression's text.
    EXPR4* expr = expr4parse(data, "TWICE() + twice()*2 + TWICEX");
    EXPECT_EQ(expr, nullptr); // TWICEX is no field
    e4set(&hub, 0);
    expr = expr4parse(data, "TWICE() + twice()*2");
    ASSERT_NE(expr, nullptr);
    // Takes the address of the pointer, so continue with expr itself and not with a copy made
    // before the call. The new source is also the one evaluated: 150.25 + 150.25 * 2 = 450.75.
    EXPECT_EQ(expr4calc_name_change(&expr, "TWICE", "AMT"), 0);
    EXPECT_STREQ(expr4source(expr), "AMT() + AMT()*2");
    EXPECT_EQ(*expr4double(expr), 450.75);
    // The result 1 means that the name does not occur in the text.
    EXPECT_EQ(expr4calc_name_change(&expr, "NOTHERE", "AMT"), 1);
    expr4free(expr);

    // Done after the expression above was renamed and freed, so nothing still refers to the
    // deleted calculation.
    expr4calc_delete(twice);
    EXPECT_EQ(expr4calc_lookup(&hub, "TWICE", 5), nullptr);
    EXPECT_EQ(evaluate(data, "TWICE()").type, 0);
    EXPECT_EQ(e4code(&hub), e4unrec_function);
    e4set(&hub, 0);
    expr4calc_reset(&hub);
    // The reset also removes AMT and WORDS, which were not deleted one by one.
    EXPECT_EQ(hub.calc_list.n_link, 0);
}

// NM() is a bare field, and the three functions around it change or shift characters. They have to
// work on a copy, because changing the field's bytes in place would alter the record itself.
TEST_F(ExprTest, CalculationsNeverChangeTheRecord)
{
    ASSERT_EQ(d4go(data, 1), 0);
    ASSERT_NE(expr4calc_create(&hub, expr4parse(data, "NAME"), "NM"), nullptr);
    // A real copy of the record's bytes, taken by width because the buffer need not end in a NUL.
    // A mere pointer would compare the record with itself.
    const std::string before(d4record(data), d4record_width(data));
    EXPECT_EQ(evaluate(data, "UPPER(NM()) + TRIM(NM()) + LTRIM(NM())").value,
              "SMITH     SmithSmith     " + std::string(5, '\0'));
    EXPECT_EQ(std::string(d4record(data), d4record_width(data)), before);
    expr4calc_reset(&hub);
}

TEST_F(ExprTest, CalculationCallingItselfIsStopped)
{
    ASSERT_EQ(d4go(data, 1), 0);
    // LOOP() is unknown until the calculation exists, so it cannot be parsed into its own
    // definition. It is created with QTY first, and the rename then puts the call to itself in
    // that place.
    EXPR4CALC* loop = expr4calc_create(&hub, expr4parse(data, "QTY + 1"), "LOOP");
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(expr4calc_name_change(&loop->expr, "QTY", "LOOP()"), 0);
    EXPECT_STREQ(expr4source(loop->expr), "LOOP() + 1");
    EXPR4* expr = expr4parse(data, "LOOP()");
    ASSERT_NE(expr, nullptr);
    char* result = nullptr;
    // Parsing LOOP() succeeds; the endless call shows up during evaluation, which has to end with
    // e4overflow instead of using up the call stack.
    EXPECT_EQ(expr4vary(expr, &result), -1); // the failed evaluation gives no value
    EXPECT_EQ(e4code(&hub), e4overflow);
    e4set(&hub, 0);
    expr4free(expr);
    expr4calc_reset(&hub);
}

TEST_F(ExprTest, TotalValueByKind)
{
    TOTAL4 total{};
    total.sum = 10;
    total.low = 1;
    total.high = 6;
    total.count = 4;
    // The average is 10 / 4 = 2.5. Kind 0, which is none of the named ones, falls back to the sum.
    const std::pair<int16_t, double> cases[] = {{total4lowest, 1}, {total4highest, 6},
                                                {total4count, 4},  {total4average, 2.5},
                                                {total4sum, 10},   {0, 10}};
    for (const auto& [kind, value] : cases)
    {
        total.kind = kind;
        EXPECT_EQ(*total4value(&total), value) << kind;
    }
    // An average over no records is 0 and not the result of a division by zero.
    total.count = 0;
    total.kind = total4average;
    EXPECT_EQ(*total4value(&total), 0.0);
}

TEST_F(ExprTest, FunctionTableEndsAndNamesItsRows)
{
    const E4FUNCTIONS* table = nullptr;
    // The table is handed out twice, as the return value and through the pointer, and both must be
    // the same array.
    EXPECT_EQ(expr4functions(&table), v4functions);
    EXPECT_EQ(table, v4functions);
    int rows = 0;
    // A negative code marks the end of the table. The count is fixed because the row numbers used
    // in these tests depend on the position of the rows.
    while (v4functions[rows].code >= 0)
        rows++;
    EXPECT_EQ(rows, 211);
    const int16_t first = e4row_first_operator, last = e4row_last_operator;
    // A length of -1 lets the operator end wherever its name ends, with more text allowed after
    // it. The longer name has to win: ">=1" must give row 41 for >= and not a row for >.
    EXPECT_EQ(e4lookup(">=1", -1, first, last), 41);
    EXPECT_EQ(e4lookup("<>", -1, first, last), 36);
    EXPECT_EQ(e4lookup("**", -1, first, last), 58);
    EXPECT_EQ(e4lookup("%", -1, first, last), 61);
    EXPECT_EQ(e4lookup(".and.", -1, first, last), 16);
    EXPECT_EQ(e4lookup("SUBSTR", 6, e4row_first_function, 300), 66);
    // With a length given the whole name must match, so a shortened SUBST is not taken for SUBSTR.
    // The upper bound of 300 lies beyond the 211 rows, so the search has to stop at the end mark.
    EXPECT_EQ(e4lookup("SUBST", 5, e4row_first_function, 300), -1);
    EXPECT_EQ(e4lookup("~", -1, first, last), -1);
    // The rows named in the header are the rows of those names and codes.
    EXPECT_STREQ(v4functions[e4row_first_operator].name, ".OR.");
    EXPECT_STREQ(v4functions[e4row_last_operator].name, "$");
    EXPECT_STREQ(v4functions[e4row_first_function].name, "CHR");
    EXPECT_STREQ(v4functions[e4row_dtos].name, "DTOS");
    EXPECT_STREQ(v4functions[e4row_concat_two].name, "-");
    EXPECT_EQ(v4functions[e4row_add_n_date].parm_type[1], 'd');
    EXPECT_EQ(v4functions[e4row_sub_dates].parm_type[0], 'd');
    EXPECT_EQ(v4functions[e4row_sub_datetimes].parm_type[1], 't');
    EXPECT_EQ(v4functions[e4row_calc].code, e4code_calc);
    EXPECT_EQ(v4functions[e4row_calc_total].code, e4code_calc_total);
    EXPECT_EQ(v4functions[e4row_negate].code, e4code_negate);
    EXPECT_EQ(v4functions[e4row_field_datetime].code, e4code_field_datetime);
    EXPECT_EQ(v4functions[e4row_field_binary].code, e4code_field_binary);
    EXPECT_EQ(v4functions[e4row_field_varchar].code, e4code_field_varchar);
    // Variants of one code follow their named row.
    for (int r = e4row_text + 1; r < rows; r++)
    {
        // These rows have no name but start a code of their own, so they are exempt from the rule
        // below.
        const bool own_row = r == e4row_calc || r == e4row_calc_total || r == e4row_negate ||
                             r == e4row_field_datetime || r == e4row_field_binary ||
                             r == e4row_field_varchar;
        if (v4functions[r].name == nullptr && !own_row)
        {
            // A row without a name is a further variant of the row above it. A row put between
            // them with another code would separate the variants from the name they belong to.
            EXPECT_EQ(v4functions[r].code, v4functions[r - 1].code) << r;
        }
    }
}

} // namespace
