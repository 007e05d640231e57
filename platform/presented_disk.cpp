/*
 * Presents a bare HFS volume as a whole disk by putting a synthesized prefix of
 * presented_prefix_sectors sectors in front of it: a Driver Descriptor Map in sector 0 and one
 * partition map entry in sector 1 that points at the volume. Reads that cross the boundary are
 * split between the in-memory prefix and the wrapped device. Writes into the prefix are refused,
 * and later offsets are shifted down by prefix_bytes. Flushing, read-only state and container
 * details come from the wrapped device.
 */
#include "platform/presented_disk.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/apple_partition_map.h"
#include "platform/byte_order.h"

namespace pc {
namespace {

constexpr uint64_t sector_bytes = 512;
constexpr uint64_t prefix_bytes = presented_prefix_sectors * sector_bytes;

class presented_disk final : public block_device {
public:
    explicit presented_disk(std::unique_ptr<block_device> volume) : volume_(std::move(volume))
    {
        // A trailing partial sector of the volume is left out of the counts; a 1,000,000-byte
        // volume gives 1953 sectors.
        uint64_t volume_sectors = volume_->size_bytes() / sector_bytes;
        uint64_t total = volume_sectors + presented_prefix_sectors;
        // The map's block counts are 32-bit fields, so an oversized count is pinned at the largest
        // value instead of wrapping.
        auto clamp32 = [](uint64_t v) { return uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu)); };
        uint8_t* ddm = prefix_.data();
        put_be16(ddm, apple_disk::ddm::sbSig, apple_disk::signature_ddm);
        put_be16(ddm, apple_disk::ddm::sbBlkSize, 512);
        put_be32(ddm, apple_disk::ddm::sbBlkCount, clamp32(total));
        uint8_t* pm = prefix_.data() + sector_bytes;
        put_be16(pm, apple_disk::pm::pmSig, apple_disk::signature_pm);
        put_be32(pm, apple_disk::pm::pmMapBlkCnt, 1);
        put_be32(pm, apple_disk::pm::pmPyPartStart, presented_prefix_sectors);
        put_be32(pm, apple_disk::pm::pmPartBlkCnt, clamp32(volume_sectors));
        std::memcpy(pm + apple_disk::pm::pmPartName, "MacOS", 5);
        std::memcpy(pm + apple_disk::pm::pmParType, "Apple_HFS", 9);
        put_be32(pm, apple_disk::pm::pmLgDataStart, 0);
        put_be32(pm, apple_disk::pm::pmDataCnt, clamp32(volume_sectors));
        // Valid, allocated, in use, readable, writable (Inside Macintosh:
        // Devices, "Partition Map Entry").
        put_be32(pm, apple_disk::pm::pmPartStatus, 0x37);
    }

    uint64_t size_bytes() const override { return prefix_bytes + volume_->size_bytes(); }
    bool read_only() const override { return volume_->read_only(); }
    bool range_read_only(uint64_t offset, uint64_t length) const override
    {
        // A range that starts in the prefix is read-only even when it also reaches into the
        // volume.
        return offset < prefix_bytes || volume_->read_only();
    }

    bool read(uint64_t offset, std::span<uint8_t> out) override
    {
        // Written as a subtraction so that offset plus length cannot overflow.
        if (offset > size_bytes() || out.size() > size_bytes() - offset)
            return false;
        std::size_t done = 0;
        if (offset < prefix_bytes) {
            // Reading 2048 bytes at prefix_bytes - 512 copies 512 prefix bytes here, then asks the
            // volume for 1536 bytes at its offset 0.
            std::size_t n = std::size_t(std::min<uint64_t>(prefix_bytes - offset, out.size()));
            std::memcpy(out.data(), prefix_.data() + offset, n);
            done = n;
        }
        if (done == out.size())
            return true;
        // offset + done is at least prefix_bytes here, so the subtraction cannot wrap.
        return volume_->read(offset + done - prefix_bytes, out.subspan(done));
    }

    bool write(uint64_t offset, std::span<const uint8_t> in) override
    {
        // The synthesized map is not stored anywhere: writing it is refused.
        if (offset < prefix_bytes || offset > size_bytes() || in.size() > size_bytes() - offset)
            return false;
        return volume_->write(offset - prefix_bytes, in);
    }

    bool flush() override { return volume_->flush(); }
    void flush_at_signal() override { volume_->flush_at_signal(); }
    std::string describe() const override { return volume_->describe() + " (HFS volume behind a partition map)"; }
    image_container container() const override
    {
        image_container c = volume_->container();
        // The container records the synthesized sectors, so callers can tell the presented layout
        // from the file's.
        c.presented_map_sectors = presented_prefix_sectors;
        return c;
    }

private:
    std::unique_ptr<block_device> volume_;
    std::array<uint8_t, prefix_bytes> prefix_{};
};

} // namespace

std::unique_ptr<block_device> present_with_partition_map(std::unique_ptr<block_device> volume)
{
    return std::make_unique<presented_disk>(std::move(volume));
}

} // namespace pc
