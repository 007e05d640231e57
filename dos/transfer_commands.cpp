// Copies across: Enter on a Macintosh file copies it into the DOS folder
// the right pane shows (mac_to_pc), Enter on a DOS file copies it into the
// Macintosh folder the left pane shows (pc_to_mac), under the selected
// translation. Every outcome is a status-line message; a copy that worked
// leaves the status line empty.
#include <cstring>
#include <string>

#include "classes/display.h"
#include "classes/macfile.h"
#include "dos/mac_read.h"
#include "transfer/charset.h"
#include "transfer/fork_transfer.h"
#include "transfer/hqx.h"
#include "transfer/mac_misc.h"
#include "transfer/translation.h"

namespace {

// PCX header fields checked before a MacPaint conversion (ZSoft PCX).
namespace pcx {
constexpr unsigned manufacturer = 0;   // 10 for every PCX file
constexpr unsigned bits_per_pixel = 3;
constexpr unsigned planes = 65;
constexpr unsigned char zsoft = 10;
} // namespace pcx

constexpr std::size_t name_buffer_size = 144;

// Joins the pane's folder and a name; false when the path would not fit the
// program's 144-byte path buffers.
bool dos_file_path(const char* name, char* out)
{
    std::size_t folder = std::strlen(dos_path), length = std::strlen(name);
    if (folder + 1 + length >= name_buffer_size)
        return false;
    std::memcpy(out, dos_path, folder);
    out[folder] = '\\';
    std::memcpy(out + folder + 1, name, length + 1);
    return true;
}

// A Macintosh name from a header or a DOS name, made safe and cut to the
// 31 characters HFS allows.
void mac_name_from(const unsigned char* name, unsigned length, unsigned char* out)
{
    unsigned char safe[macbinary::max_name_length + 1];
    unsigned n = sanitize_mac_name(name, length, safe);
    if (n > hfs::max_name_length)
        n = hfs::max_name_length;
    std::memcpy(out, safe, n);
    out[n] = 0;
}

// The preparation for the selected translation: the Macintosh name, type
// and creator of the file to create. Shows its own message and returns false
// when the DOS file can't be used.
bool prepare_pc_source(int handle, const char* dos_name, unsigned char* mac_name, unsigned char type[4],
                       unsigned char creator[4])
{
    switch (translation) {
    case translations::macbinary: {
        if (read_macbinary_header(handle, &mac_binary) < 1) {
            status("Unable to read DOS file!");
            return false;
        }
        if (!is_macbinary_header(&mac_binary)) {
            status("The selected DOS file is not in MacBinary II format!");
            return false;
        }
        mac_name_from(mac_binary.file_name, mac_binary.name_length, mac_name);
        std::memcpy(type, mac_binary.file_type, 4);
        std::memcpy(creator, mac_binary.file_creator, 4);
        return true;
    }
    case translations::hqx: {
        unsigned char name[64] = {}, hqx_type[5] = {}, hqx_creator[5] = {};
        short flags = 0;
        unsigned long data_length = 0, resource_length = 0;
        read_hqx_header(handle, name, hqx_type, hqx_creator, &flags, &data_length, &resource_length);
        name[63] = 0;
        if (std::strcmp(reinterpret_cast<char*>(name), hqx::error_name) == 0) {
            status("The selected DOS file is not in HQX format!");
            return false;
        }
        // The fork transfer takes the lengths from the header buffer.
        zero(reinterpret_cast<unsigned char*>(&mac_binary), macbinary::header_size);
        unsigned length = unsigned(strnlen(reinterpret_cast<char*>(name), 63));
        mac_binary.name_length = uint8_t(length);
        std::memcpy(mac_binary.file_name, name, length);
        std::memcpy(mac_binary.file_type, hqx_type, 4);
        std::memcpy(mac_binary.file_creator, hqx_creator, 4);
        put_be32(mac_binary.data_length, 0, uint32_t(data_length));
        put_be32(mac_binary.resource_length, 0, uint32_t(resource_length));
        mac_name_from(name, length, mac_name);
        std::memcpy(type, hqx_type, 4);
        std::memcpy(creator, hqx_creator, 4);
        return true;
    }
    case translations::macpaint_pcx:
        if (read_dos_file(handle, pcx_hdr, pcx_header_size) < int(pcx_header_size)) {
            status("Unable to read DOS file!");
            return false;
        }
        if (pcx_hdr[pcx::manufacturer] != pcx::zsoft || pcx_hdr[pcx::bits_per_pixel] != 1 || pcx_hdr[pcx::planes] != 1) {
            status("The selected DOS file is not a monochrome PCX file!");
            return false;
        }
        [[fallthrough]];
    default: {
        std::string mac = charset::cp437_to_macroman(dos_name);
        mac_name_from(reinterpret_cast<const unsigned char*>(mac.c_str()), unsigned(mac.size()), mac_name);
        std::memcpy(type, translation_type[translation], 4);
        std::memcpy(creator, translation_creator[translation], 4);
        return true;
    }
    }
}

} // namespace

void propose_dos_name(const char* mac_name, char* out)
{
    int written = 0, kept = 0;
    for (const char* p = mac_name; *p && written < 12; ++p) {
        char c = *p;
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit)
            continue;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        out[written++] = c;
        if (++kept == 8 && written < 12)
            out[written++] = '.';
    }
    out[written] = 0;
}

void mac_to_pc()
{
    const list_item& item = mac_items[selection];
    char name[name_buffer_size];
    propose_dos_name(item.item_name, name);
    get_filename(name);
    if (name[0] == 0)
        return;
    char path[name_buffer_size];
    if (!dos_file_path(name, path)) {
        status("Unable to open PC file!");
        return;
    }

    mac_file_info* file = nullptr;
    char mac_name[hfs::max_name_length + 1];
    std::strncpy(mac_name, item.item_name, sizeof mac_name - 1);
    mac_name[sizeof mac_name - 1] = 0;
    if (volume.mac_open(mac_filename(reinterpret_cast<unsigned char*>(mac_name)), open_flags::read, file) != 0 || !file) {
        status("Read error! Unable to open Macintosh file!");
        return;
    }
    int handle = create_dos_file(path);
    if (handle <= 0) {
        status("Unable to open PC file!");
        volume.mac_close(file);
        return;
    }
    fill_macbinary_header(&mac_binary, reinterpret_cast<unsigned char*>(mac_name), file->rec);
    status(">> Transferring >>");
    int result = translate_to_pc(file, handle);
    if (result == transfer_results::pc_write_error)
        status("Error writing PC file. Check disk space!");
    else if (result == transfer_results::mac_read_error)
        status("Error reading Macintosh file!");
    else
        status("");
    close_dos_file(handle);
    volume.mac_close(file);
}

void pc_to_mac()
{
    const list_item& item = dos_items[selection];
    char path[name_buffer_size];
    status("<< Transferring <<");
    int handle = dos_file_path(item.item_name, path) ? open_dos_file(path, dos_access::read_only) : -1;
    if (handle <= 0) {
        status("Unable to open PC file!");
        return;
    }
    unsigned char mac_name[hfs::max_name_length + 1];
    unsigned char type[4], creator[4];
    if (!prepare_pc_source(handle, item.item_name, mac_name, type, creator)) {
        close_dos_file(handle);
        return;
    }
    mac_file_info* file = nullptr;
    if (volume.mac_open(mac_filename(mac_name), open_flags::create | open_flags::empty | open_flags::write, file) != 0 ||
        !file) {
        status("Unable to open Macintosh file for output!");
        close_dos_file(handle);
        return;
    }
    // Held in the open file's catalog record; written when it is closed.
    std::memcpy(file->rec + hfs::fil::file_creator, creator, 4);
    std::memcpy(file->rec + hfs::fil::file_type, type, 4);
    int result = translate_to_mac(handle, file);
    if (result == transfer_results::mac_write_error)
        status("Error writing Macintosh file. Check disk space!");
    else if (result == transfer_results::pc_read_error)
        status("Error reading PC file!");
    else
        status("");
    close_dos_file(handle);
    volume.mac_close(file);
}
