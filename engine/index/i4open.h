// i4open.h: the index-files floor of the index layer: opening an index file
// with its directory and tags and closing it, writing what is pending, the
// index lock and the change counter by which programs sharing the file
// notice each other's changes, tags by name (i4open.cpp), over the tags of
// t4tag.h. Building (r4internal.h, reindex4.h) and checking (t4check.h)
// include it.
#pragma once

#include "engine/index/t4tag.h"

// ---- index files (i4open.cpp) ----------------------------------------------

// Opens an index file of the data file: the given name (CDX added when it has no
// extension), or with none the production index (the data file's name with CDX).
// Returns the INDEX4 with its tags, or none after reporting the failure.
INDEX4* i4open(DATA4* data, const char* name);
// Writes what the index holds pending, releases the lock, frees the tags and
// closes the file; a pending record of the table is not written (i4close,
// engine/table, writes it first). Returns 0 or the error code met while
// closing; -1 for none.
int16_t i4close_file(INDEX4* index);
// The open index file of the data file of that name (extension and case
// ignored), or none.
INDEX4* d4index(DATA4* data, const char* name);
// i4update, then commits the file. The result of i4update, or -1.
int16_t i4flush(INDEX4* index);
// Writes the directory header, changed blocks and moved roots of every tag while
// the index is locked or exclusive. 0 or -1.
int16_t i4update(INDEX4* index);
// Writes the directory's header bytes 0..15 when its version changed. 0 or -1.
int16_t i4update_header(INDEX4* index);
// Takes the index lock (the byte at 0x7FFFFFFE) and accepts the file as it is
// now. 0; 50 when the lock is held elsewhere; -1 or a negative code. Over
// this program's shared lock: turned exclusive when nobody else shares it,
// else given back first and waited for as any other.
int16_t i4lock(INDEX4* index);
// Takes the same byte shared (a read lock): other programs may hold it shared
// too, but none changes the file until the last gives it back, since every
// change is made under the exclusive lock. The tags read meanwhile are the
// file as it stood when the lock was taken. Nothing may be written under it.
// 0 (also when the index is exclusive or locked already); 50 when a program
// holds it exclusively; -1 or a negative code.
int16_t i4lock_shared(INDEX4* index);
// Writes what is pending and releases the index lock, exclusive or shared. 0 or -1.
int16_t i4unlock(INDEX4* index);
// Checks the directory's change counter against version_seen; on a change
// drops the blocks of every tag (the selected tag is put back on its key when
// keep_position is set) and with accept set takes the new counter. 0 or -1.
int16_t i4version_check(INDEX4* index, int16_t keep_position, int16_t accept);
// i4version_check on the tag's index unless the file goes through the cache. 0 or -1.
int16_t t4version_check(TAG4* tag, int16_t keep_position, int16_t accept);
// The tag of that name (case ignored, at most 10 characters), or none (-330
// reported when the HUB4 tag_name_error is on).
TAG4* i4tag(INDEX4* index, const char* name);
// 1 when the index is the data file's production index, else 0.
int16_t i4is_production(INDEX4* index);
