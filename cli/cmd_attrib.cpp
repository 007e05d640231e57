// tarvex-cli attrib: type, creator, Finder flags and the locked bit of files
// and folders, as hfsutils' hattrib sets them.
#include <cstring>
#include <memory>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "cli/common.h"
#include "cli/mac_display.h"
#include "transfer/mac_metadata.h"

namespace cli {

namespace {

// Describes one attrib request, filled by read_change and applied to each path argument; one
// instance is shared by all arguments of a call.
struct attrib_change {
    bool set_type = false;
    bool set_creator = false;
    unsigned char type[4] = {};
    unsigned char creator[4] = {};
    uint16_t set_flags = 0;
    uint16_t clear_flags = 0;
    // A tri-state, not a bool, so that an attrib call that gives neither +l/-l nor "locked" in
    // --set/--clear leaves the lock bit of each file as it is.
    int locked = -1; // -1 unchanged, 0 clear, 1 set

    // Type, creator and the lock bit live only in a file's record, so change_item refuses a folder
    // when any of these is asked for; Finder flags alone are allowed on folders.
    bool touches_file_only() const { return set_type || set_creator || locked >= 0; }
};

// "invisible,bundle": the named flags into `bits`, "locked" into `locked`.
bool read_flag_list(const std::string& list, uint16_t& bits, bool& locked)
{
    // Splits on ',' only, so the names are matched exactly as given: "invisible, bundle" hands "
    // bundle" with its space to flag_by_name.
    std::istringstream in(list);
    std::string name;
    while (std::getline(in, name, ',')) {
        uint16_t bit = 0;
        if (!flag_by_name(name, bit))
            return false;
        // A name that flag_by_name accepts with bit 0 is taken as "locked", which is no Finder
        // flag; OR-ing 0 into `bits` below then changes nothing.
        if (bit == 0)
            locked = true;
        bits |= bit;
    }
    return true;
}

bool read_change(const invocation& inv, attrib_change& c)
{
    // Runs the same check for -t and -c: the UTF-8 text must convert to exactly four Macintosh
    // bytes, which are copied raw (no terminator) into the 4-byte array and marked as given.
    for (auto [option, out, set] : {std::tuple{"-t", c.type, &c.set_type}, {"-c", c.creator, &c.set_creator}}) {
        if (auto text = inv.value(option)) {
            std::string mac;
            if (!mac_from_utf8(*text, mac) || mac.size() != 4) {
                report(std::string(option) + " " + in_quotes(*text) + ": give exactly 4 Macintosh characters");
                return false;
            }
            std::memcpy(out, mac.data(), 4);
            *set = true;
        }
    }
    if (inv.has_flag("+i"))
        c.set_flags |= finder_flag::invisible;
    if (inv.has_flag("-i"))
        c.clear_flags |= finder_flag::invisible;
    if (inv.has_flag("+l"))
        c.locked = 1;
    if (inv.has_flag("-l"))
        c.locked = 0;
    // --set and --clear are read after +l/-l and in that order, so "locked" in either one
    // overrides +l/-l, and "--clear locked" wins over "--set locked".
    for (auto [option, bits, lock_to] : {std::tuple{"--set", &c.set_flags, 1}, {"--clear", &c.clear_flags, 0}}) {
        if (auto text = inv.value(option)) {
            bool locked = false;
            if (!read_flag_list(*text, *bits, locked)) {
                report(std::string(option) + " " + in_quotes(*text) +
                       ": give flag names (locked, invisible, alias, bundle, name-locked, stationery, custom-icon, "
                       "shared, no-inits, inited, on-desk) separated by ','");
                return false;
            }
            if (locked)
                c.locked = lock_to;
        }
    }
    // Refuses a call that changes nothing, before any volume is mounted.
    if (!c.set_type && !c.set_creator && !c.set_flags && !c.clear_flags && c.locked < 0) {
        report("nothing to change: give -t, -c, +i, -i, +l, -l, --set or --clear");
        return false;
    }
    return true;
}

void change_finder_info(unsigned char* finder, const attrib_change& c)
{
    if (c.set_type)
        std::memcpy(finder + finfo::fdType, c.type, 4);
    if (c.set_creator)
        std::memcpy(finder + finfo::fdCreator, c.creator, 4);
    uint16_t flags = get_be16(finder, finfo::fdFlags);
    // Setting comes before clearing, so a flag named in both ends up cleared: flags 0b0001 with
    // set 0b0110 and clear 0b0100 gives (0b0111) & ~0b0100 = 0b0011.
    flags = uint16_t((flags | c.set_flags) & ~c.clear_flags);
    put_be16(finder, finfo::fdFlags, flags);
}

// One path: a file through mac_open/mac_close (which writes the record
// back), a folder by updating its catalog record in place.
int change_item(const std::string& argument, const attrib_change& c)
{
    std::vector<unsigned char> path;
    if (!mac_path_argument(argument, path))
        return exit_failure;
    unsigned char name[hfs::max_name_length + 1] = {};
    unsigned long dir = 0;
    volume.filename_to_name_and_dir(path.data(), name, dir);
    cat_key* key = nullptr;
    unsigned char* data = nullptr;
    // A dir of 0 means the path gave no parent folder, so the lookup is skipped and treated as not
    // found.
    int found = dir ? volume.find_catalog_node(dir, name, key, data) : -1;
    // The catalog lookup hands over ownership of the key and record buffers; these holders free
    // them on each return below.
    std::unique_ptr<cat_key> key_holder(key);
    std::unique_ptr<unsigned char[]> data_holder(data);
    if (found != 0 || !data)
        return fail(in_quotes(argument) + ": not found");
    // The record's type byte decides the path: folders are edited in the record just read, while
    // files are changed through an open file.
    if (data[hfs::cdr::cdrType] == hfs::cdr::folder_type) {
        if (c.touches_file_only())
            return fail(in_quotes(argument) + ": a folder has no type, creator or locked bit");
        // The record goes back to the catalog, and then the volume information is written; a 0
        // from either call is reported as an I/O error.
        change_finder_info(data + hfs::dir::dirUsrInfo, c);
        // The search above left the position on this record.
        if (volume.update_catalog_node(data) == 0 || volume.write_vol_info() == 0)
            return fail(in_quotes(argument) + ": " + describe_mac_result(mac_results::io_error));
        return exit_ok;
    }
    // Any record that is neither a folder nor a file is reported like a missing path.
    if (data[hfs::cdr::cdrType] != hfs::cdr::file_type)
        return fail(in_quotes(argument) + ": not found");
    mac_file_info* file = nullptr;
    // Opened for writing as well, since the record changed below is written back only when
    // mac_close runs.
    int opened = volume.mac_open(path.data(), open_flags::read | open_flags::write, file);
    if (opened != mac_results::ok)
        return fail(in_quotes(argument) + ": " + describe_mac_result(opened));
    change_finder_info(file->rec + hfs::fil::filUsrWds, c);
    // Locking sets or clears one bit of the filFlags byte, separate from the Finder flags in
    // filUsrWds.
    if (c.locked == 1)
        file->rec[hfs::fil::filFlags] |= file_flag::locked;
    else if (c.locked == 0)
        file->rec[hfs::fil::filFlags] &= uint8_t(~file_flag::locked);
    int closed = volume.mac_close(file);
    if (closed != mac_results::ok)
        return fail(in_quotes(argument) + ": " + describe_mac_result(closed));
    return exit_ok;
}

} // namespace

// Options are checked before the volume is mounted, so a usage error touches no image. Every path
// is tried even after one fails, and the result is failure if any path failed.
int run_attrib(const invocation& inv)
{
    attrib_change change;
    if (!read_change(inv, change))
        return exit_usage;
    if (!mount_selected_volume(inv))
        return exit_failure;
    int status = exit_ok;
    for (const std::string& argument : inv.args)
        if (change_item(argument, change) != exit_ok)
            status = exit_failure;
    return status;
}

} // namespace cli
