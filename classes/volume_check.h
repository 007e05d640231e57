// Consistency check of the mounted volume. Reads the Master Directory Block,
// the bitmap and both trees as they are in memory and on disk and returns
// every disagreement as a volume_problem; it never changes the volume, and a
// damaged volume gives problems, never a crash. The front ends put the
// problems into words (transfer/check_report.h, shared by them as the copy
// status texts are).
//
// What it looks at:
// - both B*-trees: node kinds and heights, records well formed and inside
//   their node, keys strictly ordered within nodes and along each level,
//   every index key equal to its child's first key, the forward and
//   backward links of every level and the leaf chain's ends in the header,
//   bthNRecs, the map (the header's map record and the chain of map nodes:
//   their type, links, each met once) against the nodes in use, no map bit
//   beyond bthNNodes, bthFree;
// - the catalog: a thread record for every folder and a folder for every
//   thread, folder valences, drFilCnt, drDirCnt, drNmRtDirs, drNmFls, every
//   item inside an existing folder and reachable from the root, unique IDs
//   below drNxtCNID, fork lengths against their extents;
// - the allocation: every block of every fork and tree file inside the
//   volume, owned once and marked in the bitmap, no marked block without an
//   owner, drFreeBks;
// - the device: that it holds all of the volume's blocks (an image cut
//   short, a device smaller than the volume), and whose blocks lie past its
//   end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "classes/btree.h"

class mac_volume;

// At most this many problems are listed; a last one of kind more_problems
// tells how many more there were.
constexpr std::size_t volume_check_max_problems = 200;

// Who uses an allocation block: a tree file, or a fork of the file whose
// catalog key is `file_key`.
struct block_owner {
    enum class part { extents_file, catalog_file, data_fork, resource_fork };
    part what = part::extents_file;
    std::vector<unsigned char> file_key = {};
};

// What a problem is, and which fields of volume_problem it fills. Fields a
// kind does not name stay 0 or empty.
enum class problem_kind {
    // The check itself.
    not_mounted,
    bitmap_unusable,          // value: drVBMSt, expected: drAlBlSt, count: drNmAlBlks
    block_size_unusable,      // value: drAlBlkSiz
    allocation_not_checked,   // a tree could not be read whole
    more_problems,            // count: problems beyond volume_check_max_problems

    // A tree (field `tree`): its header.
    node_size_wrong,          // value: bthNodeSize
    nodes_beyond_file,        // value: bthNNodes, expected: the tree file's bytes
    node_count_unusable,      // value: bthNNodes
    empty_tree_header,        // no root; value: bthDepth, count: bthNRecs, node: bthFNode, other_node: bthLNode
    catalog_empty,            // the catalog has no root
    depth_unusable,           // value: bthDepth, node: bthRoot
    first_leaf_wrong,         // value: bthFNode, expected: the first leaf
    last_leaf_wrong,          // value: bthLNode, expected: the last leaf
    leaf_records_wrong,       // value: bthNRecs, expected: the records in the leaves
    // A tree: its nodes.
    child_outside_tree,       // node: the index node (0 for the header's root), other_node: the child
    node_reached_twice,       // node
    node_unreadable,          // node
    node_kind_wrong,          // node, value: ndType, expected: the type its level calls for
    node_height_wrong,        // node, value: ndNHeight, expected: the level
    node_malformed,           // node: offsets or records broken
    node_empty,               // node: no records
    key_out_of_order,         // node, record, key; other_key: the key before it on the level
    index_key_wrong,          // node: the index node, key: its key, other_node: the child, other_key: its first key
    back_link_wrong,          // node, level, value: ndBLink, expected: the node before it
    forward_link_wrong,       // node, level, value: ndFLink, expected: the node after it
    // A tree: its map.
    map_node_unusable,        // node
    map_too_short,            // value: nodes the map records cover, expected: bthNNodes
    map_bit_beyond_nodes,     // node: the first node at or beyond bthNNodes marked, value: bthNNodes
    node_free_in_map,         // node: in use, its bit clear
    node_marked_unused,       // node: its bit set, used by nothing
    free_nodes_wrong,         // value: bthFree, expected: the clear bits

    // The catalog's records (keys are catalog keys).
    id_used_twice,            // id, key
    id_not_below_next,        // id, key, expected: drNxtCNID
    thread_key_has_name,      // key
    record_type_unknown,      // key, value: cdrType
    no_root_folder,
    item_in_missing_folder,   // key, id: the folder it names
    valence_wrong,            // id, key: the folder's, value: dirVal, expected: the items it holds
    thread_of_missing_folder, // id
    folder_threads_twice,     // id
    thread_names_other,       // id, key: the folder's
    folder_without_thread,    // id, key
    folder_unreachable,       // id, key
    file_count_wrong,         // value: drFilCnt, expected: the files
    folder_count_wrong,       // value: drDirCnt, expected: the folders besides the root
    root_folder_count_wrong,  // value: drNmRtDirs, expected: the folders in the root
    root_file_count_wrong,    // value: drNmFls, expected: the files in the root

    // Allocation (owner: who the blocks are for).
    extent_outside_volume,    // owner, block: its start, value: its blocks, expected: drNmAlBlks
    block_shared,             // block, other_owner: the first owner, owner: the second
    block_free_in_bitmap,     // owner, block
    extent_after_unused,      // owner, record: the descriptor (0 to 2)
    extent_record_empty,      // owner, block: the record's xkrFABN
    extent_record_gap,        // owner, block: the record's xkrFABN, value: the fork blocks before it
    physical_length_wrong,    // owner, value: the physical length, expected: the blocks of its extents
    logical_beyond_physical,  // owner, value: the logical length, expected: the physical length
    extent_record_orphan,     // key (an extents key): a record of no file
    extents_file_size_wrong,  // value: drXTFlSize, expected: the extents file's blocks
    catalog_file_size_wrong,  // value: drCTFlSize, expected: the catalog file's blocks
    blocks_marked_unowned,    // block: the first, value: the last of a run marked but owned by nothing
    free_blocks_wrong,        // value: drFreeBks, expected: the clear bits

    // The device the volume is on.
    volume_beyond_device,     // value: the sectors the volume's blocks reach, expected: the sectors the
                              // device gives (counted from the volume's start), count: the blocks lost
    extent_beyond_device,     // owner, block: the extent's start, value: its blocks, expected: the blocks
                              // the device holds
};

struct volume_problem {
    problem_kind kind;
    btree::tree_kind tree = btree::tree_kind::catalog;
    uint32_t node = 0;
    uint32_t other_node = 0;
    unsigned record = 0;
    unsigned level = 0;
    uint32_t id = 0;          // a catalog node ID (folder or file)
    uint32_t block = 0;       // an allocation block
    uint64_t value = 0;       // what was found
    uint64_t expected = 0;    // what it should be
    uint64_t count = 0;
    std::vector<unsigned char> key = {};
    std::vector<unsigned char> other_key = {};
    block_owner owner = {};
    block_owner other_owner = {};
};

// The problems found on the mounted volume; empty when the volume is
// consistent (or one not_mounted problem).
std::vector<volume_problem> list_volume_problems(mac_volume& volume);

// The structure of one tree alone (nodes, keys, links, header, map), for
// volumes whose catalog is not a whole file system (built by hand in tests).
std::vector<volume_problem> list_tree_problems(mac_volume& volume, btree::tree_kind kind);
