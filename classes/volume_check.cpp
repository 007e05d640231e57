// Consistency check of the mounted volume: both trees node by node, the
// catalog's records against each other, and the allocation of every block.
// Everything is read (nodes through the virtual read_sectors); nothing is
// written, and every offset taken from the volume is checked before use.
#include "classes/volume_check.h"

#include <algorithm>
#include <set>
#include <utility>

#include "classes/bit_map.h"
#include "classes/btree_keys.h"
#include "classes/extent_record.h"
#include "classes/macvol.h"
#include "classes/volume_check_internal.h"

namespace {

using namespace hfs;
using namespace volume_check_detail;
using btree::tree_kind;

class checker {
public:
    explicit checker(mac_volume& volume) : volume(volume) {}

    std::vector<volume_problem> run();
    std::vector<volume_problem> run_tree(tree_kind kind);

private:
    mac_volume& volume;
    const unsigned char* mdb = nullptr;
    problem_list problems;

    uint32_t block_count = 0;
    uint32_t block_size = 0;
    // The allocation blocks the device holds whole: block_count, unless it
    // ends early.
    uint32_t readable_blocks = 0;
    // Per allocation block: who uses it (index into owners + 1, 0 none).
    std::vector<uint32_t> owner;
    std::vector<block_owner> owners;
    bool bitmap_usable = false;

    std::vector<leaf_record> catalog_records;
    std::vector<leaf_record> extents_records;

    void report(volume_problem problem) { problems.add(std::move(problem)); }
    bool check_tree(tree_kind kind);
    bool bitmap_bit(uint32_t block) const { return bit_map::in_use(volume.bitmap_bytes(), block); }
    void claim(const block_owner& what, uint32_t start, uint32_t count);
    uint32_t claim_record(const block_owner& what, const unsigned char* record);
    uint32_t claim_overflow(uint32_t file, uint8_t fork, uint32_t first_block, const block_owner& what);
    void check_tree_files();
    void check_file_forks();
    void check_bitmap_marks();
    void check_allocation();
    bool sector_readable(unsigned long sector);
    void measure_device();
};

bool checker::check_tree(tree_kind kind)
{
    const bool catalog = kind == tree_kind::catalog;
    return volume_check_detail::check_tree(volume, problems, kind,
                                           catalog ? volume.catalog_header_bytes() : volume.extents_header_bytes(),
                                           mdb, catalog ? catalog_records : extents_records);
}

void checker::claim(const block_owner& what, uint32_t start, uint32_t count)
{
    if (count == 0)
        return;
    if (uint64_t(start) + count > block_count) {
        report({.kind = problem_kind::extent_outside_volume,
                .block = start,
                .value = count,
                .expected = block_count,
                .owner = what});
        return;
    }
    if (uint64_t(start) + count > readable_blocks)
        report({.kind = problem_kind::extent_beyond_device,
                .block = start,
                .value = count,
                .expected = readable_blocks,
                .owner = what});
    owners.push_back(what);
    const uint32_t id = uint32_t(owners.size());
    bool shared_reported = false, unmarked_reported = false;
    for (uint32_t block = start; block < start + count; ++block) {
        if (owner[block] != 0 && !shared_reported) {
            report({.kind = problem_kind::block_shared, .block = block, .owner = what, .other_owner = owners[owner[block] - 1]});
            shared_reported = true;
        }
        if (owner[block] == 0)
            owner[block] = id;
        if (bitmap_usable && !bitmap_bit(block) && !unmarked_reported) {
            report({.kind = problem_kind::block_free_in_bitmap, .block = block, .owner = what});
            unmarked_reported = true;
        }
    }
}

// The three descriptors of an ext_rec; returns the blocks they cover.
uint32_t checker::claim_record(const block_owner& what, const unsigned char* record)
{
    uint32_t blocks = 0;
    bool ended = false;
    for (unsigned i = 0; i < ext::descriptors; ++i) {
        const extent::descriptor d = extent::get(record, i);
        // The descriptors are used in order: the fork's blocks are counted
        // from the first one on, so a used one after an unused one is lost.
        if (d.count_blocks != 0 && ended)
            report({.kind = problem_kind::extent_after_unused, .record = i, .owner = what});
        if (d.count_blocks == 0)
            ended = true;
        claim(what, d.start_block, d.count_blocks);
        blocks += d.count_blocks;
    }
    return blocks;
}

// The extents-tree records of one fork, which must follow on from the
// blocks already counted without a gap; returns the fork's total blocks.
uint32_t checker::claim_overflow(uint32_t file, uint8_t fork, uint32_t first_block, const block_owner& what)
{
    uint32_t blocks = first_block;
    for (const leaf_record& record : extents_records) {
        const unsigned char* key = record.bytes.data();
        if (get_be32(key, extkey::xkrFNum) != file || key[extkey::xkrFkType] != fork)
            continue;
        const uint32_t start = get_be16(key, extkey::xkrFABN);
        if (extent::get(key + extkey::size, 0).count_blocks == 0)
            report({.kind = problem_kind::extent_record_empty, .block = start, .owner = what});
        if (start != blocks)
            report({.kind = problem_kind::extent_record_gap, .block = start, .value = blocks, .owner = what});
        blocks = std::max(blocks, start) + claim_record(what, key + extkey::size);
    }
    return blocks;
}

// The tree files: the extents file describes itself only through the MDB;
// the catalog file may go on in the extents tree.
void checker::check_tree_files()
{
    const block_owner extents_file{block_owner::part::extents_file, {}};
    const uint32_t extents_blocks = claim_record(extents_file, mdb + mdb::drXTExtRec);
    if (uint64_t(extents_blocks) * block_size != get_be32(mdb, mdb::drXTFlSize))
        report({.kind = problem_kind::extents_file_size_wrong,
                .value = get_be32(mdb, mdb::drXTFlSize),
                .expected = extents_blocks});
    const block_owner catalog_file{block_owner::part::catalog_file, {}};
    uint32_t catalog_blocks = claim_record(catalog_file, mdb + mdb::drCTExtRec);
    catalog_blocks = claim_overflow(catalog_file_id, extkey::data_fork, catalog_blocks, catalog_file);
    if (uint64_t(catalog_blocks) * block_size != get_be32(mdb, mdb::drCTFlSize))
        report({.kind = problem_kind::catalog_file_size_wrong,
                .value = get_be32(mdb, mdb::drCTFlSize),
                .expected = catalog_blocks});
}

// Both forks of every file, and the extents records that belong to none.
void checker::check_file_forks()
{
    struct fork_fields {
        uint8_t fork;
        unsigned extents, logical, physical;
        block_owner::part part;
    };
    constexpr fork_fields forks[] = {
        {extkey::data_fork, fil::filExtRec, fil::filLgLen, fil::filPyLen, block_owner::part::data_fork},
        {extkey::resource_fork, fil::filRExtRec, fil::filRLgLen, fil::filRPyLen, block_owner::part::resource_fork},
    };
    std::set<std::pair<uint32_t, uint8_t>> known_forks{{catalog_file_id, extkey::data_fork}};
    for (const leaf_record& record : catalog_records) {
        const unsigned char* key = record.bytes.data();
        const unsigned char* data = key + btree::key_span(key[catkey::ckrKeyLen]);
        if (data[cdr::cdrType] != cdr::file_type)
            continue;
        const uint32_t id = get_be32(data, fil::filFlNum);
        for (const fork_fields& f : forks) {
            const block_owner what{f.part, key_of(key, unsigned(record.bytes.size()))};
            known_forks.insert({id, f.fork});
            uint32_t blocks = claim_record(what, data + f.extents);
            blocks = claim_overflow(id, f.fork, blocks, what);
            const uint64_t physical = get_be32(data, f.physical), logical = get_be32(data, f.logical);
            if (physical != uint64_t(blocks) * block_size)
                report({.kind = problem_kind::physical_length_wrong, .value = physical, .expected = blocks, .owner = what});
            if (logical > physical)
                report({.kind = problem_kind::logical_beyond_physical, .value = logical, .expected = physical, .owner = what});
        }
    }
    for (const leaf_record& record : extents_records) {
        const unsigned char* key = record.bytes.data();
        if (!known_forks.count({get_be32(key, extkey::xkrFNum), key[extkey::xkrFkType]}))
            report({.kind = problem_kind::extent_record_orphan,
                    .tree = tree_kind::extents,
                    .key = std::vector<unsigned char>(key, key + extkey::size)});
    }
}

// Marked blocks that nothing owns, and drFreeBks against the bitmap. A
// locked volume (a CD) may mark blocks that no fork owns: a hybrid CD's
// other file system lies there. Nothing can allocate on it.
void checker::check_bitmap_marks()
{
    const bool locked = (get_be16(mdb, mdb::drAtrb) & (mdb::attr_hardware_lock | mdb::attr_software_lock)) != 0;
    uint32_t clear = 0;
    for (uint32_t block = 0; block < block_count; ++block) {
        if (!bitmap_bit(block)) {
            ++clear;
            continue;
        }
        if (owner[block] != 0 || locked)
            continue;
        uint32_t end = block;
        while (end + 1 < block_count && bitmap_bit(end + 1) && owner[end + 1] == 0)
            ++end;
        report({.kind = problem_kind::blocks_marked_unowned, .block = block, .value = end});
        block = end;
    }
    if (get_be16(mdb, mdb::drFreeBks) != clear)
        report({.kind = problem_kind::free_blocks_wrong, .value = get_be16(mdb, mdb::drFreeBks), .expected = clear});
}

void checker::check_allocation()
{
    check_tree_files();
    check_file_forks();
    if (bitmap_usable)
        check_bitmap_marks();
}

bool checker::sector_readable(unsigned long sector)
{
    disk_buffer buffer(volume, sector_size);
    return buffer && volume.read_sectors(sector, 1, buffer.get()) == 0;
}

// Whether the device holds the last sector of the last allocation block; if
// not, where it ends (a binary search for the first sector that can't be
// read: an image cut short ends there). The blocks from there on are
// reported with their owners as the allocation is checked.
void checker::measure_device()
{
    readable_blocks = block_count;
    const unsigned long first_block_sector = get_be16(mdb, mdb::drAlBlSt);
    const unsigned long sectors_per_block = block_size / sector_size;
    const unsigned long volume_end = first_block_sector + uint64_t(block_count) * sectors_per_block;
    if (block_count == 0 || sector_readable(volume_end - 1))
        return;
    // The Master Directory Block (sector 2) was read at mount: the device
    // ends somewhere after it.
    unsigned long readable = hfs::mdb_sector + 1, unreadable = volume_end - 1;
    while (readable < unreadable) {
        unsigned long middle = readable + (unreadable - readable) / 2;
        if (sector_readable(middle))
            readable = middle + 1;
        else
            unreadable = middle;
    }
    readable_blocks =
        unreadable > first_block_sector ? uint32_t((unreadable - first_block_sector) / sectors_per_block) : 0;
    report({.kind = problem_kind::volume_beyond_device,
            .value = volume_end,
            .expected = unreadable,
            .count = block_count - readable_blocks});
}

std::vector<volume_problem> checker::run()
{
    if (!volume.is_mounted() || volume.mdb_bytes() == nullptr) {
        report({.kind = problem_kind::not_mounted});
        return problems.take(false);
    }
    mdb = volume.mdb_bytes();
    block_count = get_be16(mdb, mdb::drNmAlBlks);
    block_size = uint32_t(volume.allocation_block_size());
    owner.assign(block_count, 0);
    const unsigned bitmap_start = get_be16(mdb, mdb::drVBMSt);
    const unsigned first_block = get_be16(mdb, mdb::drAlBlSt);
    bitmap_usable = volume.bitmap_bytes() != nullptr && first_block > bitmap_start &&
                    uint64_t(block_count + 7) / 8 <= uint64_t(first_block - bitmap_start) * sector_size;
    if (!bitmap_usable)
        report({.kind = problem_kind::bitmap_unusable, .value = bitmap_start, .expected = first_block, .count = block_count});
    if (block_size == 0 || block_size % sector_size != 0) {
        report({.kind = problem_kind::block_size_unusable, .value = block_size});
        return problems.take(false);
    }

    measure_device();
    const bool extents_usable = check_tree(tree_kind::extents);
    const bool catalog_usable = check_tree(tree_kind::catalog);
    if (catalog_usable)
        check_catalog(problems, mdb, catalog_records);
    if (catalog_usable && extents_usable)
        check_allocation();
    else
        report({.kind = problem_kind::allocation_not_checked});
    return problems.take(true);
}

std::vector<volume_problem> checker::run_tree(tree_kind kind)
{
    if (!volume.is_mounted() || volume.mdb_bytes() == nullptr) {
        report({.kind = problem_kind::not_mounted});
        return problems.take(false);
    }
    mdb = volume.mdb_bytes();
    check_tree(kind);
    return problems.take(false);
}

} // namespace

std::vector<volume_problem> list_volume_problems(mac_volume& volume)
{
    checker check(volume);
    return check.run();
}

std::vector<volume_problem> list_tree_problems(mac_volume& volume, tree_kind kind)
{
    checker check(volume);
    return check.run_tree(kind);
}
