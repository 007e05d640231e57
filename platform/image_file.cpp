// The image-file back end: a regular file (or a host block device opened as
// a file) holding a device's bytes from offset 0. Never reads or writes
// outside the size it had when it was opened.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/block_device.h"
#include "platform/host_lock.h"

namespace pc {

image_container block_device::container() const
{
    image_container c;
    c.path = describe();
    if (read_only())
        c.read_only = read_only_reason::host;
    return c;
}

bool block_device::format_track(unsigned cylinder, unsigned head, unsigned sectors_per_track, unsigned heads,
                                uint8_t fill)
{
    if (sectors_per_track == 0 || head >= heads)
        return false;
    uint64_t first = (uint64_t(cylinder) * heads + head) * sectors_per_track;
    std::vector<uint8_t> track(std::size_t(sectors_per_track) * 512, fill);
    return write(first * 512, track);
}

// Windows has a back end of its own (platform/windows/win32_file.cpp).
#if !defined(TARVEX_HAVE_WINDOWS_DEVICES)
#include <cerrno>
#include <unistd.h>

namespace {

bool seek_to(std::FILE* f, uint64_t offset, int whence = SEEK_SET)
{
    return fseeko(f, static_cast<off_t>(offset), whence) == 0;
}

bool tell(std::FILE* f, uint64_t& offset)
{
    off_t at = ftello(f);
    if (at < 0)
        return false;
    offset = uint64_t(at);
    return true;
}

bool in_range(uint64_t offset, std::size_t length, uint64_t size)
{
    return offset <= size && length <= size - offset;
}

class image_file final : public block_device {
public:
    image_file(std::FILE* f, uint64_t size, bool read_only, bool asked_read_only, std::string path)
        : file_(f), size_(size), read_only_(read_only), asked_read_only_(asked_read_only), path_(std::move(path))
    {
    }
    ~image_file() override
    {
        if (file_)
            std::fclose(file_);
    }

    uint64_t size_bytes() const override { return size_; }
    bool read_only() const override { return read_only_; }

    bool read(uint64_t offset, std::span<uint8_t> out) override
    {
        if (!in_range(offset, out.size(), size_))
            return false;
        if (out.empty())
            return true;
        return whole_transfer(out.data(), out.size(), offset, false);
    }

    bool write(uint64_t offset, std::span<const uint8_t> in) override
    {
        if (read_only_ || !in_range(offset, in.size(), size_))
            return false;
        if (in.empty())
            return true;
        // The stream is unbuffered and this goes past it: the bytes reach
        // the host file now, so a test or a second program may look at the
        // image while we still hold it open.
        return whole_transfer(const_cast<uint8_t*>(in.data()), in.size(), offset, true);
    }

    bool flush() override { return std::fflush(file_) == 0; }
    std::string describe() const override { return path_; }
    image_container container() const override
    {
        image_container c;
        c.path = path_;
        if (read_only_)
            c.read_only = asked_read_only_ ? read_only_reason::requested : read_only_reason::host;
        return c;
    }

private:
    // One positioned read or write per request (no seek call before it),
    // repeated only for what a short transfer left.
    bool whole_transfer(uint8_t* p, std::size_t length, uint64_t offset, bool write)
    {
        const int fd = fileno(file_);
        while (length > 0) {
            ssize_t n = write ? ::pwrite(fd, p, length, off_t(offset)) : ::pread(fd, p, length, off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            offset += uint64_t(n);
            length -= std::size_t(n);
        }
        return true;
    }

    std::FILE* file_;
    uint64_t size_;
    bool read_only_;
    bool asked_read_only_;
    std::string path_;
};

} // namespace

std::unique_ptr<block_device> open_image(const std::string& path, bool read_only, std::string& error)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = path + " is a directory";
        return nullptr;
    }
    std::FILE* f = nullptr;
    bool opened_read_only = read_only;
    if (!read_only)
        f = std::fopen(path.c_str(), "r+b");
    if (!f) {
        f = std::fopen(path.c_str(), "rb");
        opened_read_only = true;
    }
    if (!f) {
        error = "cannot open " + path;
        return nullptr;
    }
    // Locked before the first byte is read: a reader never sees what a
    // writer has half written, and a second writer is turned away.
    if (lock_host_file(f, !opened_read_only) == lock_result::in_use) {
        std::fclose(f);
        error = in_use_message(path);
        return nullptr;
    }
    // No stdio buffer: every request is one whole transfer from or to the
    // caller's memory (a buffered stream would read ahead around each seek
    // and split large writes), and writes are written through at once.
    std::setvbuf(f, nullptr, _IONBF, 0);
    uint64_t size = 0;
    if (!seek_to(f, 0, SEEK_END) || !tell(f, size) || !seek_to(f, 0)) {
        std::fclose(f);
        error = "cannot find the size of " + path;
        return nullptr;
    }
    return std::make_unique<image_file>(f, size, opened_read_only, read_only, path);
}

#endif

} // namespace pc
