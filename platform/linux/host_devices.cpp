// Linux device back ends: host block devices are opened as image files; a
// floppy device formats tracks with the floppy driver's FDFMTTRK; a
// SCSI-generic device is driven with SG_IO.
#include <fcntl.h>
#include <linux/fd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <scsi/sg.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"
#include "platform/host_devices.h"
#include "platform/host_lock.h"

namespace pc {
namespace {

// /dev/fd0, /dev/fd1...: reads and writes go through the file back end;
// formatting a track is the driver's job.
class linux_floppy final : public block_device {
public:
    // Keeps the path so that format_track can open the drive a second time; the image back end
    // stays open on the same path.
    linux_floppy(std::unique_ptr<block_device> image, std::string path)
        : image_(std::move(image)), path_(std::move(path))
    {
    }
    // Everything except formatting goes to the image back end, and describe() reports the device
    // path.
    uint64_t size_bytes() const override { return image_->size_bytes(); }
    bool read_only() const override { return image_->read_only(); }
    bool read(uint64_t offset, std::span<uint8_t> out) override { return image_->read(offset, out); }
    bool write(uint64_t offset, std::span<const uint8_t> in) override { return image_->write(offset, in); }
    bool flush() override { return image_->flush(); }
    void flush_at_signal() override { image_->flush_at_signal(); }
    std::string describe() const override { return path_; }
    image_container container() const override { return image_->container(); }

    // Only cylinder and head reach the driver. The other arguments are ignored, so the sector
    // count, sector size and fill byte are the driver's choice.
    bool format_track(unsigned cylinder, unsigned head, unsigned, unsigned, uint8_t) override
    {
        // Writes the image back end still holds go out before the track is rewritten through a
        // second descriptor.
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
        // FDFMTEND is evaluated before `ok`, so the driver leaves format mode even when FDFMTBEG
        // or FDFMTTRK failed.
        ok = ::ioctl(fd, FDFMTEND, nullptr) == 0 && ok;
        ::close(fd);
        return ok;
    }

private:
    std::unique_ptr<block_device> image_;
    std::string path_;
};

// A SCSI-generic device (/dev/sgN): commands go to the device with SG_IO.
// Its blocks may be larger than 512 bytes (a CD-ROM's are 2048); reads and
// writes are done in whole device blocks.
class sg_device final : public block_device {
public:
    // Owns `fd`, which the destructor closes, including when start() fails inside open_device.
    // Until start() succeeds, the size is 0 and the block is 512.
    sg_device(int fd, std::string path, bool read_only) : fd_(fd), path_(std::move(path)), read_only_(read_only) {}
    ~sg_device() override { ::close(fd_); }

    // Must succeed before any read or write. READ CAPACITY gives the last block address, so size
    // is (last + 1) × block; for example, last 359999 with 2048-byte blocks is 737,280,000 bytes.
    bool start()
    {
        uint8_t cdb[10] = {0x25}; // READ CAPACITY(10)
        uint8_t data[8] = {};
        if (!command(cdb, sizeof cdb, data, sizeof data, SG_DXFER_FROM_DEV))
            return false;
        // READ CAPACITY data: last block address, block length (big-endian).
        uint32_t last = get_be32(data, 0);
        block_ = get_be32(data, 4);
        // Only nonzero multiples of 512 up to 64 KiB are accepted as block lengths.
        if (block_ == 0 || block_ % 512 != 0 || block_ > 65536)
            return false;
        size_ = (uint64_t(last) + 1) * block_;
        return true;
    }

    uint64_t size_bytes() const override { return size_; }
    bool read_only() const override { return read_only_; }
    std::string describe() const override { return path_; }

    bool read(uint64_t offset, std::span<uint8_t> out) override
    {
        // The check is written as a subtraction so that offset + size cannot overflow.
        if (offset > size_ || out.size() > size_ - offset)
            return false;
        std::size_t done = 0;
        // Each pass reads one whole device block and copies the part that is wanted. With
        // 2048-byte blocks, offset 3000 and 1000 bytes give block 1, skip 952 and n 1000 in one
        // pass.
        while (done < out.size()) {
            uint64_t at = offset + done;
            uint64_t lba = at / block_;
            std::size_t skip = std::size_t(at % block_);
            std::size_t n = std::min<std::size_t>(block_ - skip, out.size() - done);
            std::vector<uint8_t> one(block_);
            if (!transfer(false, lba, one.data()))
                return false;
            std::memcpy(out.data() + done, one.data() + skip, n);
            done += n;
        }
        return true;
    }

    bool write(uint64_t offset, std::span<const uint8_t> in) override
    {
        if (read_only_ || offset > size_ || in.size() > size_ - offset)
            return false;
        std::size_t done = 0;
        while (done < in.size()) {
            uint64_t at = offset + done;
            uint64_t lba = at / block_;
            std::size_t skip = std::size_t(at % block_);
            std::size_t n = std::min<std::size_t>(block_ - skip, in.size() - done);
            std::vector<uint8_t> one(block_);
            // Only a block that is partly covered is read first (read-modify-write). A write of
            // 2048 bytes at offset 2048 has skip 0 and n 2048 and goes straight out.
            if ((skip != 0 || n != block_) && !transfer(false, lba, one.data()))
                return false;
            std::memcpy(one.data() + skip, in.data() + done, n);
            if (!transfer(true, lba, one.data()))
                return false;
            done += n;
        }
        return true;
    }

private:
    bool transfer(bool write, uint64_t lba, uint8_t* data)
    {
        // READ(10) and WRITE(10) carry a 32-bit block address.
        if (lba > 0xFFFFFFFFu)
            return false;
        // The opcode is 28h (read) or 2Ah (write), the address is big-endian in bytes 2 to 5, and
        // the transfer length of one block is in bytes 7 to 8.
        uint8_t cdb[10] = {uint8_t(write ? 0x2A : 0x28), 0, uint8_t(lba >> 24), uint8_t(lba >> 16),
                           uint8_t(lba >> 8), uint8_t(lba), 0, 0, 1, 0};
        return command(cdb, sizeof cdb, data, block_, write ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV);
    }

    bool command(uint8_t* cdb, unsigned cdb_length, uint8_t* data, unsigned length, int direction)
    {
        uint8_t sense[32] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.cmdp = cdb;
        io.cmd_len = uint8_t(cdb_length);
        io.dxferp = data;
        io.dxfer_len = length;
        io.dxfer_direction = direction;
        io.sbp = sense;
        io.mx_sb_len = sizeof sense;
        io.timeout = 30000; // milliseconds
        if (::ioctl(fd_, SG_IO, &io) != 0)
            return false;
        // Success needs both the ioctl and a status with no error bits in SG_INFO_OK_MASK. The
        // sense data is collected but not examined.
        return (io.info & SG_INFO_OK_MASK) == SG_INFO_OK;
    }

    int fd_;
    std::string path_;
    bool read_only_;
    uint32_t block_ = 512;
    uint64_t size_ = 0;
};

bool is_sg_device(const std::string& path)
{
    struct stat st {};
    // Only a character device with major 21 (the Linux sg driver) counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 21;
}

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
    // A SCSI-generic device is used directly. Writable access falls back to read-only, and the
    // lock is then taken shared instead of exclusive. An unsupported lock still lets the open go
    // on.
    if (is_sg_device(path)) {
        int fd = ::open(path.c_str(), read_only ? O_RDONLY : O_RDWR);
        if (fd < 0 && !read_only) {
            fd = ::open(path.c_str(), O_RDONLY);
            read_only = true;
        }
        if (fd < 0) {
            error = "cannot open " + path;
            return nullptr;
        }
        if (lock_host_descriptor(fd, !read_only) == lock_result::in_use) {
            ::close(fd);
            error = in_use_message(path);
            return nullptr;
        }
        auto d = std::make_unique<sg_device>(fd, path, read_only);
        if (!d->start()) {
            error = path + " does not answer READ CAPACITY";
            return nullptr;
        }
        return d;
    }
    auto image = open_image(path, read_only, error);
    if (!image)
        return nullptr;
    // An image file given for a floppy, or a floppy device of another kind, is served as a plain
    // image without driver formatting.
    if (kind == device_kind::floppy && is_floppy_device(path))
        return std::make_unique<linux_floppy>(std::move(image), path);
    return image;
}

std::vector<std::pair<std::string, device_kind>> host_drive_candidates()
{
    // These fixed candidates are tried in order; attach_host_drives counts those that attach and
    // skips the others without reporting.
    return {{"/dev/fd0", device_kind::floppy}, {"/dev/fd1", device_kind::floppy}, {"/dev/sr0", device_kind::cdrom}};
}

} // namespace pc
