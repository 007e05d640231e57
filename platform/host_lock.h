// Advisory locks on the host files and devices the units stand on, so that
// two programs never work on one image at once: each keeps a volume's
// bitmap and header in memory, and a second writer would undo the first
// one's allocations. A unit opened for writing holds an exclusive lock, one
// opened for reading a shared lock, for as long as it is attached (the
// text program's whole run, one tarvex-cli command). hfsutils locks the
// images it opens too, so it and Tarvex keep out of each other's way.
//
// The locks belong to the open file (Linux open-file-description locks,
// F_OFD_SETLK; Windows byte-range locks of the handle, LockFileEx), not to
// the process: a thread or a child started later does not share or break
// them, and closing any other descriptor of the same file leaves them in
// place. Hosts with neither lock nothing (host_lock_none.cpp).
#pragma once

#include <cstdio>
#include <string>

namespace pc {

enum class lock_result {
    locked,      // held until the file is closed
    in_use,      // another program holds a lock that conflicts
    unsupported, // the host or file system has no such locks: not locked
};

lock_result lock_host_file(std::FILE* file, bool exclusive);
lock_result lock_host_descriptor(int descriptor, bool exclusive);
#if defined(_WIN32)
// A Win32 file or device HANDLE.
lock_result lock_host_handle(void* handle, bool exclusive);
#endif

// true when another program holds a lock on the file or device `path`
// (an exclusive lock could not be had); for a program that is about to
// write it without a unit (tarvex-cli newfs preparing an image).
bool host_file_in_use(const std::string& path);

// The refusal a program shows for `path`.
inline std::string in_use_message(const std::string& path) { return path + " is in use by another program"; }

} // namespace pc
