// tarvex-cli get and put.
#include "classes/macfile.h"
#include "cli/common.h"

namespace cli {

int run_get(const invocation& inv)
{
    if (!mount_selected_volume(inv))
        return exit_failure;
    return fail("get: copying is not available in this build");
}

int run_put(const invocation& inv)
{
    if (!mount_selected_volume(inv))
        return exit_failure;
    return fail("put: copying is not available in this build");
}

} // namespace cli
