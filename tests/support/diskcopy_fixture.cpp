/*
 * Builds and reads DiskCopy 4.2 images with byte arithmetic of its own: an 84-byte header of
 * big-endian fields, then the sector data, then the tags. wrap writes the header, while
 * read_header, data_of, tags_of and checksums_match take it apart, each reading the header again
 * from the image.
 */
#include "support/diskcopy_fixture.h"

#include <algorithm>

namespace diskcopy_fixture {

namespace {

constexpr std::size_t header_size = 84;

uint32_t be32(const std::string& b, std::size_t at)
{
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

void set_be32(std::string& b, std::size_t at, uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = char(uint8_t(v >> (24 - 8 * i)));
}

} // namespace

uint32_t reference_checksum(const std::string& bytes)
{
    uint32_t sum = 0;
    // A trailing odd byte is skipped, since a word needs both i and i + 1.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t word = uint32_t(uint8_t(bytes[i])) * 256 + uint8_t(bytes[i + 1]);
        sum += word;
        // Rotate right by one bit: a sum of 3 becomes 0x80000001.
        sum = (sum & 1) ? (sum >> 1) | 0x80000000u : sum >> 1;
    }
    return sum;
}

std::string wrap(const std::string& data, const std::string& name, uint8_t disk_format, bool with_tags)
{
    std::string tags;
    if (with_tags) {
        // 12 tag bytes for each whole 512-byte sector: 1024 data bytes give 24 tag bytes, starting
        // 11, 48, 85.
        tags.resize(data.size() / 512 * 12);
        for (std::size_t i = 0; i < tags.size(); ++i)
            tags[i] = char((i * 37 + 11) & 0xFF);
    }
    std::string h(header_size, '\0');
    // The name is cut to 63 bytes, with its length in byte 0.
    std::size_t length = std::min<std::size_t>(name.size(), 63);
    h[0] = char(length);
    h.replace(1, length, name.substr(0, length));
    set_be32(h, 64, uint32_t(data.size()));
    set_be32(h, 68, uint32_t(tags.size()));
    set_be32(h, 72, reference_checksum(data));
    // The tag checksum skips the first 12 tag bytes; with 12 or fewer it is 0.
    set_be32(h, 76, tags.size() > 12 ? reference_checksum(tags.substr(12)) : 0);
    h[80] = char(disk_format);
    // Byte 0x12 for disk format 0, 0x22 for every other; the last two bytes are 0x01 0x00.
    h[81] = char(disk_format == 0 ? 0x12 : 0x22);
    h[82] = 0x01;
    h[83] = 0x00;
    return h + data + tags;
}

header read_header(const std::string& image)
{
    header h;
    // An image shorter than the header gives all zeros and an empty name.
    if (image.size() < header_size)
        return h;
    h.name = image.substr(1, std::min<std::size_t>(uint8_t(image[0]), 63));
    h.data_size = be32(image, 64);
    h.tag_size = be32(image, 68);
    h.data_checksum = be32(image, 72);
    h.tag_checksum = be32(image, 76);
    h.disk_format = uint8_t(image[80]);
    h.format_byte = uint8_t(image[81]);
    h.private_word = uint16_t(uint8_t(image[82]) * 256 + uint8_t(image[83]));
    return h;
}

std::string data_of(const std::string& image) { return image.substr(header_size, read_header(image).data_size); }

std::string tags_of(const std::string& image)
{
    header h = read_header(image);
    return image.substr(header_size + h.data_size, h.tag_size);
}

bool checksums_match(const std::string& image)
{
    header h = read_header(image);
    std::string tags = tags_of(image);
    // The same rule as in wrap: the first 12 tag bytes are skipped, and 12 or fewer tag bytes give
    // 0.
    uint32_t tag_sum = tags.size() > 12 ? reference_checksum(tags.substr(12)) : 0;
    return reference_checksum(data_of(image)) == h.data_checksum && tag_sum == h.tag_checksum;
}

} // namespace diskcopy_fixture
