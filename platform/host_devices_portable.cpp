// Hosts without device back ends of their own: every path is an image file.
#include "platform/host_devices.h"

namespace pc {

std::unique_ptr<block_device> open_device(const std::string& path, device_kind, bool read_only, std::string& error)
{
    return open_image(path, read_only, error);
}

std::vector<std::pair<std::string, device_kind>> host_drive_candidates() { return {}; }

} // namespace pc
