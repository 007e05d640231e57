// Test helper: a stand-in PC with images attached, booted, and a mac_file
// (constructed on the heap, as the programs' global one would be) that has
// scanned the devices and, after mount(), entered one volume.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classes/macfile.h"
#include "platform/machine.h"

class mounted_volume {
public:
    // Detaches every device (warm reset: memory is kept), attaches the image (as the
    // kind given, or classified like a bare path), boots, constructs the
    // mac_file and runs get_devices.
    explicit mounted_volume(const std::string& image, std::optional<pc::device_kind> kind = std::nullopt,
                            bool read_only = false);
    // Several devices at once, attached in order.
    explicit mounted_volume(const std::vector<std::pair<pc::device_kind, std::string>>& images,
                            bool read_only = false);
    ~mounted_volume();
    mounted_volume(const mounted_volume&) = delete;
    mounted_volume& operator=(const mounted_volume&) = delete;

    // True when every image was attached and the machine booted.
    bool attached() const { return attached_; }
    const std::string& error() const { return error_; }

    // set_volume(n), then read_vol_info; true when both succeed.
    bool mount(int n = 0);

    mac_file& file() { return *file_; }
    mac_file* operator->() { return file_.get(); }

    // The volume table as "name" strings, in scan order.
    std::vector<std::string> volume_names();

private:
    void start(const std::vector<std::pair<std::optional<pc::device_kind>, std::string>>& images, bool read_only);

    std::unique_ptr<mac_file> file_;
    bool attached_ = false;
    std::string error_;
};
