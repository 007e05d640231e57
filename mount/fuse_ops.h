// Serving the mounted volume through libfuse 3.
#pragma once

#include <string>
#include <vector>

#include "mount/volume_fs.h"

namespace mount {

// Mounts at `mount_point` with the FUSE options given ("-o", "ro", "-d",
// ...), detaches from the terminal unless `foreground`, and serves requests
// one at a time until unmounted (fusermount3 -u, umount) or stopped by
// SIGINT, SIGTERM or SIGHUP. The exit status: 0 after a clean unmount.
int serve_mount(volume_fs& fs, const std::string& mount_point, const std::vector<std::string>& fuse_options,
                bool foreground);

} // namespace mount
