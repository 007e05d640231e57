// The words for the volume check's problems.
#include "transfer/check_report.h"

#include <algorithm>
#include <sstream>

#include "classes/hfs.h"

namespace {

using btree::tree_kind;
using kind = problem_kind;

// A key as the check names it: (folder 2, "Name") or (file 20, data fork,
// block 3). Characters that don't print, and '"', show as '?'.
std::string key_text(tree_kind tree, const std::vector<unsigned char>& key)
{
    using namespace hfs;
    std::ostringstream out;
    if (tree == tree_kind::extents) {
        // Extents keys are read at fixed offsets, so a key shorter than extkey::size would be read
        // past its end; it prints as "(?)" instead.
        if (key.size() < extkey::size)
            return "(?)";
        // The fork byte is compared with resource_fork only, so any other value, valid or not, is
        // printed as the data fork.
        out << "(file " << get_be32(key.data(), extkey::xkrFNum)
            << (key[extkey::xkrFkType] == extkey::resource_fork ? ", resource fork" : ", data fork") << ", block "
            << get_be16(key.data(), extkey::xkrFABN) << ")";
        return out.str();
    }
    // A catalog key shorter than the name's offset prints as "(?)". A key that ends exactly there
    // prints an empty name, because the length below clamps to zero.
    if (key.size() < catkey::ckrCName)
        return "(?)";
    out << "(folder " << get_be32(key.data(), catkey::ckrParID) << ", \"";
    // The name length is the smallest of the length byte, max_name_length and the name bytes the
    // key really holds. A corrupt length byte therefore can't read past the key: a length byte of
    // 40 in a key with 10 name bytes prints 10 characters.
    const unsigned length =
        std::min<unsigned>({key[catkey::name_length], max_name_length, unsigned(key.size()) - catkey::ckrCName});
    for (unsigned i = 0; i < length; ++i) {
        const unsigned char c = key[catkey::ckrCName + i];
        // Only printable ASCII other than the double quote is shown as is. Everything else,
        // including MacRoman letters at 0x80 and above, becomes '?', so the quotes around the name
        // stay unambiguous.
        out << (c >= 0x20 && c < 0x7F && c != '"' ? char(c) : '?');
    }
    out << "\")";
    return out.str();
}

// Names the structure that owns an allocation block. A fork is named by the catalog key of its
// file record, so the same key format appears in both kinds of sentence.
std::string owner_text(const block_owner& owner)
{
    switch (owner.what) {
    case block_owner::part::extents_file:
        return "the extents file";
    case block_owner::part::catalog_file:
        return "the catalog file";
    case block_owner::part::data_fork:
        return "the data fork of " + key_text(tree_kind::catalog, owner.file_key);
    case block_owner::part::resource_fork:
        return "the resource fork of " + key_text(tree_kind::catalog, owner.file_key);
    }
    // Reached only for a `what` value outside the four cases above.
    return "?";
}

// Any tree kind other than the catalog is named the extents tree.
const char* tree_name(tree_kind tree) { return tree == tree_kind::catalog ? "catalog" : "extents tree"; }

// Streams every argument in order into one string with a fold expression, so numbers appear as
// operator<< formats them by default.
template <typename... Parts> std::string words(const Parts&... parts)
{
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// Problems of one tree, which start with its name.
std::string tree_words(const volume_problem& p)
{
    const char* name = tree_name(p.tree);
    // The keys are wrapped in lambdas so a key is only formatted for the kinds whose sentence uses
    // it.
    auto key = [&] { return key_text(p.tree, p.key); };
    auto other_key = [&] { return key_text(p.tree, p.other_key); };
    // Each case reads only the fields its kind fills. Kinds of the other two groups fall to
    // default and return the empty string, which describe_problem takes as "not this group".
    switch (p.kind) {
    case kind::node_size_wrong:
        return words(name, ": the node size is ", p.value, ", not 512; the tree was not checked");
    case kind::nodes_beyond_file:
        // Here value is the header's node count and expected the tree file's size in bytes.
        return words(name, ": the header counts ", p.value, " nodes, more than the tree file's ", p.expected, " bytes hold");
    case kind::node_count_unusable:
        return words(name, ": the header counts ", p.value, " nodes; the tree was not checked");
    case kind::empty_tree_header:
        // For an empty tree, the header's depth, record count and both leaf links are reported
        // together, from value, count, node and other_node.
        return words(name, ": the tree is empty (no root) but the header gives depth ", p.value, ", ", p.count,
                     " records, first leaf ", p.node, " and last leaf ", p.other_node);
    case kind::catalog_empty:
        return "catalog: the tree is empty";
    case kind::depth_unusable:
        return words(name, ": the header gives depth ", p.value, " for a tree with root node ", p.node,
                     "; the tree was not checked");
    case kind::first_leaf_wrong:
        return words(name, ": the header gives node ", p.value, " as the first leaf, but it is node ", p.expected);
    case kind::last_leaf_wrong:
        return words(name, ": the header gives node ", p.value, " as the last leaf, but it is node ", p.expected);
    case kind::leaf_records_wrong:
        return words(name, ": the header counts ", p.value, " leaf records, the leaves hold ", p.expected);
    case kind::child_outside_tree:
        return words(name, ": node ", p.node, " points to node ", p.other_node, ", outside the tree file");
    case kind::node_reached_twice:
        return words(name, ": node ", p.node, " is reached more than once");
    case kind::node_unreadable:
        return words(name, ": node ", p.node, " can't be read");
    case kind::node_kind_wrong:
        // expected is the kind that the node's place calls for. Any expected value other than the
        // leaf kind is described as an index node.
        return words(name, ": node ", p.node, " has kind ", p.value, " where ",
                     p.expected == hfs::node::type_leaf ? "a leaf node (255)" : "an index node (0)", " belongs");
    case kind::node_height_wrong:
        return words(name, ": node ", p.node, " has height ", p.value, " at level ", p.expected);
    case kind::node_malformed:
        return words(name, ": node ", p.node, " has records that are malformed or lie outside the node");
    case kind::node_empty:
        return words(name, ": node ", p.node, " holds no records");
    case kind::key_out_of_order:
        // key is the offending key and other_key is the key before it, which it should sort after.
        return words(name, ": key ", key(), " in node ", p.node, " does not sort after ", other_key());
    case kind::index_key_wrong:
        // other_node is the child the index record points to, and other_key is that child's first
        // key; the two keys should match.
        return words(name, ": index node ", p.node, " holds key ", key(), " for node ", p.other_node,
                     ", whose first key is ", other_key());
    case kind::back_link_wrong:
        // value is the link stored in the node, and expected is the node actually found before it
        // at the same level, p.level.
        return words(name, ": node ", p.node, " is linked back to node ", p.value, ", but the node before it at level ",
                     p.level, " is ", p.expected);
    case kind::forward_link_wrong:
        return words(name, ": node ", p.node, " is linked forward to node ", p.value,
                     ", but the node after it at level ", p.level, " is ", p.expected);
    case kind::map_node_unusable:
        return words(name, ": map node ", p.node, " can't be read or is not a map node");
    case kind::map_too_short:
        return words(name, ": the map records cover ", p.value, " of its ", p.expected, " nodes");
    case kind::map_bit_beyond_nodes:
        // value is the map bit's node number and is compared with the tree's node count in value's
        // place.
        return words(name, ": the map marks node ", p.node, " in use, but the tree has only ", p.value, " nodes");
    case kind::node_free_in_map:
        return words(name, ": node ", p.node, " is in use but free in the map");
    case kind::node_marked_unused:
        return words(name, ": node ", p.node, " is marked in use in the map but belongs to no part of the tree");
    case kind::free_nodes_wrong:
        return words(name, ": the header counts ", p.value, " free nodes, the map has ", p.expected);
    default:
        return "";
    }
}

// Problems of the catalog's records.
std::string catalog_words(const volume_problem& p)
{
    // Catalog sentences always name their record by a catalog key, whatever tree the problem
    // records.
    auto key = [&] { return key_text(tree_kind::catalog, p.key); };
    switch (p.kind) {
    case kind::id_used_twice:
        return words("catalog: ID ", p.id, " of ", key(), " is used more than once");
    case kind::id_not_below_next:
        return words("catalog: ID ", p.id, " of ", key(), " is not below the next free ID ", p.expected);
    case kind::thread_key_has_name:
        return words("catalog: the thread record ", key(), " has a name in its key");
    case kind::record_type_unknown:
        return words("catalog: record ", key(), " has unknown type ", p.value);
    case kind::no_root_folder:
        return "catalog: there is no root folder (ID 2 inside ID 1)";
    case kind::item_in_missing_folder:
        return words("catalog: ", key(), " lies in folder ", p.id, ", which does not exist");
    case kind::valence_wrong:
        // p.id is the folder's ID and key its catalog key; value is the stored valence and
        // expected the counted items.
        return words("catalog: folder ", p.id, " ", key(), " has valence ", p.value, " but holds ", p.expected, " items");
    case kind::thread_of_missing_folder:
        return words("catalog: there is a thread record for folder ", p.id, ", which does not exist");
    case kind::folder_threads_twice:
        return words("catalog: folder ", p.id, " has more than one thread record");
    case kind::thread_names_other:
        return words("catalog: the thread record of folder ", p.id, " names another parent or name than ", key());
    case kind::folder_without_thread:
        return words("catalog: folder ", p.id, " ", key(), " has no thread record");
    case kind::folder_unreachable:
        return words("catalog: folder ", p.id, " ", key(), " can't be reached from the root folder");
    case kind::file_count_wrong:
        // These volume-header counts are compared against totals the check gathered from the
        // catalog, with the stored field in value and the count in expected.
        return words("volume: drFilCnt is ", p.value, ", the catalog holds ", p.expected, " files");
    case kind::folder_count_wrong:
        return words("volume: drDirCnt is ", p.value, ", the catalog holds ", p.expected, " folders besides the root");
    case kind::root_folder_count_wrong:
        return words("volume: drNmRtDirs is ", p.value, ", the root folder holds ", p.expected, " folders");
    case kind::root_file_count_wrong:
        return words("volume: drNmFls is ", p.value, ", the root folder holds ", p.expected, " files");
    default:
        return "";
    }
}

// Problems of the allocation, and of the check itself.
std::string volume_words(const volume_problem& p)
{
    // Most allocation sentences begin with the owner of the extent or block concerned.
    auto owner = [&] { return owner_text(p.owner); };
    switch (p.kind) {
    case kind::not_mounted:
        return "no volume is mounted";
    case kind::bitmap_unusable:
        return words("volume: the bitmap (sectors ", p.value, " to ", p.expected, ") can't hold ", p.count,
                     " blocks; it was not checked");
    case kind::block_size_unusable:
        return words("volume: the allocation block size ", p.value, " is not a multiple of 512");
    case kind::allocation_not_checked:
        return "volume: the allocation was not checked, since a tree could not be read whole";
    case kind::more_problems:
        // count is how many further problems were not listed individually.
        return words("... and ", p.count, " more problems");
    case kind::volume_beyond_device:
        // value is the sectors the volume's blocks reach, expected the sectors the device holds,
        // and count the allocation blocks that fall beyond it.
        return words("volume: the device holds only ", p.expected, " of the ", p.value,
                     " sectors the volume's blocks reach: its last ", p.count, " allocation blocks are missing");
    case kind::extent_beyond_device:
        return words(owner(), ": the extent of ", p.value, " blocks at block ", p.block,
                     " lies past the end of the device, which holds the first ", p.expected, " blocks");
    case kind::extent_outside_volume:
        return words(owner(), ": the extent of ", p.value, " blocks at block ", p.block, " lies outside the volume's ",
                     p.expected, " blocks");
    case kind::block_shared:
        // Names both owners of the one block, other_owner first.
        return words("block ", p.block, " belongs to both ", owner_text(p.other_owner), " and ", owner());
    case kind::block_free_in_bitmap:
        return words(owner(), ": block ", p.block, " is in use but free in the bitmap");
    case kind::extent_after_unused:
        // record is zero-based, so the sentence counts extents from 1: record 2 prints as extent
        // 3.
        return words(owner(), ": extent ", p.record + 1, " of an extent record is used after an unused one");
    case kind::extent_record_empty:
        return words(owner(), ": the extents record for block ", p.block, " is empty");
    case kind::extent_record_gap:
        // value is the number of blocks that the earlier records cover before this one begins.
        return words(owner(), ": the extents record for block ", p.block, " follows ", p.value, " blocks");
    case kind::physical_length_wrong:
        return words(owner(), ": the physical length is ", p.value, " bytes, its extents hold ", p.expected, " blocks");
    case kind::logical_beyond_physical:
        return words(owner(), ": the logical length ", p.value, " is beyond the physical length ", p.expected);
    case kind::extent_record_orphan:
        return words("extents tree: record ", key_text(tree_kind::extents, p.key), " belongs to no file");
    case kind::extents_file_size_wrong:
        return words("volume: drXTFlSize is ", p.value, " bytes, the extents file has ", p.expected, " blocks");
    case kind::catalog_file_size_wrong:
        return words("volume: drCTFlSize is ", p.value, " bytes, the catalog file has ", p.expected, " blocks");
    case kind::blocks_marked_unowned:
        // When the first block (block) equals the last (value), the run is reported in the
        // singular; otherwise it is the range from block to value.
        if (p.value == p.block)
            return words("volume: block ", p.block, " is marked in the bitmap but belongs to nothing");
        return words("volume: blocks ", p.block, " to ", p.value, " are marked in the bitmap but belong to nothing");
    case kind::free_blocks_wrong:
        return words("volume: drFreeBks is ", p.value, ", the bitmap has ", p.expected, " free blocks");
    default:
        return "";
    }
}

} // namespace

std::string describe_problem(const volume_problem& problem)
{
    // Each group returns an empty string for kinds it doesn't cover, so the first non-empty text
    // is the answer.
    for (auto words_of : {tree_words, catalog_words, volume_words}) {
        std::string text = words_of(problem);
        if (!text.empty())
            return text;
    }
    // Reached for a kind that no group lists, so every problem still produces a non-empty line.
    return "volume: a problem of an unknown kind";
}

// One line per problem, in the order the check listed them; an empty list gives an empty result.
std::vector<std::string> describe_problems(const std::vector<volume_problem>& problems)
{
    std::vector<std::string> lines;
    lines.reserve(problems.size());
    for (const volume_problem& problem : problems)
        lines.push_back(describe_problem(problem));
    return lines;
}

// An empty vector means the check found nothing.
std::vector<std::string> run_volume_check(mac_volume& volume) { return describe_problems(list_volume_problems(volume)); }

std::vector<std::string> run_tree_check(mac_volume& volume, bool catalog)
{
    // true checks the catalog tree, false the extents tree.
    return describe_problems(list_tree_problems(volume, catalog ? tree_kind::catalog : tree_kind::extents));
}
