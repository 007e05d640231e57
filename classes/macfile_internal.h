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
// back first). 0, or mac_results::io_error / mac_results::bad_map.
int hold_fork_block(mac_file& vol, fork_view fork, unsigned block);

// Frees the blocks of an ext_rec's used descriptors in the volume bitmap;
// false when one of them could not be (an extent outside the volume).
bool release_extent_blocks(mac_volume& vol, const unsigned char* record);

// Frees a chain of map nodes.
void free_map(mac_file_desc* map);

// Number of blocks a node's used extents cover.
unsigned node_block_count(const mac_file_desc* node);

} // namespace macfile_detail
