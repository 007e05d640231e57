// What holds a device's bytes: a plain (raw) image or host device, a
// DiskCopy 4.2 image, and either of those as the data fork of a MacBinary II
// file. The back ends fill it in; the front ends turn it into words (the
// platform never prints).
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// Why writes to a device are refused, most telling first: a wrapper that
// can't be written in place beats a damaged image, which beats a file the
// host won't let us write or a device attached read-only on purpose.
enum class read_only_reason {
    none,              // writable
    requested,         // attached read-only on purpose (a reading command, a CD-ROM)
    host,              // the host file or device can't be opened for writing
    damaged,           // a DiskCopy 4.2 image whose checksums were wrong when attached
    macbinary_wrapped, // the image is the data fork of a MacBinary II file
};

// The DiskCopy 4.2 header of an attached image, as it was when attached,
// and the checksums of the bytes it then held.
struct diskcopy_facts {
    std::string disk_name;          // MacRoman, at most 63 bytes
    uint32_t data_size_bytes = 0;
    uint32_t tag_size_bytes = 0;
    uint32_t stored_data_checksum = 0;
    uint32_t stored_tag_checksum = 0;
    uint32_t data_checksum = 0;     // computed over the data when attached
    uint32_t tag_checksum = 0;      // computed over the tags when attached
    uint8_t disk_format = 0;        // 0 400K, 1 800K, 2 720K, 3 1440K
    uint8_t format_byte = 0;        // 0x12 400K, 0x22 larger Macintosh disks, 0x24 800K Apple II ...
    bool checksums_checked = false; // false when the image was only looked at, not attached
};

struct macbinary_facts {
    std::string file_name;          // MacRoman, at most 63 bytes
    std::string type;               // four characters
    std::string creator;            // four characters
    uint32_t data_offset_bytes = 0; // where the data fork starts in the file
    uint32_t data_length_bytes = 0;
};

struct image_container {
    std::string path;               // the host file or device
    bool macbinary = false;         // the disk is the data fork of a MacBinary II file
    macbinary_facts wrapper;        // when macbinary
    bool diskcopy = false;          // the disk is a DiskCopy 4.2 image
    diskcopy_facts image;           // when diskcopy
    bool damaged = false;           // DiskCopy checksums were wrong when attached
    bool damage_accepted = false;   // ... and the user asked to write to it all the same
    read_only_reason read_only = read_only_reason::none;
    // Sectors of a partition map presented in front of a bare HFS volume
    // (presented_disk.h): the unit's sector numbers run this far ahead of
    // the image's. 0 when the map, if any, is the image's own.
    uint32_t presented_map_sectors = 0;
};

} // namespace pc
