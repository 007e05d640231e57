// Test helper for the transfer module: a stand-in PC with DOS drive T: over
// a temporary directory, the transfer buffer taken from the global engine
// object, and (after mount_new_volume) the global `volume` mounted on an HFS
// image made by hformat, with an hfsutils session over the same image.
//
// Between cases it puts the machine back with a warm reset only: the
// transfer module's fixed buffers (mac_binary, pcx_hdr, the codec's and the
// DOS calls' scratch) and copy_buf live in conventional memory for the whole
// test program, and a full reset (pc::reset_machine, mounted_volume) would
// hand their memory out again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/hfs_tools.h"

class transfer_bench {
public:
    transfer_bench();
    ~transfer_bench();
    transfer_bench(const transfer_bench&) = delete;
    transfer_bench& operator=(const transfer_bench&) = delete;

    // Host path and DOS path ("T:\NAME") of a file in the directory.
    std::string host(const std::string& name) const { return dir.file(name); }
    static std::string dos(const std::string& name) { return "T:\\" + name; }

    // Makes an image of `size_bytes` with hformat, attaches it as a hard
    // disk and mounts it on `volume` (root folder current).
    bool mount_new_volume(uint64_t size_bytes, const std::string& label = "Bench");
    // Mounts the image again (after hfsutils changed it behind the engine).
    bool remount();

    // The hfsutils session over the image (hmounted). The engine lets go of
    // the image for the command (both lock it) and mounts it again after,
    // in its root folder.
    hfs_tools::command_result hfs(const std::string& command_line);
    // hfs_image::list and data_fork the same way.
    std::vector<std::string> list(const std::string& folder);
    std::string data_fork(const std::string& mac_path, bool& ok);
    // Data fork, resource fork (from hcopy -m), type and creator of a file
    // as hfsutils sees them.
    struct mac_file_view {
        bool ok = false;
        std::string data, rsrc, type, creator;
    };
    mac_file_view peek(const std::string& mac_path);
    // Copies a file into the image with hfsutils as a MacBinary file (both
    // forks, type, creator), then remounts the engine.
    bool hfs_put(const std::string& mac_name, const std::string& type, const std::string& creator,
                 const std::string& data, const std::string& rsrc);

    hfs_tools::temp_dir dir;
    std::unique_ptr<hfs_tools::hfs_image> image;

private:
    // Detaches the image (the machine back to power-on, drive T: mapped).
    void release();
};

// Runs a peer tool (macutils, hfsutils) with HOME set to `home`; true when
// installed.
bool have_tool(const std::string& name);
