// Test helpers around the host's hfsutils: temporary directories, running a
// shell command with a private HOME (hfsutils keeps its current volume in
// $HOME/.hcwd, and tests run in parallel), making HFS images with hformat
// and filling them with hmkdir / hcopy, and writing Apple partition maps
// (which hformat does not create) so that partitions can be formatted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hfs_tools {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

struct command_result {
    int status = -1;      // exit status, -1 when the command could not run
    std::string output;   // standard output
    std::string errors;   // standard error
};

// Quotes one argument for /bin/sh (bytes pass through unchanged, so MacRoman
// names can be given).
std::string quote(const std::string& argument);

// Runs `command` with /bin/sh -c, HOME set to `home`.
command_result run(const std::string& command, const std::string& home);

// True when hformat, hmount, hcopy and hls are installed.
bool hfsutils_available();

// A file of `size_bytes` zero bytes.
bool make_blank_file(const std::string& path, uint64_t size_bytes);

// File contents, or empty when unreadable.
std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);
// Overwrites bytes at `offset` of an existing file.
bool patch_file(const std::string& path, uint64_t offset, const std::string& bytes);

// Apple partition map entries written by write_partition_map.
struct partition {
    uint32_t start_sector;
    uint32_t sector_count;
    std::string type;   // "Apple_HFS", "Apple_Driver43", "Apple_Free", ...
    std::string name;
};

// Writes a Driver Descriptor Map (sector 0, "ER", 512-byte blocks) and a
// new-style map ("PM", one entry a sector from sector 1); the map's own entry
// ("Apple_partition_map") comes first, then `partitions` in order. The file
// must already be large enough.
bool write_partition_map(const std::string& path, const std::vector<partition>& partitions);

// Writes a Driver Descriptor Map and an old-style "TS" map in sector 1:
// 12-byte entries (start, size, file system ID) from offset 2, then an
// entry of size 0 when it fits.
bool write_old_partition_map(const std::string& path, const std::vector<partition>& partitions);

// One image file and an hfsutils session over it, with its own HOME.
class hfs_image {
public:
    // `path` is the image file; the session's HOME is a directory next to it.
    hfs_image(const temp_dir& dir, const std::string& name);

    const std::string& path() const { return path_; }

    // Creates a blank image of `size_bytes` and runs hformat -l LABEL on it
    // (partition `partition` when >= 0). Leaves the volume mounted.
    bool create(uint64_t size_bytes, const std::string& label, int partition = -1);
    // hformat on the existing file (e.g. one whose partition map is written).
    bool format(const std::string& label, int partition = -1);
    // hmount the image (partition `partition` when >= 0).
    bool mount(int partition = -1);

    // Runs an hfsutils command line (e.g. "hmkdir " + quote(":A")) in this
    // session; hmount has to have happened.
    command_result hfs(const std::string& command_line);

    bool mkdir(const std::string& mac_path);
    // Raw data copy of a host file in (hcopy -r).
    bool copy_in(const std::string& host_path, const std::string& mac_path);
    // Data-only file made from bytes.
    bool put_file(const std::string& mac_path, const std::string& bytes);
    // MacBinary copy in (hcopy -m), which sets both forks, type and creator.
    bool copy_in_macbinary(const std::string& host_path, const std::string& mac_path);
    bool remove(const std::string& mac_path);
    // Data fork bytes (hcopy -r out); `ok` false when hcopy fails.
    std::string data_fork(const std::string& mac_path, bool& ok);
    // The names of a folder (hls -1 -a -f -N), one an entry. hls lists them
    // in an order of its own, not the catalog's: compare them as sets.
    std::vector<std::string> list(const std::string& mac_path);
    // hls -l style lines of a folder (hls -1 -a -l -N).
    std::vector<std::string> list_long(const std::string& mac_path);
    // Unmounts (humount), so the image file is quiet.
    void unmount();

private:
    std::string path_;
    std::string home_;
};

// A MacBinary II file with the given forks, type and creator (for
// copy_in_macbinary).
std::string macbinary(const std::string& name, const std::string& type, const std::string& creator,
                      const std::string& data_fork, const std::string& resource_fork);

// Deterministic filler bytes (a simple generator seeded by `seed`).
std::string pattern_bytes(std::size_t length, uint32_t seed);

} // namespace hfs_tools
