// Copies across: Enter on a Macintosh file copies it into the DOS folder
// the right pane shows (mac_to_pc), Enter on a DOS file copies it into the
// Macintosh folder the left pane shows (pc_to_mac), under the selected
// translation. The copy itself (opening and closing both files, the
// MacBinary II header, the preparation checks, type and creator, the fork
// transfer, and putting the copy in place only when it is whole) is the
// transfer module's; this is the dialogue around it. A copy that worked says
// so on the status line; one that failed says why there, or in a box when
// the file is not in the translation's format (what to do about it needs a
// second line).
#include <cstring>
#include <string>

#include "classes/display.h"
#include "classes/hfs.h"
#include "classes/macfile.h"
#include "dos/dos_calls.h"
#include "dos/mac_read.h"
#include "dos/panes.h"
#include "platform/dos.h"
#include "transfer/charset.h"
#include "transfer/copy_file.h"
#include "transfer/translation.h"

namespace {

// What a host directory entry of the name is, if there is one.
enum class host_entry { none, file, directory };

host_entry host_entry_at(const std::string& path)
{
    dos_calls::found_entry entry;
    uint8_t every_kind = dos_calls::attribute::directory | dos_calls::attribute::hidden | dos_calls::attribute::system;
    if (!dos_calls::find_first(path, every_kind, entry))
        return host_entry::none;
    return (entry.attributes & dos_calls::attribute::directory) ? host_entry::directory : host_entry::file;
}

void report_failure(copy_status result)
{
    std::string advice = copy_status_advice(result);
    if (advice.empty()) {
        status(copy_status_text(result));
        return;
    }
    status("");
    screen.set_color(panes::colour::grey);
    screen.alert_box((std::string(copy_status_text(result)) + "\n" + advice).c_str());
}

} // namespace

void mac_to_pc()
{
    const list_item item = mac_items[std::size_t(selection)];
    std::string name = propose_pc_name(reinterpret_cast<const unsigned char*>(item.item_name.c_str()), translation);
    get_filename(name);
    if (name.empty())
        return;
    std::string path = dos_path + "\\" + name;
    if (path.size() > pc::max_dos_path_length) {
        status(copy_status_text(copy_status::pc_create_failed));
        return;
    }
    switch (host_entry_at(path)) {
    case host_entry::directory:
        status((name + " is a directory!").c_str());
        return;
    case host_entry::file:
        // The Macintosh side replaces without asking, as Macs do; a PC file
        // is asked about first.
        if (!ask_yes(name + " exists. Replace it? (Y/N)"))
            return;
        break;
    case host_entry::none:
        break;
    }
    status(">> Transferring >>");
    copy_status result = copy_mac_to_pc(reinterpret_cast<const unsigned char*>(item.item_name.c_str()), path.c_str());
    display_dosfiles();
    if (result == copy_status::done)
        status(("Copied " + name + ".").c_str());
    else
        report_failure(result);
}

void pc_to_mac()
{
    if (refuse_change_to(volume.selected_unit(), "Copy"))
        return;
    const list_item item = dos_items[std::size_t(selection)];
    std::string path = dos_path + "\\" + item.item_name;
    status("<< Transferring <<");
    if (path.size() > pc::max_dos_path_length) {
        status(copy_status_text(copy_status::pc_open_failed));
        return;
    }
    // The DOS name as listed (code page 437), whole, names the Macintosh
    // file under the translations that carry no name of their own.
    std::string dos_name = charset::cp437_to_macroman(item.item_name);
    bool named_by_header = translation == translations::macbinary || translation == translations::hqx;
    if (!named_by_header && dos_name.size() > hfs::max_name_length) {
        // Cut short, two long names could become one and the second copy
        // would replace the first: the user renames the file instead.
        status("The name is longer than the 31 characters a Macintosh name can have!");
        return;
    }
    unsigned char given[64] = {};
    copy_status result =
        copy_pc_to_mac(path.c_str(), reinterpret_cast<const unsigned char*>(dos_name.c_str()), nullptr, nullptr, given);
    int dos_selection = selection;
    display_macfiles();
    selection = dos_selection;
    // (A header's name longer than an HFS name was cut to 31 characters.)
    std::string copied(reinterpret_cast<const char*>(given), strnlen(reinterpret_cast<const char*>(given), hfs::max_name_length));
    if (result == copy_status::done)
        status(("Copied " + mac_name_for_screen(copied) + ".").c_str());
    else
        report_failure(result);
}
