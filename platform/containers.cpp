/*
 * Finds the disk inside an image file by taking off its wrappers in a fixed order. A MacBinary II
 * wrapper is removed only when its data fork looks like a disk; then a DiskCopy 4.2 header, if one
 * is found, puts the DiskCopy back end in front of the file. inspect_image classifies an image
 * along that same path, read-only and without a checksum pass. The other functions work on one
 * container format each: creating a zero-filled DiskCopy image, rewriting only its name, and
 * copying a wrapped disk's data fork out to a new file. Each reports failure through `error` and a
 * false or null result.
 */
#include "platform/containers.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/diskcopy_image.h"
#include "platform/macbinary_wrapper.h"

namespace pc {
namespace {

// Where a disk shows what it is: a Driver Descriptor Map ("ER") in sector 0
// of a partitioned disk, an HFS Master Directory Block ("BD") at byte 1024
// of a volume.
constexpr uint64_t ddm_offset = 0;
constexpr uint64_t mdb_offset = 1024;

// True when the two bytes at `offset` equal the first two characters of `signature`. The bounds
// test is written as two comparisons, so `offset + 2` is never computed and cannot wrap. A device
// too short to hold the bytes, or a failed read, counts as no match; for example, a 1000-byte
// device has no "BD" at byte 1024.
bool signature_at(block_device& d, uint64_t offset, const char (&signature)[3])
{
    std::array<uint8_t, 2> bytes{};
    if (offset > d.size_bytes() || bytes.size() > d.size_bytes() - offset || !d.read(offset, bytes))
        return false;
    return bytes[0] == uint8_t(signature[0]) && bytes[1] == uint8_t(signature[1]);
}

// A data fork worth serving as a disk: a DiskCopy image, an HFS volume or a
// partitioned disk. Any other MacBinary file is left as the file it is.
// A host path from a UTF-8 one, so that any name works on every host.
std::filesystem::path host_path(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

// Any one of the three tests is enough. The two signature tests look at two bytes each, so any
// fork with "BD" at byte 1024 or "ER" at byte 0 counts as a disk.
bool holds_a_disk(block_device& fork)
{
    diskcopy::header_fields fields;
    return find_diskcopy_header(fork, fields) || signature_at(fork, mdb_offset, "BD") ||
           signature_at(fork, ddm_offset, "ER");
}

} // namespace

std::unique_ptr<block_device> open_containers(std::unique_ptr<block_device> file, const container_options& options,
                                              std::string& error)
{
    macbinary_facts wrapper;
    // The fork is examined through a view while `file` still owns the whole wrapper. `file` is
    // replaced by the fork only when the fork holds a disk, so any other MacBinary file is
    // returned whole.
    if (find_macbinary_header(*file, wrapper) && holds_a_disk(*macbinary_data_fork_view(*file, wrapper)))
        file = macbinary_data_fork(std::move(file), wrapper);
    diskcopy::header_fields fields;
    // The header is looked for in whatever `file` now is, so a DiskCopy image inside MacBinary is
    // unwrapped twice in turn. Without a header, the file or the fork is the disk itself.
    if (!find_diskcopy_header(*file, fields))
        return file;
    return open_diskcopy_image(std::move(file), fields,
                               diskcopy_options{options.check_checksums, options.accept_damaged}, error);
}

} // namespace pc

namespace pc {

bool inspect_image(const std::string& path, image_container& container, uint64_t& disk_bytes, std::string& error)
{
    auto file = open_image(path, true, error);
    if (!file)
        return false;
    // With check_checksums false, no pass is made over the image and the damaged flag stays false,
    // so accept_damaged has no effect here.
    auto disk = open_containers(std::move(file), container_options{false, false}, error);
    if (!disk)
        return false;
    container = disk->container();
    disk_bytes = disk->size_bytes();
    return true;
}

// Tries each format code from 0 to last against nominal_data_bytes. For example, 819200 bytes
// (1600 × 512) gives 1, and a size such as 0 or 1000 matches no code.
bool diskcopy_format_for(uint64_t data_size_bytes, uint8_t& disk_format)
{
    for (uint8_t f = 0; f <= diskcopy::disk_formats::last; ++f) {
        if (diskcopy::nominal_data_bytes(f) == data_size_bytes) {
            disk_format = f;
            return true;
        }
    }
    return false;
}

bool create_diskcopy_image(const std::string& path, const std::string& disk_name, uint64_t data_size_bytes,
                           std::string& error)
{
    uint8_t disk_format = 0;
    if (!diskcopy_format_for(data_size_bytes, disk_format)) {
        error = "a DiskCopy 4.2 image holds a 400K, 800K, 720K or 1440K diskette";
        return false;
    }
    std::error_code ec;
    // The error_code form does not throw: if the check itself fails, it answers false and creation
    // goes on.
    if (std::filesystem::exists(host_path(path), ec)) {
        error = path + " exists already";
        return false;
    }
    // Sectors of zeros have the checksum 0, as the new header says.
    auto header = diskcopy::write_header(
        diskcopy::new_image_header(disk_name, uint32_t(data_size_bytes), disk_format));
    std::ofstream out(host_path(path), std::ios::binary);
    if (!out) {
        error = "cannot create " + path;
        return false;
    }
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    // Zeros are written in pieces of 18 sectors (9216 bytes). An 800K image takes 88 full pieces
    // and then one piece of 8192 bytes.
    std::vector<char> zeros(diskcopy::sector_bytes * 18, 0);
    // The loop stops as soon as the stream fails; the check after close reports that failure.
    for (uint64_t left = data_size_bytes; out && left > 0;) {
        std::size_t n = std::size_t(std::min<uint64_t>(left, zeros.size()));
        out.write(zeros.data(), std::streamsize(n));
        left -= n;
    }
    out.close();
    // close flushes the buffered bytes, so a write error may first show here. The partial file is
    // removed, which leaves nothing behind.
    if (!out) {
        std::filesystem::remove(host_path(path), ec);
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool rename_diskcopy_image(const std::string& path, const std::string& disk_name, std::string& error)
{
    auto file = open_image(path, false, error);
    if (!file)
        return false;
    diskcopy::header_fields fields;
    if (!find_diskcopy_header(*file, fields)) {
        error = path + " is not a DiskCopy 4.2 image";
        return false;
    }
    // The field is 64 bytes: a length byte, then up to 63 characters. The bytes after the name
    // stay zero, so a shorter name also clears the rest of the old one; "Mac" is stored as 3, 'M',
    // 'a', 'c', then zeros.
    std::size_t length = std::min<std::size_t>(disk_name.size(), diskcopy::max_name_length);
    std::array<uint8_t, 1 + diskcopy::max_name_length> name{};
    name[0] = uint8_t(length);
    std::copy_n(disk_name.begin(), length, name.begin() + 1);
    // Only the name field is written; the checksums stay as they are, because they cover the data
    // and the tags only.
    if (file->read_only() || !file->write(diskcopy::header::diskName, name) || !file->flush()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool unwrap_macbinary_image(const std::string& path, const std::string& out_path, std::string& error)
{
    auto file = open_image(path, true, error);
    if (!file)
        return false;
    macbinary_facts wrapper;
    if (!find_macbinary_header(*file, wrapper)) {
        error = path + " is not a MacBinary II file";
        return false;
    }
    auto fork = macbinary_data_fork(std::move(file), wrapper);
    if (!holds_a_disk(*fork)) {
        error = path + " is a MacBinary II file, but its data fork holds no disk image";
        return false;
    }
    std::error_code ec;
    if (std::filesystem::exists(host_path(out_path), ec)) {
        error = out_path + " exists already";
        return false;
    }
    std::ofstream out(host_path(out_path), std::ios::binary);
    if (!out) {
        error = "cannot create " + out_path;
        return false;
    }
    // The fork is copied in 64 KiB pieces, with a shorter last piece; a 100000-byte fork is copied
    // as 65536 bytes and then 34464.
    std::vector<uint8_t> piece(64 * 1024);
    bool ok = true;
    for (uint64_t at = 0; ok && at < fork->size_bytes(); at += piece.size()) {
        std::size_t n = std::size_t(std::min<uint64_t>(piece.size(), fork->size_bytes() - at));
        std::span<uint8_t> bytes(piece.data(), n);
        if (!fork->read(at, bytes)) {
            error = "cannot read " + path;
            ok = false;
        } else if (!out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(n))) {
            error = "cannot write " + out_path;
            ok = false;
        }
    }
    out.close();
    // close can fail while it flushes the last buffered bytes, even after every write succeeded.
    if (ok && !out) {
        error = "cannot write " + out_path;
        ok = false;
    }
    // `out_path` did not exist before this call, so removing it on any failure deletes only what
    // this call wrote.
    if (!ok)
        std::filesystem::remove(host_path(out_path), ec);
    return ok;
}

} // namespace pc
