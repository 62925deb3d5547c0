// r4internal.h: what the whole-file builds of the index layer share
// (r4build.cpp builds, i4reindex.cpp and d4pack.cpp drive): one build of an
// index file (R4BUILD) with its tags (R4TAG), and its steps. The file layout
// written, the rebuild mark and the journal are in reindex4.h.
//
// Steps of a build, in the order a caller runs them:
//
//   STEP                 WHAT IT DOES                                 IF IT FAILS
//   r4build_init         the record; r4build_add_* then add the tags  nothing written
//   r4build_collect      reads every record, fills each tag's sort    nothing written
//   r4build_journal      the definitions past the end of the build    the file cut back
//   r4build_mark         the rebuild mark in the header at 0          the old index is whole
//   r4build_write        headers, trees, roots; the mark removed      the file stays marked
//   r4build_free         releases the sorts and work areas            -
//
// d4pack runs journal and mark before the data file is compacted, then
// collect and write.
#pragma once

#include "engine/base/sort4.h"
#include "engine/expr/expr4.h"
#include "engine/index/reindex4.h"

struct R4TAG
{
    TAG4* tag;             // the open tag rebuilt; none for a tag made from a definition
    char name[11];         // upper case, no trailing blanks
    char expr_text[256];   // key expression text
    char filter_text[256]; // filter expression text; empty: no filter
    EXPR4* expr;           // the key expression (the tag's own, or parsed for the build)
    EXPR4* filter;         // the filter; none without one
    uint8_t owns_exprs;    // expr and filter were parsed for the build and are freed with it
    uint16_t key_len;      // key length in bytes, 1..240
    uint8_t pad;           // pad byte of the keys (blank for character keys, else 0)
    char type;             // key type: C, N, D or L
    uint8_t options;       // header options byte
    uint8_t signature;     // header signature byte
    uint16_t descending;   // header word 502
    int16_t unique_error;  // what a duplicate in a unique tag does: -340, 20 or 25
    SORT4 sort;            // the sort of the tag's keys
    uint8_t sorting;       // sort holds a sort in progress
    int32_t key_count;     // keys put into the sort
    int32_t header_pos;    // position of the tag header in the new file
    int32_t root;          // root block in the new file
};

struct R4BUILD
{
    HUB4* hub;
    DATA4* data;
    FILE4* file;           // the index file written
    INDEX4* index;         // the open index rebuilt; none when building a new file
    uint8_t compound;      // 1: directory and tags; 0: one tag whose header is at 0
    uint8_t dir_options;   // options byte of the header at 0 (compound)
    uint8_t dir_signature; // signature byte of the header at 0 (compound)
    uint16_t dir_words[5]; // header words 502..510 of the directory (compound)
    uint32_t version;      // change counter written to the header at 0
    R4TAG* tags;           // the tags, sorted by name
    int16_t count;         // tags in use
    int16_t capacity;      // tags allocated
    int32_t record_count;  // records in the data file when keys were collected; -1 before
    int32_t old_len;       // length of the index file when the journal was written
    int32_t journal_pos;   // position of the journal; 0 while none is written
    int32_t journal_len;   // its length in bytes
    uint8_t marked;        // the rebuild mark is in the file
    char* buffer;          // buffer of the data reader and of the index writer
    uint16_t buffer_size;
    FILE4SEQ_WRITE writer; // sequential writer on the index file
    int32_t next_pos;      // position of the next block written
    int32_t dir_root;      // root of the directory in the new file (compound)
    int32_t end;           // length of the new file
    R4PROGRESS progress;   // reported through r4progress_set's routine
};

// Starts a build on an open index file; `index` none for a new file. 0 or -920.
int16_t r4build_init(R4BUILD* build, DATA4* data, FILE4* file, INDEX4* index, uint8_t compound);
// Adds an open tag to rebuild with its expressions. 0 or a negative code.
int16_t r4build_add_tag(R4BUILD* build, TAG4* tag);
// Adds a tag from its definition; with check set the name and expressions are
// held to the rules of new tags (-930). 0 or a negative code.
int16_t r4build_add_info(R4BUILD* build, const TAG4INFO* info, uint8_t options, uint8_t signature,
                         int16_t check);
// Reads every record and sorts each tag's keys. 0 or -1.
int16_t r4build_collect(R4BUILD* build);
// Writes the journal past the end of what the build will write. 0 or -1.
int16_t r4build_journal(R4BUILD* build);
// Writes the rebuild mark into the header at 0 and commits it. 0 or -1.
int16_t r4build_mark(R4BUILD* build);
// Writes the new file from position 0, removes the mark and cuts the file.
// 0, 20 (a duplicate in a unique tag whose unique_error is 20), or negative.
int16_t r4build_write(R4BUILD* build);
// Adding one tag to an index file without rebuilding the others: a build of
// that tag alone (collected as usual) writes its header at `start`, a block
// position at or past the end of everything the file holds, and its tree
// after it, then the root into the header, and commits; nothing before
// `start` is touched, so a failure or a stop leaves the file as it was with
// at most blocks past its end that nothing names. 0, 20 or negative.
int16_t r4build_write_alone(R4BUILD* build, int32_t start);
// One entry of a directory: a tag's name and the position of its header.
struct R4DIR_ENTRY
{
    const char* name; // upper case, 1..10 characters
    int32_t header_pos;
};
// Encodes the directory of `count` entries (in name order) as one block that
// is both root and leaf into image (512 bytes). 0; 1 when they do not fit.
int16_t r4directory_leaf(uint8_t* image, const R4DIR_ENTRY* entries, int16_t count);
// Gives the open tags of build->index their new headers, roots and positions.
void r4build_update_index(R4BUILD* build);
// After a failure behind the mark: every open tag of the index takes its root
// from the header at 0 again, where the mark's root 0 is reported as damage.
void r4index_forget(INDEX4* index);
// Releases everything the build holds. 0, or -1 when a sort could not be freed.
int16_t r4build_free(R4BUILD* build);
// After a failure: cuts a journal that was written but not yet marked.
void r4build_undo_journal(R4BUILD* build);

// The rebuild mark and the journal (layouts in reindex4.h).
inline constexpr char r4mark_magic[9] = "CDXREBLD";
inline constexpr char r4journal_magic[9] = "CDXJRNL1";
inline constexpr int32_t r4journal_max = 1 << 20; // longest journal read back

// Progress reporting of the build (r4progress_set).
void r4progress_report(R4BUILD* build);
