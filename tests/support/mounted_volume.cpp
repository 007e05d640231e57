#include "support/mounted_volume.h"

namespace {

// The disk layer looks for an ASPI manager once per program (the first
// object constructed does); the images attached here may bring one that the
// test program's global object did not see.
struct aspi_rescan : mac_file {
    static void look_again() { aspi_detect_flag = 0; }
};

} // namespace

mounted_volume::mounted_volume(const std::string& image, std::optional<pc::device_kind> kind, bool read_only)
{
    start({{kind, image}}, read_only);
}

mounted_volume::mounted_volume(const std::vector<std::pair<pc::device_kind, std::string>>& images, bool read_only)
{
    std::vector<std::pair<std::optional<pc::device_kind>, std::string>> list;
    for (const auto& [kind, path] : images)
        list.emplace_back(kind, path);
    start(list, read_only);
}

void mounted_volume::start(const std::vector<std::pair<std::optional<pc::device_kind>, std::string>>& images,
                           bool read_only)
{
    // A warm reset: conventional memory stays, since the test program's
    // global engine object holds buffers there.
    pc::warm_reset();
    attached_ = true;
    for (const auto& [kind, path] : images) {
        if (!pc::attach_named({path, kind}, error_, read_only)) {
            attached_ = false;
            return;
        }
    }
    pc::boot();
    aspi_rescan::look_again();
    file_ = std::make_unique<mac_file>();
    file_->get_devices();
}

mounted_volume::~mounted_volume()
{
    // The engine's buffers live in the machine's memory: release them before
    // the devices go away.
    file_.reset();
    pc::warm_reset();
}

bool mounted_volume::mount(int n)
{
    if (!file_)
        return false;
    if (file_->set_volume(n) == 0)
        return false;
    return file_->read_vol_info() == -1;
}

std::vector<std::string> mounted_volume::volume_names()
{
    std::vector<std::string> names;
    if (!file_)
        return names;
    for (int i = 0; i < file_->num_volumes(); ++i)
        names.emplace_back(file_->vol_name(i));
    return names;
}
