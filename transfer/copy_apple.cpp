// AppleSingle and AppleDouble copies: the same sequence as the other
// translations (open both sides, move the forks through copy_buf, close),
// with the header built and read by transfer/apple_double. As the other
// copies they write to destinations of their own (copy_destination.h): a
// copy that fails leaves no file behind, AppleDouble's two files neither.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "transfer/apple_double.h"
#include "transfer/copy_destination.h"
#include "transfer/copy_file.h"
#include "transfer/fork_transfer.h"
#include "transfer/mac_metadata.h"
#include "transfer/mac_misc.h"
#include "transfer/translation.h"

namespace {

// Writes `bytes` to the DOS file through copy_buf (DOS takes buffers in
// conventional memory only).
bool write_bytes(int handle, const std::vector<uint8_t>& bytes)
{
    // copy_buf holds copy_buf_size bytes, so the bytes go out in chunks of that size. With a
    // 4096-byte buffer, a 5000-byte header would be written as 4096 bytes and then 904.
    for (std::size_t at = 0; at < bytes.size(); at += copy_buf_size) {
        unsigned n = unsigned(std::min<std::size_t>(copy_buf_size, bytes.size() - at));
        std::memcpy(copy_buf, bytes.data() + at, n);
        // A write that returns fewer bytes than asked, or an error value, fails the whole write.
        if (write_dos_file(handle, copy_buf, n) != int(n))
            return false;
    }
    return true;
}

// Toward the PC, only a Macintosh read error is told apart; every other failure result is reported
// as a PC write error.
copy_status from_pc_result(int r)
{
    if (r == transfer_results::done)
        return copy_status::done;
    return r == transfer_results::mac_read_error ? copy_status::mac_read_error : copy_status::pc_write_error;
}

// Toward the Macintosh, the three Macintosh-side results keep their meaning, and any other result
// is taken as a failure to read the PC file.
copy_status from_mac_result(int r)
{
    switch (r) {
    case transfer_results::done:
        return copy_status::done;
    case transfer_results::mac_volume_full:
        return copy_status::volume_full;
    case transfer_results::mac_write_error:
        return copy_status::mac_write_error;
    default:
        return copy_status::pc_read_error;
    }
}

// The Macintosh file ':' + name of the current folder, open for reading,
// closed when this goes.
class mac_source {
public:
    // The name is copied, cut at max_name_length bytes, into name_ with a terminating zero,
    // because mac_filename builds the path from it. A failed open leaves file_ null, which callers
    // check before use.
    explicit mac_source(const unsigned char* mac_name)
    {
        std::size_t length = strnlen(reinterpret_cast<const char*>(mac_name), hfs::max_name_length);
        std::memcpy(name_, mac_name, length);
        name_[length] = 0;
        if (volume.mac_open(mac_filename(name_), open_flags::read, file_) != 0)
            file_ = nullptr;
    }
    // Closing in the destructor means every early return of a copy still closes the Macintosh
    // file.
    ~mac_source() { close(); }
    mac_source(const mac_source&) = delete;
    mac_source& operator=(const mac_source&) = delete;
    mac_file_info* file() const { return file_; }
    std::string name() const { return reinterpret_cast<const char*>(name_); }
    // close can be called early to get its result. It clears file_, so a later call, such as the
    // destructor's, does nothing and returns 0.
    int close()
    {
        int r = file_ ? volume.mac_close(file_) : 0;
        file_ = nullptr;
        return r;
    }

private:
    unsigned char name_[hfs::max_name_length + 1] = {};
    mac_file_info* file_ = nullptr;
};

// Header, then (AppleSingle) the data fork, then the resource fork.
copy_status write_apple_file(mac_source& source, int handle, bool single)
{
    // The header is built before any fork is copied, so the lengths it records come from the
    // catalog record (filLgLen, filRLgLen).
    const unsigned char* rec = source.file()->rec;
    uint32_t data_length = get_be32(rec, hfs::fil::filLgLen);
    uint32_t res_length = get_be32(rec, hfs::fil::filRLgLen);
    std::vector<uint8_t> header =
        apple_double::build_header(single, source.name(), metadata_of_record(rec), data_length, res_length);
    if (!write_bytes(handle, header))
        return copy_status::pc_write_error;
    copy_status status = copy_status::done;
    // The data fork follows the header only in AppleSingle; for AppleDouble,
    // copy_mac_to_apple_double writes it to its own file.
    if (single)
        status = from_pc_result(copy_fork_to_pc(source.file(), handle, false, data_length));
    // The resource fork is copied only if everything before it succeeded.
    if (status == copy_status::done)
        status = from_pc_result(copy_fork_to_pc(source.file(), handle, true, res_length));
    return status;
}

// Closes the DOS file and the Macintosh file, keeping the first failure.
copy_status finish_to_pc(copy_status status, int handle, mac_source& source)
{
    // Both closes always run, but a close failure only replaces done, so the copy's first error is
    // the one reported.
    if (close_dos_file(handle) != 0 && status == copy_status::done)
        status = copy_status::pc_write_error;
    if (source.close() != 0 && status == copy_status::done)
        status = copy_status::mac_read_error;
    return status;
}

// An entry's bytes (small entries only: names, dates, Finder information).
std::vector<uint8_t> read_entry(int handle, const apple_double::entry* e)
{
    // A missing entry, one over 1024 bytes, or a failed seek all give an empty vector, the same
    // result as an absent entry.
    constexpr uint32_t largest_small_entry = 1024;
    if (!e || e->length > largest_small_entry || seek_dos_file(handle, long(e->offset), dos_seek::from_start) < 0)
        return {};
    int got = read_dos_file(handle, copy_buf, e->length);
    // A short read also yields nothing rather than a partial entry.
    if (got != int(e->length))
        return {};
    return std::vector<uint8_t>(copy_buf, copy_buf + got);
}

// The header of an open AppleSingle or AppleDouble file; false when it is
// neither.
bool read_apple_header(int handle, apple_double::header& parsed)
{
    // The size is found by seeking to the end, and the position must return to 0 before the read.
    // Failure of either step means the file is not taken as a header.
    long size = seek_dos_file(handle, 0, dos_seek::from_end);
    if (size < 0 || seek_dos_file(handle, 0, dos_seek::from_start) != 0)
        return false;
    // Only the first copy_buf_size bytes are read, so parse_header sees at most one buffer's worth
    // of the file, along with its full size.
    int got = read_dos_file(handle, copy_buf, copy_buf_size);
    return got > 0 && apple_double::parse_header(copy_buf, std::size_t(got), (unsigned long long)size, parsed);
}

// The rest of an AppleSingle or AppleDouble copy once the header is read:
// creates the file, copies the forks (the data fork from `data_handle` when
// it is a separate file), sets type, creator and metadata, closes.
copy_status apple_to_mac(int handle, const apple_double::header& parsed, int data_handle,
                         const unsigned char* dos_name, const pc_to_mac_options& options)
{
    using namespace apple_double;
    mac_file_metadata m;
    // Each metadata entry is read into m; an absent or unreadable entry reaches these readers as
    // an empty vector.
    read_dates(read_entry(handle, parsed.find(entry_id::file_dates)), m);
    read_finder_info(read_entry(handle, parsed.find(entry_id::finder_info)), m);
    read_mac_file_info(read_entry(handle, parsed.find(entry_id::mac_file_info)), m);
    // When the file carries no dates and options.host_date is set, that single date becomes both
    // the creation and the modification date.
    if (!m.has_dates && options.host_date) {
        m.has_dates = true;
        m.created = m.modified = options.host_date;
    }

    // Only AppleSingle is searched for a real-name entry; for AppleDouble the vector stays empty.
    std::vector<uint8_t> real_name = parsed.single ? read_entry(handle, parsed.find(entry_id::real_name))
                                                   : std::vector<uint8_t>{};
    unsigned char name[macbinary::max_name_length + 1] = {};
    // The name comes from options.mac_name first, then AppleSingle's real name, then the DOS name.
    // Each is cut to max_name_length before sanitize_mac_name.
    if (options.mac_name) {
        sanitize_mac_name(options.mac_name,
                          unsigned(strnlen(reinterpret_cast<const char*>(options.mac_name), hfs::max_name_length)), name);
    } else if (!real_name.empty()) {
        sanitize_mac_name(real_name.data(), unsigned(std::min<std::size_t>(real_name.size(), hfs::max_name_length)),
                          name);
    } else {
        sanitize_mac_name(dos_name, unsigned(strnlen(reinterpret_cast<const char*>(dos_name), hfs::max_name_length)),
                          name);
    }
    // A terminator is forced at hfs::max_name_length whatever sanitize_mac_name wrote.
    name[hfs::max_name_length] = 0;
    // The chosen name is reported even if the copy fails below.
    if (options.mac_name_out)
        std::memcpy(options.mac_name_out, name, sizeof name);
    // A name that sanitizes to nothing can't be created.
    if (name[0] == 0)
        return copy_status::mac_create_failed;

    mac_destination destination(name);
    mac_file_info* file = destination.open();
    if (!file) {
        // Read-only and full volumes get statuses of their own. Any other refusal, such as a
        // folder of that name, is a create failure.
        if (destination.refused_as_read_only())
            return copy_status::mac_read_only;
        return destination.refused_as_full() ? copy_status::volume_full : copy_status::mac_create_failed;
    }
    // Type and creator default to "DATA" when the options give none, and are set before
    // apply_metadata runs.
    std::memcpy(file->rec + hfs::fil::file_type, options.type ? options.type : (const unsigned char*)"DATA", 4);
    std::memcpy(file->rec + hfs::fil::file_creator, options.creator ? options.creator : (const unsigned char*)"DATA",
                4);
    apply_metadata(file->rec, m);

    copy_status status = copy_status::done;
    // AppleSingle holds the data fork at the entry's offset, and a seek that doesn't land exactly
    // there is a PC read error. Otherwise, with a handle above 0, the whole separate data file
    // becomes the data fork.
    if (const entry* data = parsed.find(entry_id::data_fork); data && parsed.single) {
        if (seek_dos_file(handle, long(data->offset), dos_seek::from_start) != long(data->offset))
            status = copy_status::pc_read_error;
        else
            status = from_mac_result(copy_pc_to_fork(handle, file, false, data->length));
    } else if (data_handle > 0) {
        long size = seek_dos_file(data_handle, 0, dos_seek::from_end);
        if (size < 0 || seek_dos_file(data_handle, 0, dos_seek::from_start) != 0)
            status = copy_status::pc_read_error;
        else
            status = from_mac_result(copy_pc_to_fork(data_handle, file, false, (unsigned long)size));
    }
    // The resource fork is copied only when the data fork step succeeded or was skipped.
    if (const entry* rsrc = parsed.find(entry_id::resource_fork); rsrc && status == copy_status::done) {
        if (seek_dos_file(handle, long(rsrc->offset), dos_seek::from_start) != long(rsrc->offset))
            status = copy_status::pc_read_error;
        else
            status = from_mac_result(copy_pc_to_fork(handle, file, true, rsrc->length));
    }
    // The file is closed in every case, but a close failure counts only if nothing failed before
    // it.
    if (volume.mac_close(file) != mac_results::ok && status == copy_status::done)
        status = copy_status::mac_write_error;
    // keep() is called only for a good copy. Otherwise the destination's destructor deletes the
    // file it made.
    if (status == copy_status::done && !destination.keep())
        status = copy_status::mac_create_failed;
    return status;
}

} // namespace

copy_status copy_mac_to_apple_single(const unsigned char* mac_name, const char* dos_path)
{
    // Every copy goes through copy_buf, so without it nothing is attempted.
    if (!copy_buf)
        return copy_status::no_transfer_buffer;
    mac_source source(mac_name);
    if (!source.file())
        return copy_status::mac_open_failed;
    host_destination destination(dos_path);
    int handle = destination.open();
    // A handle of 0 or below is treated as a failure to create the file.
    if (handle <= 0)
        return copy_status::pc_create_failed;
    copy_status status = finish_to_pc(write_apple_file(source, handle, true), handle, source);
    // keep() puts the written file under dos_path when a temporary file was used. Without a
    // successful keep, the destructor deletes what was written.
    if (status == copy_status::done && !destination.keep())
        status = copy_status::pc_create_failed;
    return status;
}

copy_status copy_mac_to_apple_double(const unsigned char* mac_name, const char* data_dos_path,
                                     const char* header_dos_path)
{
    if (!copy_buf)
        return copy_status::no_transfer_buffer;
    mac_source source(mac_name);
    if (!source.file())
        return copy_status::mac_open_failed;
    // Both files are written before either takes its name: a failure in
    // the second removes the first too.
    host_destination header_destination(header_dos_path);
    int handle = header_destination.open();
    if (handle <= 0)
        return copy_status::pc_create_failed;
    // The header file is written and closed first, while the Macintosh file stays open for the
    // data fork.
    copy_status status = write_apple_file(source, handle, false);
    if (close_dos_file(handle) != 0 && status == copy_status::done)
        status = copy_status::pc_write_error;
    // On failure the header destination is never kept, so its destructor removes the header file.
    if (status != copy_status::done) {
        source.close();
        return status;
    }
    host_destination data_destination(data_dos_path);
    int data = data_destination.open();
    if (data <= 0)
        return copy_status::pc_create_failed;
    // The data file holds the data fork alone, at its full logical length from filLgLen.
    status = from_pc_result(copy_fork_to_pc(source.file(), data, false, get_be32(source.file()->rec, hfs::fil::filLgLen)));
    status = finish_to_pc(status, data, source);
    // Both destinations are kept only after both files are written; && stops at the first keep()
    // that fails.
    if (status == copy_status::done && !(data_destination.keep() && header_destination.keep()))
        status = copy_status::pc_create_failed;
    return status;
}

copy_status copy_apple_single_to_mac(const char* dos_path, const unsigned char* dos_name,
                                     const pc_to_mac_options& options)
{
    if (!copy_buf)
        return copy_status::no_transfer_buffer;
    int handle = open_dos_file(dos_path, dos_access::read_only);
    if (handle <= 0)
        return copy_status::pc_open_failed;
    apple_double::header parsed;
    // A header that fails to parse, or is AppleDouble, is reported as not_apple_double. The data
    // handle 0 tells apple_to_mac that there is no separate data file.
    copy_status status = read_apple_header(handle, parsed) && parsed.single
                             ? apple_to_mac(handle, parsed, 0, dos_name, options)
                             : copy_status::not_apple_double;
    close_dos_file(handle);
    return status;
}

copy_status copy_apple_double_to_mac(const char* header_dos_path, const char* data_dos_path,
                                     const unsigned char* dos_name, const pc_to_mac_options& options)
{
    if (!copy_buf)
        return copy_status::no_transfer_buffer;
    int handle = open_dos_file(header_dos_path, dos_access::read_only);
    if (handle <= 0)
        return copy_status::pc_open_failed;
    apple_double::header parsed;
    // An AppleSingle header is refused here, just like an unreadable one.
    if (!read_apple_header(handle, parsed) || parsed.single) {
        close_dos_file(handle);
        return copy_status::not_apple_double;
    }
    int data = 0;
    // data_dos_path is optional. Without it, data stays 0 and apple_to_mac copies no data fork.
    if (data_dos_path) {
        data = open_dos_file(data_dos_path, dos_access::read_only);
        if (data <= 0) {
            close_dos_file(handle);
            return copy_status::pc_open_failed;
        }
    }
    copy_status status = apple_to_mac(handle, parsed, data, dos_name, options);
    if (data > 0)
        close_dos_file(data);
    close_dos_file(handle);
    return status;
}
