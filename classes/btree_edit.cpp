// Record-level editing of B*-tree nodes and the insertion and deletion walks
// shared by the catalog and extents trees.
//
// Both walks first read every node they will change, check it, and reserve
// the nodes they will need; only then do they change anything. New nodes are
// written before the nodes that point at them, so a failure before the first
// old node is rewritten leaves the tree as it was.
#include "classes/btree_edit.h"

#include <algorithm>
#include <cstring>

#include "classes/macvol.h"

namespace btree {

using namespace hfs;

// Accepts a node only when its offsets table describes records packed upward from
// node::first_record: the table of count + 1 words must fit in record_area, the offsets must be
// even and strictly rising, and the last one (the free-space offset) must not reach into the
// table. For example, with three records the table takes the last 8 bytes, so the free-space
// offset may be at most node_size - 8.
bool node_well_formed(const unsigned char* n)
{
    unsigned count = record_count(n);
    if (2 * (count + 1) > record_area)
        return false;
    unsigned previous = record_offset(n, 0);
    if (previous != node::first_record)
        return false;
    for (unsigned i = 1; i <= count; ++i) {
        unsigned offset = record_offset(n, i);
        if (offset <= previous || (offset & 1) != 0)
            return false;
        previous = offset;
    }
    // The free space ends where the offsets table begins.
    return previous <= node_size - 2 * (count + 1);
}

// Precondition: p is at most the record count and the node has room for size bytes plus one more
// offset word (the callers check has_room first). For example, offsets [14, 40, 60] with 10 bytes
// inserted at p = 1: bytes 40..60 move to 50..70, the offsets become [14, 40, 50, 70] and the
// count becomes 3.
void insert_record(unsigned char* n, unsigned p, const unsigned char* piece, unsigned size)
{
    unsigned count = record_count(n);
    unsigned free_offset = record_offset(n, count);
    unsigned at = p == count ? free_offset : record_offset(n, p);
    std::memmove(n + at + size, n + at, free_offset - at);
    // From the top down, so that each word is read before it is replaced.
    for (unsigned j = count + 1; j-- > p;)
        set_record_offset(n, j + 1, record_offset(n, j) + size);
    set_record_offset(n, p, at);
    std::memcpy(n + at, piece, size);
    put_be16(n, node::ndNRecs, uint16_t(count + 1));
}

// Precondition: p is less than the record count. For example, offsets [14, 40, 50, 70] with record
// 1 removed: size is 10, bytes 50..70 move down to 40..60, the offsets become [14, 40, 60], the
// count becomes 2, and everything from 60 up to the shrunken table is zeroed.
void remove_record(unsigned char* n, unsigned p)
{
    unsigned count = record_count(n);
    unsigned at = record_offset(n, p);
    unsigned next = record_offset(n, p + 1);
    unsigned free_offset = record_offset(n, count);
    unsigned size = next - at;
    std::memmove(n + at, n + next, free_offset - next);
    for (unsigned j = p; j < count; ++j)
        set_record_offset(n, j, record_offset(n, j + 1) - size);
    --count;
    put_be16(n, node::ndNRecs, uint16_t(count));
    // Clear from the new free space to the table (the old free-space word
    // lies in this range now).
    unsigned new_free = free_offset - size;
    unsigned table = node_size - 2 * (count + 1);
    std::memset(n + new_free, 0, table - new_free);
}

// Rebuilds a node's record area from scratch. Only the bytes before node::first_record survive, so
// the node's type, height and links are kept. The caller must already know, through packed_size,
// that the pieces fit within record_area.
void pack_records(unsigned char* n, const std::vector<piece_ref>& pieces)
{
    std::memset(n + node::first_record, 0, node_size - node::first_record);
    unsigned at = node::first_record;
    unsigned i = 0;
    for (const piece_ref& piece : pieces) {
        set_record_offset(n, i++, at);
        std::memcpy(n + at, piece.bytes, piece.size);
        at += piece.size;
    }
    set_record_offset(n, i, at);
    put_be16(n, node::ndNRecs, uint16_t(pieces.size()));
}

// Bytes the pieces [first, last) take in a node: each record plus its offset word, plus the one
// free-space word. For example, records of 20 and 30 bytes give 2 + 22 + 32 = 56.
unsigned packed_size(const std::vector<piece_ref>& pieces, unsigned first, unsigned last)
{
    unsigned bytes = 2; // the free-space word
    for (unsigned i = first; i < last; ++i)
        bytes += pieces[i].size + 2;
    return bytes;
}

// Index records have one fixed size per tree, which lets count_needed reckon the room each level
// above the leaf needs.
unsigned index_record_size(tree_kind kind)
{
    return kind == tree_kind::catalog ? catkey::index_record_size : extkey::index_record_size;
}

unsigned index_child_offset(tree_kind kind)
{
    return kind == tree_kind::catalog ? catkey::index_child : extkey::index_child;
}

// An extents key is valid when it is its fixed size and its length byte counts every byte but
// itself. A catalog key is valid when its length byte and its name length stay inside the record
// and within catkey::size and max_name_length.
bool key_well_formed(tree_kind kind, const unsigned char* record, unsigned size)
{
    if (kind == tree_kind::extents)
        return size >= extkey::size && record[extkey::xkrKeyLen] == extkey::size - 1;
    if (size < catkey::ckrCName)
        return false;
    unsigned key_length = record[catkey::ckrKeyLen];
    unsigned name_length = record[catkey::name_length];
    return key_length + 1 <= size && key_length < catkey::size && name_length <= max_name_length &&
           catkey::name_length + name_length <= key_length;
}

// Extents keys are ordered by file number, then fork type, then starting block, all unsigned.
// Catalog keys are ordered by parent ID and then by name through compare_catalog_names. The name
// lengths are clamped to max_name_length so that a damaged length byte can't lead the comparison
// past the name.
int compare_keys(tree_kind kind, const unsigned char* a, const unsigned char* b)
{
    if (kind == tree_kind::extents) {
        uint32_t fa = get_be32(a, extkey::xkrFNum), fb = get_be32(b, extkey::xkrFNum);
        if (fa != fb)
            return fa < fb ? -1 : 1;
        unsigned ka = a[extkey::xkrFkType], kb = b[extkey::xkrFkType];
        if (ka != kb)
            return ka < kb ? -1 : 1;
        unsigned sa = get_be16(a, extkey::xkrFABN), sb = get_be16(b, extkey::xkrFABN);
        if (sa != sb)
            return sa < sb ? -1 : 1;
        return 0;
    }
    uint32_t pa = get_be32(a, catkey::ckrParID), pb = get_be32(b, catkey::ckrParID);
    if (pa != pb)
        return pa < pb ? -1 : 1;
    unsigned la = std::min<unsigned>(a[catkey::name_length], max_name_length);
    unsigned lb = std::min<unsigned>(b[catkey::name_length], max_name_length);
    return compare_catalog_names(a + catkey::ckrCName, la, b + catkey::ckrCName, lb);
}

// Byte-for-byte equality, unlike the ordering of compare_keys. The key length byte is not
// compared, so a catalog index key padded to full length matches the leaf key with the same parent
// and name.
bool keys_identical(tree_kind kind, const unsigned char* a, const unsigned char* b)
{
    if (kind == tree_kind::extents)
        return std::memcmp(a + 1, b + 1, extkey::size - 1) == 0;
    unsigned length = a[catkey::name_length];
    return std::memcmp(a + catkey::ckrParID, b + catkey::ckrParID, 4) == 0 && length == b[catkey::name_length] &&
           length <= max_name_length && std::memcmp(a + catkey::ckrCName, b + catkey::ckrCName, length) == 0;
}

// The index record for a child: the child's first key in index form, followed by the child's node
// number at index_child_offset.
void build_index_record(tree_kind kind, const unsigned char* first, unsigned long child, unsigned char* out)
{
    std::memset(out, 0, index_record_size(kind));
    rewrite_index_key(kind, out, first);
    put_be32(out, index_child_offset(kind), uint32_t(child));
}

// Only the key part is rewritten here, so rewrite_parent_key can replace the key in a parent's
// existing record.
void rewrite_index_key(tree_kind kind, unsigned char* record, const unsigned char* first)
{
    if (kind == tree_kind::extents) {
        record[extkey::xkrKeyLen] = extkey::size - 1;
        std::memcpy(record + 1, first + 1, extkey::size - 1);
        return;
    }
    // Catalog index keys always have the full length, the name zero-padded.
    std::memset(record, 0, catkey::size);
    record[catkey::ckrKeyLen] = catkey::index_key_length;
    std::memcpy(record + catkey::ckrParID, first + catkey::ckrParID, 4);
    unsigned length = std::min<unsigned>(first[catkey::name_length], max_name_length);
    record[catkey::name_length] = uint8_t(length);
    std::memcpy(record + catkey::ckrCName, first + catkey::ckrCName, length);
}

// Catalog leaf data starts after the key (its length byte plus ckrKeyLen bytes), rounded up to an
// even offset. For example, a key length of 7 gives offset 8, and a key length of 8 gives offset
// 10.
unsigned leaf_data_offset(tree_kind kind, const unsigned char* record)
{
    if (kind == tree_kind::extents)
        return extkey::size;
    return (unsigned(record[catkey::ckrKeyLen]) + 2) & ~1u;
}

// get_buffer may refuse, leaving bytes null. Callers test the buffer (as in !b.buffer) before they
// use it.
node_buffer::node_buffer(mac_volume& volume) : owner(&volume), bytes(volume.get_buffer(node_size))
{
    if (bytes)
        std::memset(bytes, 0, node_size);
}

// The moved-from buffer gives up its bytes, so only one owner frees them.
node_buffer::node_buffer(node_buffer&& other) noexcept : owner(other.owner), bytes(other.bytes)
{
    other.bytes = nullptr;
}

// Any buffer this object already holds is freed before it takes over the other's.
node_buffer& node_buffer::operator=(node_buffer&& other) noexcept
{
    if (this != &other) {
        if (bytes)
            owner->free_buffer(bytes);
        owner = other.owner;
        bytes = other.bytes;
        other.bytes = nullptr;
    }
    return *this;
}

node_buffer::~node_buffer()
{
    if (bytes)
        owner->free_buffer(bytes);
}

// header is the tree's in-memory header node. The insertion and deletion walks update its root,
// depth, leaf ends and record count through this reference.
node_io::node_io(mac_volume& volume, tree_kind kind, unsigned char* header)
    : volume(volume), kind(kind), header(header)
{
}

// Each node is read as one sector, at the address the tree file's extents give. The read fails
// when the node lies in no known extent (no_node) or when read_sectors returns nonzero.
bool node_io::read(unsigned long node, unsigned char* buffer)
{
    unsigned long sector = kind == tree_kind::catalog ? volume.get_catalog_block(node) : volume.get_extent_block(node);
    return sector != no_node && volume.read_sectors(sector, 1, buffer) == 0;
}

bool node_io::write(unsigned long node, unsigned char* buffer)
{
    unsigned long sector = kind == tree_kind::catalog ? volume.get_catalog_block(node) : volume.get_extent_block(node);
    return sector != no_node && volume.write_sectors(sector, 1, buffer) == 0;
}

bool node_io::may_allocate() const
{
    // A tree with map nodes (the header's ndFLink) or other node sizes keeps
    // node use where the header map does not reach: handing out a node from
    // the header map alone could give away one in use.
    return get_be16(header, header::bthNodeSize) == node_size &&
           get_be32(header, header::bthNNodes) <= header::map_nodes && forward_link(header) == 0;
}

// Beyond may_allocate, a node that is 0 (the header) or lies past the header map's reach is
// refused, so every node handed out lies within the header map.
unsigned long node_io::allocate()
{
    if (!may_allocate())
        return no_node;
    unsigned long node = kind == tree_kind::catalog ? volume.alloc_catalog_node() : volume.alloc_extent_node();
    if (node == no_node || node == 0 || node >= header::map_nodes)
        return no_node;
    return node;
}

void node_io::release(unsigned long node)
{
    if (kind == tree_kind::catalog)
        volume.free_catalog_node(node);
    else
        volume.free_extent_node(node);
}

// Copies depth + 1 levels, at most max_levels. A depth out of range is passed on for load_path to
// reject.
tree_path make_path(int depth, const unsigned long* nodes, const unsigned* records)
{
    tree_path path;
    path.depth = depth;
    for (int i = 0; i <= depth && i < int(max_levels); ++i) {
        path.node[i] = nodes[i];
        path.record[i] = records[i];
    }
    return path;
}

// delta is added modulo 2^32 or 2^16, so a delta of -1 (0xFFFFFFFF as uint32_t) lowers a counter
// by one. Records of any other type change no counter.
void adjust_catalog_counters(unsigned char* mdb, unsigned type, uint32_t parent, int delta)
{
    auto add32 = [&](unsigned field) { put_be32(mdb, field, uint32_t(get_be32(mdb, field) + uint32_t(delta))); };
    auto add16 = [&](unsigned field) { put_be16(mdb, field, uint16_t(get_be16(mdb, field) + uint16_t(delta))); };
    if (type == cdr::folder_type) {
        add32(hfs::mdb::drDirCnt);
        if (parent == root_folder_id)
            add16(hfs::mdb::drNmRtDirs);
    } else if (type == cdr::file_type) {
        add32(hfs::mdb::drFilCnt);
        if (parent == root_folder_id)
            add16(hfs::mdb::drNmFls);
    }
}

namespace {

// Nodes taken for a change; given back unless the change claims them.
class reservation {
public:
    // The nodes are taken one by one through node_io::allocate. When the reservation is destroyed
    // unclaimed, they are given back in reverse order of taking.
    explicit reservation(node_io& io) : io(io) {}
    ~reservation()
    {
        if (!claimed)
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                io.release(*it);
    }
    reservation(const reservation&) = delete;
    reservation& operator=(const reservation&) = delete;

    bool take()
    {
        unsigned long node = io.allocate();
        if (node == no_node)
            return false;
        nodes.push_back(node);
        return true;
    }
    void claim() { claimed = true; }
    std::size_t size() const { return nodes.size(); }
    unsigned long operator[](std::size_t i) const { return nodes[i]; }

private:
    node_io& io;
    std::vector<unsigned long> nodes;
    bool claimed = false;
};

// A node that a change creates or rewrites, held in its own buffer until the write phase.
struct pending_node {
    unsigned long node;
    node_buffer buffer;
};

// Reads and checks the nodes of the path: the node kinds and heights, the
// offsets tables, that each index record taken points at the next node of
// the path, and that the leaf index is in range (a record for a deletion,
// a place for an insertion).
bool load_path(node_io& io, const tree_path& path, std::vector<node_buffer>& nodes, bool for_delete)
{
    // Rejects paths deeper than the arrays hold.
    if (path.depth < 0 || path.depth >= int(max_levels))
        return false;
    const unsigned irs = index_record_size(io.kind);
    const unsigned child_at = index_child_offset(io.kind);
    for (int l = 0; l <= path.depth; ++l) {
        // Node 0 is the header, and numbers at or beyond bthNNodes lie outside the tree file.
        if (path.node[l] == 0 || path.node[l] >= get_be32(io.header, header::bthNNodes))
            return false;
        // A node met twice would be a loop in the path, and its two buffers would be written over
        // each other.
        for (int m = 0; m < l; ++m)
            if (path.node[m] == path.node[l])
                return false;
        nodes.emplace_back(io.volume);
        unsigned char* n = nodes.back().get();
        if (!n || !io.read(path.node[l], n) || !node_well_formed(n) || !check_node(n, io.kind))
            return false;
        bool leaf = l == path.depth;
        if (node_type(n) != (leaf ? node::type_leaf : node::type_index))
            return false;
        // Heights count up from 1 at the leaf. For example, with depth 2 the root must have height
        // 3, the middle node 2 and the leaf 1.
        if (node_height(n) != unsigned(path.depth - l + 1))
            return false;
        unsigned count = record_count(n);
        unsigned r = path.record[l];
        if (leaf) {
            // A deletion needs an existing record (r < count). An insertion may also go in after
            // the last one (r == count).
            if (for_delete ? r >= count : r > count)
                return false;
            continue;
        }
        // path.record at an index level is one past the record whose child was taken, so it must
        // lie in 1..count.
        if (r < 1 || r > count)
            return false;
        unsigned q = r - 1;
        const unsigned char* record = n + record_offset(n, q);
        if (record_size(n, q) != irs || !key_well_formed(io.kind, record, irs))
            return false;
        if (get_be32(record, child_at) != path.node[l + 1])
            return false;
    }
    return true;
}

// False for an empty node, or one whose first key is malformed: that key is about to be copied
// into a parent.
bool first_key_usable(tree_kind kind, const unsigned char* n)
{
    return record_count(n) > 0 && key_well_formed(kind, n + record_offset(n, 0), record_size(n, 0));
}

// Splits node `a` into `a` and `b` with `piece` going in at index p. The
// split point is chosen with the new piece counted in: the first old record
// at offset 257 or more starts the right half when both halves then fit,
// otherwise the point that balances the halves best.
bool split_node(unsigned char* a, unsigned p, const std::vector<unsigned char>& piece, unsigned char* b)
{
    // The records are copied out first: the pieces point into this copy, so node a can be repacked
    // while they are read.
    unsigned char old[node_size];
    std::memcpy(old, a, node_size);
    unsigned count = record_count(old);
    std::vector<piece_ref> all;
    for (unsigned i = 0; i <= count; ++i) {
        if (i == p)
            all.push_back({piece.data(), unsigned(piece.size())});
        if (i < count)
            all.push_back({old + record_offset(old, i), record_size(old, i)});
    }
    const unsigned total = unsigned(all.size());
    auto fits = [&](unsigned k) {
        return packed_size(all, 0, k) <= record_area && packed_size(all, k, total) <= record_area;
    };

    // Heuristic split: the first old record (not record 0) at offset 257 or beyond begins the
    // right half. If the new piece lands before it, that record sits one place later in the list.
    // For example, i = 5 and p = 2 give k = 6.
    unsigned k = 0;
    for (unsigned i = 1; i < count; ++i)
        if (record_offset(old, i) >= 257) {
            k = p < i ? i + 1 : i;
            break;
        }
    // Fallback: try every split that fits, and keep the one whose larger half is smallest. False
    // only when no split leaves both halves within record_area.
    if (k == 0 || !fits(k)) {
        k = 0;
        unsigned best = 0xFFFFFFFFu;
        for (unsigned c = 1; c < total; ++c) {
            if (!fits(c))
                continue;
            unsigned worst = std::max(packed_size(all, 0, c), packed_size(all, c, total));
            if (worst < best) {
                best = worst;
                k = c;
            }
        }
        if (k == 0)
            return false;
    }
    // The new node takes a's type and height. Its links stay zero here, and the caller sets them.
    std::memset(b, 0, node_size);
    b[node::ndType] = old[node::ndType];
    b[node::ndNHeight] = old[node::ndNHeight];
    pack_records(b, std::vector<piece_ref>(all.begin() + k, all.end()));
    pack_records(a, std::vector<piece_ref>(all.begin(), all.begin() + k));
    return true;
}

// Replaces the key of parent record q with the child's first key.
void rewrite_parent_key(tree_kind kind, unsigned char* parent, unsigned q, const unsigned char* child)
{
    rewrite_index_key(kind, parent + record_offset(parent, q), child + record_offset(child, 0));
}

// Nodes needed: one per full level from the leaf up, and a new root when
// the old root splits. Index records are all the same size, so this is
// exact.
unsigned count_needed(const std::vector<node_buffer>& nodes, int depth, unsigned size, unsigned irs)
{
    // Walks up from the leaf while a level lacks room. The leaf needs room for the new record,
    // each level above for one index record. For example, with depth 1, a full leaf and a root
    // with room need 1 node. A full leaf and a full root need 3: two halves and a new root.
    unsigned needed = 0;
    unsigned need = size;
    int l = depth;
    for (; l >= 0 && !has_room(nodes[l].get(), need); --l) {
        ++needed;
        need = irs;
    }
    return l < 0 ? needed + 1 : needed;
}

} // namespace

// -1 when the path doesn't check out. Otherwise the number of nodes insert_leaf_record would
// reserve.
long insert_node_need(node_io& io, const tree_path& path, unsigned size)
{
    std::vector<node_buffer> nodes;
    if (!load_path(io, path, nodes, false))
        return -1;
    return long(count_needed(nodes, path.depth, size, index_record_size(io.kind)));
}

bool insert_leaf_record(node_io& io, const tree_path& path, const unsigned char* piece, unsigned size)
{
    const tree_kind kind = io.kind;
    const unsigned irs = index_record_size(kind);
    // Capping a piece at half of record_area ensures that a split can give it a half of its own.
    if (size == 0 || packed_size({{piece, size}}, 0, 1) > record_area / 2)
        return false;
    std::vector<node_buffer> nodes;
    if (!load_path(io, path, nodes, false))
        return false;
    const int depth = path.depth;

    const unsigned needed = count_needed(nodes, depth, size, irs);
    // Only a root split raises needed above depth + 1, and it adds a level. That level is refused
    // when the tree already has max_levels levels.
    if (needed > unsigned(depth) + 1 && depth + 1 >= int(max_levels))
        return false;
    // Every node the insertion can use is reserved before any buffer changes. A failure here gives
    // back what was taken.
    reservation fresh(io);
    for (unsigned i = 0; i < needed; ++i)
        if (!fresh.take())
            return false;

    std::vector<pending_node> created;    // new nodes: nothing points at them yet
    std::vector<pending_node> neighbours; // right neighbours whose ndBLink changes
    std::vector<bool> dirty(depth + 1, false);
    unsigned long new_last_leaf = 0;
    unsigned long new_root = 0;
    std::size_t next_fresh = 0;

    std::vector<unsigned char> carried(piece, piece + size);
    std::vector<unsigned char> up(irs);
    bool split_below = false;
    bool first_changed = false;

    // Works up from the leaf, carrying either a record to insert (after a split below) or a
    // changed first key.
    for (int l = depth; l >= 0; --l) {
        unsigned char* a = nodes[l].get();
        unsigned p;
        if (l == depth) {
            p = path.record[l];
        } else {
            unsigned q = path.record[l] - 1;
            // Once the child's first key has changed, the parent's key for it follows. That change
            // goes further up only while it is the parent's first record.
            if (first_changed) {
                // Index keys copy their child's first key.
                rewrite_parent_key(kind, a, q, nodes[l + 1].get());
                dirty[l] = true;
                first_changed = q == 0;
            }
            // Nothing to insert at this level: stop, unless a key change must still climb.
            if (!split_below) {
                if (!first_changed)
                    break;
                continue;
            }
            // The index record for the new right half goes just after the record of the node that
            // split.
            p = q + 1;
            carried = up;
        }

        if (has_room(a, unsigned(carried.size()))) {
            insert_record(a, p, carried.data(), unsigned(carried.size()));
            dirty[l] = true;
            if (l == depth)
                first_changed = p == 0;
            split_below = false;
            if (!first_changed)
                break;
            continue;
        }

        // This should not happen, since count_needed reserved exactly enough nodes. It is refused
        // rather than taking more.
        if (next_fresh >= fresh.size())
            return false;
        pending_node b{fresh[next_fresh++], node_buffer(io.volume)};
        if (!b.buffer || !split_node(a, p, carried, b.buffer.get()))
            return false;
        dirty[l] = true;
        if (l == depth)
            first_changed = p == 0;

        // The new node goes into its level's chain right after the old one.
        unsigned long right = forward_link(a);
        put_be32(b.buffer.get(), node::ndFLink, uint32_t(right));
        put_be32(b.buffer.get(), node::ndBLink, uint32_t(path.node[l]));
        put_be32(a, node::ndFLink, uint32_t(b.node));
        if (right != 0) {
            // A right neighbour that is also on the path would have two buffers, and writing one
            // would undo the other.
            for (int m = 0; m <= depth; ++m)
                if (path.node[m] == right)
                    return false;
            pending_node c{right, node_buffer(io.volume)};
            if (!c.buffer || !io.read(right, c.buffer.get()) || !check_node(c.buffer.get(), kind) ||
                node_height(c.buffer.get()) != node_height(a))
                return false;
            put_be32(c.buffer.get(), node::ndBLink, uint32_t(b.node));
            neighbours.push_back(std::move(c));
        } else if (l == depth) {
            new_last_leaf = b.node;
        }

        // Both halves' first keys become index keys, so they must be well formed.
        if (!first_key_usable(kind, a) || !first_key_usable(kind, b.buffer.get()))
            return false;
        // up becomes the record carried to the level above: the right half's first key and its
        // node number.
        build_index_record(kind, b.buffer.get() + node::first_record, b.node, up.data());
        split_below = true;
        created.push_back(std::move(b));

        // A split root gets a new parent holding two records: one for the old root (now the left
        // half) and one for the new right half.
        if (l == 0) {
            // The root split: a new root above the two halves.
            if (next_fresh >= fresh.size())
                return false;
            pending_node r{fresh[next_fresh++], node_buffer(io.volume)};
            if (!r.buffer)
                return false;
            unsigned char* root = r.buffer.get();
            root[node::ndType] = node::type_index;
            root[node::ndNHeight] = uint8_t(node_height(a) + 1);
            std::vector<unsigned char> left(irs);
            build_index_record(kind, a + node::first_record, path.node[0], left.data());
            pack_records(root, {{left.data(), irs}, {up.data(), irs}});
            new_root = r.node;
            created.push_back(std::move(r));
        }
    }

    // New nodes go to disk first. If a write fails here, nothing points at them yet, and the tree
    // is unchanged.
    for (pending_node& c : created)
        if (!io.write(c.node, c.buffer.get()))
            return false; // nothing points at them: the reservation gives them back
    // The first successful rewrite of an old node can link the new nodes into the tree. From then
    // on, releasing them would free nodes in use.
    bool first_old_write = true;
    auto write_old = [&](unsigned long node, unsigned char* bytes) {
        if (!io.write(node, bytes))
            return false;
        if (first_old_write) {
            // From here on the new nodes are part of the tree.
            fresh.claim();
            first_old_write = false;
        }
        return true;
    };
    // Path nodes are written from the leaf up, then the right neighbours' back links.
    for (int l = depth; l >= 0; --l)
        if (dirty[l] && !write_old(path.node[l], nodes[l].get()))
            return false;
    for (pending_node& c : neighbours)
        if (!write_old(c.node, c.buffer.get()))
            return false;
    // Every write succeeded, so the reservation's nodes now belong to the tree.
    fresh.claim();

    // The in-memory header changes only after all node writes succeed. A split puts its new node
    // to the right, so bthFNode never changes.
    unsigned char* h = io.header;
    if (new_last_leaf != 0)
        put_be32(h, header::bthLNode, uint32_t(new_last_leaf));
    if (new_root != 0) {
        put_be32(h, header::bthRoot, uint32_t(new_root));
        put_be16(h, header::bthDepth, uint16_t(get_be16(h, header::bthDepth) + 1));
    }
    put_be32(h, header::bthNRecs, get_be32(h, header::bthNRecs) + 1);
    return true;
}

namespace {

// While the root is an index node with one record, its only child becomes
// the root (Mac OS and hfsutils keep no such level either).
void collapse_root(node_io& io)
{
    // The guard caps the loop at max_levels collapses, however the header's depth reads.
    unsigned char* h = io.header;
    node_buffer root_buffer(io.volume), child_buffer(io.volume);
    if (!root_buffer || !child_buffer)
        return;
    for (unsigned guard = 0; guard < max_levels; ++guard) {
        unsigned depth = get_be16(h, header::bthDepth);
        unsigned long root = get_be32(h, header::bthRoot);
        if (depth <= 1 || root == 0)
            return;
        unsigned char* r = root_buffer.get();
        if (!io.read(root, r) || !node_well_formed(r) || node_type(r) != node::type_index || record_count(r) != 1 ||
            record_size(r, 0) < index_record_size(io.kind))
            return;
        unsigned long child = get_be32(r + node::first_record, index_child_offset(io.kind));
        unsigned char* c = child_buffer.get();
        // The child must be a real node one level down and alone on its level (no links).
        // Otherwise the root is left as it is.
        if (child == 0 || child == root || !io.read(child, c) || !node_well_formed(c) ||
            node_height(c) + 1 != node_height(r) || forward_link(c) != 0 || backward_link(c) != 0)
            return;
        put_be32(h, header::bthRoot, uint32_t(child));
        put_be16(h, header::bthDepth, uint16_t(depth - 1));
        std::memset(r, 0, node_size);
        io.write(root, r); // a free node's bytes are never read again
        io.release(root);
    }
}

} // namespace

// Checks and changes happen in buffers before anything is written. Neighbours are written first,
// then the path. The header and node release come only after every write succeeds.
bool delete_leaf_record(node_io& io, const tree_path& path)
{
    const tree_kind kind = io.kind;
    std::vector<node_buffer> nodes;
    if (!load_path(io, path, nodes, true))
        return false;
    const int depth = path.depth;
    unsigned char* h = io.header;

    // Levels left empty: from the leaf up while the node holds only the
    // record (or index record) that goes.
    int l = depth;
    // l ends at the lowest level that keeps a record. It is -1 when every level held only the
    // record that goes, in which case the tree empties.
    while (l >= 0 && record_count(nodes[l].get()) == 1)
        --l;

    std::vector<pending_node> neighbours;
    unsigned long first_leaf = get_be32(h, header::bthFNode);
    unsigned long last_leaf = get_be32(h, header::bthLNode);
    for (int r = depth; r > l; --r) {
        const unsigned char* n = nodes[r].get();
        unsigned long next = forward_link(n), previous = backward_link(n);
        // Equal nonzero links on both sides would make one neighbour serve as both. That chain is
        // refused as damaged.
        if (next != 0 && next == previous)
            return false;
        for (unsigned long side : {previous, next}) {
            if (side == 0)
                continue;
            // A neighbour that is also on the path would be written from two buffers.
            for (int m = 0; m <= depth; ++m)
                if (path.node[m] == side)
                    return false;
            pending_node c{side, node_buffer(io.volume)};
            if (!c.buffer || !io.read(side, c.buffer.get()) || !check_node(c.buffer.get(), kind) ||
                node_height(c.buffer.get()) != node_height(n))
                return false;
            if (side == previous)
                put_be32(c.buffer.get(), node::ndFLink, uint32_t(next));
            else
                put_be32(c.buffer.get(), node::ndBLink, uint32_t(previous));
            neighbours.push_back(std::move(c));
        }
        // Emptying the first or last leaf moves bthFNode or bthLNode to its neighbour.
        if (r == depth) {
            if (previous == 0)
                first_leaf = next;
            if (next == 0)
                last_leaf = previous;
        }
    }

    std::vector<bool> dirty(depth + 1, false);
    if (l >= 0) {
        unsigned char* a = nodes[l].get();
        // At the leaf, path.record is the record itself. At an index level it is one past the
        // record that points at the emptied child.
        unsigned p = l == depth ? path.record[l] : path.record[l] - 1;
        remove_record(a, p);
        dirty[l] = true;
        if (p == 0) {
            if (!first_key_usable(kind, a))
                return false;
            // The node's first key changed: so does the key its parent holds
            // for it, and upward while that key is the parent's first.
            for (int u = l; u > 0; --u) {
                unsigned q = path.record[u - 1] - 1;
                rewrite_parent_key(kind, nodes[u - 1].get(), q, nodes[u].get());
                dirty[u - 1] = true;
                if (q != 0)
                    break;
            }
        }
    }

    for (pending_node& c : neighbours)
        if (!io.write(c.node, c.buffer.get()))
            return false;
    for (int u = depth; u >= 0; --u)
        if (dirty[u] && !io.write(path.node[u], nodes[u].get()))
            return false;

    // The whole tree emptied, so there is no root, the depth is 0, and there are no leaves.
    if (l < 0) {
        put_be32(h, header::bthRoot, 0);
        put_be16(h, header::bthDepth, 0);
        first_leaf = last_leaf = 0;
    }
    put_be32(h, header::bthFNode, uint32_t(first_leaf));
    put_be32(h, header::bthLNode, uint32_t(last_leaf));
    // The emptied nodes are zeroed and released only after the nodes that referred to them have
    // been rewritten.
    for (int r = l + 1; r <= depth; ++r) {
        std::memset(nodes[r].get(), 0, node_size);
        io.write(path.node[r], nodes[r].get()); // a free node's bytes are never read again
        io.release(path.node[r]);
    }
    uint32_t records = get_be32(h, header::bthNRecs);
    put_be32(h, header::bthNRecs, records > 0 ? records - 1 : 0);
    // Removing records can leave a root index node with a single child, and collapse_root then
    // lowers the tree.
    if (l >= 0)
        collapse_root(io);
    return true;
}

} // namespace btree
