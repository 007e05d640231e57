// mac_volume: the HFS volume engine. The volume table built by scanning all
// units, mounting (MDB, bitmap, tree headers), allocation, the catalog and
// extents B*-trees with search, insertion and deletion.
//
// Results: named below, beside the operations that give them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classes/btree_map.h"
#include "classes/btree_node.h"
#include "classes/disk.h"
#include "classes/hfs.h"
#include "classes/name_order.h"

// What mac_volume's operations return (every one but the searches, the
// steps and the lookups below): -1, all bits set, for success.
namespace volume_results {
constexpr int ok = -1;
constexpr int failed = 0;
} // namespace volume_results

// find_catalog_node, find_extent_node.
namespace search_results {
constexpr int found = 0;
constexpr int not_found = -1;  // the position is the place the key would go
constexpr int unreadable = -2; // the tree is empty, or a node can't be read or is damaged
} // namespace search_results

// find_next_catalog_node, find_next_extent_node.
namespace step_results {
constexpr int next = -1; // the next record's copies were handed back
constexpr int end = 0;   // no next record
} // namespace step_results

// Node and sector lookups and node allocation give btree::no_node and
// btree::no_sector (0xFFFFFFFF) for none.

struct vol_entry {
    unsigned unit;
    unsigned long partition_start;
    char name[44];
    vol_entry* next;
};

class mac_volume : public disk {
public:
    mac_volume();
    ~mac_volume();

    // Volume table.
    void get_devices();
    int num_volumes();
    int set_volume(int n);
    char* vol_name();
    char* vol_name(int n);

    int read_sectors(unsigned long sector, unsigned count, unsigned char* buffer) override;
    int write_sectors(unsigned long sector, unsigned count, unsigned char* buffer) override;
    int read_blocks(unsigned block, unsigned count, unsigned char* buffer);
    int write_blocks(unsigned block, unsigned count, unsigned char* buffer);

    int read_vol_info();
    int write_vol_info();

    // Allocation bitmap and identifiers.
    unsigned allocate(unsigned count, unsigned& start);
    int mark_used(unsigned start, unsigned count);
    int mark_unused(unsigned start, unsigned count);
    unsigned long get_next_id();

    // Tree nodes.
    unsigned long get_catalog_block(unsigned long node);
    unsigned long get_extent_block(unsigned long node);
    unsigned long alloc_catalog_node();
    unsigned long alloc_extent_node();
    void free_catalog_node(unsigned long node);
    void free_extent_node(unsigned long node);
    // Whether the tree's file could grow by a clump now (nothing changes).
    btree::tree_room tree_room(btree::tree_kind kind);

    // Search. Copies handed back belong to the caller: keys and ext_recs are
    // freed with delete, catalog data with delete[]; a search_copy holder
    // (classes/search_copy.h) does that. They are made with plain new: the
    // search results have no value for running out of memory. (Where a
    // result can say so, as mac_open's can, the engine allocates with
    // new (std::nothrow).)
    int find_catalog_node(unsigned long parent, unsigned char* name, cat_key*& key, unsigned char*& data);
    int find_next_catalog_node(cat_key*& key, unsigned char*& data);
    int update_catalog_node(unsigned char* data);
    int find_extent_node(unsigned char fork, unsigned long file, unsigned start, ext_key*& key, ext_rec*& rec);
    int find_next_extent_node(ext_key*& key, ext_rec*& rec);
    int update_extent_node(ext_rec* rec);

    // Insertion and deletion.
    int insert_catalog_node(cat_key* key, unsigned char* data);
    int insert_extent_node(ext_key* key, ext_rec* rec);
    int delete_catalog_node(cat_key* key);
    int delete_extent_node(ext_key* key);

    // The mounted volume can't be changed: on a CD-ROM, or locked by the
    // hardware or software lock bit of drAtrb (a Mac sets the first in
    // memory for a write-protected disk; the Finder's Lock sets the second).
    bool volume_read_only() const
    {
        return drive_type == drive_types::cdrom ||
               (mdb && (get_be16(mdb, hfs::mdb::drAtrb) & (hfs::mdb::attr_hardware_lock | hfs::mdb::attr_software_lock)));
    }

    // Read access for tools and tests (front ends use the operations above).
    int is_mounted() const { return mounted; }
    const unsigned char* mdb_bytes() const { return mdb; }
    const unsigned char* bitmap_bytes() const { return bitmap; }
    const unsigned char* catalog_header_bytes() const { return cat_header; }
    const unsigned char* extents_header_bytes() const { return ext_header; }
    unsigned long allocation_block_size() const { return block_size; }
    unsigned long volume_partition_start() const { return partition_start; }
    unsigned selected_unit() const { return unit; }
    unsigned selected_drive_type() const { return drive_type; }

protected:
    static vol_entry* vol_header;
    static int num_vols;

    unsigned char* mdb;
    unsigned char* bitmap;
    unsigned char* cat_header;
    unsigned char* ext_header;
    unsigned first_block_sector;
    unsigned sectors_per_block;
    unsigned long block_size;
    char volume_name[44];
    unsigned long partition_start;
    int mounted;
    unsigned long cur_node;
    unsigned cur_record;
    unsigned char* node_buf;
    unsigned path_record[btree::max_levels];
    unsigned long path_node[btree::max_levels];
    int path_depth;

private:
    // Reading side: node lookup, node reads, search descent and leaf steps
    // (macvol_nodes.cpp, macvol_search.cpp, macvol_volumes.cpp).
    // Leaf-chain walk since the last search: the node a cycle would come
    // back to (Brent's method), and how many leaves were entered.
    unsigned long chain_mark;
    unsigned long chain_power;
    unsigned long chain_length;
    unsigned long chain_moves;

    // A search position saved whole, node_buf included, so that a lookup made
    // in the middle of another tree operation puts the caller's position back.
    struct search_position {
        unsigned long cur_node;
        unsigned cur_record;
        unsigned path_record[btree::max_levels];
        unsigned long path_node[btree::max_levels];
        int path_depth;
        unsigned long chain_mark, chain_power, chain_length, chain_moves;
        unsigned char node[hfs::node_size];
    };
    class position_guard {
    public:
        explicit position_guard(mac_volume& volume);
        ~position_guard();
        position_guard(const position_guard&) = delete;
        position_guard& operator=(const position_guard&) = delete;

    private:
        template <typename From, typename To> static void copy_fields(const From& from, To& to);
        mac_volume& volume;
        search_position saved;
    };

    struct search_key;
    unsigned char* tree_header(btree::tree_kind kind) const;
    unsigned long tree_node_sector(btree::tree_kind kind, unsigned long node);
    bool read_tree_node(btree::tree_kind kind, unsigned long node, unsigned char* buffer);
    int compare_at(const unsigned char* node, unsigned record, const search_key& sought) const;
    int descend(const search_key& sought);
    void start_chain();
    bool next_leaf(btree::tree_kind kind);
    void copy_catalog_record(cat_key*& key, unsigned char*& data);
    void copy_extent_record(ext_key*& key, ext_rec*& rec);
    int write_current_node(btree::tree_kind kind);
    int start_extents_tree(const unsigned char* piece, unsigned size);
    // Node allocation and release (btree_alloc.cpp): each tree's map nodes
    // in memory, and growing a tree file.
    btree::map_chain catalog_map;
    btree::map_chain extents_map;
    btree::map_chain& tree_map(btree::tree_kind kind);
    struct tree_file_end;
    // One clump for a tree file: the run taken, and the extent record that
    // holds it afterwards (the Master Directory Block's, or a record of the
    // catalog file in the extents tree starting at fork block
    // record_start, new or updated).
    struct growth {
        unsigned start = 0;
        unsigned length = 0;
        unsigned char record[hfs::ext::record_size] = {};
        bool in_extents_tree = false;
        bool new_record = false;
        unsigned record_start = 0;
    };
    bool find_tree_file_end(btree::tree_kind kind, tree_file_end& end);
    bool choose_growth(btree::tree_kind kind, const tree_file_end& end, unsigned wanted, growth& out);
    bool store_growth(btree::tree_kind kind, const growth& run);
    bool grow_tree(btree::tree_kind kind, btree::node_map& map);
    bool write_tree_maps();
    unsigned long alloc_tree_node(btree::tree_kind kind);
    void free_tree_node(btree::tree_kind kind, unsigned long node);
    // The volume table and mounting (macvol_volumes.cpp).
    void release_mount_buffers();
    bool append_volume(unsigned unit, unsigned long start, const char* name);
    void list_diskette(unsigned unit);
    void list_partitions(unsigned unit, unsigned char* map_sector, unsigned char* mdb_sector);
    void list_hfs_partition(unsigned unit, unsigned long start, unsigned char* mdb_sector);
    bool read_master_directory_block();
    void find_diskette_sector_order(unsigned char* scratch);
    bool read_bitmap_and_tree_headers(unsigned bitmap_start, unsigned bitmap_sectors);

protected:
    // The path of the last search, for an insertion or deletion.
    btree::tree_path search_path() const;
};
