// Fork reading and seeking: mapping fork blocks to volume blocks through the
// open file's map, the one-block fork buffers, and the read and seek calls.
#include <cstring>

#include "classes/macfile.h"
#include "classes/macfile_internal.h"

namespace macfile_detail {

// Pairs the data fork's position, buffer and map with its length and extent offsets in the catalog
// record and its extent-key fork type, so that one set of helpers serves either fork.
fork_view data_fork(mac_file_info* f)
{
    return fork_view{f->data_pos, f->data_buf, f->data_buf_state, f->data_buf_block, f->data_map,
                     hfs::fil::filLgLen, hfs::fil::filPyLen, hfs::fil::filExtRec, hfs::extkey::data_fork};
}

fork_view resource_fork(mac_file_info* f)
{
    return fork_view{f->res_pos, f->res_buf, f->res_buf_state, f->res_buf_block, f->res_map,
                     hfs::fil::filRLgLen, hfs::fil::filRPyLen, hfs::fil::filRExtRec, hfs::extkey::resource_fork};
}

// How many allocation blocks one transfer of at most 0xFFFF sectors may cover, never less than 1;
// a block smaller than a sector counts as one sector. With 512-byte sectors, 4096-byte blocks give
// 8 sectors each and 0xFFFF / 8 = 8191 blocks.
unsigned max_run_blocks(unsigned long block_size)
{
    unsigned long sectors_per_block = block_size / hfs::sector_size;
    if (sectors_per_block == 0)
        sectors_per_block = 1;
    unsigned long blocks = 0xFFFFul / sectors_per_block;
    return blocks ? unsigned(blocks) : 1;
}

// release_record clears the signature before deleting, so a record already closed is refused here.
bool valid_record(const mac_file_info* file)
{
    return file && file->signature == mac_file_signature;
}

// Unused descriptor slots hold count 0, so summing all three gives the node's blocks.
unsigned node_block_count(const mac_file_desc* node)
{
    unsigned total = 0;
    for (const auto& e : node->extents)
        total += e.count;
    return total;
}

void free_map(mac_file_desc* map)
{
    while (map) {
        mac_file_desc* next = map->next;
        delete map;
        map = next;
    }
}

// Only a changed buffer is written. If its fork block is no longer mapped, bad_map is returned and
// the buffer stays changed; after a successful write it is clean.
int flush_fork_buffer(mac_file& vol, fork_view fork)
{
    if (fork.buf_state != buffer_changed)
        return mac_results::ok;
    unsigned disk_block = 0, run = 0;
    vol.file_abn_to_disk_abn(fork.map, fork.buf_block, disk_block, run);
    if (run == 0)
        return mac_results::bad_map;
    if (vol.write_blocks(disk_block, 1, fork.buf) != 0)
        return mac_results::io_error;
    fork.buf_state = buffer_clean;
    return mac_results::ok;
}

// Puts fork block `block` in the buffer. The block already held costs no I/O; any other first has
// the held block flushed, so changes are not lost when the buffer is reused.
int hold_fork_block(mac_file& vol, fork_view fork, unsigned block, bool unused)
{
    if (fork.buf_state != buffer_empty && fork.buf_block == block)
        return mac_results::ok;
    int result = flush_fork_buffer(vol, fork);
    if (result != mac_results::ok)
        return result;
    unsigned disk_block = 0, run = 0;
    if (block <= max_fork_block)
        vol.file_abn_to_disk_abn(fork.map, block, disk_block, run);
    if (run == 0)
        return mac_results::bad_map;
    // A block with no contents yet is zero-filled and marked changed rather than read, so it
    // reaches the volume at the next flush.
    if (unused) {
        std::memset(fork.buf, 0, vol.allocation_block_size());
        fork.buf_block = block;
        fork.buf_state = buffer_changed;
        return mac_results::ok;
    }
    if (vol.read_blocks(disk_block, 1, fork.buf) != 0) {
        // Whatever the failed read left is not the block.
        fork.buf_state = buffer_empty;
        return mac_results::io_error;
    }
    fork.buf_block = block;
    fork.buf_state = buffer_clean;
    return mac_results::ok;
}

} // namespace macfile_detail

using namespace macfile_detail;

namespace {

// Reads up to `count` bytes of one fork at its position: partial blocks
// through the buffer, whole blocks straight into `out`.
long read_fork(mac_file& vol, mac_file_info* file, fork_view fork, unsigned char* out, unsigned long count)
{
    if (!valid_record(file) || !file->rec || !fork.buf)
        return mac_results::invalid;
    // The count is clamped to what is left of the fork: with length 1000 and position 900, a
    // request for 500 reads 100; a position at or past the end reads 0.
    const unsigned long logical_length = get_be32(file->rec, fork.logical_length_offset);
    if (fork.pos >= logical_length)
        count = 0;
    else if (count > logical_length - fork.pos)
        count = logical_length - fork.pos;
    const unsigned long request = count;
    // The mode is checked before the zero-count return, so a file not opened for reading gets
    // wrong_mode even at the end of the fork.
    if (!(file->mode & open_flags::read))
        return mac_results::wrong_mode;
    if (count == 0)
        return 0;

    const unsigned long block_size = vol.allocation_block_size();
    if (block_size == 0)
        return mac_results::invalid;
    unsigned long done = 0;
    // The first callback copies part of a block from the buffer, the second reads a run of whole
    // blocks straight into `out`.
    const int result = walk_fork_bytes(
        vol, fork, fork.pos, count, done,
        [&](unsigned long offset, unsigned long bytes, unsigned long at) {
            std::memcpy(out + at, fork.buf + offset, bytes);
            return mac_results::ok;
        },
        [&](unsigned disk_block, unsigned block, unsigned run, unsigned long at) {
            if (vol.read_blocks(disk_block, run, out + at) != 0)
                return mac_results::io_error;
            // A block changed through the buffer and not yet written back is
            // newer than what the volume holds.
            if (fork.buf_state == buffer_changed && fork.buf_block >= block && fork.buf_block < block + run)
                std::memcpy(out + at + (fork.buf_block - block) * block_size, fork.buf, block_size);
            return mac_results::ok;
        });
    if (result != mac_results::ok)
        return result;

    // The position advances only after every part succeeded; a failed read leaves it where it was.
    fork.pos += request;
    return long(request);
}

long seek_fork(mac_file_info* file, fork_view fork, long offset, int whence)
{
    if (!valid_record(file) || !file->rec)
        return mac_results::invalid;
    // Whence 0 sets the position, 1 adds to it, and any other value leaves it unchanged. With
    // length 1000, whence 2 and offset 100 give 900.
    switch (whence) {
    case 0:
        fork.pos = (unsigned long)offset;
        break;
    case 1:
        fork.pos = fork.pos + (unsigned long)offset;
        break;
    case 2:
        // Whence 2 counts back from the end: the offset is subtracted.
        fork.pos = get_be32(file->rec, fork.logical_length_offset) - (unsigned long)offset;
        break;
    default:
        break;
    }
    // Positions are 32-bit, as the fork lengths are.
    fork.pos &= 0xFFFFFFFFul;
    return long(fork.pos);
}

} // namespace

// Finds the node whose range [first_block, end_block) holds the block, then walks its extents from
// first_block. With first_block 0 and extents (100,3),(200,5), fork block 4 gives disk block 201
// and a run of 4. An unmapped block leaves both at 0, which callers read as unmapped.
void mac_file::file_abn_to_disk_abn(mac_file_desc* map, unsigned fork_block, unsigned& disk_block, unsigned& count)
{
    disk_block = 0;
    count = 0;
    mac_file_desc* node = map;
    while (node && !(node->first_block <= fork_block && fork_block < node->end_block))
        node = node->next;
    if (!node)
        return;
    unsigned s = node->first_block;
    for (const auto& e : node->extents) {
        unsigned e_end = s + e.count;
        if (s <= fork_block && fork_block < e_end) {
            disk_block = e.start + (fork_block - s);
            count = e_end - fork_block;
            return;
        }
        s = e_end;
    }
}

// The record is checked before data_fork reads its fields.
long mac_file::mac_data_read(mac_file_info* file, unsigned char* buf, unsigned long count)
{
    if (!valid_record(file))
        return mac_results::invalid;
    return read_fork(*this, file, data_fork(file), buf, count);
}

long mac_file::mac_res_read(mac_file_info* file, unsigned char* buf, unsigned long count)
{
    if (!valid_record(file))
        return mac_results::invalid;
    return read_fork(*this, file, resource_fork(file), buf, count);
}

long mac_file::mac_data_seek(mac_file_info* file, long offset, int whence)
{
    if (!valid_record(file))
        return mac_results::invalid;
    return seek_fork(file, data_fork(file), offset, whence);
}

long mac_file::mac_res_seek(mac_file_info* file, long offset, int whence)
{
    if (!valid_record(file))
        return mac_results::invalid;
    return seek_fork(file, resource_fork(file), offset, whence);
}
