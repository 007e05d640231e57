// Open-file-description locks (Linux 3.15 and later): fcntl F_OFD_SETLK on
// the whole file. They conflict with the POSIX record locks other programs
// take (hfsutils), and with each other across open files even inside one
// process.
#include "platform/host_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

lock_result lock_host_descriptor(int descriptor, bool exclusive)
{
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however the file grows
    lock.l_pid = 0; // required by open-file-description locks
    if (::fcntl(descriptor, F_OFD_SETLK, &lock) == 0)
        return lock_result::locked;
    if (errno == EAGAIN || errno == EACCES)
        return lock_result::in_use;
    // EINVAL (a kernel or file system without these locks), ENOLCK: the
    // file is used unlocked rather than refused.
    return lock_result::unsupported;
}

lock_result lock_host_file(std::FILE* file, bool exclusive)
{
    return lock_host_descriptor(::fileno(file), exclusive);
}

bool host_file_in_use(const std::string& path)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // Asking for a write lock on a descriptor opened for reading is what
    // F_OFD_SETLK refuses with EBADF; a read lock shows a writer, and a
    // probe through F_OFD_GETLK shows readers too.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool in_use = ::fcntl(descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(descriptor);
    return in_use;
}

} // namespace pc
