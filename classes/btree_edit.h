// Record-level editing of B*-tree nodes, shared by the insertion and deletion
// of mac_volume and by the volume check: the offsets table, keys of both
// trees, index records, and the node I/O of one tree.
//
// A node is 512 bytes: a 14-byte descriptor, records packed upward from
// offset 14, and the offsets table growing down from the end (the word at
// 510 - 2i holds the offset of record i; the word after the last record's
// holds the offset of the free space). Inside Macintosh: Files, "B*-Trees".
#pragma once

#include <cstdint>
#include <vector>

#include "classes/btree_node.h"
#include "classes/hfs.h"

class mac_volume;

namespace btree {

constexpr unsigned long no_node = 0xFFFFFFFFul;
constexpr unsigned max_levels = 10; // the search's path arrays

// Descriptor fields and the offsets table (record_count, forward_link,
// node_type and record_offset are in btree_node.h).
inline uint32_t backward_link(const unsigned char* n) { return get_be32(n, hfs::node::ndBLink); }
inline unsigned node_height(const unsigned char* n) { return n[hfs::node::ndNHeight]; }

inline void set_record_offset(unsigned char* n, unsigned i, unsigned offset)
{
    put_be16(n, hfs::node::offset_slot(i), uint16_t(offset));
}

// True when the offsets table is sound: ndNRecs leaves room for the table,
// record 0 starts at 14, offsets are even and strictly increasing, and the
// free space ends before the table. Every edit below assumes this.
bool node_well_formed(const unsigned char* n);

// Bytes of record i (the distance to the next offset).
inline unsigned record_size(const unsigned char* n, unsigned i)
{
    return record_offset(n, i + 1) - record_offset(n, i);
}

// Room for one more record of `need` bytes, counting its table word.
inline bool has_room(const unsigned char* n, unsigned need)
{
    unsigned count = record_count(n);
    unsigned free_offset = record_offset(n, count);
    return free_offset + need + 2 * (count + 2) <= hfs::node_size;
}

// Puts `size` bytes at index p, moving the records from p up. The caller has
// checked the room.
void insert_record(unsigned char* n, unsigned p, const unsigned char* piece, unsigned size);

// Takes record p out, moving the later records down, and clears the space
// it leaves between the records and the offsets table.
void remove_record(unsigned char* n, unsigned p);

// Fills `n` with the records of `pieces` (start, size) in order, packed from
// offset 14, keeping the node's descriptor. The records must fit.
struct piece_ref {
    const unsigned char* bytes;
    unsigned size;
};
void pack_records(unsigned char* n, const std::vector<piece_ref>& pieces);

// Bytes the records of `pieces` [first, last) take in a node, with their
// table words and the free-space word.
unsigned packed_size(const std::vector<piece_ref>& pieces, unsigned first, unsigned last);
constexpr unsigned record_area = hfs::node_size - hfs::node::first_record; // 498

// Keys. A record starts with its key; catalog keys give their length in the
// first byte, extents keys are always 8 bytes.
unsigned index_record_size(tree_kind kind);
unsigned index_child_offset(tree_kind kind);

// True when the key at the start of a record of `size` bytes is inside it
// and well formed (catalog: key length 6 + name length at least, name of at
// most 31; extents: key length 7).
bool key_well_formed(tree_kind kind, const unsigned char* record, unsigned size);

// Key order: -1, 0, 1 (catalog: parent ID, then the name order; extents:
// file ID, fork type, start block).
int compare_keys(tree_kind kind, const unsigned char* a, const unsigned char* b);

// True when the two keys are the same bytes for what the key order reads
// (parent ID, name length and name; or the 7 bytes after the extents key
// length). Index keys copy their child's first key exactly.
bool keys_identical(tree_kind kind, const unsigned char* a, const unsigned char* b);

// Builds the index record for a node whose first record starts at `first`:
// catalog 42 bytes (key in index form, ckrKeyLen 37, name zero-padded;
// child at 38), extents 12 bytes (the key, child at 8).
void build_index_record(tree_kind kind, const unsigned char* first, unsigned long child, unsigned char* out);

// Replaces the key of the index record at `record` by the key at `first`,
// keeping its child pointer.
void rewrite_index_key(tree_kind kind, unsigned char* record, const unsigned char* first);

// Where a leaf record's data begins: the key length plus its length byte,
// rounded up to even (catalog); 8 for extents.
unsigned leaf_data_offset(tree_kind kind, const unsigned char* record);

// A 512-byte buffer from disk::get_buffer, returned in the destructor.
class node_buffer {
public:
    node_buffer() = default;
    explicit node_buffer(mac_volume& volume);
    node_buffer(node_buffer&& other) noexcept;
    node_buffer& operator=(node_buffer&& other) noexcept;
    node_buffer(const node_buffer&) = delete;
    node_buffer& operator=(const node_buffer&) = delete;
    ~node_buffer();

    unsigned char* get() const { return bytes; }
    explicit operator bool() const { return bytes != nullptr; }

private:
    mac_volume* owner = nullptr;
    unsigned char* bytes = nullptr;
};

// Node I/O of one tree of the mounted volume: node numbers to sectors, the
// header node in memory, node allocation and release.
class node_io {
public:
    node_io(mac_volume& volume, tree_kind kind, unsigned char* header);

    bool read(unsigned long node, unsigned char* buffer);
    bool write(unsigned long node, unsigned char* buffer);
    unsigned long allocate();
    void release(unsigned long node);
    // Whether a node may be allocated at all: 512-byte nodes and a tree whose
    // header map reaches every node (no map nodes).
    bool may_allocate() const;

    mac_volume& volume;
    tree_kind kind;
    unsigned char* header;
};

// What a search leaves for an insertion or deletion: the index nodes passed
// from the root, the record index one past the one whose child was taken,
// and the leaf with the record's place.
struct tree_path {
    int depth = 0; // index levels above the leaf
    unsigned long node[max_levels] = {};
    unsigned record[max_levels] = {};
};

// The path arrays of a search as a tree_path.
tree_path make_path(int depth, const unsigned long* nodes, const unsigned* records);

// The volume counters a catalog record of `type` stands for: folders and
// files on the volume (drDirCnt, drFilCnt) and those directly in the root
// folder (drNmRtDirs, drNmFls; a Mac keeps both, and so does hfsutils).
void adjust_catalog_counters(unsigned char* mdb, unsigned type, uint32_t parent, int delta);

// Puts a leaf record (key padded to even, then the data padded to even) at
// the place the path gives, splitting nodes from the leaf up and adding a
// root when the old one splits. The nodes it needs are reserved first and
// every node is read and checked before the first write, so a refusal or a
// read failure changes nothing. Adds 1 to bthNRecs on success.
bool insert_leaf_record(node_io& io, const tree_path& path, const unsigned char* piece, unsigned size);

// Nodes that inserting a record of `size` bytes at the path's place would
// take (one per full level from the leaf up, one more for a new root); -1
// when a node of the path can't be read or is damaged.
long insert_node_need(node_io& io, const tree_path& path, unsigned size);

// Takes out the leaf record at the path's place, releasing emptied nodes
// (unlinked from their level's chain), rewriting the index keys above a
// node whose first record changed, and dropping a root index node that is
// left with a single child. Subtracts 1 from bthNRecs on success.
bool delete_leaf_record(node_io& io, const tree_path& path);

} // namespace btree
