// Windows back end for image files and host devices: Win32 file calls on a
// handle opened from the UTF-8 path (converted to UTF-16, so any Windows
// file name works). A device (\\.\A:, \\.\D:, \\.\PhysicalDrive0) is read
// and written in whole device sectors, as Windows requires for raw device
// handles; an image file at any offset.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <vector>

#include "platform/block_device.h"
#include "platform/host_lock.h"
#include "platform/windows/wide_path.h"

namespace pc {
namespace {

// Block device over one Win32 handle, which it owns and closes when destroyed. Reads and writes
// are checked against the size found at open. On a device (sector_bytes_ above 1), each one is
// widened to whole sectors through a bounce buffer, and transfer does the I/O.
class win32_file final : public block_device {
public:
    win32_file(HANDLE h, uint64_t size, bool read_only, bool asked_read_only, uint32_t sector_bytes,
               std::string path)
        : handle_(h), size_(size), read_only_(read_only), asked_read_only_(asked_read_only),
          sector_bytes_(sector_bytes), path_(std::move(path))
    {
    }
    ~win32_file() override { CloseHandle(handle_); }

    uint64_t size_bytes() const override { return size_; }
    bool read_only() const override { return read_only_; }

    bool read(uint64_t offset, std::span<uint8_t> out) override
    {
        // A range that reaches past the end fails as a whole; nothing is read in part.
        if (!in_range(offset, out.size()))
            return false;
        if (sector_bytes_ <= 1)
            return transfer(offset, out.data(), out.size(), false);
        // Whole device sectors around the range.
        uint64_t first = offset / sector_bytes_ * sector_bytes_;
        // Example with 512-byte sectors, offset 700 and 100 bytes: first is 512 and end rounds 800
        // up to 1024, so one 512-byte sector is read and bytes 188 to 287 of it are copied out.
        uint64_t end = (offset + out.size() + sector_bytes_ - 1) / sector_bytes_ * sector_bytes_;
        std::vector<uint8_t> bounce(std::size_t(end - first));
        if (!transfer(first, bounce.data(), bounce.size(), false))
            return false;
        std::copy_n(bounce.begin() + long(offset - first), out.size(), out.begin());
        return true;
    }

    bool write(uint64_t offset, std::span<const uint8_t> in) override
    {
        // A read-only device refuses every write, even one of zero bytes.
        if (read_only_ || !in_range(offset, in.size()))
            return false;
        if (sector_bytes_ <= 1)
            return transfer(offset, const_cast<uint8_t*>(in.data()), in.size(), true);
        // Rounded as in read. The old sectors are read first only when the range starts or ends
        // inside a sector. A write of whole sectors, such as offset 1024 and 512 bytes, skips that
        // read and overwrites the bounce buffer in full.
        uint64_t first = offset / sector_bytes_ * sector_bytes_;
        uint64_t end = (offset + in.size() + sector_bytes_ - 1) / sector_bytes_ * sector_bytes_;
        std::vector<uint8_t> bounce(std::size_t(end - first));
        // The sectors' other bytes stay as they are.
        if ((first != offset || end != offset + in.size()) && !transfer(first, bounce.data(), bounce.size(), false))
            return false;
        std::copy(in.begin(), in.end(), bounce.begin() + long(offset - first));
        return transfer(first, bounce.data(), bounce.size(), true);
    }

    // Nothing is flushed for a read-only handle, and that case counts as success.
    bool flush() override { return read_only_ || FlushFileBuffers(handle_); }
    std::string describe() const override { return path_; }
    // Gives the reason the image is read-only: requested when the caller asked for it, host when
    // the writable open was refused and open_image fell back to reading.
    image_container container() const override
    {
        image_container c;
        c.path = path_;
        if (read_only_)
            c.read_only = asked_read_only_ ? read_only_reason::requested : read_only_reason::host;
        return c;
    }

private:
    // Written as a subtraction so offset plus length can't overflow; the first test keeps size_ -
    // offset from wrapping. A zero-length range at the very end is in range.
    bool in_range(uint64_t offset, std::size_t length) const { return offset <= size_ && length <= size_ - offset; }

    // Seeks once, then moves the data in pieces of at most 1 GiB, since ReadFile and WriteFile
    // take a DWORD count. A short read or write of any piece fails the whole call.
    bool transfer(uint64_t offset, uint8_t* data, std::size_t length, bool write)
    {
        LARGE_INTEGER at;
        at.QuadPart = LONGLONG(offset);
        if (!SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN))
            return false;
        while (length > 0) {
            DWORD chunk = length > 0x40000000 ? 0x40000000 : DWORD(length);
            DWORD done = 0;
            BOOL ok = write ? WriteFile(handle_, data, chunk, &done, nullptr)
                            : ReadFile(handle_, data, chunk, &done, nullptr);
            if (!ok || done != chunk)
                return false;
            data += chunk;
            length -= chunk;
        }
        return true;
    }

    HANDLE handle_;
    uint64_t size_;
    bool read_only_;
    bool asked_read_only_;
    uint32_t sector_bytes_; // 0 or 1: an ordinary file
    std::string path_;
};

bool is_device_path(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0; }

// Both shares are granted so the open is not refused because another handle has the file open.
// Exclusion between users comes from the byte-range lock taken in open_image.
HANDLE open_handle(const std::wstring& path, bool write)
{
    return CreateFileW(path.c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0), FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Size and sector size of a raw device; false when it has no medium.
bool device_size(HANDLE h, uint64_t& size, uint32_t& sector_bytes)
{
    DWORD returned = 0;
    GET_LENGTH_INFORMATION length{};
    // This query fails on a drive with no medium, which open_image reports as such.
    if (!DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned, nullptr))
        return false;
    size = uint64_t(length.Length.QuadPart);
    DISK_GEOMETRY geometry{};
    // 512 is kept when the geometry query fails or reports a smaller sector.
    sector_bytes = 512;
    if (DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &returned,
                        nullptr) &&
        geometry.BytesPerSector >= 512)
        sector_bytes = geometry.BytesPerSector;
    return true;
}

} // namespace

// Tries a writable open first unless read_only is asked, then falls back to reading. The result is
// read-only whenever the write open was not made or failed. On error, a message is left in error
// and null is returned with the handle closed.
std::unique_ptr<block_device> open_image(const std::string& path, bool read_only, std::string& error)
{
    std::wstring wide = widen(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // The directory test is skipped for device paths. A path whose attributes can't be read goes
    // on to the open, which reports it.
    if (!is_device_path(path) && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = path + " is a directory";
        return nullptr;
    }
    bool opened_read_only = read_only;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!read_only)
        h = open_handle(wide, true);
    if (h == INVALID_HANDLE_VALUE) {
        h = open_handle(wide, false);
        opened_read_only = true;
    }
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot open " + path;
        return nullptr;
    }
    // Locked before the first byte is read (host_lock.h).
    if (lock_host_handle(h, !opened_read_only) == lock_result::in_use) {
        // Only in_use refuses the open; a handle that can't take a lock at all is kept and used
        // unlocked.
        CloseHandle(h);
        error = in_use_message(path);
        return nullptr;
    }
    uint64_t size = 0;
    // 1 marks an ordinary file, read and written at any offset; device_size replaces it for a
    // device.
    uint32_t sector_bytes = 1;
    if (is_device_path(path)) {
        if (!device_size(h, size, sector_bytes)) {
            CloseHandle(h);
            error = "no medium in " + path;
            return nullptr;
        }
    } else {
        LARGE_INTEGER length;
        if (!GetFileSizeEx(h, &length)) {
            CloseHandle(h);
            error = "cannot find the size of " + path;
            return nullptr;
        }
        size = uint64_t(length.QuadPart);
    }
    // read_only as asked is passed separately from the effective mode, so container() can tell the
    // two reasons apart.
    return std::make_unique<win32_file>(h, size, opened_read_only, read_only, sector_bytes, path);
}

} // namespace pc
