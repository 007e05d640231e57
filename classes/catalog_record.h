// Building and reading catalog keys and records for the engine's own
// changes: leaf keys, folder thread records, the names a search takes, and
// the volume counters a record stands for.
#pragma once

#include <cstdint>

#include "classes/hfs.h"

namespace catalog {

// Length of a zero-terminated name, at most 31.
unsigned name_length_of(const unsigned char* name);

// A leaf key (ckrKeyLen = 6 + name length) for `name` (zero-terminated, cut
// at 31 characters) in folder `parent`.
cat_key make_key(unsigned long parent, const unsigned char* name, unsigned char reserved = 0);

// A folder's thread record in a zeroed 46-byte area (Macs and hfsutils
// store it at that size): its parent and name.
struct thread_area {
    unsigned char bytes[hfs::cdr::thread_area_size] = {};
};
thread_area make_thread(unsigned long parent, const unsigned char* name);

// Copies the `length` name characters at `chars` into `name` (32 bytes) as
// the zero-terminated string a search takes; false when no search could
// find that name: longer than 31 characters, or holding a zero byte.
bool searchable_name(const unsigned char* chars, unsigned length, unsigned char* name);

// Adds `delta` to the volume counters a catalog record of `type` in folder
// `parent` stands for: folders and files on the volume (drDirCnt,
// drFilCnt) and those directly in the root folder (drNmRtDirs, drNmFls; a
// Mac keeps both, and so does hfsutils). Other types count nowhere.
void count_record(unsigned char* mdb, unsigned type, uint32_t parent, int delta);

} // namespace catalog
