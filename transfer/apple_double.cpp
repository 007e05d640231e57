/*
 * Builds and reads AppleSingle and AppleDouble version 2 headers. build_header writes the header
 * and then one descriptor per entry. It follows them with the bytes of the small entries (name,
 * dates, Finder info, file info) and ends with fork descriptors that point past the buffer, where
 * the caller streams the forks. parse_header checks the magic and version, checks that each entry
 * lies inside the file, and gathers the descriptors into a header that find searches by ID. The
 * caller then reads each small entry's bytes and passes them to read_dates, read_finder_info or
 * read_mac_file_info to fill mac_file_metadata.
 */
#include "transfer/apple_double.h"

#include <cstring>

#include "classes/hfs.h"

namespace apple_double {

namespace {

// Dates entry: four signed dates in this order.
constexpr unsigned create_at = 0;
constexpr unsigned modify_at = 4;
constexpr unsigned backup_at = 8;
constexpr unsigned access_at = 12;

// Writes descriptor number index in place through out.data(), so out must already be sized to hold
// every descriptor; descriptor 2, for example, starts at 26 + 2 * 12 = 50.
void put_entry(std::vector<uint8_t>& out, unsigned index, uint32_t id, uint32_t offset, uint32_t length)
{
    unsigned at = header_size + index * descriptor_size;
    put_be32(out.data(), at + entry_id_at, id);
    put_be32(out.data(), at + entry_offset_at, offset);
    put_be32(out.data(), at + entry_length_at, length);
}

} // namespace

std::vector<uint8_t> build_header(bool single, const std::string& mac_name, const mac_file_metadata& m,
                                  uint32_t data_length, uint32_t resource_length)
{
    struct piece {
        uint32_t id;
        std::vector<uint8_t> bytes;
    };
    std::vector<piece> small;
    small.push_back({entry_id::real_name, std::vector<uint8_t>(mac_name.begin(), mac_name.end())});

    std::vector<uint8_t> dates(dates_size);
    put_be32(dates.data(), create_at, uint32_t(apple_double_date_from_hfs(m.created)));
    put_be32(dates.data(), modify_at, uint32_t(apple_double_date_from_hfs(m.modified)));
    put_be32(dates.data(), backup_at, uint32_t(apple_double_date_from_hfs(m.backed_up)));
    // HFS keeps no access date: the modification date is the closest.
    put_be32(dates.data(), access_at, uint32_t(apple_double_date_from_hfs(m.modified)));
    small.push_back({entry_id::file_dates, dates});

    std::vector<uint8_t> finder(finder_info_size);
    std::memcpy(finder.data(), m.finder_info.data(), finfo::size);
    std::memcpy(finder.data() + finfo::size, m.extended_finder_info.data(), finfo::size);
    small.push_back({entry_id::finder_info, finder});

    std::vector<uint8_t> info(mac_file_info_size);
    put_be32(info.data(), 0, m.locked ? mac_info_locked : 0);
    small.push_back({entry_id::mac_file_info, info});

    // AppleSingle carries descriptors for both forks and AppleDouble only the resource fork's, so
    // with the four small entries count is 6 or 5.
    const unsigned forks = single ? 2 : 1;
    const unsigned count = unsigned(small.size()) + forks;
    // The buffer starts as header plus all descriptors, zero-filled so the filler bytes stay zero;
    // for AppleDouble that is 26 + 5 * 12 = 86 bytes.
    std::vector<uint8_t> out(header_size + count * descriptor_size);
    put_be32(out.data(), magic_at, single ? single_magic : double_magic);
    put_be32(out.data(), version_at, version_2);
    put_be16(out.data(), count_at, uint16_t(count));
    unsigned index = 0;
    for (const piece& p : small) {
        // Each entry's offset is the buffer size just before its bytes are appended, so the
        // entries follow one another with no gaps; the name of an AppleDouble header starts at 86.
        put_entry(out, index++, p.id, uint32_t(out.size()), uint32_t(p.bytes.size()));
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    }
    // The forks last, data before resource, so that both stream after the
    // header.
    uint32_t at = uint32_t(out.size());
    // In AppleSingle the data fork starts where the small entries end, and the resource fork
    // starts data_length bytes later.
    if (single) {
        put_entry(out, index++, entry_id::data_fork, at, data_length);
        at += data_length;
    }
    // The resource fork's descriptor is written even when resource_length is 0.
    put_entry(out, index, entry_id::resource_fork, at, resource_length);
    return out;
}

// Linear search that returns the first entry with the ID, or null; the pointer points into entries
// and lasts only while the header is unchanged.
const entry* header::find(uint32_t id) const
{
    for (const entry& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

bool parse_header(const uint8_t* bytes, std::size_t available, unsigned long long file_size, header& out)
{
    // Resets out first so that a failed parse leaves it empty rather than half filled.
    out = header{};
    if (available < header_size)
        return false;
    uint32_t magic = get_be32(bytes, magic_at);
    if ((magic != single_magic && magic != double_magic) || get_be32(bytes, version_at) != version_2)
        return false;
    out.single = magic == single_magic;
    unsigned count = get_be16(bytes, count_at);
    // count is widened before the multiply, and every descriptor must lie within the bytes read; 5
    // entries need 86.
    if (header_size + std::size_t(count) * descriptor_size > available)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* d = bytes + header_size + i * descriptor_size;
        // The sum offset + length is formed in unsigned long long, so two 32-bit values near the
        // top cannot wrap round and pass the check.
        entry e{get_be32(d, entry_id_at), get_be32(d, entry_offset_at), get_be32(d, entry_length_at)};
        // An entry outside the file means the header is damaged.
        if ((unsigned long long)e.offset + e.length > file_size)
            return false;
        out.entries.push_back(e);
    }
    return true;
}

// Needs the first 12 bytes (create, modify, backup); the access date is not read. A shorter or
// empty entry leaves m untouched with has_dates unset.
void read_dates(const std::vector<uint8_t>& bytes, mac_file_metadata& m)
{
    if (bytes.size() < backup_at + 4)
        return;
    m.has_dates = true;
    m.created = hfs_date_from_apple_double(int32_t(get_be32(bytes.data(), create_at)));
    m.modified = hfs_date_from_apple_double(int32_t(get_be32(bytes.data(), modify_at)));
    m.backed_up = hfs_date_from_apple_double(int32_t(get_be32(bytes.data(), backup_at)));
}

// An entry of only finfo::size bytes fills finder_info alone; a full finder_info_size entry fills
// the extended half too; an empty one sets neither flag.
void read_finder_info(const std::vector<uint8_t>& bytes, mac_file_metadata& m)
{
    if (bytes.size() >= finfo::size) {
        m.has_finder_info = true;
        std::memcpy(m.finder_info.data(), bytes.data(), finfo::size);
    }
    if (bytes.size() >= finder_info_size) {
        m.has_extended_finder_info = true;
        std::memcpy(m.extended_finder_info.data(), bytes.data() + finfo::size, finfo::size);
    }
}

// Only the locked bit of the first big-endian word is read; other bits are ignored.
void read_mac_file_info(const std::vector<uint8_t>& bytes, mac_file_metadata& m)
{
    if (bytes.size() < mac_file_info_size)
        return;
    m.has_locked = true;
    m.locked = (get_be32(bytes.data(), 0) & mac_info_locked) != 0;
}

} // namespace apple_double
