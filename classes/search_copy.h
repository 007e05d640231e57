// The copies tree searches and listings hand out (find_catalog_node,
// find_next_catalog_node, mac_first_dir, mac_next_dir: a cat_key and the
// catalog data record; find_extent_node, find_next_extent_node: an ext_key
// and an ext_rec) belong to the caller. A holder owns one such pair and
// frees it when it goes, or when it is cleared before the next step; pass
// its `key` and `data` to the search, which fills them in.
#pragma once

#include "classes/hfs.h"

namespace search_copy_detail {
// Keys and ext_recs are single objects; catalog data is an array of the
// record's length.
inline void free_copy(cat_key* p) { delete p; }
inline void free_copy(ext_key* p) { delete p; }
inline void free_copy(ext_rec* p) { delete p; }
inline void free_copy(unsigned char* p) { delete[] p; }
} // namespace search_copy_detail

template <typename Key, typename Data> class search_copy {
public:
    search_copy() = default;
    search_copy(const search_copy&) = delete;
    search_copy& operator=(const search_copy&) = delete;
    ~search_copy() { clear(); }

    void clear()
    {
        search_copy_detail::free_copy(key);
        search_copy_detail::free_copy(data);
        key = nullptr;
        data = nullptr;
    }
    // Hands the copies to a new owner; the holder is empty afterwards.
    Key* release_key()
    {
        Key* taken = key;
        key = nullptr;
        return taken;
    }
    Data* release_data()
    {
        Data* taken = data;
        data = nullptr;
        return taken;
    }

    Key* key = nullptr;
    Data* data = nullptr;
};

using catalog_copy = search_copy<cat_key, unsigned char>;
using extent_copy = search_copy<ext_key, ext_rec>;

// cdrType of the catalog record held; 0 when none is (a search hands back
// no data for a record of another type than 1 to 3).
inline unsigned record_type(const catalog_copy& copy) { return copy.data ? copy.data[hfs::cdr::cdrType] : 0; }
