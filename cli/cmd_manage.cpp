// tarvex-cli mkdir, rmdir, rm and mv: the file layer's management
// operations, one call each (each writes the volume information back).
#include "classes/macfile.h"
#include "cli/common.h"

namespace cli {

namespace {

using path_operation = int (mac_file::*)(unsigned char*);

int run_path_operation(const invocation& inv, path_operation operation)
{
    std::vector<unsigned char> path;
    if (!mac_path_argument(inv.args[0], path))
        return exit_failure;
    if (!mount_selected_volume(inv))
        return exit_failure;
    int result = (volume.*operation)(path.data());
    if (result != mac_results::ok)
        return fail(in_quotes(inv.args[0]) + ": " + describe_mac_result(result));
    return exit_ok;
}

} // namespace

int run_mkdir(const invocation& inv) { return run_path_operation(inv, &mac_file::mac_mkdir); }
int run_rmdir(const invocation& inv) { return run_path_operation(inv, &mac_file::mac_rmdir); }
int run_rm(const invocation& inv) { return run_path_operation(inv, &mac_file::mac_delete); }

int run_mv(const invocation& inv)
{
    std::vector<unsigned char> old_path, new_path;
    if (!mac_path_argument(inv.args[0], old_path) || !mac_path_argument(inv.args[1], new_path))
        return exit_failure;
    if (!mount_selected_volume(inv))
        return exit_failure;
    int result = volume.mac_rename(old_path.data(), new_path.data());
    if (result != mac_results::ok)
        return fail(in_quotes(inv.args[0]) + " -> " + in_quotes(inv.args[1]) + ": " + describe_mac_result(result));
    return exit_ok;
}

} // namespace cli
