#!/usr/bin/env bash
# tarvex-cli volumes, ls, cat and info end to end, against hfsutils: images
# made by hformat/hmkdir/hcopy with nested folders, several hundred files,
# names whose order depends on case folding, punctuation and accents, and a
# fragmented file; a genisoimage CD, a two-partition disk, an old-style map
# and a raw volume.
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"

# mac NAME: a UTF-8 name in MacRoman bytes, as hfsutils takes them.
mac() { printf '%s' "$1" | iconv -f UTF-8 -t MACINTOSH; }

# hls_as_ours FOLDER: hfsutils' long listing of a folder, in catalog order,
# turned into our `ls -l` form (names converted to UTF-8).
hls_as_ours() {
  hls -l -a -U -N "$1" | python3 -c '
import re, sys
for raw in sys.stdin.buffer.read().split(b"\n"):
    if not raw:
        continue
    line = raw.decode("mac_roman")
    m = re.match(r"^d\s+(\d+) items?\s+\w{3} [ \d]\d (?:\d\d:\d\d| \d{4}) (.*)$", line)
    if m:
        print("d\t%s\t%s" % (m.group(1), m.group(2)))
        continue
    m = re.match(r"^[fF].{2}(.{4})/(.{4})\s+(\d+)\s+(\d+) \w{3} [ \d]\d (?:\d\d:\d\d| \d{4}) (.*)$", line)
    if m:
        print("f\t%s\t%s\t%s\t%s\t%s" % (m.group(1), m.group(2), m.group(4), m.group(3), m.group(5)))
    else:
        print("UNPARSED " + line)
'
}

# --- a diskette with names in every kind of order, nested folders and a
# fragmented file
img="$work/names.img"
truncate -s 1440K "$img"
hfs hformat -l "Names" "$img" || fail "hformat names"
echo data >"$work/small"
names=(a Z "[" _ "\`" b B "a b" "a-b" "a.b" "é" "e" "E" "f" "Ü" "u" "U" "v" "ø" "o" "p" "Æ" "ß" "ss" "0" "9" "~")
for n in "${names[@]}"; do
  hcopy -r "$work/small" ":$(mac "$n")" 2>>"$work/herr" || fail "hcopy $n"
done
hmkdir ":$(mac "Dossier été")" ":Sub" ":Sub:Deeper" ":Sub:Deeper:Deepest"
hcopy -r "$work/small" ":Sub:Deeper:Deepest:leaf"
# Fragment the free space, then copy a large file across the holes so that
# its data fork needs extents-tree records.
mkdir -p "$work/frag"
for i in $(seq 1 120); do head -c 4096 /dev/zero >"$work/frag/f$i"; done
hmkdir ":Frag"
hcopy -r "$work"/frag/f* ":Frag:"
for i in $(seq 1 2 120); do hdel ":Frag:f$i"; done
head -c 500000 /dev/urandom >"$work/big"
hcopy -r "$work/big" ":Frag:big" || fail "hcopy big"
hattrib -t "TEXT" -c "ttxt" ":a"

# Our listing is in the catalog's own order (the leaf chain); hls sorts by
# its own rule, so its entries are compared as sets.
expect_cli 0 ls "$img"
expect_eq "ls of the root in catalog order" "$out" "$(physical_ls "$img")"
expect_eq "ls of the root against hls" "$(sort <<<"$out")" "$(hls -1 -a -N : | iconv -f MACINTOSH -t UTF-8 | sort)"
expect_cli 0 ls -l "$img"
expect_eq "ls -l of the root" "$(sort <<<"$out")" "$(hls_as_ours : | sort)"
expect_cli 0 ls -l "$img" "Sub:Deeper"
expect_eq "ls -l of a nested folder" "$(sort <<<"$out")" "$(hls_as_ours :Sub:Deeper | sort)"
expect_cli 0 ls "$img" "Sub:Deeper:Deepest"
expect_eq "ls of the deepest folder" "$out" "leaf"
expect_cli 0 ls "$img" "Dossier été"
expect_eq "ls of an empty folder with an accented name" "$out" ""
expect_cli 0 ls -l "$img" Frag
expect_eq "ls -l of the fragmented folder" "$(sort <<<"$out")" "$(hls_as_ours :Frag | sort)"
expect_cli 0 ls "$img" Frag
expect_eq "ls of the fragmented folder in catalog order" "$out" "$(physical_ls "$img" Frag)"
expect_cli 0 cat "$img" "Frag:big"
cmp -s "$work/out" "$work/big" || fail "cat of the fragmented file differs"
hcopy -r ":$(mac é)" "$work/e-back"
expect_cli 0 cat "$img" "é"
cmp -s "$work/out" "$work/e-back" || fail "cat of an accented name differs"
expect_cli 0 cat "$img" "Sub:Deeper:Deepest:leaf"
expect_eq "cat of a nested file" "$out" "data"
expect_cli 0 cat --rsrc "$img" "a"
expect_eq "cat --rsrc of a file without one" "$(stat -c %s "$work/out")" 0
expect_cli 1 cat "$img" "missing"
expect_contains "cat of a missing file" "$err" "tarvex-cli: "
expect_cli 1 cat "$img" "Sub"
expect_cli 1 ls "$img" "No such folder"
expect_contains "ls of a missing folder" "$err" "no such folder"
expect_cli 1 ls "$img" "a"
hfs humount

# --- a resource fork, from a MacBinary file hfsutils brings in
python3 - "$work/both.bin" <<'PY'
import sys
data = b"data fork bytes\n" * 50
rsrc = bytes(range(256)) * 9
name = b"Both forks"
h = bytearray(128)
h[1] = len(name); h[2:2 + len(name)] = name
h[65:69] = b"APPL"; h[69:73] = b"Tvx1"
h[83:87] = len(data).to_bytes(4, "big"); h[87:91] = len(rsrc).to_bytes(4, "big")
h[122] = 129; h[123] = 129
# CRC-16/XMODEM of bytes 0..123
crc = 0
for b in h[:124]:
    crc ^= b << 8
    for _ in range(8):
        crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
h[124:126] = crc.to_bytes(2, "big")
pad = lambda b: b + bytes((128 - len(b) % 128) % 128)
open(sys.argv[1], "wb").write(bytes(h) + pad(data) + pad(rsrc))
open(sys.argv[1] + ".data", "wb").write(data)
open(sys.argv[1] + ".rsrc", "wb").write(rsrc)
PY
img="$work/forks.img"
truncate -s 800K "$img"
hfs hformat -l Forks "$img"
hcopy -m "$work/both.bin" ":Both forks" || fail "hcopy -m"
hfs humount
expect_cli 0 cat "$img" "Both forks"
cmp -s "$work/out" "$work/both.bin.data" || fail "cat of the data fork differs"
expect_cli 0 cat --rsrc "$img" "Both forks"
cmp -s "$work/out" "$work/both.bin.rsrc" || fail "cat --rsrc differs"
expect_cli 0 ls -l "$img"
expect_eq "ls -l with both forks" "$out" "$(printf 'f\tAPPL\tTvx1\t800\t2304\tBoth forks')"

# --- a catalog of two levels or more: several hundred files in folders
img="$work/many.img"
truncate -s 20M "$img"
hfs hformat -l Many "$img"
mkdir -p "$work/many"
for i in $(seq 1 150); do echo "file $i" >"$work/many/File number $i"; done
for d in One Two Three; do
  hmkdir ":$d"
  hcopy -r "$work"/many/* ":$d:" || fail "hcopy many into $d"
done
depth=$(hfs hvol >/dev/null; python3 -c '
import sys
f = open(sys.argv[1], "rb"); f.seek(1024); m = f.read(162)
blk = int.from_bytes(m[20:24], "big"); st = int.from_bytes(m[28:30], "big"); ct = int.from_bytes(m[150:152], "big")
f.seek(st * 512 + ct * blk); h = f.read(512)
print(int.from_bytes(h[14:16], "big"))' "$img")
[ "$depth" -ge 2 ] || fail "the catalog has only $depth level(s)"
for d in One Two Three; do
  expect_cli 0 ls -l "$img" "$d"
  expect_eq "ls -l of $d" "$(sort <<<"$out")" "$(hls_as_ours ":$d" | sort)"
done
expect_cli 0 cat "$img" "Three:File number 150"
expect_eq "cat in a deep catalog" "$out" "file 150"
expect_cli 0 info "$img"
expect_contains "info catalog depth" "$out" "catalog.bthDepth: $depth"
expect_contains "info file count" "$out" "drFilCnt: 450"
expect_contains "info folder count" "$out" "drDirCnt: 3"
expect_contains "info root folders" "$out" "drNmRtDirs: 3"
expect_contains "info name" "$out" "drVN: Many"
hfs humount

# --- volumes: raw volume, two partitions, old-style map, CD
img="$work/raw.img"
truncate -s 20M "$img"
hfs hformat -l "Raw Vol" "$img"
hfs humount
expect_cli 0 volumes "$img"
expect_eq "volumes on a raw hard-disk-size volume" "$out" "$(printf '0\t0x80\t0\tRaw Vol <VOLUME>\traw')"

img="$work/two.img"
make_partitioned "$img" $((40 * 1024 * 1024)) "Apple_Driver43:64:64:Driver" "Apple_HFS:128:40000:First" \
  "Apple_HFS:40128:41792:Second"
hfs hformat -l "Part One" "$img" 1 || fail "hformat partition 1"
hfs hformat -l "Part Two" "$img" 2 || fail "hformat partition 2"
hfs humount
expect_cli 0 volumes "$img"
expect_eq "volumes on a two-partition disk" "$out" \
  "$(printf '0\t0x80\t128\tPart One <VOLUME>\traw\n1\t0x80\t40128\tPart Two <VOLUME>\traw')"
hfs hmount "$img" 2 && hfs hmkdir ":Only in two" && hfs humount
expect_cli 0 volumes --scsi "$img"
expect_eq "volumes on a SCSI disk" "$out" \
  "$(printf '0\t0x200\t128\tPart One <VOLUME>\traw\n1\t0x200\t40128\tPart Two <VOLUME>\traw')"
expect_cli 0 ls -n 1 "$img"
expect_eq "ls -n 1" "$out" "Only in two"
expect_cli 0 ls "$img"
expect_eq "ls -n 0 (default)" "$out" ""
expect_cli 1 ls -n 2 "$img"
expect_contains "-n beyond the volumes" "$err" "there is no volume 2"
expect_cli 2 ls -n x "$img"

img="$work/ts.img"
truncate -s 1M "$work/tsvol"
hfs hformat -l "Old Map" "$work/tsvol"
hfs humount
python3 - "$img" "$work/tsvol" <<'PY'
import sys
path, vol = sys.argv[1], open(sys.argv[2], "rb").read()
start = 96
with open(path, "wb") as f:
    f.truncate(start * 512 + len(vol) + 4096)
    ddm = bytearray(512); ddm[0:2] = b"ER"; ddm[2:4] = (512).to_bytes(2, "big")
    f.seek(0); f.write(ddm)
    ts = bytearray(512); ts[0:2] = b"TS"
    ts[2:6] = start.to_bytes(4, "big"); ts[6:10] = (len(vol) // 512).to_bytes(4, "big"); ts[10:14] = b"TFS1"
    f.seek(512); f.write(ts)
    f.seek(start * 512); f.write(vol)
PY
expect_cli 0 volumes "$img"
expect_eq "volumes on an old-style map" "$out" "$(printf '0\t0x80\t96\tOld Map <VOLUME>\traw')"

mkdir -p "$work/cdsrc/Folder"
echo "on the CD" >"$work/cdsrc/Folder/note.txt"
if genisoimage -quiet -hfs -part -V "Tarvex CD" -hfs-volid "Tarvex CD" -o "$work/cd.iso" "$work/cdsrc" 2>/dev/null; then
  expect_cli 0 volumes "$work/cd.iso"
  expect_eq "volumes on a CD" "$out" "$(printf '0\t0x103\t16\tTarvex CD <VOLUME>\traw')"
  expect_cli 0 cat "$work/cd.iso" "Folder:note.txt"
  expect_eq "cat on a CD" "$out" "on the CD"
  expect_cli 1 mkdir "$work/cd.iso" "New"
else
  fail "genisoimage failed"
fi

# Several images at once, in attach order: diskette first, then disks.
expect_cli 0 volumes "$work/two.img" "$work/names.img"
expect_eq "volumes on two images" "$out" \
  "$(printf '0\t0x0\t0\tA: <VOLUME>\traw\n1\t0x80\t128\tPart One <VOLUME>\traw\n2\t0x80\t40128\tPart Two <VOLUME>\traw')"
# A diskette drive is listed without being read.
expect_cli 0 volumes "$work/small"
expect_eq "volumes on a diskette-size file" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\traw')"
expect_cli 1 ls "$work/small"
expect_contains "a diskette without a volume" "$err" "can't be mounted"
truncate -s 2M "$work/blank"
expect_cli 1 volumes "$work/blank"
expect_contains "volumes without HFS" "$err" "no HFS volume"

finish
