// tarvex-cli volumes and info.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "cli/common.h"
#include "platform/machine.h"
#include "cli/mac_display.h"

namespace cli {

namespace {

// What holds the selected unit's disk, in words.
std::string selected_container()
{
    // Prints "-" when no attached unit is found at the selected unit.
    auto unit = pc::attached_unit_at(volume.selected_unit());
    return unit ? container_name(unit->container) : "-";
}

} // namespace

// Prints one row per volume found: index, unit, start, then with -l size, free space and file
// count, then name and container. A volume that can't be selected keeps its row, with "-" in each
// column.
int run_volumes(const invocation& inv)
{
    volume.get_devices();
    int count = volume.num_volumes();
    if (count == 0)
        return fail("no HFS volume found");
    // -l: each volume mounted in turn for its size, free space and file
    // count (bytes, from the Master Directory Block).
    const bool long_form = inv.has_flag("-l");
    for (int n = 0; n < count; ++n) {
        const char* name = volume.vol_name(n);
        // The name is read for at most 44 bytes, so a name with no terminator can't run on past
        // that.
        std::string display = name ? utf8_from_mac(std::string_view(name, strnlen(name, 44))) : "";
        if (volume.set_volume(n) == 0) {
            std::printf(long_form ? "%d\t-\t-\t-\t-\t-\t%s\t-\n" : "%d\t-\t-\t%s\t-\n", n, display.c_str());
            continue;
        }
        // Where the volume starts in the image: a bare volume, behind the
        // map the platform presents in front of it, starts at 0.
        unsigned long start = volume.volume_partition_start();
        // The presented map's sectors are subtracted and the result floors at zero: a start of 64
        // behind a 64-sector map prints as 0.
        if (auto unit = pc::attached_unit_at(volume.selected_unit()))
            start -= std::min<unsigned long>(start, unit->container.presented_map_sectors);
        std::printf("%d\t0x%X\t%lu\t", n, volume.selected_unit(), start);
        if (long_form) {
            if (volume.read_vol_info() != 0) {
                const unsigned char* mdb = volume.mdb_bytes();
                // Sizes are allocation blocks times the block size, worked in 64 bits: 1600 blocks
                // of 512 bytes print as 819200.
                unsigned long long block = get_be32(mdb, hfs::mdb::drAlBlkSiz);
                std::printf("%llu\t%llu\t%lu\t", block * get_be16(mdb, hfs::mdb::drNmAlBlks),
                            block * get_be16(mdb, hfs::mdb::drFreeBks), (unsigned long)get_be32(mdb, hfs::mdb::drFilCnt));
            } else {
                std::printf("-\t-\t-\t");
            }
        }
        std::printf("%s\t%s\n", display.c_str(), selected_container().c_str());
    }
    return exit_ok;
}

namespace {

void line(const char* name, unsigned long value) { std::printf("%s: %lu\n", name, value); }

// A date field: the date, then the number stored.
void date_line(const char* name, uint32_t value)
{
    std::printf("%s: %s (%lu)\n", name, hfs_date_text(value).c_str(), (unsigned long)value);
}

// Each extent descriptor prints as start+count in allocation blocks.
void extents(const char* name, const unsigned char* record)
{
    std::printf("%s:", name);
    for (unsigned i = 0; i < hfs::ext::descriptors; ++i) {
        unsigned at = i * hfs::ext::descriptor_size;
        std::printf(" %u+%u", get_be16(record, at + hfs::ext::xdrStABN), get_be16(record, at + hfs::ext::xdrNumABlks));
    }
    std::printf("\n");
}

// Each field is read as a 2- or 4-byte big-endian value at its offset in the B-tree header node
// and printed as TREE.FIELD: VALUE.
void tree_header(const char* tree, const unsigned char* node)
{
    namespace H = hfs::header;
    struct field {
        const char* name;
        unsigned offset;
        int width;
    };
    static const field fields[] = {
        {"bthDepth", H::bthDepth, 2},   {"bthRoot", H::bthRoot, 4},       {"bthNRecs", H::bthNRecs, 4},
        {"bthFNode", H::bthFNode, 4},   {"bthLNode", H::bthLNode, 4},     {"bthNodeSize", H::bthNodeSize, 2},
        {"bthKeyLen", H::bthKeyLen, 2}, {"bthNNodes", H::bthNNodes, 4},   {"bthFree", H::bthFree, 4},
    };
    for (const field& f : fields) {
        unsigned long v = f.width == 2 ? get_be16(node, f.offset) : get_be32(node, f.offset);
        std::printf("%s.%s: %lu\n", tree, f.name, v);
    }
}

} // namespace

// Prints the container when one is attached, then the Master Directory Block's fields in order,
// then the catalog and extents tree headers.
int run_info(const invocation& inv)
{
    if (!mount_selected_volume(inv))
        return exit_failure;
    if (auto unit = pc::attached_unit_at(volume.selected_unit()))
        print_container(unit->container);
    namespace M = hfs::mdb;
    const unsigned char* mdb = volume.mdb_bytes();
    // drVN is a length-prefixed name, so its first byte is its length, capped at the volume name's
    // maximum so a bad byte can't read past the field.
    unsigned name_length = std::min<unsigned>(mdb[M::drVN], hfs::max_volume_name_length);
    std::printf("drVN: %s\n", utf8_from_mac(mdb + M::drVN + 1, name_length).c_str());
    date_line("drCrDate", get_be32(mdb, M::drCrDate));
    date_line("drLsMod", get_be32(mdb, M::drLsMod));
    std::printf("drAtrb: 0x%04X\n", get_be16(mdb, M::drAtrb));
    line("drNmFls", get_be16(mdb, M::drNmFls));
    line("drVBMSt", get_be16(mdb, M::drVBMSt));
    line("drAllocPtr", get_be16(mdb, M::drAllocPtr));
    line("drNmAlBlks", get_be16(mdb, M::drNmAlBlks));
    line("drAlBlkSiz", get_be32(mdb, M::drAlBlkSiz));
    line("drClpSiz", get_be32(mdb, M::drClpSiz));
    line("drAlBlSt", get_be16(mdb, M::drAlBlSt));
    line("drNxtCNID", get_be32(mdb, M::drNxtCNID));
    line("drFreeBks", get_be16(mdb, M::drFreeBks));
    date_line("drVolBkUp", get_be32(mdb, M::drVolBkUp));
    line("drVSeqNum", get_be16(mdb, M::drVSeqNum));
    line("drWrCnt", get_be32(mdb, M::drWrCnt));
    line("drXTClpSiz", get_be32(mdb, M::drXTClpSiz));
    line("drCTClpSiz", get_be32(mdb, M::drCTClpSiz));
    line("drNmRtDirs", get_be16(mdb, M::drNmRtDirs));
    line("drFilCnt", get_be32(mdb, M::drFilCnt));
    line("drDirCnt", get_be32(mdb, M::drDirCnt));
    line("drXTFlSize", get_be32(mdb, M::drXTFlSize));
    extents("drXTExtRec", mdb + M::drXTExtRec);
    line("drCTFlSize", get_be32(mdb, M::drCTFlSize));
    extents("drCTExtRec", mdb + M::drCTExtRec);
    tree_header("catalog", volume.catalog_header_bytes());
    tree_header("extents", volume.extents_header_bytes());
    return exit_ok;
}

} // namespace cli
