#!/usr/bin/env bash
# tarvex-cli get and put end to end: round trips in every translation, fork
# lengths around block and 128-byte boundaries, files read back by hfsutils
# and macutils, type and creator, replacement, a full volume, and the
# programs' messages with their exit statuses.
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"

img="$work/copy.img"
expect_cli 0 newfs --size 20M --name Copies "$img"
clean() { expect_cli 0 check "$img" || echo "$out" >&2; }
cd "$work" || exit 1

# make_macbinary FILE NAME TYPE CREATOR DATA_FILE RSRC_FILE: a MacBinary II
# file with a correct header CRC.
make_macbinary() {
  python3 - "$@" <<'PY'
import sys
out, name, ftype, creator, dfile, rfile = sys.argv[1:7]
data, rsrc = open(dfile, "rb").read(), open(rfile, "rb").read()
name = name.encode("mac_roman")
h = bytearray(128)
h[1] = len(name); h[2:2 + len(name)] = name
h[65:69] = ftype.encode("mac_roman"); h[69:73] = creator.encode("mac_roman")
h[83:87] = len(data).to_bytes(4, "big"); h[87:91] = len(rsrc).to_bytes(4, "big")
h[122] = 129; h[123] = 129
crc = 0
for b in h[:124]:
    crc ^= b << 8
    for _ in range(8):
        crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
h[124:126] = crc.to_bytes(2, "big")
pad = lambda b: b + bytes((128 - len(b) % 128) % 128)
open(out, "wb").write(bytes(h) + pad(data) + pad(rsrc))
PY
}

# --- Data: every length around the boundaries, both ways, byte for byte.
for n in 0 1 127 128 129 511 512 513 16383 16384 16385 40000 100000; do
  head -c $n /dev/urandom >"d$n.bin"
  expect_cli 0 put -t data "$img" "d$n.bin" || continue
  expect_cli 0 get -t data "$img" "d$n.bin" "back$n.bin"
  cmp -s "d$n.bin" "back$n.bin" || fail "data round trip of $n bytes differs"
done
expect_cli 0 ls -l "$img"
expect_contains "put -t data sets DATA/DATA" "$out" "$(printf 'f\tDATA\tDATA\t16385\t0\td16385.bin')"
clean
# hfsutils reads what we wrote.
hfs hmount "$img" || fail "hmount"
hfs hcopy -r ":d100000.bin" "$work/hfs-out"
cmp -s "$work/hfs-out" d100000.bin || fail "hcopy -r of our file differs"
hfs humount

# --- MacBinary II both ways, with both forks.
for pair in 0:0 1:300 300:0 128:128 1000:70000 16384:16385; do
  dl=${pair%%:*}
  rl=${pair##*:}
  head -c "$dl" /dev/urandom >data.part
  head -c "$rl" /dev/urandom >rsrc.part
  name="Both $dl $rl"
  make_macbinary "mb-$dl-$rl.bin" "$name" "APPL" "Tvx$((dl % 10))" data.part rsrc.part
  expect_cli 0 put "$img" "mb-$dl-$rl.bin" || continue
  expect_cli 0 cat "$img" "$name"
  cmp -s "$work/out" data.part || fail "MacBinary data fork of $name"
  expect_cli 0 cat --rsrc "$img" "$name"
  cmp -s "$work/out" rsrc.part || fail "MacBinary resource fork of $name"
  expect_cli 0 get "$img" "$name" "got-$dl-$rl.bin"
  # Our MacBinary file: 128-byte header, padded forks; hfsutils takes it.
  expect_eq "MacBinary length of $name" "$(stat -c %s "got-$dl-$rl.bin")" \
    $((128 + (dl + 127) / 128 * 128 + (rl + 127) / 128 * 128))
  expect_eq "MacBinary forks of $name" "$(tail -c +129 "got-$dl-$rl.bin" | cmp -s - <(tail -c +129 "mb-$dl-$rl.bin") && echo same)" same
done
hfs hmount "$img"
hfs hcopy -m "$work/got-1000-70000.bin" ":From our MacBinary" || fail "hcopy -m of our MacBinary file: $(cat "$work/herr")"
hfs hls -l ":From our MacBinary"
expect_contains "hfsutils reads type and creator" "$hout" "APPL/Tvx0"
expect_contains "hfsutils reads the fork lengths" "$hout" "70000      1000"
# And we take hfsutils' MacBinary files.
hfs hcopy -m ":Both 1000 70000" "$work/hfs.bin"
hfs humount
expect_cli 0 cat --rsrc "$img" "Both 1000 70000"
cp "$work/out" rsrc.before
expect_cli 0 put "$img" "$work/hfs.bin"
expect_cli 0 cat --rsrc "$img" "Both 1000 70000"
cmp -s "$work/out" rsrc.before || fail "hfsutils' MacBinary file brings in a different resource fork"
expect_cli 0 ls -l "$img"
expect_contains "hfsutils' MacBinary file" "$out" "$(printf 'f\tAPPL\tTvx0\t1000\t70000\tBoth 1000 70000')"
clean

# --- BinHex 4.0: ours decodes with hfsutils, and round trips.
expect_cli 0 get -t hqx "$img" "Both 1000 70000" "both.hqx"
head -c 45 both.hqx | grep -q "(This file must be converted with BinHex" || fail "BinHex file header"
hfs hmount "$img"
hfs hcopy -b "$work/both.hqx" ":From our hqx" || fail "hcopy -b of our BinHex file: $(cat "$work/herr")"
hfs hcopy -r ":From our hqx" "$work/hqx-data"
hfs humount
expect_cli 0 cat "$img" "Both 1000 70000"
cmp -s "$work/out" hqx-data || fail "hfsutils decodes our BinHex data fork differently"
expect_cli 0 mkdir "$img" "Hqx"
expect_cli 0 put -t hqx "$img" both.hqx "Hqx"
expect_cli 0 cat --rsrc "$img" "Hqx:Both 1000 70000"
cmp -s "$work/out" <("$cli" cat --rsrc "$img" "Both 1000 70000") || fail "BinHex round trip of the resource fork"
if command -v binhex >/dev/null; then
  hfs hmount "$img"
  hfs hcopy -m ":Both 1 300" "$work/mu.bin"
  hfs humount
  (cd "$work" && binhex mu.bin >mu.hqx 2>/dev/null)
  expect_cli 0 put -t hqx "$img" mu.hqx "Hqx"
  expect_cli 0 cat --rsrc "$img" "Hqx:Both 1 300"
  expect_eq "macutils BinHex resource fork length" "$(stat -c %s "$work/out")" 300
fi

# --- Text: line ends and characters converted, and back.
printf 'Première ligne\nZweite Zeile: Größe\n\nlast line without end' >text.txt
expect_cli 0 put -t text "$img" text.txt
expect_cli 0 ls -l "$img"
expect_contains "text type" "$out" "$(printf 'f\tTEXT\tMACA\t')"
expect_cli 0 cat "$img" text.txt
expect_eq "Mac text bytes" "$(od -An -tx1 <"$work/out" | tr -d ' \n' | head -c 40)" \
  "$(printf 'Premi\x8fre ligne\rZweite' | od -An -tx1 | tr -d ' \n' | head -c 40)"
expect_cli 0 get -t text "$img" text.txt text-back.txt
cmp -s text.txt text-back.txt || fail "text round trip differs"

# --- Translations that keep the data fork, with their types and creators.
head -c 5000 /dev/urandom >blob
for t in postscript:TEXT:MPS eps:EPSF:MPS mod:STrk:STrk excel:XLS:XCEL tiff:TIFF:SPNT 4:TEXT:MPS; do
  tr_name=${t%%:*}
  rest=${t#*:}
  cp blob "blob.$tr_name"
  expect_cli 0 put -t "$tr_name" "$img" "blob.$tr_name" || continue
  expect_cli 0 ls -l "$img"
  line=$(grep "blob.$tr_name\$" <<<"$out")
  expect_eq "type of blob.$tr_name" "$(cut -f2 <<<"$line" | tr -d ' ')" "${rest%%:*}"
  expect_eq "creator of blob.$tr_name" "$(cut -f3 <<<"$line" | tr -d ' ')" "${rest#*:}"
  expect_cli 0 get -t "$tr_name" "$img" "blob.$tr_name" "blob.$tr_name.back"
  cmp -s blob "blob.$tr_name.back" || fail "$tr_name round trip differs"
done
expect_cli 0 put -t data --type "ABCD" --creator "wxyz" "$img" blob
expect_cli 0 ls -l "$img"
expect_contains "--type and --creator" "$out" "$(printf 'f\tABCD\twxyz\t5000\t0\tblob')"

# --- MacPaint <-> PCX.
python3 - pic.pcx <<'PY'
import sys
w, h = 576, 720
rows = []
for y in range(h):
    row = bytearray(72)
    for x in range(w):
        black = (x // 8 + y // 8) % 2 == 0 and x < 400
        if not black:  # PCX: a set bit is white (palette entry 1)
            row[x // 8] |= 0x80 >> (x % 8)
    rows.append(bytes(row))
hdr = bytearray(128)
hdr[0], hdr[1], hdr[2], hdr[3] = 10, 5, 1, 1
hdr[8:10] = (w - 1).to_bytes(2, "little"); hdr[10:12] = (h - 1).to_bytes(2, "little")
hdr[16:22] = bytes([0, 0, 0, 255, 255, 255])
hdr[65] = 1; hdr[66:68] = (72).to_bytes(2, "little"); hdr[68] = 1
out = bytearray(hdr)
for row in rows:
    i = 0
    while i < len(row):
        j = i
        while j < len(row) and j - i < 63 and row[j] == row[i]:
            j += 1
        if j - i > 1 or row[i] >= 0xC0:
            out += bytes([0xC0 | (j - i), row[i]])
        else:
            out.append(row[i])
        i = j
open(sys.argv[1], "wb").write(out)
PY
expect_cli 0 put -t pcx "$img" pic.pcx
expect_cli 0 ls -l "$img"
expect_contains "MacPaint type" "$out" "$(printf 'f\tPNTG\tMPNT\t')"
expect_cli 0 get -t pcx "$img" pic.pcx pic-back.pcx
python3 - pic.pcx pic-back.pcx <<'PY' || fail "PCX round trip changes the picture"
import sys
def pixels(path):
    d = open(path, "rb").read()
    w = int.from_bytes(d[8:10], "little") - int.from_bytes(d[4:6], "little") + 1
    h = int.from_bytes(d[10:12], "little") - int.from_bytes(d[6:8], "little") + 1
    bpl = int.from_bytes(d[66:68], "little")
    out, i = bytearray(), 128
    while len(out) < bpl * h and i < len(d):
        b = d[i]; i += 1
        if b >= 0xC0:
            out += bytes([d[i]]) * (b & 0x3F); i += 1
        else:
            out.append(b)
    return w, h, [bytes(out[r * bpl:r * bpl + 72]) for r in range(h)]
a, b = pixels(sys.argv[1]), pixels(sys.argv[2])
sys.exit(0 if a == b else 1)
PY
clean

# --- put replaces a file of the same name; into a folder; full volume.
printf 'old' >same.txt
expect_cli 0 put -t data "$img" same.txt
printf 'new contents' >same.txt
expect_cli 0 put -t data "$img" same.txt
expect_cli 0 cat "$img" same.txt
expect_eq "put replaces" "$out" "new contents"
expect_cli 0 mkdir "$img" "Inbox"
expect_cli 0 put -t data "$img" same.txt "Inbox"
expect_cli 0 ls "$img" "Inbox"
expect_eq "put into a folder" "$out" "same.txt"
clean

small="$work/small.img"
expect_cli 0 newfs --size 800K "$small"
head -c 600000 /dev/urandom >fits
head -c 600000 /dev/urandom >too-much
expect_cli 0 put -t data "$small" fits
expect_cli 1 put -t data "$small" too-much
expect_contains "full volume message" "$err" "Error writing Macintosh file. Check disk space!"
expect_contains "full volume names the file" "$err" "tarvex-cli: too-much: "
expect_cli 0 check "$small"
expect_cli 0 cat "$small" fits
cmp -s "$work/out" fits || fail "the file before the full one was damaged"

# --- a failed copy leaves nothing that looks whole, in either direction
# The full volume: the refused file is gone, its blocks free again, and
# hfsutils sees the same.
free_blocks() { "$cli" info "$1" | sed -n 's/^drFreeBks: //p'; }
free_before=$(free_blocks "$small")
expect_cli 1 put -t data "$small" too-much
expect_cli 0 ls "$small"
expect_eq "nothing left of a put onto a full volume" "$out" "fits"
expect_eq "the full volume's free blocks after the failed put" "$(free_blocks "$small")" "$free_before"
hfs hmount "$small" && hfs hls -1 && expect_eq "hfsutils after the failed put" "$hout" "fits"
hfs humount
# An image cut short: a get of a file whose blocks lie past the end fails,
# leaves no host file and keeps a host file of that name as it was; a put
# that runs past the end leaves no Macintosh file.
cut="$work/cut.img"
expect_cli 0 newfs --name Cut "$cut"
head -c 20000 /dev/urandom >first
head -c 600000 /dev/urandom >second
expect_cli 0 put -t data "$cut" first
expect_cli 0 put -t data "$cut" second
truncate -s 400000 "$cut"
printf 'kept as it was' >kept.txt
host_files_before=$(ls -A "$work")
expect_cli 1 get -t data "$cut" second second.back
expect_contains "get past the end of a cut image" "$err" "Error reading Macintosh file!"
[ -e second.back ] && fail "a failed get left a partial host file"
expect_cli 1 get -t data "$cut" second kept.txt
expect_eq "the host file a failed get would have replaced" "$(cat kept.txt)" "kept as it was"
expect_eq "the host folder after the failed gets" "$(ls -A "$work")" "$host_files_before"
expect_cli 0 get -t data "$cut" first first.back
cmp -s first first.back || fail "the file before the cut was not read back whole"
expect_cli 0 rm "$cut" second
head -c 500000 /dev/urandom >third
expect_cli 1 put -t data "$cut" third
expect_cli 0 ls "$cut"
case "$out" in *third*) fail "a put past the end of a cut image left a file: $out" ;; esac

# --- progress on standard error when it is a terminal, and only then
head -c 3000000 /dev/urandom >large.bin
expect_cli 0 put -t data "$img" large.bin
expect_eq "no progress when stderr is not a terminal" "$err" ""
if command -v script >/dev/null; then
  script -qfec "$(printf '%q ' "$cli" get -t data "$img" large.bin large.back)" /dev/null >progress.txt
  expect_contains "progress on a terminal" "$(tr '\r' '\n' <progress.txt | tail -2)" \
    "large.bin: 100% (3000000 of 3000000 bytes)"
  cmp -s large.bin large.back || fail "get with progress differs"
fi

# --- messages and statuses
printf 'not a MacBinary file at all, just some text that is long enough to fill a header....................................................................' >plain.txt
expect_cli 1 put "$img" plain.txt
expect_eq "not MacBinary" "$err" \
  "tarvex-cli: plain.txt: The selected DOS file is not in MacBinary II format! (put -t data copies the file as it is)"
expect_cli 1 put -t hqx "$img" plain.txt
expect_contains "not HQX" "$err" "The selected DOS file is not in HQX format!"
expect_cli 1 put -t pcx "$img" plain.txt
expect_contains "not PCX" "$err" "The selected DOS file is not a monochrome PCX file!"
expect_contains "how to copy a file that is not PCX" "$err" "(put -t data copies the file as it is)"
case "$(
  "$cli" ls "$img"
)" in *plain*) fail "a refused put left a file on the volume" ;; esac
expect_cli 1 put -t data "$img" missing-file
expect_cli 1 put -t data "$img" same.txt "No folder"
expect_contains "put into a missing folder" "$err" "no such folder"
expect_cli 1 get "$img" "Nothing" out.bin
expect_eq "get of a missing file" "$err" "tarvex-cli: 'Nothing': no such file"
[ -e out.bin ] && fail "get of a missing file left a host file"
expect_cli 1 get "$img" "Nope:Nothing" out.bin
expect_cli 1 get "$img" "Inbox" out.bin
expect_cli 2 get -t bogus "$img" same.txt out.bin
expect_cli 2 put -t data --type ABC "$img" same.txt
expect_cli 2 put --type ABCD "$img" same.txt
expect_cli 2 get "$img" same.txt
clean

finish
