// tarvex-cli newfs: an empty HFS volume on an image, optionally behind an
// Apple partition map.
//
// Part of the work runs before the image is attached (prepare_newfs, called
// from main): the options are checked, a missing image is created, an
// image that already holds a volume is refused unless --force is given, and
// the kind the image is attached as is chosen from the volume to be written
// (a raw volume up to 1,474,560 bytes is a diskette, anything else, and
// every partitioned image, a hard disk). A DiskCopy 4.2 image, new
// (--diskcopy) or existing, gets the volume in its sectors; a
// MacBinary-wrapped one is refused. The volume itself is written by the
// engine through the attached unit (run_newfs).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/new_volume.h"
#include "cli/common.h"
#include "platform/containers.h"
#include "platform/diskcopy.h"
#include "platform/host_lock.h"

namespace cli {

namespace {

constexpr unsigned long long diskette_bytes = 1474560;
constexpr const char* default_name = "Untitled";

struct newfs_plan {
    std::string name;                 // MacRoman
    unsigned long image_sectors = 0;  // sectors of the image to use
    bool partitioned = false;
    bool created = false;             // the image did not exist before
    unsigned unit = 0;
    unsigned partition = 0;           // --partition N (from 1); 0 = none
    bool force = false;
    bool diskcopy = false;            // --diskcopy
    // Where the disk starts in the file: after the header of an existing
    // DiskCopy image, else at 0.
    long disk_offset = 0;
    bool existing_diskcopy = false;
};

// Filled by prepare_newfs, used by run_newfs.
newfs_plan& plan()
{
    static newfs_plan p;
    return p;
}

// "1440K", "20M", "1G", "1474560": bytes; false when malformed.
bool parse_size(const std::string& text, unsigned long long& bytes)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    size_t end = 0;
    unsigned long long number = 0;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
        if (number > (1ULL << 40))
            return false;
        number = number * 10 + unsigned(text[end] - '0');
        ++end;
    }
    std::string suffix = text.substr(end);
    unsigned long long scale = 1;
    if (suffix == "K" || suffix == "k" || suffix == "KiB")
        scale = 1024;
    else if (suffix == "M" || suffix == "m" || suffix == "MiB")
        scale = 1024 * 1024;
    else if (suffix == "G" || suffix == "g" || suffix == "GiB")
        scale = 1024 * 1024 * 1024;
    else if (!suffix.empty())
        return false;
    bytes = number * scale;
    return true;
}

// Size of an image file or host block device in bytes.
bool image_size(const std::string& path, unsigned long long& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bool ok = fseeko(f, 0, SEEK_END) == 0;
    off_t end = ok ? ftello(f) : -1;
    std::fclose(f);
    if (end < 0)
        return false;
    bytes = (unsigned long long)end;
    return true;
}

// Whether the image (or device) can be opened for writing.
bool writable(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// Reads `length` bytes at `offset`; false when the image is shorter.
bool read_bytes(const std::string& path, long offset, unsigned char* out, size_t length)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, offset, SEEK_SET) == 0 && std::fread(out, 1, length, f) == length;
    std::fclose(f);
    return ok;
}

bool clear_bytes(const std::string& path, long offset, size_t length)
{
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        return false;
    std::vector<unsigned char> zeros(length, 0);
    bool ok = std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(zeros.data(), 1, length, f) == length;
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

std::string size_words(unsigned long sectors)
{
    return std::to_string(sectors) + " sectors";
}

std::string layout_error(int result, unsigned long sectors)
{
    switch (result) {
    case new_volume_results::too_small:
        return "an HFS volume needs at least 800 sectors (400K); this one would have " + size_words(sectors);
    case new_volume_results::too_large:
        return "an HFS volume must be smaller than 2 GiB; this one would have " + size_words(sectors);
    default:
        return "the volume can't be laid out";
    }
}

// One sector read through the unit into a disk-layer buffer.
class sector_copy {
public:
    explicit sector_copy(disk& unit) : unit_(unit), buffer_(unit, hfs::sector_size) {}
    bool read(unsigned long sector) { return buffer_ && unit_.disk::read_sectors(sector, 1, buffer_.get()) == 0; }
    const unsigned char* bytes() const { return buffer_.get(); }

private:
    disk& unit_;
    disk_buffer buffer_;
};

// The N-th (from 1) Apple_HFS entry of the unit's partition map ("PM"
// entries from sector 1): its start and size, checked against the disk.
bool find_hfs_partition(unsigned n, unsigned long disk_sectors, unsigned long& start, unsigned long& count,
                        std::string& why)
{
    sector_copy entry(volume);
    // A map has at most as many entries as its first entry says; never
    // more than this many are read.
    constexpr unsigned long max_entries = 256;
    unsigned found = 0;
    unsigned long entries = max_entries;
    for (unsigned long k = 1; k <= entries; ++k) {
        if (!entry.read(k) || get_be16(entry.bytes(), hfs::pm::pmSig) != hfs::signature_pm)
            break;
        if (k == 1)
            entries = std::min(max_entries, (unsigned long)get_be32(entry.bytes(), hfs::pm::pmMapBlkCnt));
        const char* type = reinterpret_cast<const char*>(entry.bytes() + hfs::pm::pmParType);
        if (strnlen(type, 32) != 9 || std::memcmp(type, "Apple_HFS", 9) != 0)
            continue;
        if (++found < n)
            continue;
        start = get_be32(entry.bytes(), hfs::pm::pmPyPartStart);
        count = get_be32(entry.bytes(), hfs::pm::pmPartBlkCnt);
        if (start >= disk_sectors || count > disk_sectors - start) {
            why = "partition " + std::to_string(n) + " reaches beyond the end of the image";
            return false;
        }
        return true;
    }
    why = found == 0 ? std::string("the partition map has no Apple_HFS partition")
                     : "the partition map has " + std::to_string(found) + " Apple_HFS partition" +
                           (found == 1 ? "" : "s") + ", not " + std::to_string(n);
    return false;
}

// The options as given, before they are checked against the image.
struct newfs_options {
    std::optional<std::string> size_text; // --size as given
    unsigned long long size_bytes = 0;
};

// --name, --size, --force, --partition and their combinations. exit_ok, or
// exit_usage with `error` set.
int read_newfs_options(const invocation& inv, newfs_plan& p, newfs_options& o, std::string& error)
{
    p.partitioned = inv.has_flag("--partitioned");
    p.force = inv.has_flag("--force");
    std::string utf8_name = inv.value("--name").value_or(default_name);
    if (!mac_from_utf8(utf8_name, p.name) ||
        !valid_volume_name(reinterpret_cast<const unsigned char*>(p.name.data()), unsigned(p.name.size()))) {
        error = "volume name " + in_quotes(utf8_name) + ": a name has 1 to 27 Macintosh characters and no ':'";
        return exit_usage;
    }
    o.size_text = inv.value("--size");
    if (o.size_text && !parse_size(*o.size_text, o.size_bytes)) {
        error = "--size " + in_quotes(*o.size_text) + ": give a size like 1440K, 20M, 1G or a number of bytes";
        return exit_usage;
    }
    if (o.size_text && o.size_bytes % hfs::sector_size != 0) {
        error = "--size " + in_quotes(*o.size_text) + ": the size must be a multiple of 512 bytes";
        return exit_usage;
    }
    if (auto text = inv.value("--partition")) {
        unsigned long n = 0;
        size_t used = 0;
        try {
            n = std::stoul(*text, &used);
        } catch (...) {
            used = 0;
        }
        if (used == 0 || used != text->size() || n < 1 || n > 1000) {
            error = "--partition " + in_quotes(*text) + ": give a partition number from 1";
            return exit_usage;
        }
        if (p.partitioned || o.size_text) {
            error = "--partition works on an existing partition map; leave out --partitioned and --size";
            return exit_usage;
        }
        p.partition = unsigned(n);
    }
    p.diskcopy = inv.has_flag("--diskcopy");
    if (p.diskcopy && (p.partitioned || p.partition)) {
        error = "--diskcopy makes a diskette image, which carries no partition map; leave out --partitioned "
                "and --partition";
        return exit_usage;
    }
    uint8_t disk_format = 0;
    if (p.diskcopy && o.size_text && !pc::diskcopy_format_for(o.size_bytes, disk_format)) {
        error = "--size " + in_quotes(*o.size_text) +
                ": a DiskCopy 4.2 image holds a 400K, 800K, 720K or 1440K diskette";
        return exit_usage;
    }
    return exit_ok;
}

// What an existing image holds the disk in. A MacBinary-wrapped image is
// never written; in a DiskCopy image the volume goes to the sectors after
// the header. --diskcopy takes only a DiskCopy image. exit_ok, or the exit
// status with `error` set.
int look_into_container(const std::string& path, newfs_plan& p, const newfs_options& o,
                        unsigned long long& bytes, std::string& error)
{
    pc::image_container container;
    uint64_t disk_bytes = 0;
    if (!pc::inspect_image(path, container, disk_bytes, error)) {
        error = path + ": " + error;
        return exit_failure;
    }
    if (container.macbinary) {
        error = macbinary_refusal(path);
        return exit_failure;
    }
    if (!container.diskcopy) {
        if (p.diskcopy) {
            error = path + ": the image exists and is no DiskCopy 4.2 image (--diskcopy makes a new one, or "
                           "writes into one that exists)";
            return exit_failure;
        }
        return exit_ok;
    }
    if (p.partitioned || p.partition) {
        error = path + ": a DiskCopy 4.2 image holds a diskette, which carries no partition map";
        return exit_usage;
    }
    if (o.size_text && o.size_bytes > disk_bytes) {
        error = path + ": --size " + *o.size_text + " is larger than the disk in the DiskCopy image (" +
                std::to_string(disk_bytes) + " bytes)";
        return exit_failure;
    }
    p.existing_diskcopy = true;
    p.disk_offset = pc::diskcopy::header::size;
    bytes = o.size_text ? o.size_bytes : disk_bytes;
    return exit_ok;
}

// The bytes of the image to use: an existing image's size (or --size, when
// not larger), or for a new image --size or a diskette's size. exit_ok, or
// exit_failure with `error` set.
int measure_image(const std::string& path, bool exists, const newfs_options& o, unsigned long long& bytes,
                  std::string& error)
{
    if (!exists) {
        bytes = o.size_text ? o.size_bytes : diskette_bytes;
        return exit_ok;
    }
    if (!image_size(path, bytes)) {
        error = path + ": can't find the image's size: " + std::strerror(errno);
        return exit_failure;
    }
    if (o.size_text && o.size_bytes > bytes) {
        error = path + ": --size " + *o.size_text + " is larger than the image (" + std::to_string(bytes) +
                " bytes)";
        return exit_failure;
    }
    if (o.size_text)
        bytes = o.size_bytes;
    return exit_ok;
}

// --partition N: the image must hold a map, and is attached as a hard disk
// (or the SCSI disk asked for). The partition itself is found through the
// unit in run_newfs.
int plan_existing_partition(const std::string& path, bool exists, image_arg& image, newfs_plan& p,
                            std::string& error)
{
    unsigned char ddm[2] = {};
    if (!exists || !read_bytes(path, 0, ddm, sizeof ddm) || get_be16(ddm, hfs::ddm::sbSig) != hfs::signature_ddm) {
        error = path + ": the image has no partition map (--partition needs one)";
        return exit_failure;
    }
    if (image.kind == pc::device_kind::floppy) {
        error = path + ": a diskette carries no partition map (leave out --floppy)";
        return exit_usage;
    }
    pc::device_kind kind = image.kind.value_or(pc::device_kind::hard_disk);
    image.kind = kind;
    p.unit = kind == pc::device_kind::scsi ? 512 : 0x80;
    return exit_ok;
}

// The kind the image is attached as, and so its unit: the kind asked for,
// else a hard disk for a partitioned or larger-than-diskette image, else a
// diskette.
int choose_attach_kind(const std::string& path, unsigned long long bytes, image_arg& image, newfs_plan& p,
                       std::string& error)
{
    pc::device_kind kind;
    if (image.kind)
        kind = *image.kind;
    else if (p.partitioned || bytes > diskette_bytes)
        kind = pc::device_kind::hard_disk;
    else
        kind = pc::device_kind::floppy;
    if (kind == pc::device_kind::floppy && p.partitioned) {
        error = path + ": a diskette carries no partition map (leave out --floppy or --partitioned)";
        return exit_usage;
    }
    image.kind = kind;
    p.unit = kind == pc::device_kind::floppy ? 0x00 : kind == pc::device_kind::scsi ? 512 : 0x80;
    return exit_ok;
}

// An existing image that holds a volume or a map is only written over when
// asked to (--force). exit_ok, or exit_failure with `error` set.
int guard_existing_image(const std::string& path, long disk_offset, pc::device_kind kind, bool force,
                         std::string& error)
{
    unsigned char head[1026] = {};
    bool readable = read_bytes(path, disk_offset, head, sizeof head);
    bool has_map = readable && get_be16(head, hfs::ddm::sbSig) == hfs::signature_ddm;
    bool has_volume = readable && get_be16(head, hfs::mdb_sector * hfs::sector_size) == hfs::signature_hfs;
    if ((has_map || has_volume) && !force) {
        error = path + ": the image already holds " +
                (has_map ? std::string("a partition map") : std::string("an HFS volume")) +
                " (use --force to write over it)";
        return exit_failure;
    }
    // A hard disk image holding a bare volume is presented with a map in
    // front of it; clear the old volume's signature so that the unit shows
    // the image as it lies.
    if (has_volume && !has_map && kind != pc::device_kind::floppy &&
        !clear_bytes(path, disk_offset + long(hfs::mdb_sector * hfs::sector_size), 2)) {
        error = path + ": can't write the image: " + std::strerror(errno);
        return exit_failure;
    }
    return exit_ok;
}

// A new image of `bytes` zero bytes. exit_ok, or exit_failure with `error`
// set and nothing left behind.
int create_image(const std::string& path, unsigned long long bytes, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = path + ": can't create the image: " + std::strerror(errno);
        return exit_failure;
    }
    std::fclose(f);
    std::error_code ec;
    std::filesystem::resize_file(path, bytes, ec);
    if (ec) {
        std::filesystem::remove(path);
        error = path + ": can't create the image: " + ec.message();
        return exit_failure;
    }
    return exit_ok;
}

} // namespace

int prepare_newfs(invocation& inv, std::string& error)
{
    newfs_plan& p = plan();
    image_arg& image = inv.images.front();
    const std::string& path = image.path;
    newfs_options options;
    if (int read = read_newfs_options(inv, p, options, error); read != exit_ok)
        return read;
    if (image.kind == pc::device_kind::cdrom) {
        error = path + ": a CD-ROM can't be written";
        return exit_failure;
    }

    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    // Nothing is written to an image another program has open (the unit
    // attached afterwards locks it for the command itself).
    if (exists && pc::host_file_in_use(path)) {
        error = pc::in_use_message(path);
        return exit_failure;
    }
    if (exists && !writable(path)) {
        error = path + ": the image is read-only (it can't be written); nothing was written";
        return exit_failure;
    }
    unsigned long long bytes = 0;
    if (exists) {
        if (int looked = look_into_container(path, p, options, bytes, error); looked != exit_ok)
            return looked;
    }
    if (!p.existing_diskcopy) {
        if (int measured = measure_image(path, exists, options, bytes, error); measured != exit_ok)
            return measured;
    }
    p.image_sectors = (unsigned long)std::min<unsigned long long>(bytes / hfs::sector_size, 0xFFFFFFFFull);
    if (p.partition)
        return plan_existing_partition(path, exists, image, p, error);

    // The layout is checked before anything is written.
    new_volume_layout layout;
    unsigned long volume_sectors = p.image_sectors;
    if (p.partitioned)
        volume_sectors = p.image_sectors > new_volume_limits::partition_start
                             ? p.image_sectors - new_volume_limits::partition_start
                             : 0;
    if (int planned = plan_new_volume(volume_sectors, layout); planned != new_volume_results::ok) {
        error = path + ": " + layout_error(planned, volume_sectors);
        return exit_failure;
    }
    if (int chosen = choose_attach_kind(path, bytes, image, p, error); chosen != exit_ok)
        return chosen;
    if (exists) {
        return guard_existing_image(path, p.disk_offset, *image.kind, p.force, error);
    }
    bool made = p.diskcopy ? pc::create_diskcopy_image(path, p.name, bytes, error)
                           : create_image(path, bytes, error) == exit_ok;
    if (!made) {
        if (p.diskcopy)
            error = path + ": can't create the image: " + error;
        return exit_failure;
    }
    p.created = true;
    return exit_ok;
}

int run_newfs(const invocation& inv)
{
    newfs_plan& p = plan();
    const std::string& path = inv.images.front().path;
    auto give_up = [&](const std::string& message) {
        if (p.created)
            std::filesystem::remove(path);
        return fail(message);
    };
    if (volume.set_unit(p.unit) == 0)
        return give_up(path + ": the image can't be used as a disk unit");

    unsigned long start = 0, sectors = p.image_sectors;
    if (p.partition) {
        std::string why;
        if (!find_hfs_partition(p.partition, p.image_sectors, start, sectors, why))
            return fail(path + ": " + why);
        sector_copy mdb(volume);
        if (!mdb.read(start + hfs::mdb_sector))
            return fail(path + ": partition " + std::to_string(p.partition) + " can't be read");
        if (get_be16(mdb.bytes(), hfs::mdb::drSigWord) == hfs::signature_hfs && !p.force)
            return fail(path + ": partition " + std::to_string(p.partition) +
                        " already holds an HFS volume (use --force to write over it)");
    } else if (p.partitioned) {
        int mapped = write_partition_map(volume, p.image_sectors, start, sectors);
        if (mapped != new_volume_results::ok)
            return give_up(path + ": can't write the partition map (" +
                           (mapped == new_volume_results::write_failed ? std::string("write failed")
                                                                       : layout_error(mapped, sectors)) +
                           ")");
    }
    uint32_t now = mac_ulong(uint32_t(volume.get_mac_time()));
    int written = write_new_volume(volume, start, sectors, reinterpret_cast<const unsigned char*>(p.name.data()),
                                   unsigned(p.name.size()), now);
    switch (written) {
    case new_volume_results::ok:
        // A DiskCopy image is named after the disk it holds (the name is
        // not covered by the checksums, which the back end keeps). The unit
        // lets go of the image first: it holds it locked, and the header is
        // written through a file of its own.
        if (p.existing_diskcopy)
            pc::detach_devices();
        if (std::string why; p.existing_diskcopy && !pc::rename_diskcopy_image(path, p.name, why))
            return fail(path + ": the volume is written, but the DiskCopy header keeps its old name (" + why + ")");
        return exit_ok;
    case new_volume_results::write_failed:
        return give_up(path + ": a sector write failed; the image holds no usable volume");
    case new_volume_results::no_memory:
        return give_up("out of memory");
    default:
        return give_up(path + ": " + layout_error(written, sectors));
    }
}

} // namespace cli
