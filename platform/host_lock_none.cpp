// Hosts without the locks of platform/linux/host_lock.cpp (Windows, where
// the Win32 back end would share its handles with FILE_SHARE_READ and lock
// with LockFileEx): nothing is locked, and every image is taken as free.
#include "platform/host_lock.h"

namespace pc {

lock_result lock_host_descriptor(int, bool) { return lock_result::unsupported; }
lock_result lock_host_file(std::FILE*, bool) { return lock_result::unsupported; }
bool host_file_in_use(const std::string&) { return false; }
} // namespace pc
