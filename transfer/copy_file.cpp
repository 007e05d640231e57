/*
 * Runs a single file copy in either direction around the fork transfer, sharing globals with it:
 * the current `translation`, the header buffer `mac_binary`, `pcx_hdr` and `copy_buf`. From DOS to
 * the Macintosh, prepare_pc_to_mac reads the header the translation needs and settles name, type
 * and creator; copy_pc_to_mac then opens a mac_destination, writes dates, Finder information and
 * type into the new catalog record, and runs translate_to_mac. From the Macintosh to DOS,
 * copy_mac_to_pc fills `mac_binary` from the catalog record before translate_to_pc reads it. In
 * both directions keep() is called only after both files are closed and the status is still done;
 * any earlier return leaves the destination's destructor to remove the partial file.
 */
#include "transfer/copy_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "transfer/charset.h"
#include "transfer/copy_destination.h"
#include "transfer/fork_transfer.h"
#include "transfer/hqx.h"
#include "transfer/mac_metadata.h"
#include "transfer/mac_misc.h"
#include "transfer/paint_convert.h"
#include "transfer/translation.h"

namespace {

constexpr int mac_read_flags = open_flags::read;

// Maps translate_to_pc's integer result to a status; every result other than done and
// mac_read_error, pc_write_error among them, becomes pc_write_error.
copy_status from_pc_result(int r)
{
    switch (r) {
    case transfer_results::done:
        return copy_status::done;
    case transfer_results::mac_read_error:
        return copy_status::mac_read_error;
    default:
        return copy_status::pc_write_error;
    }
}

// Maps translate_to_mac's result; a full volume is kept apart from other write errors, and every
// unknown result falls to pc_read_error.
copy_status from_mac_result(int r)
{
    switch (r) {
    case transfer_results::done:
        return copy_status::done;
    case transfer_results::mac_write_error:
        return copy_status::mac_write_error;
    case transfer_results::mac_volume_full:
        return copy_status::volume_full;
    default:
        return copy_status::pc_read_error;
    }
}

// Reads the header into the global `mac_binary`, where header_metadata and the fork transfer later
// find the lengths, dates and flags.
copy_status prepare_macbinary(int handle, unsigned char* mac_name, unsigned char* type, unsigned char* creator)
{
    // A file too short to hold a header is no MacBinary II file; only a
    // read that failed is a reading error.
    int read = read_macbinary_header(handle, &mac_binary);
    if (read == header_results::failed)
        return copy_status::pc_header_unreadable;
    if (read != header_results::moved)
        return copy_status::not_macbinary;
    if (!is_macbinary_header(&mac_binary))
        return copy_status::not_macbinary;
    // The name is outside input: bounded, and made unable to name a path.
    if (sanitize_mac_name(mac_binary.file_name, mac_binary.name_length, mac_name) == 0)
        return copy_status::not_macbinary;
    // Type and creator are four raw bytes with no terminator.
    std::memcpy(type, mac_binary.file_type, 4);
    std::memcpy(creator, mac_binary.file_creator, 4);
    return copy_status::done;
}

copy_status prepare_hqx(int handle, unsigned char* mac_name, unsigned char* type, unsigned char* creator)
{
    // The header goes into the fields of mac_binary: the name from byte 2,
    // type and creator at 65 and 69 (each with a zero after it that the next
    // field overwrites), the lengths big-endian at 83 and 87.
    auto* bytes = reinterpret_cast<unsigned char*>(&mac_binary);
    zero(bytes, macbinary::header_size);
    short flags = 0;
    unsigned long data_length = 0, res_length = 0;
    unsigned char name[hqx::max_name_length + 1] = {};
    unsigned char type_field[5] = {}, creator_field[5] = {};
    read_hqx_header(handle, name, type_field, creator_field, &flags, &data_length, &res_length);
    // read_hqx_header reports failure through the name it returns, which then equals
    // hqx::error_name, not through a return value.
    if (std::strcmp(reinterpret_cast<char*>(name), hqx::error_name) == 0)
        return copy_status::not_hqx;
    // `name` has one zeroed byte beyond hqx::max_name_length, so strnlen always stops inside the
    // array.
    unsigned length = unsigned(strnlen(reinterpret_cast<char*>(name), hqx::max_name_length));
    if (sanitize_mac_name(name, length, mac_name) == 0)
        return copy_status::not_hqx;
    mac_binary.name_length = static_cast<unsigned char>(length);
    std::memcpy(mac_binary.file_name, mac_name, length);
    std::memcpy(mac_binary.file_type, type_field, 4);
    std::memcpy(mac_binary.file_creator, creator_field, 4);
    // The cast to uint16_t before the shift keeps a negative short from spreading its sign into
    // the high byte; flags 0x0100 give high 0x01 and low 0x00.
    mac_binary.finder_flags_high = static_cast<unsigned char>(uint16_t(flags) >> 8);
    mac_binary.finder_flags_low = static_cast<unsigned char>(flags);
    // Stored big-endian so that hqx_to_mac reads them back with get_be32, as it does for a
    // MacBinary header.
    put_be32(mac_binary.data_length, 0, uint32_t(data_length));
    put_be32(mac_binary.resource_length, 0, uint32_t(res_length));
    std::memcpy(type, type_field, 4);
    std::memcpy(creator, creator_field, 4);
    return copy_status::done;
}

// Used by every translation except MacBinary II and BinHex; type and creator come from the tables,
// indexed by the global `translation`.
void name_from_table(const unsigned char* dos_name, unsigned char* mac_name, unsigned char* type,
                     unsigned char* creator)
{
    // A host file name may hold a ':' (Linux allows it); it must not turn
    // the Macintosh name into a path.
    std::size_t length = strnlen(reinterpret_cast<const char*>(dos_name), macbinary::max_name_length);
    // The result is not checked here; copy_pc_to_mac checks the first byte of the name afterwards.
    sanitize_mac_name(dos_name, unsigned(length), mac_name);
    std::memcpy(type, translation_type[translation], 4);
    std::memcpy(creator, translation_creator[translation], 4);
}

} // namespace

// pc_create_failed and pc_open_failed share a message, as do volume_full and mac_write_error.
const char* copy_status_text(copy_status status)
{
    switch (status) {
    case copy_status::done:
        return "";
    case copy_status::mac_open_failed:
        return "Read error! Unable to open Macintosh file!";
    case copy_status::pc_create_failed:
    case copy_status::pc_open_failed:
        return "Unable to open PC file!";
    case copy_status::mac_read_error:
        return "Error reading Macintosh file!";
    case copy_status::pc_write_error:
        return "Error writing PC file. Check disk space!";
    case copy_status::pc_header_unreadable:
        return "Unable to read DOS file!";
    case copy_status::not_macbinary:
        return "The selected DOS file is not in MacBinary II format!";
    case copy_status::not_hqx:
        return "The selected DOS file is not in HQX format!";
    case copy_status::not_pcx:
        return "The selected DOS file is not a monochrome PCX file!";
    case copy_status::mac_create_failed:
        return "Unable to open Macintosh file for output!";
    case copy_status::pc_read_error:
        return "Error reading PC file!";
    case copy_status::mac_write_error:
        return "Error writing Macintosh file. Check disk space!";
    case copy_status::no_transfer_buffer:
        return "Not enough memory for the transfer buffer!";
    case copy_status::mac_read_only:
        return "The Macintosh volume is read-only!";
    case copy_status::volume_full:
        return "Error writing Macintosh file. Check disk space!";
    case copy_status::not_apple_double:
        return "The selected DOS file is not in AppleSingle or AppleDouble format!";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

// Only the three format mismatches get advice, because any such file can still be copied as Data.
const char* copy_status_advice(copy_status status)
{
    switch (status) {
    case copy_status::not_macbinary:
    case copy_status::not_hqx:
    case copy_status::not_pcx:
        return "Choose the Data translation to copy the file as it is.";
    default:
        return "";
    }
}

copy_status prepare_pc_to_mac(int handle, const unsigned char* dos_name, unsigned char* mac_name,
                              unsigned char* type, unsigned char* creator)
{
    // Cleared first, so a preparation that fails before naming the file leaves an empty name
    // rather than stale bytes.
    mac_name[0] = 0;
    switch (translation) {
    case translations::macbinary:
        return prepare_macbinary(handle, mac_name, type, creator);
    case translations::hqx:
        return prepare_hqx(handle, mac_name, type, creator);
    case translations::macpaint_pcx: {
        // A negative count is a failed read; a short one means the file cannot hold a PCX header.
        int read = read_dos_file(handle, pcx_hdr, pcx_header_size);
        if (read < 0)
            return copy_status::pc_header_unreadable;
        if (read < int(pcx_header_size))
            return copy_status::not_pcx;
        if (!paint::is_monochrome_pcx(pcx_hdr))
            return copy_status::not_pcx;
        // A valid PCX file is still named and typed from the table, like the translations that
        // have no header.
        break;
    }
    default:
        break;
    }
    name_from_table(dos_name, mac_name, type, creator);
    return copy_status::done;
}

copy_status copy_mac_to_pc(const unsigned char* mac_name, const char* dos_path)
{
    if (!copy_buf)
        return copy_status::no_transfer_buffer;
    // A name longer than hfs::max_name_length is cut to that length and given its own terminator.
    unsigned char name[hfs::max_name_length + 1];
    std::size_t length = strnlen(reinterpret_cast<const char*>(mac_name), hfs::max_name_length);
    std::memcpy(name, mac_name, length);
    name[length] = 0;

    mac_file_info* file = nullptr;
    // Either a result other than ok or a null file counts as failure.
    if (volume.mac_open(mac_filename(name), mac_read_flags, file) != mac_results::ok || !file)
        return copy_status::mac_open_failed;
    // Made only once the source is open, so an earlier return has no destination to clean up.
    host_destination destination(dos_path);
    int handle = destination.open();
    // A handle of zero is refused as well as a negative one.
    if (handle <= 0) {
        volume.mac_close(file); // opened for reading: closing writes nothing
        return copy_status::pc_create_failed;
    }
    // Must run before translate_to_pc, which takes both fork lengths from `mac_binary`.
    fill_macbinary_header(&mac_binary, name, file->rec);
    copy_status status = from_pc_result(translate_to_pc(file, handle));
    // A close error only replaces done, so the first failure is the one reported: a transfer that
    // ends in mac_read_error stays mac_read_error even if the close also fails.
    if (close_dos_file(handle) != 0 && status == copy_status::done)
        status = copy_status::pc_write_error;
    if (volume.mac_close(file) != mac_results::ok && status == copy_status::done)
        status = copy_status::mac_read_error;
    // On false, or on any earlier failure, the destructor of `destination` removes the file that
    // was written.
    if (status == copy_status::done && !destination.keep())
        status = copy_status::pc_create_failed;
    return status;
}

// mac_name and host_date keep their defaults, so the name comes from the header or `dos_name` and
// dates from the header alone.
copy_status copy_pc_to_mac(const char* dos_path, const unsigned char* dos_name, const unsigned char* type,
                           const unsigned char* creator, unsigned char* mac_name_out)
{
    pc_to_mac_options options;
    options.type = type;
    options.creator = creator;
    options.mac_name_out = mac_name_out;
    return copy_pc_to_mac(dos_path, dos_name, options);
}

namespace {

// What the header of a MacBinary II or BinHex file carries beyond type and
// creator (mac_binary holds it after the preparation), with the Finder's
// placement cleared as a receiver does.
mac_file_metadata header_metadata(int translation_index, uint32_t host_date)
{
    mac_file_metadata m;
    uint32_t created = get_be32(mac_binary.creation_date, 0);
    uint32_t modified = get_be32(mac_binary.modification_date, 0);
    // Under MacBinary II, if either date is set the missing one is copied from the other: created
    // 0 and modified X give X for both. Otherwise the host date is used when it is nonzero; with
    // neither, has_dates stays false.
    if (translation_index == translations::macbinary && (created || modified)) {
        m.has_dates = true;
        m.created = created ? created : modified;
        m.modified = modified ? modified : created;
    } else if (host_date) {
        m.has_dates = true;
        m.created = m.modified = host_date;
    }
    // Only these two formats carry Finder flags; the placement bits are masked out before the
    // flags are stored.
    if (translation_index == translations::macbinary || translation_index == translations::hqx) {
        m.has_finder_info = true;
        std::memcpy(m.finder_info.data() + finfo::fdType, mac_binary.file_type, 4);
        std::memcpy(m.finder_info.data() + finfo::fdCreator, mac_binary.file_creator, 4);
        auto flags = uint16_t((mac_binary.finder_flags_high << 8) | mac_binary.finder_flags_low);
        put_be16(m.finder_info.data(), finfo::fdFlags, uint16_t(flags & ~finder_flag::placement));
    }
    if (translation_index == translations::macbinary) {
        // MacBinary's "protected" bit: the low bit of byte 81.
        m.has_locked = true;
        m.locked = (mac_binary.protected_flag & 0x01) != 0;
    }
    return m;
}

} // namespace

copy_status copy_pc_to_mac(const char* dos_path, const unsigned char* dos_name, const pc_to_mac_options& options)
{
    if (!copy_buf)
        return copy_status::no_transfer_buffer;
    int handle = open_dos_file(dos_path, dos_access::read_only);
    if (handle <= 0)
        return copy_status::pc_open_failed;

    unsigned char mac_name[macbinary::max_name_length + 1];
    unsigned char file_type[4], file_creator[4];
    // The DOS file is only read: closing it can lose nothing, so its
    // result is not what the copy reports.
    copy_status status = prepare_pc_to_mac(handle, dos_name, mac_name, file_type, file_creator);
    if (status != copy_status::done) {
        close_dos_file(handle);
        return status;
    }
    // Under MacBinary II and BinHex the header's type and creator always win over the options.
    if (translation != translations::macbinary && translation != translations::hqx) {
        if (options.type)
            std::memcpy(file_type, options.type, 4);
        if (options.creator)
            std::memcpy(file_creator, options.creator, 4);
    }
    // A name given in the options is sanitized like one taken from a header.
    if (options.mac_name) {
        std::size_t length = strnlen(reinterpret_cast<const char*>(options.mac_name), macbinary::max_name_length);
        sanitize_mac_name(options.mac_name, unsigned(length), mac_name);
    }
    // Copied before the empty-name check, so on that failure the caller sees the empty name.
    if (options.mac_name_out)
        std::memcpy(options.mac_name_out, mac_name, sizeof mac_name);
    if (mac_name[0] == 0) {
        // ':' alone names the current folder, not a file.
        close_dos_file(handle);
        return copy_status::mac_create_failed;
    }

    mac_destination destination(mac_name);
    mac_file_info* file = destination.open();
    // Read-only is tested before full, so a volume that is both is reported as read-only.
    if (!file) {
        close_dos_file(handle);
        if (destination.refused_as_read_only())
            return copy_status::mac_read_only;
        // No room for the catalog record: the volume is full.
        return destination.refused_as_full() ? copy_status::volume_full : copy_status::mac_create_failed;
    }
    // Into the catalog record in memory; mac_close writes it out.
    const mac_file_metadata metadata = header_metadata(translation, options.host_date);
    apply_metadata(file->rec, metadata);
    // Written after apply_metadata, so these bytes win over any type and creator it set.
    std::memcpy(file->rec + hfs::fil::file_creator, file_creator, 4);
    std::memcpy(file->rec + hfs::fil::file_type, file_type, 4);
    status = from_mac_result(translate_to_mac(handle, file));
    close_dos_file(handle);
    // As in copy_mac_to_pc, a failed close only replaces done, and keep() runs only after both
    // files are closed.
    if (volume.mac_close(file) != mac_results::ok && status == copy_status::done)
        status = copy_status::mac_write_error;
    if (status == copy_status::done && !destination.keep())
        status = copy_status::mac_create_failed;
    return status;
}

namespace {

// The letters and digits of `part` as a DOS name spells them: capitals,
// accented letters by their base letters, everything else dropped; at most
// `limit` characters.
std::string dos_spelling(std::string_view part, std::size_t limit)
{
    // Digits are kept as they are and each other byte goes through charset::macroman_base_letters.
    // `limit` counts output characters, so the loop keeps running but appends nothing once `out`
    // is full.
    std::string out;
    for (unsigned char c : part) {
        std::string letters = c >= '0' && c <= '9' ? std::string(1, char(c)) : charset::macroman_base_letters(c);
        for (char l : letters)
            if (out.size() < limit)
                out.push_back(char(std::toupper(static_cast<unsigned char>(l))));
    }
    return out;
}

} // namespace

std::string propose_pc_name(const unsigned char* mac_name, int translation_index)
{
    // What a copy under each translation is, as DOS names it; Data keeps
    // whatever the file is.
    static const char* const extensions[translation_count] = {
        "BIN", "HQX", "TXT", "PCX", "PS", "EPS", "MOD", "XLS", "TIF", "",
    };
    std::string_view name(reinterpret_cast<const char*>(mac_name),
                          strnlen(reinterpret_cast<const char*>(mac_name), macbinary::max_name_length));
    // The name's own extension, after its last period (one at the start
    // marks a hidden name, not an extension).
    std::size_t dot = name.rfind('.');
    std::string own;
    if (dot != std::string_view::npos && dot > 0) {
        own = dos_spelling(name.substr(dot + 1), 3);
        name = name.substr(0, dot);
    }
    std::string base = dos_spelling(name, 8);
    // With no base there is no name at all, even when an extension exists.
    if (base.empty())
        return base;
    std::string extension = own;
    // A name's own extension wins: "Budget.xls" gives "BUDGET.XLS" under any translation. An index
    // outside the table adds none.
    if (extension.empty() && translation_index >= 0 && translation_index < translation_count)
        extension = extensions[translation_index];
    return extension.empty() ? base : base + "." + extension;
}
