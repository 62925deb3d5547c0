// opt4.h: the read and write cache. One cache serves every file of an engine
// context; it lives in the HUB4 as `opt`. It keeps block-aligned pieces of
// the registered files in memory, finds them through a hash table keyed by
// file and position, evicts by least recent use with one class of file (data,
// index, memo) protected more than the others, reads a whole buffer ahead
// when access looks sequential, and for exclusive files holds written blocks
// back (write-behind) until consecutive ones can go out in one disk write.
// The file layer (file4.cpp) routes every transfer of a FILE4 whose
// `do_buffer` is set through opt4file_read / opt4file_write, and calls in here
// when a file is shortened, flushed, refreshed or closed. The code lives in
// engine/base/opt4.cpp (start, suspend, eviction order) and
// engine/base/opt4file.cpp (blocks, transfers, flushing); d4opt_start,
// d4optimize and d4optimize_write, which reach data, index and memo files,
// are in engine/data/d4opt.cpp.
//
// Memory, taken once by d4opt_restart and given back whole by d4opt_suspend
// (nothing is allocated while the cache runs):
//
//   PIECE          SIZE                              HOLDS
//   buffers        buffer_count x buffer_size        the block bytes; buffer i holds
//                                                    blocks i*bpb .. i*bpb + bpb - 1
//   blocks         block_count x OPT4BLOCK           one descriptor per block
//   hash_lists     hash_size x LIST4                 one list of blocks per slot
//   flush_order    block_count pointers              scratch of opt4file_flush_list
//   read_buffer    buffer_size                       one read-ahead
//   write_buffer   buffer_size                       one gathered run of changed blocks
//   (bpb = blocks_per_buffer = buffer_size / block_size)
//
// Invariants while the cache runs (buffer_count != 0):
//   1. Every block sits in exactly one of free_list, data_lru, index_lru,
//      memo_lru through lru_link; a class list holds only blocks of files of
//      its class, least recently used first.
//   2. A free block has file none, used 0, changed 0, position 0 and is in no
//      hash list. A block with a file is in exactly one hash list, that of
//      slot ((hash_init + position) >> block_bits) & hash_mask, and no other
//      block has the same file and position.
//   3. position is a multiple of block_size; data[0 .. used) are the file's
//      bytes at position .. position + used, newer than the disk where
//      `changed` is set. `changed` is set only for files with write-behind.
//   4. write_buffer[0 .. write_end - write_start) are bytes of write_file at
//      write_start.., gathered from write_count blocks in position order,
//      contiguous, newer than the disk and never newer than a cached block of
//      the same positions. write_count 0 means no run (start and end 0).
//   5. A file's `len` >= 0 is its true length (the disk may still be shorter:
//      the gap is held in blocks, or is zeros); `len` -1 means the disk's length
//      is right and no block extends beyond it. Every write that ends beyond a
//      known `len` moves it.
//   6. read_filling (and read_file) are set only while one read-ahead hands
//      its buffer out; read_buffer[0 .. buffer_size) are then the bytes of
//      read_file at read_start.., blocks written out meanwhile included.
//
// The cache's life (OPT4 buffer_count, HUB4 opt_started):
//
//   STATE      FIELDS                       ENTERED BY                    LEFT BY
//   stopped    buffer_count 0, opt_started  d4init; a failed start;       d4opt_start,
//   d4opt_restart
//              0; files may be registered   d4init_undo (for good)
//              (opt_type != 0, do_buffer 0)
//   started    buffer_count > 0, opt_started d4opt_start, d4opt_restart   d4opt_suspend
//              1; registered files have
//              do_buffer 1
//   suspended  as stopped: everything was   d4opt_suspend from u4alloc_free d4opt_restart by the
//   same
//              written out and the memory   (memory ran out), file4replace, operation; when the
//              memory given back; files stay       reindexing, memo compaction   is still short the
//              cache registered                                                 stays stopped
//
// A file registered while the cache is stopped or suspended is cached from the
// next start; d4opt_restart on a started cache and d4opt_suspend on a stopped
// one do nothing and return 0.
//
// The activity bits (HUB4 opt_activity): each reading or writing call sets
// the bit of its kind; d4update_prio takes them, clears them and orders the
// eviction lists and the read-ahead by what was done since (opt4.cpp):
//
//   BIT  NAME                 SET BY                      ORDER IT ASKS FOR
//   0    opt4act_record       d4go_record                 data blocks stay longest
//   1    opt4act_sequential   (callers reading in order)  as above, the data read ahead
//   2    opt4act_tag_skip     t4skip                      as above, the index read ahead
//   3    opt4act_seek         t4seek                      index blocks stay longest
//   5    opt4act_key_update   d4write_keys                data blocks stay longest
//   6    opt4act_build        reindex, create, pack       index blocks stay longest, blocks
//   7    opt4act_start        d4opt_restart               stolen from other classes sooner
//
// Any bit above 7 is an invalid mode (reported).
#pragma once

#include "engine/base/list4.h"

#include <cstdint>

struct HUB4;
struct FILE4;

// The activity bits and the groups d4update_prio decides by (table above).
inline constexpr uint16_t opt4act_record = 0x01;
inline constexpr uint16_t opt4act_sequential = 0x02;
inline constexpr uint16_t opt4act_tag_skip = 0x04;
inline constexpr uint16_t opt4act_seek = 0x08;
inline constexpr uint16_t opt4act_key_update = 0x20;
inline constexpr uint16_t opt4act_build = 0x40;
inline constexpr uint16_t opt4act_start = 0x80;
inline constexpr uint16_t opt4act_reading = 0x07;  // records, sequential reads, tag skips
inline constexpr uint16_t opt4act_ordering = 0x0F; // the above and seeks
inline constexpr uint16_t opt4act_updating = 0x3F; // the above and key updates
inline constexpr uint16_t opt4act_valid = 0xFF;    // every bit a mode names

// One block of the cache. hash_link comes first: a block is its own node in
// its hash list; in free_list and the class lists the node is lru_link.
struct OPT4BLOCK
{
    LINK4 hash_link;  // node in its hash slot's list
    LINK4 lru_link;   // node in free_list or in a class list
    uint8_t changed;  // 1: holds bytes not yet written to the disk
    uint16_t used;    // valid bytes from the block start; < block_size only at a file's end
    FILE4* file;      // owner; none when free
    int32_t position; // file position of data[0], a multiple of block_size; 0 when free
    char* data;       // block_size bytes inside one buffer
};

// The cache state, in the HUB4 as `opt`. Fields in the order of the record.
struct OPT4
{
    int16_t buffer_count;       // buffers taken; 0 while the cache does not run
    uint32_t block_size;        // bytes per block, a power of two (opt_block_size)
    uint32_t buffer_size;       // bytes per buffer, a whole number of blocks
    int32_t next_hash;          // block number given as hashing start to the next file
    int32_t block_count;        // blocks_per_buffer * buffer_count; at most 65,535
    LIST4 free_list;            // blocks that hold nothing
    LIST4 data_lru;             // blocks of class 1 files, least recently used first
    LIST4 index_lru;            // class 2
    LIST4 memo_lru;             // class 3 (memo files, cache-only work files)
    LIST4* evict_order[3];      // class lists: slot 2 gives up blocks first, slot 0 last
    uint8_t last_activity;      // opt_activity at the last adjustment of evict_order
    uint8_t steal_count;        // blocks taken from class lists since then; 10 at start
    uint16_t evict_floor;       // slots 1 and 2 give up blocks only above this many
    char** buffers;             // buffer_count buffer pointers
    OPT4BLOCK* blocks;          // block_count descriptors
    uint8_t block_bits;         // log2(block_size)
    uint8_t offset_bits;        // 32 - block_bits
    uint32_t hash_size;         // hash slots, a power of two
    uint32_t hash_mask;         // hash_size - 1
    LIST4* hash_lists;          // hash_size lists of blocks (through hash_link)
    uint16_t blocks_per_buffer; // buffer_size / block_size
    LIST4 files;                // registered files (FILE4 link), also while stopped
    uint8_t read_ahead;         // 0 none; 1 data files; 2 or 3 index files
    uint8_t moving_to_disk;     // 1: the current operation must reach the disk (set by callers)
    char* read_buffer;          // buffer_size bytes of read-ahead
    int32_t read_start;         // file position of read_buffer[0]
    int16_t read_filling;       // 1 while a read-ahead is handed out into blocks
    char* write_buffer;         // buffer_size bytes: one run of changed blocks of one file
    int32_t write_start;        // file position of write_buffer[0]
    int32_t write_end;          // one past the last byte gathered
    uint16_t write_count;       // blocks gathered; 0: no run
    FILE4* write_file;          // the file of the run; none without one
    OPT4BLOCK** flush_order;    // block_count pointers: a file's changed blocks, sorted
                                // by position so that neighbours leave in one write
    FILE4* read_file;           // the file of the read-ahead in progress; none without one
    uint8_t busy;               // > 0 while the cache itself reads or writes the disk: a
                                // suspension asked for meanwhile (an allocation that
                                // failed underneath) does nothing
};

// ---- the cache's life (opt4.cpp) --------------------------------------------

// Starts the cache with the HUB4's opt_block_size, opt_buffer_size and
// opt_memory_max and caches every registered file. 0 also when it runs
// already; -1 with no HUB4, an error pending, settings that do not fit
// (block size 0 or not a power of two, buffer size 0 or below the block size,
// memory for fewer than two buffers) or no memory; nothing is reported.
int16_t d4opt_restart(HUB4* hub);
// Writes out and frees every block, gives the memory back; files stay
// registered. 0 (also when stopped, and when asked from inside the cache's own
// disk transfer, when it does nothing), -620 reported when a file's blocks
// could not be written (the cache is stopped all the same), -1 without a HUB4.
int16_t d4opt_suspend(HUB4* hub);
// Adjusts the eviction order and read-ahead to opt_activity (see opt4.cpp).
void d4update_prio(HUB4* hub);
// Sets evict_order slots 0, 1 and 2 to the lists of classes a, b and c
// (1 data, 2 index, 3 memo); another number leaves its slot as it was.
void opt4set_priority(OPT4* opt, int16_t a, int16_t b, int16_t c);

// ---- blocks (opt4file.cpp) --------------------------------------------------

// The hash slot of the block of `file` that holds `pos`.
uint32_t opt4file_hash(const FILE4* file, int32_t pos);
// The cached block of `file` at block position `pos` in `slot`, or none (also
// when the file does not go through the cache).
OPT4BLOCK* opt4file_return_block(const FILE4* file, int32_t pos, uint32_t slot);
// Takes the block of `lru_link` off its class list; with `to_lru_end` set, puts
// it back at the least recently used end.
void opt4file_lru_top(FILE4* file, LINK4* lru_link, int16_t to_lru_end);
// Takes the block off its hash list (writing it out first when `do_write` is
// set and it is changed) and clears it; it stays on its class list. 0, or -1
// when the write-out failed (the block is then left as it was).
int16_t opt4block_remove(OPT4BLOCK* block, int16_t do_write);
// changed 0, used 0, no file, position 0.
void opt4block_clear(OPT4BLOCK* block);
// Drops the cached block of `file` at block position `pos` when it holds no
// unwritten changes, so that the next read fetches it from the disk.
void opt4file_drop(FILE4* file, int32_t pos);

// ---- transfers, shortening, flushing (opt4file.cpp) ---------------------------

// Reads through the cache. Returns the bytes read: fewer only at the end of the
// file or after a failure (reported by the file layer).
uint16_t opt4file_read(FILE4* file, int32_t pos, void* buffer, uint16_t len);
// Writes into the cached blocks; `changed` marks them for a later disk write
// (write-behind). Returns the bytes taken: fewer only after a failure.
uint16_t opt4file_write(FILE4* file, int32_t pos, uint16_t len, const void* data, int16_t changed);
// The file is being shortened from `to` to `from`: cached bytes from `from` on
// are dropped without being written.
void opt4file_delete(FILE4* file, int32_t from, int32_t to);
// Drops everything the cache holds for the file without writing it and takes
// the file off `files`: the last step of closing a file whose blocks could not
// be written (the failure has been reported).
void opt4file_forget(FILE4* file);
// The class list of the file's class; none for a file not registered.
LIST4* opt4file_find_list(const FILE4* file);
// The class list of a class (opt4dbf, opt4index, opt4other); none for another value.
LIST4* opt4class_list(OPT4* opt, int16_t opt_type);
// Writes out the file's changed blocks of `list` (in position order); with
// `do_free` its blocks are freed as well. 0, or -1 when a write failed (the
// blocks not written stay changed and cached).
int16_t opt4file_flush_list(FILE4* file, LIST4* list, int16_t do_free);
// Writes the gathered run to its file. 0, or the write's error code (the run
// is kept for another attempt).
int16_t opt4flush_write_buffer(OPT4* opt);
// Flushes the run, then every changed block of every file; `do_free` frees
// the blocks too. 0 or the last failure.
int16_t opt4flush_all(OPT4* opt, int16_t do_free);
