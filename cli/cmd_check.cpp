// tarvex-cli check.
#include "classes/macfile.h"
#include "cli/common.h"

namespace cli {

int run_check(const invocation& inv)
{
    if (!mount_selected_volume(inv))
        return exit_failure;
    return fail("check: the volume check is not available in this build");
}

} // namespace cli
