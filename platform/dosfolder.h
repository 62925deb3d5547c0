// dosfolder.h: what the DOS file services (dosfile.cpp) and the index of
// folder names (dosfolder.cpp) share inside the platform layer; nothing
// outside it includes this header.
#pragma once

#include <cstdint>
#include <string>

// The key under which a DOS-side name is looked up regardless of case: its
// letters folded, escapes kept byte for byte (dosfolder.cpp).
std::string dos4fold_key(const std::string& dos);
// The host name of the DOS-side name with key `key` in the host folder `dir`:
// the first by byte order when several spellings exist; empty when none. The
// folder's names come from the index, kept true as dosfolder.cpp says.
std::string dos4folder_name(const std::string& dir, const std::string& key);
// Whether /proc shows this process's open files (/proc/self/fd), through
// which an open folder is watched and an unnamed file linked to a name.
bool dos4have_proc_fd();
// 0, or the negated DOS error of an armed fault of `kind` (dosfile.h) that
// fires now: the fault table of dosfile.cpp, which the index asks too.
int16_t dos4fault_fire(uint8_t kind);
