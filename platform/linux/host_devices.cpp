// Linux device back ends: host block devices are opened as image files; a
// floppy device formats tracks with the floppy driver's FDFMTTRK.
#include <fcntl.h>
#include <linux/fd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>

#include "platform/host_devices.h"

namespace pc {
namespace {

// /dev/fd0, /dev/fd1...: reads and writes go through the file back end;
// formatting a track is the driver's job.
class linux_floppy final : public block_device {
public:
    linux_floppy(std::unique_ptr<block_device> image, std::string path)
        : image_(std::move(image)), path_(std::move(path))
    {
    }
    uint64_t size_bytes() const override { return image_->size_bytes(); }
    bool read_only() const override { return image_->read_only(); }
    bool read(uint64_t offset, std::span<uint8_t> out) override { return image_->read(offset, out); }
    bool write(uint64_t offset, std::span<const uint8_t> in) override { return image_->write(offset, in); }
    bool flush() override { return image_->flush(); }
    std::string describe() const override { return path_; }

    bool format_track(unsigned cylinder, unsigned head, unsigned, unsigned, uint8_t) override
    {
        image_->flush();
        int fd = ::open(path_.c_str(), O_RDWR | O_NDELAY);
        if (fd < 0)
            return false;
        // The driver lays down its own fill byte (F6h, the same as the
        // 1.44 MB table's).
        format_descr descr{};
        descr.device = 0;
        descr.head = head;
        descr.track = cylinder;
        bool ok = ::ioctl(fd, FDFMTBEG, nullptr) == 0 && ::ioctl(fd, FDFMTTRK, &descr) == 0;
        ok = ::ioctl(fd, FDFMTEND, nullptr) == 0 && ok;
        ::close(fd);
        return ok;
    }

private:
    std::unique_ptr<block_device> image_;
    std::string path_;
};

bool is_floppy_device(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    return major(st.st_rdev) == 2; // the floppy driver's major number
}

} // namespace

std::unique_ptr<block_device> open_device(const std::string& path, device_kind kind, bool read_only, std::string& error)
{
    auto image = open_image(path, read_only, error);
    if (!image)
        return nullptr;
    if (kind == device_kind::floppy && is_floppy_device(path))
        return std::make_unique<linux_floppy>(std::move(image), path);
    return image;
}

std::vector<std::pair<std::string, device_kind>> host_drive_candidates()
{
    return {{"/dev/fd0", device_kind::floppy}, {"/dev/fd1", device_kind::floppy}, {"/dev/sr0", device_kind::cdrom}};
}

} // namespace pc
