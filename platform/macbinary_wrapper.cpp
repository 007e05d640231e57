#include "platform/macbinary_wrapper.h"

#include <array>

#include "platform/byte_order.h"

namespace pc {
namespace {

// MacBinary II header fields (the MacBinary II standard, 1987).
namespace mbh {
constexpr unsigned old_version = 0;      // always 0
constexpr unsigned name_length = 1;      // 1 to 63
constexpr unsigned name = 2;
constexpr unsigned type = 65;
constexpr unsigned creator = 69;
constexpr unsigned zero_1 = 74;          // always 0
constexpr unsigned zero_2 = 82;          // always 0
constexpr unsigned data_length = 83;
constexpr unsigned secondary_header_length = 120;
constexpr unsigned crc = 124;            // CRC of bytes 0 to 123
constexpr unsigned size = 128;           // forks are padded to multiples of this
} // namespace mbh

constexpr unsigned max_name_length = 63;

// CRC-16 with the CCITT polynomial 0x1021, starting from 0 (the XMODEM
// form), as MacBinary II computes its header CRC.
uint16_t ccitt_crc16(const uint8_t* bytes, std::size_t count)
{
    uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc = uint16_t(crc ^ (unsigned(bytes[i]) << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

uint64_t round_up_to_block(uint64_t bytes) { return (bytes + mbh::size - 1) / mbh::size * mbh::size; }

// A window onto the data fork; never written.
class macbinary_fork final : public block_device {
public:
    macbinary_fork(std::unique_ptr<block_device> file, macbinary_facts facts)
        : owned_(std::move(file)), file_(owned_.get()), facts_(std::move(facts))
    {
    }
    macbinary_fork(block_device& file, macbinary_facts facts) : file_(&file), facts_(std::move(facts)) {}

    uint64_t size_bytes() const override { return facts_.data_length_bytes; }
    bool read_only() const override { return true; }

    bool read(uint64_t offset, std::span<uint8_t> out) override
    {
        if (offset > size_bytes() || out.size() > size_bytes() - offset)
            return false;
        return file_->read(facts_.data_offset_bytes + offset, out);
    }

    bool write(uint64_t, std::span<const uint8_t>) override { return false; }
    std::string describe() const override { return file_->describe(); }

    image_container container() const override
    {
        image_container c = file_->container();
        c.macbinary = true;
        c.wrapper = facts_;
        c.read_only = read_only_reason::macbinary_wrapped;
        return c;
    }

private:
    std::unique_ptr<block_device> owned_; // null for a view
    block_device* file_;
    macbinary_facts facts_;
};

} // namespace

bool find_macbinary_header(block_device& file, macbinary_facts& facts)
{
    std::array<uint8_t, mbh::size> h{};
    if (file.size_bytes() < h.size() || !file.read(0, h))
        return false;
    if (h[mbh::old_version] != 0 || h[mbh::zero_1] != 0 || h[mbh::zero_2] != 0)
        return false;
    if (h[mbh::name_length] == 0 || h[mbh::name_length] > max_name_length)
        return false;
    // The CRC is what tells MacBinary II from any other 128 bytes that
    // happen to have zeros in these three places.
    if (ccitt_crc16(h.data(), mbh::crc) != get_be16(h.data(), mbh::crc))
        return false;
    uint64_t data_offset = mbh::size + round_up_to_block(get_be16(h.data(), mbh::secondary_header_length));
    uint32_t data_length = get_be32(h.data(), mbh::data_length);
    if (data_length == 0 || data_offset > file.size_bytes() || data_length > file.size_bytes() - data_offset)
        return false;
    auto text = [&](unsigned offset, unsigned length) {
        return std::string(reinterpret_cast<const char*>(h.data() + offset), length);
    };
    facts.file_name = text(mbh::name, h[mbh::name_length]);
    facts.type = text(mbh::type, 4);
    facts.creator = text(mbh::creator, 4);
    facts.data_offset_bytes = uint32_t(data_offset);
    facts.data_length_bytes = data_length;
    return true;
}

std::unique_ptr<block_device> macbinary_data_fork(std::unique_ptr<block_device> file, const macbinary_facts& facts)
{
    return std::make_unique<macbinary_fork>(std::move(file), facts);
}

std::unique_ptr<block_device> macbinary_data_fork_view(block_device& file, const macbinary_facts& facts)
{
    return std::make_unique<macbinary_fork>(file, facts);
}

} // namespace pc
