// Test helpers for the file layer: the engine object over an HFS image held
// in memory behind its sector calls (with call logs and injected device
// errors), a checker that a volume's bitmap, extents, lengths and counters
// agree, and whole-fork reads and writes through device buffers. Images are
// made and read back with hfsutils through hfs_tools.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "classes/macfile.h"

namespace macfile_test {

// The engine object over an image in memory. Every sector the engine moves
// comes through here (read_blocks, node reads and mounting all use the
// virtual read_sectors / write_sectors).
class image_volume : public mac_file {
public:
    std::string image;
    // Every call, as (first sector, sector count).
    std::vector<std::pair<unsigned long, unsigned>> reads, writes;
    // Device errors: every read / write from the n-th call on (counted from
    // the moment the limit is set with fail_*_from_now) fails.
    void fail_reads_from_now(long n) { fail_reads_at = read_calls + n; }
    void fail_writes_from_now(long n) { fail_writes_at = write_calls + n; }
    void stop_failing() { fail_reads_at = fail_writes_at = -1; }

    bool load(const std::string& path);
    bool save(const std::string& path) const;
    bool mount() { return read_vol_info() != 0; }
    void clear_logs()
    {
        reads.clear();
        writes.clear();
    }

    int read_sectors(unsigned long sector, unsigned count, unsigned char* buffer) override;
    int write_sectors(unsigned long sector, unsigned count, unsigned char* buffer) override;

    void set_current_folder(unsigned long id) { cur_dir = id; }
    uint16_t mdb16(unsigned offset) const { return get_be16(mdb_bytes(), offset); }
    uint32_t mdb32(unsigned offset) const { return get_be32(mdb_bytes(), offset); }
    // The first allocation block's sector, to turn logged sectors into blocks.
    unsigned long block_of_sector(unsigned long sector) const;
    unsigned sectors_per_allocation_block() const { return unsigned(allocation_block_size() / hfs::sector_size); }

private:
    long read_calls = 0;
    long write_calls = 0;
    long fail_reads_at = -1;
    long fail_writes_at = -1;
};

// One folder or file record of the catalog.
struct catalog_entry {
    uint32_t parent;
    std::string name;
    std::string record; // disk order: 70 bytes for a folder, 102 for a file
};

// Walks the whole catalog in leaf order.
bool list_catalog(image_volume& vol, std::vector<catalog_entry>& files, std::vector<catalog_entry>& folders);

// One record of the extents tree.
struct overflow_record {
    uint8_t fork;
    uint32_t file;
    unsigned first_block;
    unsigned extents[3][2];
};
bool list_extents(image_volume& vol, std::vector<overflow_record>& out);

// "" when the volume checks clean: every block in use belongs to exactly one
// fork or tree file and the bitmap says so, drFreeBks counts the free blocks,
// each fork's extents (catalog record, then extents-tree records) follow
// each other without gaps and add up to its physical length, which is at
// least its logical length, no extent record is left without its file, and
// folder valences and the volume's file and folder counters agree with the
// catalog. Otherwise a description of what is wrong.
std::string check_volume(image_volume& vol);

// Reads a whole fork through the file layer in chunks of `chunk` bytes taken
// from a device buffer. false on any failure.
bool read_whole_fork(mac_file& vol, mac_file_info* file, bool resource, std::string& out,
                     unsigned long chunk = 16384);
// Writes `data` to a fork in chunks. Returns the first failing result, or 0.
long write_whole_fork(mac_file& vol, mac_file_info* file, bool resource, const std::string& data,
                      unsigned long chunk = 16384);

// The two forks of a MacBinary file (hcopy -m out).
bool split_macbinary(const std::string& file, std::string& data, std::string& rsrc);

// A path argument for the engine calls that take unsigned char*.
inline unsigned char* mac_path(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

} // namespace macfile_test
