/*
 * Converts DiskCopy 4.2 headers between their 84-byte big-endian form and header_fields. It also
 * judges whether a header is believable for a file of a given size, builds the header of a new
 * blank image and computes the Disk Copy checksum. read_header and write_header use the same field
 * offsets, which together cover all 84 bytes, so writing back what was read gives the same bytes.
 */
#include "platform/diskcopy.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace pc::diskcopy {

uint32_t nominal_data_bytes(uint8_t disk_format)
{
    switch (disk_format) {
    // For example, 800 × 512 gives 409600 bytes. A code above last gives 0, which
    // diskcopy_format_for never matches.
    case disk_formats::gcr_400k: return 800 * sector_bytes;
    case disk_formats::gcr_800k: return 1600 * sector_bytes;
    case disk_formats::mfm_720k: return 1440 * sector_bytes;
    case disk_formats::mfm_1440k: return 2880 * sector_bytes;
    default: return 0;
    }
}

std::string header_fields::name() const
{
    // A stored length byte above 63 is clamped, so a corrupt length never reads past the 64-byte
    // array.
    unsigned length = std::min<unsigned>(disk_name[0], max_name_length);
    return std::string(reinterpret_cast<const char*>(disk_name.data() + 1), length);
}

header_fields read_header(std::span<const uint8_t, header::size> bytes)
{
    header_fields f;
    std::copy_n(bytes.begin() + header::diskName, f.disk_name.size(), f.disk_name.begin());
    f.data_size_bytes = get_be32(bytes.data(), header::dataSize);
    f.tag_size_bytes = get_be32(bytes.data(), header::tagSize);
    f.data_checksum = get_be32(bytes.data(), header::dataChecksum);
    f.tag_checksum = get_be32(bytes.data(), header::tagChecksum);
    f.disk_format = bytes[header::diskFormat];
    f.format_byte = bytes[header::formatByte];
    f.private_field = get_be16(bytes.data(), header::private_);
    return f;
}

std::array<uint8_t, header::size> write_header(const header_fields& f)
{
    std::array<uint8_t, header::size> bytes{};
    std::copy(f.disk_name.begin(), f.disk_name.end(), bytes.begin() + header::diskName);
    put_be32(bytes.data(), header::dataSize, f.data_size_bytes);
    put_be32(bytes.data(), header::tagSize, f.tag_size_bytes);
    put_be32(bytes.data(), header::dataChecksum, f.data_checksum);
    put_be32(bytes.data(), header::tagChecksum, f.tag_checksum);
    bytes[header::diskFormat] = f.disk_format;
    bytes[header::formatByte] = f.format_byte;
    put_be16(bytes.data(), header::private_, f.private_field);
    return bytes;
}

bool plausible(const header_fields& f, uint64_t available_bytes)
{
    if (f.disk_name[0] > max_name_length || f.private_field != private_word || f.disk_format > disk_formats::last)
        return false;
    if (f.data_size_bytes == 0 || f.data_size_bytes % sector_bytes != 0)
        return false;
    uint64_t sectors = f.data_size_bytes / sector_bytes;
    // Tags must be absent or exactly 12 bytes a sector; for 1600 sectors, only 0 or 19200 is
    // accepted.
    if (f.tag_size_bytes != 0 && f.tag_size_bytes != sectors * tag_bytes_per_sector)
        return false;
    // image_bytes adds the sizes in 64 bits, so two large 32-bit sizes cannot wrap before the
    // comparison.
    return f.image_bytes() <= available_bytes;
}

header_fields new_image_header(const std::string& disk_name, uint32_t data_size_bytes, uint8_t disk_format)
{
    header_fields f;
    std::size_t length = std::min<std::size_t>(disk_name.size(), max_name_length);
    f.disk_name[0] = uint8_t(length);
    std::copy_n(disk_name.begin(), length, f.disk_name.begin() + 1);
    f.data_size_bytes = data_size_bytes;
    f.disk_format = disk_format;
    // The format byte is 0x12 for 400K and 0x22 for every other format; the checksums stay 0, the
    // checksum of zeros.
    f.format_byte = disk_format == disk_formats::gcr_400k ? format_bytes::mac_400k : format_bytes::mac_larger;
    f.private_field = private_word;
    return f;
}

void checksum::add_word(uint16_t word)
{
    sum_ += word;
    // The sum is rotated right by one bit, so the low bit moves to the top; a sum of 1 becomes
    // 0x80000000.
    sum_ = (sum_ >> 1) | (sum_ << 31);
}

void checksum::add(std::span<const uint8_t> bytes)
{
    std::size_t i = 0;
    // A byte left over from the previous piece becomes the high byte of this word, so splitting
    // the bytes into pieces never changes the sum.
    if (has_odd_byte_ && !bytes.empty()) {
        add_word(uint16_t((unsigned(odd_byte_) << 8) | bytes[0]));
        has_odd_byte_ = false;
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2)
        add_word(uint16_t((unsigned(bytes[i]) << 8) | bytes[i + 1]));
    if (i < bytes.size()) {
        odd_byte_ = bytes[i];
        has_odd_byte_ = true;
    }
}

} // namespace pc::diskcopy
