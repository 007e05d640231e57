// Windows: the units' locks are byte-range locks over the whole file
// (LockFileEx), exclusive for a unit that writes, shared for one that
// reads. Windows enforces them: another program's reads and writes of a
// file locked exclusively fail, as its own attempt to lock it does.
#include <windows.h>

#include <io.h>

#include "platform/host_lock.h"
#include "platform/windows/wide_path.h"

namespace pc {

lock_result lock_host_handle(void* handle, bool exclusive)
{
    OVERLAPPED from_start{};
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(static_cast<HANDLE>(handle), flags, 0, MAXDWORD, MAXDWORD, &from_start))
        return lock_result::locked;
    // A raw device handle may not take byte-range locks: used unlocked.
    return GetLastError() == ERROR_LOCK_VIOLATION ? lock_result::in_use : lock_result::unsupported;
}

lock_result lock_host_descriptor(int descriptor, bool exclusive)
{
    intptr_t handle = _get_osfhandle(descriptor);
    if (handle == -1)
        return lock_result::unsupported;
    return lock_host_handle(reinterpret_cast<void*>(handle), exclusive);
}

lock_result lock_host_file(std::FILE* file, bool exclusive) { return lock_host_descriptor(_fileno(file), exclusive); }

bool host_file_in_use(const std::string& path)
{
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool in_use = lock_host_handle(h, true) == lock_result::in_use;
    CloseHandle(h); // closing the handle gives back a lock it took
    return in_use;
}

} // namespace pc
