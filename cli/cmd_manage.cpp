// tarvex-cli mkdir, rmdir, rm and mv: the file layer's management
// operations, one call each (each writes the volume information back).
#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/search_copy.h"
#include "cli/common.h"
#include "transfer/room_words.h"

namespace cli {

namespace {

using path_operation = int (mac_file::*)(unsigned char*);

// `operation` on the item of the path argument, which must be of kind
// `expected` (a folder or a file record type); `other_command` does the
// other kind.
int run_path_operation(const invocation& inv, path_operation operation, unsigned expected, const char* what,
                       const char* other)
{
    std::vector<unsigned char> path;
    if (!mac_path_argument(inv.args[0], path))
        return exit_usage;
    if (!mount_selected_volume(inv))
        return exit_failure;
    unsigned kind = path_kind(path);
    // The root folder goes only with its volume.
    if (names_root(path) && expected == hfs::cdr::folder_type)
        return fail(in_quotes(inv.args[0]) + ": is the root folder, which can't be removed");
    if (kind == 0)
        return fail(in_quotes(inv.args[0]) + ": no such " + (expected == hfs::cdr::folder_type ? "folder" : "file"));
    if (kind != expected)
        return fail(in_quotes(inv.args[0]) + ": is " + what + "; " + other);
    int result = (volume.*operation)(path.data());
    if (result != mac_results::ok)
        return fail(in_quotes(inv.args[0]) + ": " + describe_mac_result(result));
    return exit_ok;
}

} // namespace

// mac_mkdir gives one result (-1) for a name that exists, a refused name and
// a full catalog; the name is looked up first so that the message can say
// which, and no folder ID is drawn for a name that exists.
int run_mkdir(const invocation& inv)
{
    std::vector<unsigned char> path;
    if (!mac_path_argument(inv.args[0], path))
        return exit_usage;
    std::string mac(path.begin(), path.end() - 1);
    size_t colon = mac.rfind(':');
    std::string leaf = colon == std::string::npos ? mac : mac.substr(colon + 1);
    if (leaf.empty() || leaf.size() > hfs::max_name_length) {
        report(in_quotes(inv.args[0]) + ": a folder name has 1 to 31 characters");
        return exit_usage;
    }
    if (!mount_selected_volume(inv))
        return exit_failure;
    unsigned char name[hfs::max_name_length + 1] = {};
    unsigned long dir = 0;
    volume.filename_to_name_and_dir(path.data(), name, dir);
    if (dir == 0)
        return fail(in_quotes(inv.args[0]) + ": no such folder to create it in");
    catalog_copy existing;
    if (volume.find_catalog_node(dir, name, existing.key, existing.data) == search_results::found)
        return fail(in_quotes(inv.args[0]) + ": already exists");
    int result = volume.mac_mkdir(path.data());
    if (result == mac_results::invalid) {
        // Refused: the catalog had no room (and says why), or the name is
        // one the engine does not take, or the volume could not be written.
        if (const char* why = catalog_room_words(volume))
            return fail(in_quotes(inv.args[0]) + ": refused (" + why + ")");
        return fail(in_quotes(inv.args[0]) + ": refused (the name is not allowed, or the volume could not be written)");
    }
    if (result != mac_results::ok)
        return fail(in_quotes(inv.args[0]) + ": " + describe_mac_result(result));
    return exit_ok;
}
int run_rmdir(const invocation& inv)
{
    return run_path_operation(inv, &mac_file::mac_rmdir, hfs::cdr::folder_type, "a file",
                              "rm deletes a file, rmdir removes an empty folder");
}
int run_rm(const invocation& inv)
{
    return run_path_operation(inv, &mac_file::mac_delete, hfs::cdr::file_type, "a folder",
                              "rmdir removes an empty folder, rm deletes a file");
}

int run_mv(const invocation& inv)
{
    std::vector<unsigned char> old_path, new_path;
    if (!mac_path_argument(inv.args[0], old_path) || !mac_path_argument(inv.args[1], new_path))
        return exit_usage;
    if (!mount_selected_volume(inv))
        return exit_failure;
    if (names_root(old_path)) {
        // The root folder: the volume's name.
        int result = volume.mac_rename_volume(new_path.data());
        if (result == mac_results::invalid)
            return fail(in_quotes(inv.args[1]) + ": a volume name has 1 to 27 characters and no ':'");
        if (result != mac_results::ok)
            return fail(in_quotes(inv.args[1]) + ": " + describe_mac_result(result));
        return exit_ok;
    }
    if (path_kind(old_path) == 0)
        return fail(in_quotes(inv.args[0]) + ": no such file or folder");
    int result = volume.mac_rename(old_path.data(), new_path.data());
    if (result != mac_results::ok)
        return fail(in_quotes(inv.args[0]) + " -> " + in_quotes(inv.args[1]) + ": " + describe_mac_result(result));
    return exit_ok;
}

} // namespace cli
