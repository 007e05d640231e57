// tarvex-cli check: the engine's consistency check of the mounted volume,
// one problem a line on standard output. The volume is attached read-only.
#include <cstdio>

#include "classes/macfile.h"
#include "classes/volume_check.h"
#include "cli/common.h"

namespace cli {

int run_check(const invocation& inv)
{
    if (!mount_selected_volume(inv))
        return exit_failure;
    std::vector<std::string> problems = run_volume_check(volume);
    for (const std::string& problem : problems)
        std::printf("%s\n", problem.c_str());
    if (problems.empty())
        return exit_ok;
    return fail(inv.images.front().path + ": the volume check found problems (listed above)");
}

} // namespace cli
