// Pieces the parts of the volume check share (volume_check.cpp,
// volume_check_tree.cpp, volume_check_catalog.cpp). Not part of the
// engine's interface.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "classes/btree.h"
#include "classes/hfs.h"
#include "classes/volume_check.h"

class mac_volume;

namespace volume_check_detail {

// A leaf record copied out of its node.
struct leaf_record {
    std::vector<unsigned char> bytes; // key, then data
    unsigned long node;
};

// The key at the start of a record, as much of it as a key can take.
inline std::vector<unsigned char> key_of(const unsigned char* record, unsigned size)
{
    return {record, record + std::min<unsigned>(size, hfs::catkey::size)};
}

// The problems found so far: at most volume_check_max_problems, and how many
// more there were.
class problem_list {
public:
    void add(volume_problem problem)
    {
        if (problems.size() >= volume_check_max_problems) {
            ++dropped;
            return;
        }
        problems.push_back(std::move(problem));
    }
    std::vector<volume_problem> take(bool count_dropped)
    {
        if (count_dropped && dropped != 0)
            problems.push_back({.kind = problem_kind::more_problems, .count = dropped});
        return std::move(problems);
    }

private:
    std::vector<volume_problem> problems;
    std::size_t dropped = 0;
};

// One tree, node by node, and its map: its leaf records go to `leaves`.
// False when the tree could not be read whole (volume_check_tree.cpp).
bool check_tree(mac_volume& volume, problem_list& problems, btree::tree_kind kind, const unsigned char* header,
                const unsigned char* mdb, std::vector<leaf_record>& leaves);

// The catalog's records against each other and against the counters of the
// Master Directory Block (volume_check_catalog.cpp).
void check_catalog(problem_list& problems, const unsigned char* mdb, const std::vector<leaf_record>& records);

} // namespace volume_check_detail
