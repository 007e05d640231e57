#include "platform/diskcopy_image.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <vector>

#include "platform/byte_order.h"

namespace pc {
namespace {

using diskcopy::header_fields;

// Checksums are computed over the image in pieces of this size, read into a
// buffer the back end keeps (no allocation when it finishes the image from a
// signal handler).
constexpr std::size_t checksum_piece_bytes = 64 * 1024;

// Marks the back end busy for the length of one request, so that a signal
// handler arriving meanwhile leaves the image alone.
class busy_guard {
public:
    explicit busy_guard(volatile std::sig_atomic_t& flag) : flag_(flag) { flag_ = 1; }
    ~busy_guard() { flag_ = 0; }
    busy_guard(const busy_guard&) = delete;
    busy_guard& operator=(const busy_guard&) = delete;

private:
    volatile std::sig_atomic_t& flag_;
};

// The checksum of `length` bytes of `file` from `offset`, read through
// `scratch`. false when a read fails.
bool checksum_of(block_device& file, uint64_t offset, uint64_t length, std::vector<uint8_t>& scratch, uint32_t& sum)
{
    diskcopy::checksum c;
    while (length > 0) {
        std::size_t n = std::size_t(std::min<uint64_t>(length, scratch.size()));
        std::span<uint8_t> piece(scratch.data(), n);
        if (!file.read(offset, piece))
            return false;
        c.add(piece);
        offset += n;
        length -= n;
    }
    sum = c.value();
    return true;
}

struct checksums {
    uint32_t data = 0;
    uint32_t tags = 0;
};

// Both checksums of the image in `file` as its bytes are now: the data's
// over all of it, the tags' over all but the first 12 tag bytes (0 when
// there are no more).
bool image_checksums(block_device& file, const header_fields& f, std::vector<uint8_t>& scratch, checksums& out)
{
    const uint64_t tags_at = uint64_t(diskcopy::header::size) + f.data_size_bytes;
    out = {};
    if (!checksum_of(file, diskcopy::header::size, f.data_size_bytes, scratch, out.data))
        return false;
    if (f.tag_size_bytes <= diskcopy::tag_checksum_skip)
        return true;
    return checksum_of(file, tags_at + diskcopy::tag_checksum_skip, f.tag_size_bytes - diskcopy::tag_checksum_skip,
                       scratch, out.tags);
}

class diskcopy_image final : public block_device {
public:
    diskcopy_image(std::unique_ptr<block_device> file, const header_fields& fields, diskcopy_facts facts,
                   bool damaged, bool accept_damaged)
        : file_(std::move(file)), fields_(fields), facts_(std::move(facts)), damaged_(damaged),
          accept_damaged_(accept_damaged), scratch_(checksum_piece_bytes)
    {
    }
    // Closing the image is the last chance to make its header match.
    ~diskcopy_image() override { finish(); }

    uint64_t size_bytes() const override { return fields_.data_size_bytes; }
    bool read_only() const override { return file_->read_only() || (damaged_ && !accept_damaged_); }

    bool read(uint64_t offset, std::span<uint8_t> out) override
    {
        if (!within_data(offset, out.size()))
            return false;
        busy_guard busy(busy_);
        return file_->read(diskcopy::header::size + offset, out);
    }

    bool write(uint64_t offset, std::span<const uint8_t> in) override
    {
        if (read_only() || !within_data(offset, in.size()))
            return false;
        busy_guard busy(busy_);
        // Set before the write: even a write that fails half-way may have
        // changed bytes the checksum covers.
        dirty_ = 1;
        return file_->write(diskcopy::header::size + offset, in);
    }

    bool flush() override { return finish() && file_->flush(); }

    void flush_at_signal() override
    {
        // Between two requests the file is quiet and the scratch buffer is
        // ours; in the middle of one, the image is left as it is.
        if (!busy_)
            finish();
    }

    std::string describe() const override { return file_->describe(); }

    image_container container() const override
    {
        image_container c = file_->container();
        c.diskcopy = true;
        c.image = facts_;
        c.damaged = damaged_;
        c.damage_accepted = damaged_ && accept_damaged_;
        if (damaged_ && !accept_damaged_ && c.read_only < read_only_reason::damaged)
            c.read_only = read_only_reason::damaged;
        return c;
    }

private:
    bool within_data(uint64_t offset, std::size_t length) const
    {
        return offset <= fields_.data_size_bytes && length <= fields_.data_size_bytes - offset;
    }

    // Recomputes both checksums from the bytes in the image and stores them
    // in the header, when anything was written since the last time. The tag
    // bytes are never written here, but their checksum is rewritten too: an
    // image accepted as damaged leaves with checksums that match again.
    bool finish()
    {
        if (!dirty_)
            return true;
        busy_guard busy(busy_);
        checksums now;
        if (!image_checksums(*file_, fields_, scratch_, now))
            return false;
        // dataChecksum and tagChecksum lie next to each other: one write.
        static_assert(diskcopy::header::tagChecksum == diskcopy::header::dataChecksum + 4);
        std::array<uint8_t, 8> sums;
        put_be32(sums.data(), 0, now.data);
        put_be32(sums.data(), 4, now.tags);
        if (!file_->write(diskcopy::header::dataChecksum, sums))
            return false;
        dirty_ = 0;
        return true;
    }

    std::unique_ptr<block_device> file_;
    const header_fields fields_;
    diskcopy_facts facts_;
    bool damaged_;
    bool accept_damaged_;
    std::vector<uint8_t> scratch_;
    volatile std::sig_atomic_t dirty_ = 0;
    volatile std::sig_atomic_t busy_ = 0;
};

} // namespace

bool find_diskcopy_header(block_device& file, diskcopy::header_fields& fields)
{
    std::array<uint8_t, diskcopy::header::size> bytes{};
    if (file.size_bytes() < bytes.size() || !file.read(0, bytes))
        return false;
    fields = diskcopy::read_header(bytes);
    return diskcopy::plausible(fields, file.size_bytes());
}

std::unique_ptr<block_device> open_diskcopy_image(std::unique_ptr<block_device> file, const header_fields& fields,
                                                  const diskcopy_options& options, std::string& error)
{
    diskcopy_facts facts;
    facts.disk_name = fields.name();
    facts.data_size_bytes = fields.data_size_bytes;
    facts.tag_size_bytes = fields.tag_size_bytes;
    facts.stored_data_checksum = fields.data_checksum;
    facts.stored_tag_checksum = fields.tag_checksum;
    facts.disk_format = fields.disk_format;
    facts.format_byte = fields.format_byte;
    bool damaged = false;
    if (options.check_checksums) {
        std::vector<uint8_t> scratch(checksum_piece_bytes);
        checksums found;
        if (!image_checksums(*file, fields, scratch, found)) {
            error = "cannot read the DiskCopy 4.2 image " + file->describe();
            return nullptr;
        }
        facts.data_checksum = found.data;
        facts.tag_checksum = found.tags;
        facts.checksums_checked = true;
        damaged = found.data != fields.data_checksum || found.tags != fields.tag_checksum;
    }
    return std::make_unique<diskcopy_image>(std::move(file), fields, std::move(facts), damaged,
                                            options.accept_damaged);
}

} // namespace pc
