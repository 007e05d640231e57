#!/usr/bin/env python3
"""An independent consistency check of an HFS volume in an image file.

Written from the published HFS format alone (Inside Macintosh: Files) and
sharing nothing with the engine, so that a fault the engine and its own
check agree on is still caught. It walks the Master Directory Block, the
volume bitmap, both B*-trees (header node, map record and map nodes, index
and leaf levels) and every extent, and prints one line per problem.

Usage: hfs_check.py IMAGE [--list]
  The volume is found at the start of the image or in the first Apple_HFS
  partition of an Apple partition map. --list prints every path with its
  kind and fork lengths afterwards (folders end in ':').
Exit status: 0 consistent, 1 problems found, 2 no volume.
"""
import struct
import sys

SECTOR = 512
NODE = 512


def be16(b, o):
    return struct.unpack_from('>H', b, o)[0]


def be32(b, o):
    return struct.unpack_from('>I', b, o)[0]


class Volume:
    def __init__(self, f, offset):
        self.f = f
        self.offset = offset
        self.mdb = self.read(2 * SECTOR, SECTOR)
        m = self.mdb
        self.sig = be16(m, 0)
        self.vbm_start = be16(m, 14)
        self.blocks = be16(m, 18)
        self.block_size = be32(m, 20)
        self.first_block = be16(m, 28)
        self.next_id = be32(m, 30)
        self.free_blocks = be16(m, 34)

    def read(self, pos, length):
        self.f.seek(self.offset + pos)
        data = self.f.read(length)
        if len(data) != length:
            raise IOError('read beyond the image at %d' % (self.offset + pos))
        return data

    def block_pos(self, block):
        return self.first_block * SECTOR + block * self.block_size


def extents_of(rec):
    return [(be16(rec, 4 * i), be16(rec, 4 * i + 2)) for i in range(3)]


def find_volume(f):
    f.seek(0)
    head = f.read(3 * SECTOR)
    if len(head) >= 3 * SECTOR and be16(head, 1024) == 0x4244:
        return 0
    if len(head) >= 2 * SECTOR and be16(head, 0) == 0x4552 and be16(head, 512) == 0x504D:
        count = be32(head, 512 + 4)
        for k in range(1, count + 1):
            f.seek(k * SECTOR)
            entry = f.read(SECTOR)
            if len(entry) < SECTOR or be16(entry, 0) != 0x504D:
                break
            ptype = entry[48:80].split(b'\0')[0]
            if ptype == b'Apple_HFS':
                return be32(entry, 8) * SECTOR
    return None


def fold(name):
    return bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in name)


class Checker:
    def __init__(self, vol):
        self.vol = vol
        self.problems = []

    def bad(self, text):
        self.problems.append(text)

    # Tree files ---------------------------------------------------------
    def tree_file_extents(self, which, overflow):
        rec = self.vol.mdb[134:146] if which == 'extents' else self.vol.mdb[150:162]
        runs = [e for e in extents_of(rec) if e[1]]
        runs += overflow
        return runs

    def node_reader(self, runs):
        vol = self.vol
        per_block = vol.block_size // NODE

        def read(n):
            fork_block, sub = divmod(n, per_block)
            for start, count in runs:
                if fork_block < count:
                    return vol.read(vol.block_pos(start + fork_block) + sub * NODE, NODE)
                fork_block -= count
            raise IOError('node %d lies in no extent' % n)
        return read

    def walk_tree(self, name, runs, key_cmp, file_size):
        read = self.node_reader(runs)
        try:
            h = read(0)
        except IOError as e:
            self.bad('%s: header node: %s' % (name, e))
            return None
        if h[8] != 1 or be16(h, 10) != 3:
            self.bad('%s: node 0 is not a header node' % name)
            return None
        if [be16(h, 510 - 2 * i) for i in range(4)] != [14, 120, 248, 504]:
            self.bad('%s: header record offsets wrong' % name)
        depth, root, nrecs, fnode, lnode = be16(h, 14), be32(h, 16), be32(h, 20), be32(h, 24), be32(h, 28)
        node_size, nnodes, free = be16(h, 32), be32(h, 36), be32(h, 40)
        if node_size != NODE:
            self.bad('%s: bthNodeSize %d' % (name, node_size))
            return None
        if nnodes * NODE != file_size:
            self.bad('%s: bthNNodes %d but the file has %d bytes' % (name, nnodes, file_size))
        # The map: header record, then map nodes.
        marked = [False] * nnodes
        bits = h[248:504]
        for n in range(min(nnodes, 2048)):
            marked[n] = bool(bits[n // 8] & (0x80 >> (n % 8)))
        for i in range(nnodes, 2048):
            if bits[i // 8] & (0x80 >> (i % 8)):
                self.bad('%s: map bit set for node %d beyond bthNNodes' % (name, i))
                break
        map_nodes = []
        first = 2048
        nxt = be32(h, 0)
        while nxt:
            if nxt >= nnodes or nxt in map_nodes:
                self.bad('%s: map chain goes to node %d' % (name, nxt))
                break
            m = read(nxt)
            if m[8] != 2 or be16(m, 10) < 1:
                self.bad('%s: map node %d has type %d' % (name, nxt, m[8]))
                break
            start, end = be16(m, 510), be16(m, 508)
            if not (14 <= start < end <= 512 - 4):
                self.bad('%s: map node %d record offsets %d..%d' % (name, nxt, start, end))
                break
            map_nodes.append(nxt)
            rec = m[start:end]
            for i in range(len(rec) * 8):
                n = first + i
                bit = bool(rec[i // 8] & (0x80 >> (i % 8)))
                if n < nnodes:
                    marked[n] = bit
                elif bit:
                    self.bad('%s: map bit set for node %d beyond bthNNodes' % (name, n))
                    break
            first += len(rec) * 8
            nxt = be32(m, 0)
        if first < nnodes:
            self.bad('%s: the map covers %d nodes of %d' % (name, first, nnodes))
        clear = marked.count(False)
        if clear != free:
            self.bad('%s: bthFree %d, the map has %d clear' % (name, free, clear))
        used = set([0] + map_nodes)
        leaves = []
        if root == 0:
            if depth or nrecs or fnode or lnode:
                self.bad('%s: empty tree with header fields set' % name)
        else:
            level = [(root, None)]
            for height in range(depth, 0, -1):
                below = []
                order = []
                prev_key = None
                for n, parent_key in level:
                    if n == 0 or n >= nnodes or n in used:
                        self.bad('%s: node %d reached twice or outside the tree' % (name, n))
                        continue
                    used.add(n)
                    b = read(n)
                    want_type = 0xFF if height == 1 else 0
                    if b[8] != want_type or b[9] != height:
                        self.bad('%s: node %d type %d height %d, expected %d/%d' % (name, n, b[8], b[9], want_type, height))
                        continue
                    count = be16(b, 10)
                    offs = [be16(b, 510 - 2 * i) for i in range(count + 1)]
                    if count == 0 or offs[0] != 14 or any(offs[i] >= offs[i + 1] for i in range(count)) \
                            or offs[-1] > 510 - 2 * count or any(o % 2 for o in offs):
                        self.bad('%s: node %d offsets broken' % (name, n))
                        continue
                    order.append((n, be32(b, 0), be32(b, 4)))
                    for i in range(count):
                        r = b[offs[i]:offs[i + 1]]
                        klen = r[0]
                        key = r[:klen + 1]
                        order_now = key_cmp(prev_key, key) if prev_key is not None else None
                        if order_now is not None and order_now >= 0:
                            self.bad('%s: node %d record %d out of order' % (name, n, i))
                        if i == 0 and parent_key is not None and key_cmp(parent_key, key) not in (0, None):
                            self.bad('%s: index key for node %d differs from its first key' % (name, n))
                        prev_key = key
                        data_at = (klen + 2) & ~1
                        if height == 1:
                            leaves.append((key, r[data_at:]))
                        else:
                            if data_at + 4 > len(r):
                                self.bad('%s: index record too short in node %d' % (name, n))
                                continue
                            below.append((be32(r, data_at), key))
                for i, (n, flink, blink) in enumerate(order):
                    want_b = order[i - 1][0] if i > 0 else 0
                    want_f = order[i + 1][0] if i + 1 < len(order) else 0
                    if flink != want_f or blink != want_b:
                        self.bad('%s: node %d links %d/%d, expected %d/%d' % (name, n, flink, blink, want_f, want_b))
                if height == 1 and order:
                    if fnode != order[0][0] or lnode != order[-1][0]:
                        self.bad('%s: bthFNode/bthLNode %d/%d, leaves %d..%d' % (name, fnode, lnode, order[0][0], order[-1][0]))
                level = below
            if len(leaves) != nrecs:
                self.bad('%s: bthNRecs %d, leaves hold %d' % (name, nrecs, len(leaves)))
        for n in range(nnodes):
            if (n in used) != marked[n]:
                self.bad('%s: node %d %s' % (name, n, 'in use but clear in the map' if n in used else 'marked but unused'))
        return leaves

    # Checks ---------------------------------------------------------------
    def run(self, want_list):
        vol = self.vol
        if vol.block_size == 0 or vol.block_size % 512 or vol.block_size > 0x10000 * 512:
            self.bad('drAlBlkSiz %d unusable' % vol.block_size)
            return
        bitmap = vol.read(vol.vbm_start * SECTOR, (vol.blocks + 7) // 8)

        def ext_cmp(a, b):
            ka = (be32(a, 2), a[1], be16(a, 6))
            kb = (be32(b, 2), b[1], be16(b, 6))
            return (ka > kb) - (ka < kb)

        def cat_cmp(a, b):
            pa, pb = be32(a, 2), be32(b, 2)
            if pa != pb:
                return (pa > pb) - (pa < pb)
            na, nb = a[7:7 + a[6]], b[7:7 + b[6]]
            if max(na + nb, default=0) >= 0x80:
                # Beyond ASCII the Mac's order is a table of its own: only
                # equal names can be told.
                return 0 if na == nb else None
            fa, fb = fold(na), fold(nb)
            return (fa > fb) - (fa < fb)

        xt_runs = self.tree_file_extents('extents', [])
        ext_leaves = self.walk_tree('extents tree', xt_runs, ext_cmp, be32(vol.mdb, 130))
        if ext_leaves is None:
            return
        overflow = {}
        for key, data in ext_leaves:
            if key[0] != 7 or len(data) < 12:
                self.bad('extents record with key length %d' % key[0])
                continue
            overflow.setdefault((be32(key, 2), key[1]), []).append((be16(key, 6), data[:12]))
        cat_over = []
        expect = sum(c for _, c in extents_of(vol.mdb[150:162]))
        for start, rec in sorted(overflow.get((4, 0), [])):
            if start != expect:
                self.bad('catalog file record at fork block %d, expected %d' % (start, expect))
            runs = [e for e in extents_of(rec) if e[1]]
            cat_over += runs
            expect += sum(c for _, c in runs)
        ct_runs = self.tree_file_extents('catalog', cat_over)
        cat_leaves = self.walk_tree('catalog', ct_runs, cat_cmp, be32(vol.mdb, 146))
        if cat_leaves is None:
            return

        # Allocation.
        owner = [None] * vol.blocks

        def claim(what, runs):
            total = 0
            ended = False
            for start, count in runs:
                if count == 0:
                    ended = True
                    continue
                if ended:
                    self.bad('%s: extent after an unused one' % what)
                if start + count > vol.blocks:
                    self.bad('%s: extent %d+%d beyond the volume' % (what, start, count))
                    continue
                for b in range(start, start + count):
                    if owner[b] is not None:
                        self.bad('block %d owned by %s and %s' % (b, owner[b], what))
                        break
                    owner[b] = what
                    if not bitmap[b // 8] & (0x80 >> (b % 8)):
                        self.bad('block %d of %s is free in the bitmap' % (b, what))
                        break
                total += count
            return total

        def claim_fork(what, file_id, fork, rec):
            total = claim(what, extents_of(rec))
            for start, orec in sorted(overflow.pop((file_id, fork), [])):
                if start != total:
                    self.bad('%s: extents record at %d, expected %d' % (what, start, total))
                total = max(total, start) + claim(what, extents_of(orec))
            return total

        xt_blocks = claim('extents file', extents_of(vol.mdb[134:146]))
        if xt_blocks * vol.block_size != be32(vol.mdb, 130):
            self.bad('drXTFlSize %d, extents %d blocks' % (be32(vol.mdb, 130), xt_blocks))
        ct_blocks = claim_fork('catalog file', 4, 0, vol.mdb[150:162])
        if ct_blocks * vol.block_size != be32(vol.mdb, 146):
            self.bad('drCTFlSize %d, extents %d blocks' % (be32(vol.mdb, 146), ct_blocks))

        # The catalog's records.
        folders, threads, items = {}, {}, []
        files = dirs = root_dirs = root_files = 0
        ids = set()
        for key, data in cat_leaves:
            parent, name = be32(key, 2), key[7:7 + key[6]]
            kind = data[0] if data else 0
            if kind == 1:
                fid = be32(data, 6)
                folders[fid] = (parent, name, be16(data, 4))
                items.append((parent, name, 'd', fid, 0, 0))
                if fid != 2:
                    dirs += 1
                    root_dirs += parent == 2
                ids.add(fid) if fid not in ids else self.bad('ID %d used twice' % fid)
            elif kind == 2:
                fid = be32(data, 20)
                files += 1
                root_files += parent == 2
                ids.add(fid) if fid not in ids else self.bad('ID %d used twice' % fid)
                what = 'file %d' % fid
                for fork, ext_at, lg, py in ((0, 74, 26, 30), (0xFF, 86, 36, 40)):
                    blocks = claim_fork('%s %s fork' % (what, 'data' if fork == 0 else 'resource'), fid, fork,
                                        data[ext_at:ext_at + 12])
                    if be32(data, py) != blocks * vol.block_size:
                        self.bad('%s: physical length %d, extents %d blocks' % (what, be32(data, py), blocks))
                    if be32(data, lg) > be32(data, py):
                        self.bad('%s: logical length beyond physical' % what)
                items.append((parent, name, 'f', fid, be32(data, 26), be32(data, 36)))
            elif kind in (3, 4):
                if key[6] != 0:
                    self.bad('thread record with a name under %d' % parent)
                threads[parent] = (kind, be32(data, 10), data[15:15 + data[14]])
            else:
                self.bad('record of type %d under %d' % (kind, parent))
        user_ids = [i for i in ids if i >= 16]
        if user_ids and max(user_ids) >= vol.next_id:
            self.bad('ID %d not below drNxtCNID %d' % (max(user_ids), vol.next_id))
        held_by = {}
        for it in items:
            held_by[it[0]] = held_by.get(it[0], 0) + 1
        for fid, (parent, name, valence) in folders.items():
            t = threads.get(fid)
            if t is None or t[0] != 3 or t[1] != parent or fold(t[2]) != fold(name):
                self.bad('folder %d has no matching thread' % fid)
            held = held_by.get(fid, 0)
            if held != valence:
                self.bad('folder %d valence %d, holds %d' % (fid, valence, held))
        for fid in threads:
            if threads[fid][0] == 3 and fid not in folders:
                self.bad('thread of a missing folder %d' % fid)
        for it in items:
            if it[0] != 1 and it[0] not in folders:
                self.bad('item under missing folder %d' % it[0])
        m = vol.mdb
        for field, at, want in (('drFilCnt', 84, files), ('drDirCnt', 88, dirs)):
            if be32(m, at) != want:
                self.bad('%s %d, counted %d' % (field, be32(m, at), want))
        if be16(m, 82) != root_dirs:
            self.bad('drNmRtDirs %d, counted %d' % (be16(m, 82), root_dirs))
        if be16(m, 12) != root_files:
            self.bad('drNmFls %d, counted %d' % (be16(m, 12), root_files))
        for (fid, fork), recs in overflow.items():
            self.bad('extents records of no fork: file %d fork %d' % (fid, fork))
        clear = 0
        for b in range(vol.blocks):
            used = bitmap[b // 8] & (0x80 >> (b % 8))
            if not used:
                clear += 1
            elif owner[b] is None:
                self.bad('block %d marked but owned by nothing' % b)
                break
        if clear != vol.free_blocks:
            self.bad('drFreeBks %d, the bitmap has %d clear' % (vol.free_blocks, clear))

        if want_list:
            names = {2: b''}
            for fid, (parent, name, _) in folders.items():
                names[fid] = (parent, name)

            def path_of(parent, name):
                parts = [name]
                while parent != 2 and parent in names:
                    parent, up = names[parent]
                    parts.append(up)
                return b':'.join(reversed(parts))
            lines = []
            for parent, name, kind, fid, dlen, rlen in items:
                if fid == 2:
                    continue
                p = path_of(parent, name).decode('mac_roman')
                lines.append('%s:' % p if kind == 'd' else '%s\t%d\t%d' % (p, dlen, rlen))
            for line in sorted(lines):
                print(line)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    with open(args[0], 'rb') as f:
        offset = find_volume(f)
        if offset is None:
            print('%s: no HFS volume' % args[0], file=sys.stderr)
            return 2
        vol = Volume(f, offset)
        check = Checker(vol)
        try:
            check.run('--list' in sys.argv)
        except IOError as e:
            check.bad(str(e))
    for p in check.problems[:100]:
        print('problem: ' + p, file=sys.stderr)
    return 1 if check.problems else 0


if __name__ == '__main__':
    sys.exit(main())
