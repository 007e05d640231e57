// Pieces shared by the files that implement mac_file: a view of one fork's
// fields in the open-file record, and the block-buffer and map helpers that
// reading, writing and closing all use. Not part of the engine's interface.
#pragma once

#include <cstdint>

#include "classes/macfile.h"

namespace macfile_detail {

// One fork of an open file: which fields of mac_file_info and of the catalog
// file record belong to it.
struct fork_view {
    unsigned long& pos;
    unsigned char*& buf;
    int& buf_state;
    unsigned& buf_block;
    mac_file_desc*& map;
    unsigned logical_length_offset;  // filLgLen or filRLgLen in the record
    unsigned physical_length_offset; // filPyLen or filRPyLen
    unsigned extents_offset;         // filExtRec or filRExtRec
    uint8_t fork_type;               // xkrFkType of its extent records
};

fork_view data_fork(mac_file_info* file);
fork_view resource_fork(mac_file_info* file);

// Buffer states of mac_file_info.
constexpr int buffer_empty = -1;
constexpr int buffer_clean = 0;
constexpr int buffer_changed = 1;

// A fork block number is 16-bit on disk; positions whose block is beyond
// this cannot be mapped.
constexpr unsigned max_fork_block = 0xFFFF;

// Largest number of allocation blocks moved by one read_blocks or
// write_blocks call: the sector count of a request is 16-bit.
unsigned max_run_blocks(unsigned long block_size);

bool valid_record(const mac_file_info* file);

// Writes the fork's buffer back through the map when it holds a changed
// block. 0, or mac_results::io_error / mac_results::bad_map.
int flush_fork_buffer(mac_file& vol, fork_view fork);

// Makes the fork's buffer hold fork block `block` (writing a changed block
// back first). 0, or mac_results::io_error / mac_results::bad_map. A block
// that holds no byte of the fork yet (`unused`: it starts at or past the
// logical end, and a write is about to fill it) is not read: the buffer
// takes it as zeros, which is what lies past the end of a fork, and counts
// as changed so that the zeros reach the volume with the bytes written.
int hold_fork_block(mac_file& vol, fork_view fork, unsigned block, bool unused = false);

// Walks `count` bytes of a fork from byte `pos`, as reads and writes both
// move them: a partial block at either end goes through the fork's buffer
// (`through_buffer(offset, bytes, done)` once the buffer holds the block),
// the whole blocks between go straight to or from the volume in runs as
// long as the extents allow and one request can move
// (`whole_blocks(disk_block, fork_block, blocks, done)`). `done` is the
// number of bytes handled before the piece. Each step gives
// mac_results::ok or a failure, which ends the walk; `done` then tells how
// far it came.
template <typename Buffered, typename Direct>
int walk_fork_bytes(mac_file& vol, fork_view fork, unsigned long pos, unsigned long count, unsigned long& done,
                    Buffered through_buffer, Direct whole_blocks, unsigned long first_unused_block = ~0ul)
{
    done = 0;
    const unsigned long block_size = vol.allocation_block_size();
    unsigned long block = pos / block_size;
    auto buffered = [&](unsigned long offset, unsigned long bytes) {
        if (block > max_fork_block)
            return mac_results::bad_map;
        int result = hold_fork_block(vol, fork, unsigned(block), block >= first_unused_block);
        if (result == mac_results::ok)
            result = through_buffer(offset, bytes, done);
        if (result == mac_results::ok)
            done += bytes;
        return result;
    };
    if (const unsigned long offset = pos % block_size; offset > 0) {
        const unsigned long bytes = count < block_size - offset ? count : block_size - offset;
        if (int result = buffered(offset, bytes); result != mac_results::ok)
            return result;
        count -= bytes;
        ++block;
    }
    unsigned long whole = count / block_size;
    const unsigned max_run = max_run_blocks(block_size);
    while (whole > 0) {
        unsigned disk_block = 0, run = 0;
        if (block <= max_fork_block)
            vol.file_abn_to_disk_abn(fork.map, unsigned(block), disk_block, run);
        // A block inside the fork that no extent holds: the catalog or the
        // extents tree is damaged. Stop instead of spinning on a run of 0.
        if (run == 0)
            return mac_results::bad_map;
        if (run > whole)
            run = unsigned(whole);
        if (run > max_run)
            run = max_run;
        if (int result = whole_blocks(disk_block, unsigned(block), run, done); result != mac_results::ok)
            return result;
        done += run * block_size;
        count -= run * block_size;
        block += run;
        whole -= run;
    }
    if (count > 0)
        return buffered(0, count);
    return mac_results::ok;
}

// Frees the blocks of an ext_rec's used descriptors in the volume bitmap;
// false when one of them could not be (an extent outside the volume).
bool release_extent_blocks(mac_volume& vol, const unsigned char* record);

// Frees a chain of map nodes.
void free_map(mac_file_desc* map);

// Number of blocks a node's used extents cover.
unsigned node_block_count(const mac_file_desc* node);

} // namespace macfile_detail
