/*
 * Makes the decisions of the auto copy mode. identify_host_file reads the head of a host file into
 * the shared copy_buf and tries it, in order, as AppleSingle/AppleDouble, MacBinary and then
 * BinHex, falling back to plain. translation_for_extension gives a plain file its type and
 * creator. data_fork_keeps_everything decides from a catalog record whether a Macintosh file may
 * leave as bare data. name_in_host_file reopens a recognized file to get the Macintosh name it
 * carries, briefly swapping the global translation around prepare_pc_to_mac.
 */
#include "transfer/auto_translation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "classes/hfs.h"
#include "transfer/apple_double.h"
#include "transfer/copy_file.h"
#include "transfer/fork_transfer.h"
#include "transfer/host_names.h"
#include "transfer/hqx.h"
#include "transfer/mac_metadata.h"
#include "transfer/mac_misc.h"
#include "transfer/translation.h"

namespace {

// How far into a file the BinHex marker line is looked for: mail and news
// headers often come before it.
constexpr unsigned binhex_search_bytes = 8192;

// MacBinary's limit on a fork (the format's readers take lengths up to
// 0x7FFFFF); a larger value is not a MacBinary header.
constexpr unsigned long macbinary_max_fork = 0x7FFFFF;

// Lowers ASCII letters only, so bytes above 0x7F stay as they are whatever the locale.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// The marker counts only at a line start (offset 0 or just after CR or LF), so a mention of it in
// the middle of a line of text is ignored; the scan stops once fewer bytes than the marker remain.
bool has_binhex_marker(const unsigned char* bytes, std::size_t count)
{
    const std::size_t length = std::strlen(hqx::marker);
    for (std::size_t at = 0; at + length <= count; ++at) {
        bool line_start = at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r';
        if (line_start && std::memcmp(bytes + at, hqx::marker, length) == 0)
            return true;
    }
    return false;
}

} // namespace

int translation_for_extension(std::string_view host_name)
{
    struct row {
        const char* extension;
        int translation;
    };
    // Only the type and creator come from here: under auto every file keeps
    // its bytes, a ".pcx" file too (it is not converted to MacPaint, though
    // it takes the PCX translation's type and creator, as the other
    // extensions take theirs).
    static const row rows[] = {
        {".txt", translations::text},  {".ps", translations::postscript}, {".eps", translations::eps},
        {".mod", translations::mod},   {".xls", translations::excel},     {".tif", translations::tiff},
        {".tiff", translations::tiff}, {".pcx", translations::macpaint_pcx},
    };
    // Lowering lets ".TXT" match ".txt"; a name with no extension or an unlisted one gets
    // translations::data.
    std::string ext = lower(name_extension(host_name));
    for (const row& r : rows)
        if (ext == r.extension)
            return r.translation;
    return translations::data;
}

bool is_valid_macbinary(const unsigned char* h, unsigned long long file_size)
{
    // The size check comes first; the header struct is then laid over h, so the caller must supply
    // at least macbinary::header_size bytes.
    if (file_size < macbinary::header_size)
        return false;
    const auto* hdr = reinterpret_cast<const mac_binary_hdr*>(h);
    if (hdr->old_version != 0 || hdr->zero_fill_74 != 0 || hdr->zero_fill_82 != 0)
        return false;
    if (hdr->name_length < 1 || hdr->name_length > macbinary::max_name_length)
        return false;
    unsigned long data = get_be32(hdr->data_length, 0);
    unsigned long rsrc = get_be32(hdr->resource_length, 0);
    // A fork of 0x800000 bytes or more fails here before the fit check.
    if (data > macbinary_max_fork || rsrc > macbinary_max_fork)
        return false;
    // Writers pad the last fork or not; the forks must be there either way.
    if (macbinary::header_size + data + macbinary_pad(data) + rsrc > file_size)
        return false;
    // A CRC matching the crc_span bytes marks MacBinary II. Otherwise only an all-zero CRC with
    // both version bytes zero passes, as MacBinary I.
    uint16_t crc = get_be16(hdr->header_crc, 0);
    if (crc == ccitt_crc16(h, macbinary::crc_span))
        return true;
    return crc == 0 && hdr->version == 0 && hdr->minimum_version == 0;
}

host_file_kind identify_host_file(const char* dos_path)
{
    // With no copy buffer nothing can be read, so the file counts as plain.
    if (!copy_buf)
        return host_file_kind::plain;
    int handle = open_dos_file(dos_path, dos_access::read_only);
    if (handle <= 0)
        return host_file_kind::plain;
    // Seeking to the end gives the size used for bounds checks. The file is then rewound and up to
    // binhex_search_bytes are read; any failure leaves got at -1 and the file plain.
    long size = seek_dos_file(handle, 0, dos_seek::from_end);
    int got = -1;
    if (size >= 0 && seek_dos_file(handle, 0, dos_seek::from_start) == 0)
        got = read_dos_file(handle, copy_buf, binhex_search_bytes);
    close_dos_file(handle);
    if (got <= 0)
        return host_file_kind::plain;
    const auto count = std::size_t(got);
    apple_double::header parsed;
    // The AppleSingle/AppleDouble magic is tried first. MacBinary further needs count >=
    // header_size so that the overlay stays inside the bytes read, and the BinHex marker search
    // comes last.
    if (apple_double::parse_header(copy_buf, count, (unsigned long long)size, parsed))
        return parsed.single ? host_file_kind::apple_single : host_file_kind::apple_double;
    if (count >= macbinary::header_size && is_valid_macbinary(copy_buf, (unsigned long long)size))
        return host_file_kind::macbinary;
    if (has_binhex_marker(copy_buf, count))
        return host_file_kind::binhex;
    return host_file_kind::plain;
}

// Each check rejects what bare data would lose: a nonzero resource fork length, the locked flag,
// or any Finder flag beyond placement. Type and creator must then equal what
// translation_for_extension gives the name, so a copy back in under auto rebuilds the same file.
// For example, "notes.txt" with the Text translation's type and creator and no resource fork
// passes.
bool data_fork_keeps_everything(std::string_view host_name, const unsigned char* rec)
{
    if (get_be32(rec, hfs::fil::filRLgLen) != 0)
        return false;
    if (rec[hfs::fil::filFlags] & file_flag::locked)
        return false;
    uint16_t flags = get_be16(rec, hfs::fil::filUsrWds + finfo::fdFlags);
    if (flags & uint16_t(~finder_flag::placement))
        return false;
    int t = translation_for_extension(host_name);
    return std::memcmp(rec + hfs::fil::file_type, translation_type[t], 4) == 0 &&
           std::memcmp(rec + hfs::fil::file_creator, translation_creator[t], 4) == 0;
}

bool name_in_host_file(const char* dos_path, host_file_kind kind, std::string& name)
{
    name.clear();
    if (!copy_buf)
        return false;
    int handle = open_dos_file(dos_path, dos_access::read_only);
    if (handle <= 0)
        return false;
    // Reads up to copy_buf_size and parses the header. It then seeks to the real_name entry and
    // reads exactly its length, skipping names that are empty or longer than max_name_length.
    // sanitize_mac_name cleans the name as the copy would.
    if (kind == host_file_kind::apple_single) {
        long size = seek_dos_file(handle, 0, dos_seek::from_end);
        int got = size >= 0 && seek_dos_file(handle, 0, dos_seek::from_start) == 0
                      ? read_dos_file(handle, copy_buf, copy_buf_size)
                      : -1;
        apple_double::header parsed;
        const apple_double::entry* e = nullptr;
        if (got > 0 && apple_double::parse_header(copy_buf, std::size_t(got), (unsigned long long)size, parsed))
            e = parsed.find(apple_double::entry_id::real_name);
        if (e && e->length > 0 && e->length <= macbinary::max_name_length &&
            seek_dos_file(handle, long(e->offset), dos_seek::from_start) == long(e->offset) &&
            read_dos_file(handle, copy_buf, e->length) == int(e->length)) {
            unsigned char safe[macbinary::max_name_length + 1];
            unsigned length = sanitize_mac_name(copy_buf, e->length, safe);
            name.assign(reinterpret_cast<char*>(safe), length);
        }
    } else if (kind == host_file_kind::macbinary || kind == host_file_kind::binhex) {
        // prepare_pc_to_mac decodes the header under the matching translation; the global
        // translation is saved and restored so the caller's choice survives.
        const int saved = translation;
        translation = kind == host_file_kind::macbinary ? translations::macbinary : translations::hqx;
        // Zero-filled so mac_name is a terminated string when copied into name.
        unsigned char mac_name[macbinary::max_name_length + 1] = {};
        unsigned char type[4], creator[4];
        const unsigned char none[1] = {0};
        if (prepare_pc_to_mac(handle, none, mac_name, type, creator) == copy_status::done)
            name = reinterpret_cast<char*>(mac_name);
        translation = saved;
    }
    // The handle is closed on every path after a successful open; the result is true only when a
    // name was found.
    close_dos_file(handle);
    return !name.empty();
}
