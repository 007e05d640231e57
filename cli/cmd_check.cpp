// tarvex-cli check: the engine's consistency check of the mounted volume,
// one problem a line on standard output. The volume is attached read-only.
#include <cstdio>

#include "classes/macfile.h"
#include "transfer/check_report.h"
#include "cli/common.h"

namespace cli {

int run_check(const invocation& inv)
{
    if (!mount_selected_volume(inv))
        return exit_failure;
    const std::vector<volume_problem> problems = list_volume_problems(volume);
    for (const std::string& line : describe_problems(problems))
        std::printf("%s\n", line.c_str());
    if (problems.empty())
        return exit_ok;
    return fail(inv.images.front().path + ": the volume check found problems (listed above)");
}

} // namespace cli
