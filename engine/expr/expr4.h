// expr4.h: dBASE expressions. expr4parse turns a text such as
// UPPER(NAME)+DTOS(BIRTH), relative to one open data file, into an EXPR4: a
// postfix program of EXPR4ITEMs, each naming a routine of the function table
// v4functions, where its result goes in the HUB4's work buffer and how long it
// is. Evaluation runs the items in order over the data file's current record;
// results and keys are built in the HUB4's expr_buffer and key_buffer and stay
// valid only until the next evaluation. Named calculations (EXPR4CALC) let an
// expression call another by name. Declared through engine4.h; the code is in
// engine/expr/ (expr4parse.cpp: scanner, stacks and parser; expr4type.cpp: the
// type pass; expr4func.cpp: the table and the first functions' routines;
// expr4text.cpp, expr4num.cpp, expr4time.cpp: the later text, number and
// date-time / NULL functions, sharing expr4run.h; expr4eval.cpp: evaluation,
// keys and accessors; expr4calc.cpp: named calculations).
//
// Value types (one letter each):
//
//   TYPE  VALUE                                   LENGTH
//   C     character text, fixed length            as computed per item
//   N     a numeric field's text as stored        the field length
//   D     a date field's text CCYYMMDD as stored  8
//   L     logical, a 16-bit 0 or 1                2 in the work buffer
//   n     number, a double                        8
//   d     date as its Julian day number, double   8
//   t     date-time: the Julian day number plus  8
//         the milliseconds since midnight divided
//         by 86,400,000, a double (0 = empty)
//
// Letters and case. UPPER, LOWER and PROPER change the letters of the code
// page the expression's table names in its header mark (byte 29: 850,
// 1252 ... through page4of_mark), as the programs that write those tables
// and their keys do; in a table whose mark is 0 (unmarked, as every table
// of the older formats usually is) only the ASCII letters a-z and A-Z change, and
// bytes above 127 stay as they are. The type pass fixes the page for each
// such item; nothing else in the layer depends on it.
//
// NULL. A field whose null bit is set (the newer tables) reads as the
// bytes of a blank value, and keys so; ISNULL, NVL and EVL see it, and a
// value computed from it is NULL too (expr4time.cpp).
//
// Where the xBase dialects differ, the functions follow Visual FoxPro,
// whose programs wrote the keys real tables hold (details in
// expr4text.cpp, expr4num.cpp, expr4time.cpp). SUBSTR(text, start) gives
// the rest of the text from start on.
//
// Results in the work buffer are not aligned: doubles and 16-bit logical
// values are read and written there byte-wise (memcpy), never by casting.
//
// An EXPR4 is one block from u4alloc_free, freed in one piece by expr4free:
//
//   PART        SIZE                          MEANING
//   header      sizeof(EXPR4), rounded to 8   the EXPR4 record below
//   items       info_n x sizeof(EXPR4ITEM)    the postfix program
//   constants   as parsed (at most 512)       number constants (8-byte doubles)
//                                             and text constants, date pictures
//   source      the text's length + 1         the expression as given, NUL-ended
#pragma once

#include <cstdint>

#include "engine/base/base4.h"
#include "engine/data/data4.h"

struct EXPR4;
struct EXPR4ITEM;
struct EXPR4CALC;
struct TOTAL4;

// A routine of the function table. It works on the evaluation state below:
// takes its parameters' result pointers off the stack expr4, leaves its result
// at expr4buf + expr4info_ptr->result_pos (or points into the record) and
// pushes a pointer to it.
using E4ROUTINE = void();

// One row of v4functions. Rows with the same code are variants of one
// operator or function: the named row first, then unnamed rows.
struct E4FUNCTIONS
{
    E4ROUTINE* routine;   // none for the end row
    const char* name;     // upper case; none for rows that only add variants
    int16_t code;         // equal for variants; -1 ends the table
    uint8_t name_len;     // characters of the name
    uint8_t priority;     // infix operators: 3 (.OR.) .. 9 (^); 0 otherwise
    uint8_t type;         // result type letter; 0 for a named calculation's
    int8_t num_parms;     // parameters; -1 any number, -2 two or more, all of parm_type[0]
    uint8_t parm_type[4]; // beyond the fourth, parameters take the fourth's type
};

// The operators and functions, ended by a row whose code is -1.
extern const E4FUNCTIONS v4functions[];

// Rows of v4functions the parser and the type pass name.
inline constexpr int16_t e4row_field_c = 0;          // character field, pointer into the record
inline constexpr int16_t e4row_field_c_copy = 1;     // character field, copied to the work buffer
inline constexpr int16_t e4row_field_l = 2;          // logical field
inline constexpr int16_t e4row_field_date_d = 3;     // date field read as a day number
inline constexpr int16_t e4row_field_d = 4;          // date field, pointer into the record
inline constexpr int16_t e4row_field_num_d = 5;      // numeric field read as a double
inline constexpr int16_t e4row_field_n = 6;          // numeric field, pointer into the record
inline constexpr int16_t e4row_field_memo = 7;       // memo field
inline constexpr int16_t e4row_number = 8;           // number constant
inline constexpr int16_t e4row_text = 9;             // text constant
inline constexpr int16_t e4row_true = 10;            // first logical constant (.TRUE.)
inline constexpr int16_t e4row_not = 14;             // .NOT.
inline constexpr int16_t e4row_first_operator = 15;  // .OR.: first infix operator
inline constexpr int16_t e4row_concat = 17;          // + on texts
inline constexpr int16_t e4row_concat_trim = 18;     // + on texts after TRIM, LTRIM, memo, calc
inline constexpr int16_t e4row_add_n_date = 20;      // number + date (the date second)
inline constexpr int16_t e4row_concat_two = 24;      // - on texts
inline constexpr int16_t e4row_sub_dates = 26;       // date - date, giving days
inline constexpr int16_t e4row_sub_datetimes = 28;   // date-time - date-time, giving seconds
inline constexpr int16_t e4row_last_operator = 62;   // $: last infix operator
inline constexpr int16_t e4row_first_function = 63;  // CHR
inline constexpr int16_t e4row_dtos = 69;            // DTOS of a date field
inline constexpr int16_t e4row_calc = 100;           // named calculation
inline constexpr int16_t e4row_calc_total = 101;     // named calculation's total
inline constexpr int16_t e4row_negate = 103;         // unary minus
inline constexpr int16_t e4row_field_datetime = 104; // date-time field read as a number
inline constexpr int16_t e4row_field_binary = 209;   // I, Y, B field read as a number
inline constexpr int16_t e4row_field_varchar = 210;  // V, Q field, its value blank-padded

// Function codes (v4functions code column) the parser and type pass name.
// Codes 0 to 9 are the field and constant rows' own numbers.
inline constexpr int16_t e4code_field_c = 0;
inline constexpr int16_t e4code_field_c_copy = 1;
inline constexpr int16_t e4code_field_l = 2;
inline constexpr int16_t e4code_field_n = 6;
inline constexpr int16_t e4code_field_memo = 7;
inline constexpr int16_t e4code_text = 9;
inline constexpr int16_t e4code_or = 20;
inline constexpr int16_t e4code_and = 22;
inline constexpr int16_t e4code_plus = 25;
inline constexpr int16_t e4code_minus = 30;
inline constexpr int16_t e4code_equal = 40;
inline constexpr int16_t e4code_not_equal = 50;
inline constexpr int16_t e4code_greater_eq = 60;
inline constexpr int16_t e4code_less_eq = 70;
inline constexpr int16_t e4code_greater = 80;
inline constexpr int16_t e4code_less = 90;
inline constexpr int16_t e4code_contain = 110;
inline constexpr int16_t e4code_chr = 120;
inline constexpr int16_t e4code_del = 130;
inline constexpr int16_t e4code_str = 140;
inline constexpr int16_t e4code_substr = 150;
inline constexpr int16_t e4code_time = 160;
inline constexpr int16_t e4code_upper = 170;
inline constexpr int16_t e4code_dtos = 180;
inline constexpr int16_t e4code_dtoc = 200;
inline constexpr int16_t e4code_trim = 220;
inline constexpr int16_t e4code_ltrim = 230;
inline constexpr int16_t e4code_left = 240;
inline constexpr int16_t e4code_iif = 250;
inline constexpr int16_t e4code_ctod = 270;
inline constexpr int16_t e4code_deleted = 350;
inline constexpr int16_t e4code_reccount = 360;
inline constexpr int16_t e4code_recno = 370;
inline constexpr int16_t e4code_calc = 390;
inline constexpr int16_t e4code_calc_total = 400;
inline constexpr int16_t e4code_alltrim = 420;
inline constexpr int16_t e4code_lower = 440;
inline constexpr int16_t e4code_len = 450;
inline constexpr int16_t e4code_right = 460;
inline constexpr int16_t e4code_at = 470;
inline constexpr int16_t e4code_rat = 480;
inline constexpr int16_t e4code_space = 490;
inline constexpr int16_t e4code_replicate = 500;
inline constexpr int16_t e4code_padl = 510;
inline constexpr int16_t e4code_padr = 520;
inline constexpr int16_t e4code_padc = 530;
inline constexpr int16_t e4code_strtran = 540;
inline constexpr int16_t e4code_stuff = 550;
inline constexpr int16_t e4code_proper = 560;
inline constexpr int16_t e4code_asc = 570;
inline constexpr int16_t e4code_occurs = 580;
inline constexpr int16_t e4code_chrtran = 590;
inline constexpr int16_t e4code_empty = 600;
inline constexpr int16_t e4code_isblank = 610;
inline constexpr int16_t e4code_between = 620;
inline constexpr int16_t e4code_inlist = 630;
inline constexpr int16_t e4code_transform = 640;
inline constexpr int16_t e4code_round = 660;
inline constexpr int16_t e4code_max = 680;
inline constexpr int16_t e4code_min = 690;
inline constexpr int16_t e4code_cdow = 790;
inline constexpr int16_t e4code_cmonth = 800;
inline constexpr int16_t e4code_ttoc = 840;
inline constexpr int16_t e4code_datetime = 880;
inline constexpr int16_t e4code_isnull = 890;
inline constexpr int16_t e4code_nvl = 900;
inline constexpr int16_t e4code_evl = 910;
inline constexpr int16_t e4code_bintoc = 920;
inline constexpr int16_t e4code_ctobin = 930;
inline constexpr int16_t e4code_negate = 940;
inline constexpr int16_t e4code_field_datetime = 950;
inline constexpr int16_t e4code_field_binary = 960;
inline constexpr int16_t e4code_field_varchar = 970;

// Limits of one parse and one evaluation.
inline constexpr int e4op_stack_bytes = 128;    // operator stack: 64 16-bit entries
inline constexpr int e4constants_bytes = 512;   // constants area of one expression
inline constexpr int e4type_stack_max = 20;     // entries of the type pass's stack
inline constexpr int e4eval_stack_max = 24;     // result pointers of one evaluation
inline constexpr int e4name_max = 10;           // characters of a field name or alias
inline constexpr int e4function_name_max = 9;   // characters of a function's name (REPLICATE)
inline constexpr int e4calc_name_max = 19;      // characters of a calculation's name
inline constexpr int e4calc_depth_max = 16;     // calculations running inside one another
inline constexpr uint16_t e4result_max = 32767; // longest result of an item

// Operator-stack markers (besides rows of v4functions).
inline constexpr int16_t e4marker_empty = -3;   // what reading an empty stack gives
inline constexpr int16_t e4marker_bracket = -5; // opening bracket or function call
inline constexpr int16_t e4marker_parm = -6;    // one more parameter for the operator below

// One item of the postfix program.
struct EXPR4ITEM
{
    FIELD4* field;       // the field of a field item; none otherwise
    void* ref;           // field items, DEL, DELETED: the DATA4 whose record they read;
                         // RECCOUNT, RECNO: the DATA4; calculations: the EXPR4CALC;
                         // > and < on texts (and >=, <=): 1 when the longer text decides;
                         // text functions that measure their texts (LEN, PADL, AT ...):
                         // bit k set when parameter k may end in NUL bytes, the room a
                         // trim left, which is then not part of the text
    uint16_t len;        // length of the item's result
    uint16_t n_items;    // items of the sub-expression ending with this one, itself included
    uint16_t n_parms;    // parameters taken from the evaluation stack
    uint16_t result_pos; // position of the result in the work buffer
    int16_t extra;       // field: position in the record; constant: position in the
                         // constants area; STR: decimals; SUBSTR, LEFT: start (0-based);
                         // comparisons: bytes compared; + and - on texts: the first
                         // text's length; DTOC, CTOD: the picture's position in the constants;
                         // TTOC: its form 1..3, or for form 0 the picture's position x 4;
                         // TRANSFORM of a number: a numeric field's decimals, -1 for others
    uint16_t func;       // the item's row in v4functions
    uint16_t at;         // where the item's text starts in the source (the name of a
                         // function): where a type error is shown
    E4ROUTINE* routine;  // the routine of that row, filled in at the end of parsing
};

// A parsed expression (the header of its block).
struct EXPR4
{
    EXPR4ITEM* info;   // the items in postfix order (inside the block)
    uint16_t info_n;   // number of items
    char* source;      // the expression text as given (inside the block)
    char* constants;   // the constants area (inside the block)
    uint16_t len;      // length of the result
    uint16_t type;     // type letter of the result
    DATA4* data;       // the data file the expression was parsed for
    HUB4* hub;         // its engine context
    uint16_t work_len; // work-buffer bytes an evaluation needs (highest result end + 1)
    uint8_t has_trim;  // the expression uses TRIM or LTRIM
};

// A named calculation, from the HUB4's calc_pool, on its calc_list.
struct EXPR4CALC
{
    LINK4 link;          // node in hub->calc_list
    EXPR4* expr;         // the calculation's expression (owned)
    TOTAL4* total;       // a running total attached to the calculation, or none
    char name[20];       // upper case, at most 19 characters
    uint16_t result_pos; // work-buffer position its expression's results start at (0 after parse)
};

// Kinds of TOTAL4 (any other value is a sum).
inline constexpr int16_t total4lowest = 11;
inline constexpr int16_t total4highest = 12;
inline constexpr int16_t total4count = 13;
inline constexpr int16_t total4average = 14;
inline constexpr int16_t total4sum = 15;

// A running total of a report, made by the application (no operation of the
// engine makes one); from the HUB4's total_pool, on its total_list.
struct TOTAL4
{
    LINK4 link;    // node in hub->total_list
    EXPR4* expr;   // the expression totalled (owned)
    int16_t kind;  // total4lowest .. total4average; anything else: sum
    double sum;    // running sum
    double low;    // lowest value seen
    double high;   // highest value seen
    int32_t count; // values seen
};

// ---- the parse state (working records of one expr4parse; not kept) ----------

// Byte stack with a fixed capacity.
struct S4STACK
{
    char* ptr;    // the area
    uint16_t len; // capacity in bytes
    uint16_t pos; // bytes in use
};

// Scanner over the source text.
struct S4SCAN
{
    const unsigned char* ptr; // the text
    uint16_t pos;             // current position
    uint16_t len;             // length of the text
};

// The state of one parse (expr4parse): the expression being built and its
// operator and constant stacks.
struct E4PARSE
{
    HUB4* hub;                      // the context (errors, work buffers)
    DATA4* data;                    // the table whose fields the expression names
    EXPR4 expr;                     // header being built; expr.info points at hub->expr_buffer
    uint16_t items_max;             // items hub->expr_buffer holds
    S4STACK op;                     // operator stack
    S4STACK constants;              // constants area
    S4SCAN scan;                    // the text being read
    int16_t depth;                  // nesting of values being parsed
    char op_area[e4op_stack_bytes]; // room of the operator stack
    char constants_area[e4constants_bytes]; // room of the constants area
};

// ---- parsing (expr4parse.cpp, expr4type.cpp) --------------------------------

// Parses the text for the data file. Returns the new EXPR4 (owned by the
// caller, freed with expr4free), or none after the error has been reported
// (only while the HUB4's expr_error is on).
EXPR4* expr4parse(DATA4* data, const char* text);
// As expr4parse; also stores through `stop` (when given) the position in the
// text where the parser stopped (the length of the text on success).
EXPR4* expr4parse_stop(DATA4* data, const char* text, int32_t* stop);
// One expression of the operator-precedence loop; 0, or -1 after a report.
int16_t expr4parse_expr(E4PARSE* parse);
// One value (constant, field, bracketed expression, function call); 0 or -1.
int16_t expr4parse_value(E4PARSE* parse);
// A function call whose name has been read; 0 or -1.
int16_t expr4parse_function(E4PARSE* parse, const char* name, int16_t name_len);
// Reads an infix operator into *row; 0, -2 at the end of an expression, -1
// after reporting an unrecognized operator.
int16_t e4get_operator(E4PARSE* parse, int16_t* row);
// The first row from `first` to `last` whose name starts the text (len -1)
// or equals it (len >= 0), compared in upper case over at most
// e4function_name_max characters; -1 when there is none.
int16_t e4lookup(const char* text, int16_t len, int16_t first, int16_t last);
// Adds an item for the row (parameters: the -6 markers counted by the
// caller); returns it, or none after reporting -920.
EXPR4ITEM* e4function_add(E4PARSE* parse, int16_t row);
// Drops the last item.
void e4function_pop(E4PARSE* parse);
// Stores a constant (row 8: 8-byte double, row 9: text) and adds its item.
// 0, or -1 after reporting -920.
int16_t e4add_constant(E4PARSE* parse, int16_t row, const void* bytes, uint16_t len);
// The type pass: chooses variants, switches field items, fixes every
// result's length and position. 0, or -1 after a report.
int16_t e4resolve_types(E4PARSE* parse);
// 1 when a variant of the row's function takes `count` parameters, else 0.
int16_t e4parms_fit(int16_t row, int16_t count);
// The length of the template part of a TRANSFORM picture (after "@codes "),
// 0 when it has none.
int16_t e4picture_template_len(const char* picture, uint16_t len);

// Byte stacks: 0, or -1 when the capacity would be passed.
int16_t s4stack_push_int(S4STACK* stack, int16_t value);
int16_t s4stack_push_str(S4STACK* stack, const void* bytes, uint16_t len);
// The 16-bit value removed from the top, or e4marker_empty when empty.
int16_t s4stack_pop(S4STACK* stack);
// The 16-bit value on top, or e4marker_empty when empty.
int16_t s4stack_cur(S4STACK* stack);

// Scanner: s4scan_init returns the text's length (-1 when longer than
// e4result_max); s4scan_char the current character (0 at the end);
// s4scan_range passes characters from `low` to `high` and s4scan_search
// those before `c`, each returning the number passed.
int16_t s4scan_init(S4SCAN* scan, const char* text);
unsigned char s4scan_char(S4SCAN* scan);
int16_t s4scan_range(S4SCAN* scan, int low, int high);
int16_t s4scan_search(S4SCAN* scan, char c);

// ---- evaluation (expr4eval.cpp, expr4func.cpp) -------------------------------

// The evaluation state, valid during one evaluation only.
extern char* expr4buf;           // the work buffer (HUB4 expr_buffer)
extern char** expr4;             // top of the stack of result pointers
extern char* expr4constants;     // constants area of the EXPR4 being run
extern EXPR4* expr4ptr;          // the EXPR4 being run
extern EXPR4ITEM* expr4info_ptr; // the item being run
// The record image an evaluation over a given record reads (expr4vary_record)
// and the DATA4 it stands for: field items whose ref is that DATA4 read the
// image instead of its record buffer. None otherwise.
extern char* expr4record;
extern DATA4* expr4record_of;

// Evaluates for the current record; returns the result length with *result
// set, or -1 when an error is pending.
int16_t expr4vary(EXPR4* expr, char** result);
// Evaluates over the record image `record` (record_width bytes, deletion flag
// first) instead of the record buffer of the expression's data file: the old
// record, a record being appended. Fields of other data files, RECNO() and
// memo texts are those of their current records. None: the current record.
// Results as expr4vary.
int16_t expr4vary_record(EXPR4* expr, const char* record, char** result);
// Evaluates only the sub-expression that ends at item `item`; returns the
// HUB4 error code.
int16_t expr4execute(EXPR4* expr, int16_t item, char** result);
// Sets expr4buf to the HUB4's expr_buffer; returns 0.
int16_t expr4start(HUB4* hub);
// Evaluates and converts the result into an index key in the HUB4's
// key_buffer (NUL after the key); returns the key length, or -1.
int16_t expr4key(EXPR4* expr, char** key);
// expr4key over the record image `record` (see expr4vary_record).
int16_t expr4key_record(EXPR4* expr, const char* record, char** key);
// Converts a result of the type into a key in key_buffer; returns its length.
int16_t expr4key_convert(EXPR4* expr, char** key, int16_t len, int16_t type);
// Key length: 8 for D, N, n, d and t; 1 for L; else len.
int16_t expr4key_len(EXPR4* expr);
uint16_t expr4len(EXPR4* expr);  // length of the result
uint16_t expr4type(EXPR4* expr); // type letter of the result
// The source text, or "" for none.
const char* expr4source(EXPR4* expr);
// 1 or 0 for a logical expression; -1 when evaluation failed; for any other
// type the result of reporting -950.
int16_t expr4true(EXPR4* expr);
// expr4true over the record image `record` (see expr4vary_record).
int16_t expr4true_record(EXPR4* expr, const char* record);
// The value as a double (0.0 when it has none), in a shared double.
double* expr4double(EXPR4* expr);
// Stores the value; returns -1 when it is below 0.0, else 0.
int16_t expr4double2(EXPR4* expr, double* result);
// Gives the EXPR4's block back (nothing for none).
void expr4free(EXPR4* expr);
// The table v4functions, also stored through `table` when given.
const E4FUNCTIONS* expr4functions(const E4FUNCTIONS** table);
// The 8-byte number key of a double: its bytes most significant first, 0x80
// added to the first for d >= 0, every bit inverted otherwise, so that keys
// compared as unsigned bytes sort as the numbers do; -0.0 is keyed as 0.0.
void t4dbl_to_fox(char* key, double d);

// ---- named calculations and totals (expr4calc.cpp) ---------------------------

// Stores the expression (now owned by the calculation) under the name (at
// most 19 characters, upper-cased). Returns the new EXPR4CALC, or none.
EXPR4CALC* expr4calc_create(HUB4* hub, EXPR4* expr, const char* name);
// The first calculation whose name equals the given one (upper case, at most
// 19 characters compared); none when there is none.
EXPR4CALC* expr4calc_lookup(HUB4* hub, const char* name, int16_t name_len);
// Frees the calculation with its expression and its total.
void expr4calc_delete(EXPR4CALC* calc);
// Deletes every calculation of the HUB4, the last first.
void expr4calc_reset(HUB4* hub);
// Moves the calculation's results to start at `position` of the work buffer.
void expr4calc_result_pos(EXPR4CALC* calc, uint16_t position);
// Replaces the name `old_name` by `new_name` in the expression's text and
// parses it again. 0 changed; 1 the name does not occur; -1 no memory.
int16_t expr4calc_name_change(EXPR4** expr, const char* old_name, const char* new_name);
// Makes a calculation over a numeric field alone yield a number (type n).
void expr4calc_massage(EXPR4CALC* calc);
// The total's value by its kind, in a shared double.
double* total4value(TOTAL4* total);
