// mac_volume: the HFS volume engine. The volume table built by scanning all
// units, mounting (MDB, bitmap, tree headers), allocation, the catalog and
// extents B*-trees with search, insertion and deletion.
//
// Results: -1 success, 0 failure; searches 0 found, -1 not found, -2 empty
// tree or unreadable node; node and sector lookups 0xFFFFFFFF for none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classes/disk.h"
#include "classes/hfs.h"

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

    // Search. Copies handed back belong to the caller: keys and ext_recs are
    // freed with delete, catalog data with delete[].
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
    unsigned path_record[10];
    unsigned long path_node[10];
    int path_depth;
};

// Catalog name order (Mac OS's own collation of MacRoman names): -1, 0, 1.
int compare_catalog_names(const unsigned char* a, unsigned a_length, const unsigned char* b, unsigned b_length);
