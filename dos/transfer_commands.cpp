// Copies across: Enter on a Macintosh file copies it into the DOS folder
// the right pane shows (mac_to_pc), Enter on a DOS file copies it into the
// Macintosh folder the left pane shows (pc_to_mac), under the selected
// translation. The copy itself (opening and closing both files, the
// MacBinary II header, the preparation checks, type and creator, the fork
// transfer) is the transfer module's; this is the dialogue around it. Every
// outcome is a status-line message; a copy that worked leaves the status
// line empty.
#include <cstring>
#include <string>

#include "classes/display.h"
#include "classes/macfile.h"
#include "dos/mac_read.h"
#include "transfer/charset.h"
#include "transfer/copy_file.h"

namespace {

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
        status(copy_status_text(copy_status::pc_create_failed));
        return;
    }
    status(">> Transferring >>");
    copy_status result = copy_mac_to_pc(reinterpret_cast<const unsigned char*>(item.item_name), path);
    status(copy_status_text(result));
}

void pc_to_mac()
{
    if (refuse_change_to(volume.selected_unit()))
        return;
    const list_item& item = dos_items[selection];
    char path[name_buffer_size];
    status("<< Transferring <<");
    if (!dos_file_path(item.item_name, path)) {
        status(copy_status_text(copy_status::pc_open_failed));
        return;
    }
    // The DOS name as listed (code page 437) names the Macintosh file under
    // the translations that carry no name of their own.
    std::string mac_name = charset::cp437_to_macroman(item.item_name);
    copy_status result = copy_pc_to_mac(path, reinterpret_cast<const unsigned char*>(mac_name.c_str()));
    status(copy_status_text(result));
}
