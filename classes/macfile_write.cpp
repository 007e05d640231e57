// Fork writing: every fork block a write touches first gets a volume block
// (growing the map, the physical length and the extents tree), then the
// bytes are copied, whole blocks straight to the volume and partial blocks
// through the fork's one-block buffer.
#include <cstring>
#include <new>

#include "classes/macfile.h"
#include "classes/macfile_internal.h"

using namespace macfile_detail;

namespace {

constexpr unsigned long max_fork_length = 0xFFFFFFFFul;

// What growing the map came to.
enum class grow_result { ok, volume_full, insert_failed };

// Attaches the run (start, got) at fork block `first` to the map's last node
// `node`. A node whose three extents are used gets a successor, whose extent
// record is entered into the extents tree at once (zero extents for now;
// mac_close stores the real ones). Returns the node that took the run, or
// nullptr when the new extent record could not be inserted.
mac_file_desc* attach_run(mac_file& vol, mac_file_info* file, fork_view fork, mac_file_desc* node, unsigned first,
                          unsigned start, unsigned got)
{
    int used = 0;
    while (used < 3 && node->extents[used].count != 0)
        ++used;
    if (used == 0) {
        node->extents[0].start = start;
        node->extents[0].count = got;
        node->end_block = node->first_block + got;
        return node;
    }
    auto& last = node->extents[used - 1];
    // An extent's block count is 16-bit; a run that would overflow it goes
    // into a slot of its own.
    if (last.start + last.count == start && last.count + got <= 0xFFFFu) {
        last.count += got;
        node->end_block += got;
        return node;
    }
    if (used < 3) {
        node->extents[used].start = start;
        node->extents[used].count = got;
        node->end_block += got;
        return node;
    }

    auto* added = new (std::nothrow) mac_file_desc{};
    if (!added)
        return nullptr;
    added->first_block = first;
    added->end_block = first + got;
    added->extents[0].start = start;
    added->extents[0].count = got;
    added->next = nullptr;

    ext_key key{};
    key.bytes[hfs::extkey::xkrKeyLen] = btree::extent_key_length;
    key.bytes[hfs::extkey::xkrFkType] = fork.fork_type;
    put_be32(key.bytes, hfs::extkey::xkrFNum, get_be32(file->rec, hfs::fil::filFlNum));
    put_be16(key.bytes, hfs::extkey::xkrFABN, uint16_t(first));
    ext_rec rec{};
    if (vol.insert_extent_node(&key, &rec) == volume_results::failed) {
        delete added;
        return nullptr;
    }
    node->next = added;
    return added;
}

// Makes sure fork blocks `first` to `first` + `needed` - 1 have volume
// blocks. Blocks found before the volume runs out stay attached.
grow_result grow_fork(mac_file& vol, mac_file_info* file, fork_view fork, unsigned long first, unsigned long needed)
{
    mac_file_desc* node = fork.map;
    unsigned guard = 0;
    while (node && needed > 0) {
        if (++guard > 0x10000u)
            return grow_result::insert_failed; // a map that never ends: not ours
        if (node->first_block <= first && first < node->end_block) {
            unsigned long available = node->end_block - first;
            if (available >= needed) {
                needed = 0;
            } else {
                needed -= available;
                first = node->end_block;
            }
        }
        if (needed > 0 && !node->next) {
            // Blocks past the end of the map: the fork grows from its end,
            // which also fills any gap a seek past the end left.
            if (first > node->end_block) {
                needed += first - node->end_block;
                first = node->end_block;
            }
            while (needed > 0) {
                if (first + needed - 1 > max_fork_block)
                    return grow_result::volume_full;
                unsigned start = 0;
                unsigned got = vol.allocate(unsigned(needed), start);
                if (got == 0)
                    return grow_result::volume_full;
                if (vol.mark_used(start, got) == volume_results::failed)
                    return grow_result::volume_full;
                mac_file_desc* took = attach_run(vol, file, fork, node, unsigned(first), start, got);
                if (!took) {
                    // The run is given back: nothing on disk refers to it.
                    // It lies inside the volume (it was just marked), so
                    // this can't fail.
                    vol.mark_unused(start, got);
                    return grow_result::insert_failed;
                }
                node = took;
                unsigned long physical = get_be32(file->rec, fork.physical_length_offset);
                put_be32(file->rec, fork.physical_length_offset,
                         uint32_t(physical + (unsigned long)got * vol.allocation_block_size()));
                needed -= got;
                first += got;
            }
        }
        node = node->next;
    }
    return grow_result::ok;
}

// Copies `count` bytes from `in` into the fork at `pos`: partial blocks
// through the buffer, whole blocks straight to the volume. `copied` tells
// how many reached the buffer or the volume before a failure. Blocks from
// `first_unused_block` on hold nothing of the fork yet and are not read
// first.
int copy_into_fork(mac_file& vol, fork_view fork, unsigned long pos, const unsigned char* in, unsigned long count,
                   unsigned long& copied, unsigned long first_unused_block)
{
    return walk_fork_bytes(
        vol, fork, pos, count, copied,
        [&](unsigned long offset, unsigned long bytes, unsigned long at) {
            std::memcpy(fork.buf + offset, in + at, bytes);
            fork.buf_state = buffer_changed;
            return mac_results::ok;
        },
        [&](unsigned disk_block, unsigned block, unsigned run, unsigned long at) {
            // The volume interface takes a non-const buffer; the blocks are
            // only read from it.
            if (vol.write_blocks(disk_block, run, const_cast<unsigned char*>(in + at)) != 0)
                return mac_results::io_error;
            // A buffered copy of a block just written whole is out of date;
            // a changed one written back later would undo this write.
            if (fork.buf_state != buffer_empty && fork.buf_block >= block && fork.buf_block < block + run)
                fork.buf_state = buffer_empty;
            return mac_results::ok;
        },
        first_unused_block);
}

// One write at `pos`, without the checks of the public calls.
long write_at(mac_file& vol, mac_file_info* file, fork_view fork, unsigned long pos, const unsigned char* in,
              unsigned long count)
{
    const unsigned long block_size = vol.allocation_block_size();
    const unsigned long old_length = get_be32(file->rec, fork.logical_length_offset);
    if (pos > max_fork_length || count > max_fork_length - pos)
        return mac_results::volume_full;
    const unsigned long end = pos + count;
    if (end > old_length)
        put_be32(file->rec, fork.logical_length_offset, uint32_t(end));

    const unsigned long first = pos / block_size;
    const unsigned long last = (end - 1) / block_size;
    grow_result grown = grow_fork(vol, file, fork, first, last - first + 1);

    unsigned long copied = 0;
    int result = copy_into_fork(vol, fork, pos, in, count, copied, (old_length + block_size - 1) / block_size);
    if (result == mac_results::ok)
        return long(count);

    // The write stopped short: at a block the volume had no room for, at a
    // failed extents insertion, or at a device error. The logical length
    // keeps just what was copied (never less than before) and the position
    // stays where it was.
    unsigned long kept = pos + copied;
    if (kept < old_length)
        kept = old_length;
    put_be32(file->rec, fork.logical_length_offset, uint32_t(kept));
    if (result == mac_results::bad_map) {
        if (grown == grow_result::volume_full)
            return mac_results::volume_full;
        if (grown == grow_result::insert_failed)
            return mac_results::io_error;
    }
    return result;
}

long write_fork(mac_file& vol, mac_file_info* file, fork_view fork, const unsigned char* in, unsigned long count)
{
    if (!file->rec || !fork.buf || vol.allocation_block_size() == 0)
        return mac_results::invalid;
    if (count == 0)
        return 0;
    if (!(file->mode & open_flags::write))
        return mac_results::wrong_mode;

    // A write that starts past the end of the fork first fills the gap with
    // zeros, so that no stale volume bytes become part of the file.
    unsigned long length = get_be32(file->rec, fork.logical_length_offset);
    if (fork.pos > length) {
        const unsigned long block_size = vol.allocation_block_size();
        unsigned char* zeros = vol.get_buffer(block_size);
        if (!zeros)
            return mac_results::invalid;
        std::memset(zeros, 0, block_size);
        long result = 0;
        while (length < fork.pos && result >= 0) {
            unsigned long n = fork.pos - length;
            if (n > block_size)
                n = block_size;
            result = write_at(vol, file, fork, length, zeros, n);
            length += n;
        }
        vol.free_buffer(zeros);
        if (result < 0)
            return result;
    }

    long result = write_at(vol, file, fork, fork.pos, in, count);
    if (result >= 0)
        fork.pos += count;
    return result;
}

} // namespace

long mac_file::mac_data_write(mac_file_info* file, unsigned char* buf, unsigned long count)
{
    if (!valid_record(file))
        return mac_results::invalid;
    return write_fork(*this, file, data_fork(file), buf, count);
}

long mac_file::mac_res_write(mac_file_info* file, unsigned char* buf, unsigned long count)
{
    if (!valid_record(file))
        return mac_results::invalid;
    return write_fork(*this, file, resource_fork(file), buf, count);
}
