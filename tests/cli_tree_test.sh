#!/usr/bin/env bash
# tarvex-cli put -r and get -r of whole trees, end to end: a host tree with
# nested folders, names with blanks, accents, ':' and over 31 characters,
# empty files, MacBinary II and BinHex files among plain ones; what
# hfsutils sees afterwards (tree, types, creators, dates, flags); the round
# trip back to the host byte for byte; AppleDouble and AppleSingle (checked
# against hand-computed bytes and round trips: no Debian package reads
# them); wildcards, several sources, standard input and output; name
# collisions; a run that fills the volume; attrib, ls -R, volumes -l and
# renaming the volume.
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"
cd "$work" || exit 1

# mac NAME: a UTF-8 name in MacRoman bytes, as hfsutils takes them.
mac() { printf '%s' "$1" | iconv -f UTF-8 -t MACINTOSH; }

# make_macbinary FILE NAME TYPE CREATOR FLAGS CREATED MODIFIED DATA RSRC
make_macbinary() {
  python3 - "$@" <<'PY'
import sys
out, name, ftype, creator, flags, created, modified, dfile, rfile = sys.argv[1:10]
data, rsrc = open(dfile, "rb").read(), open(rfile, "rb").read()
name = name.encode("mac_roman"); flags = int(flags, 0)
h = bytearray(128)
h[1] = len(name); h[2:2 + len(name)] = name
h[65:69] = ftype.encode("mac_roman"); h[69:73] = creator.encode("mac_roman")
h[73] = flags >> 8; h[101] = flags & 0xFF
h[83:87] = len(data).to_bytes(4, "big"); h[87:91] = len(rsrc).to_bytes(4, "big")
h[91:95] = int(created).to_bytes(4, "big"); h[95:99] = int(modified).to_bytes(4, "big")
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

# --- a host tree
long_name="A name of forty characters, far too long.txt"
mkdir -p "src/Folder one/Deeper/Deepest" "src/Empty folder" "src/Ünïcödé"
printf 'plain text\n' >"src/read me.txt"
: >"src/empty file"
head -c 70000 /dev/urandom >"src/Folder one/blob.dat"
printf 'ps' >"src/Folder one/print.ps"
printf 'colon' >"src/Folder one/a:b"
printf 'long' >"src/Folder one/$long_name"
printf 'café' >"src/Ünïcödé/café"
for i in $(seq 1 120); do printf 'file %d\n' "$i" >"src/Folder one/Deeper/f$i"; done
printf 'deep' >"src/Folder one/Deeper/Deepest/leaf"
head -c 1000 /dev/urandom >data.part
head -c 3000 /dev/urandom >rsrc.part
# 0x4101: invisible, with the Finder's own placement bits that a receiver
# clears (0x0100 inited, 0x0001 on desk). Dates in 2001 and 2002.
make_macbinary "src/Folder one/app.bin" "My App" APPL Tvx1 0x4101 3061152000 3092688000 data.part rsrc.part
: >empty.part
make_macbinary "src/plain.bin" "Plain one" TEXT ttxt 0 3061152000 3092688000 data.part empty.part
hfs hformat -l HQ "$work/hq.img" >/dev/null 2>&1 || { truncate -s 1440K "$work/hq.img"; hfs hformat -l HQ "$work/hq.img"; }
hfs hcopy -m "src/Folder one/app.bin" ":From hqx"
hfs hcopy -b ":From hqx" "src/Ünïcödé/coded.hqx"
hfs humount

img="$work/tree.img"
expect_cli 0 newfs --size 20M --name Trees "$img"
expect_cli 0 put -r "$img" src
expect_eq "put -r says nothing on success but the names it had to change" \
  "$(grep -v "warning: .*$long_name" <<<"$err")" ""
expect_contains "a long name is reported" "$err" "its name is stored as"
expect_cli 0 check "$img"

# What hfsutils sees.
hfs hmount "$img"
hfs hls -a -1 :src
expect_eq "top folder" "$(iconv -f MACINTOSH -t UTF-8 <<<"$hout" | sort)" \
  "$(printf '%s\n' "Empty folder" "Folder one" "Plain one" "empty file" "read me.txt" "Ünïcödé" | sort)"
hfs hls -a -1 ":src:Folder one"
expect_eq "names: ':' as '/', long name cut keeping its extension, header name" \
  "$(iconv -f MACINTOSH -t UTF-8 <<<"$hout" | sort)" \
  "$(printf '%s\n' "a/b" "A name of forty characters,.txt" "Deeper" "My App" "blob.dat" "print.ps" | sort)"
hfs hls -a -1 ":src:Folder one:Deeper"
expect_eq "121 items in a nested folder" "$(wc -l <<<"$hout")" 121
hfs hls -a -l ":src:Folder one"
expect_contains "MacBinary type, creator, forks" "$hout" "APPL/Tvx1      3000      1000"
expect_contains "MacBinary dates kept" "$hout" "Jan  1  2002"
expect_contains "plain file typed by its extension" "$hout" "TEXT/MPS "
expect_contains "plain file without a known extension" "$hout" "DATA/DATA"
hfs hls -l ":src"
expect_contains ".txt is TEXT/MACA" "$hout" "TEXT/MACA"
hfs hls -a -l ":src:$(mac Ünïcödé)"
expect_contains "BinHex decoded" "$hout" "APPL/Tvx1      3000      1000"
hfs hcopy -r ":src:Folder one:My App" "$work/app.data"
cmp -s "$work/app.data" data.part || fail "MacBinary data fork through hfsutils"
hfs humount
expect_cli 0 ls --long-dates "$img" "src:Folder one"
expect_contains "flags: invisible kept, placement cleared" "$out" \
  "$(printf 'f\tAPPL\tTvx1\t1000\t3000\t2001-01-01 00:00:00\t2002-01-01 00:00:00\tinvisible\tMy App')"
expect_cli 0 cat --rsrc "$img" "src:Folder one:My App"
cmp -s "$work/out" rsrc.part || fail "MacBinary resource fork"

# The round trip: every plain file back byte for byte with its name.
expect_cli 0 get -r "$img" src back
for f in "read me.txt" "empty file" "Folder one/blob.dat" "Folder one/print.ps" "Folder one/a:b" \
  "Folder one/Deeper/f77" "Folder one/Deeper/Deepest/leaf" "Ünïcödé/café"; do
  cmp -s "src/$f" "back/$f" || fail "round trip of $f"
done
[ -d "back/Empty folder" ] || fail "empty folder comes back"
expect_eq "files that carry more come back as MacBinary" \
  "$(cd back && ls "Folder one"/*.bin Plain*.bin 2>&1 | sort)" "$(printf '%s\n' "Folder one/My App.bin" "Plain one.bin")"
cmp -s "src/plain.bin" "back/Plain one.bin" || fail "MacBinary round trip byte for byte"
expect_eq "modification date on the host file" "$(date -r "back/Folder one/My App.bin" +%Y-%m-%d)" "2002-01-01"
# hfsutils takes our MacBinary back with its flags.
hfs hformat -l Peer "$work/peer.img" >/dev/null 2>&1 || { truncate -s 1440K "$work/peer.img"; hfs hformat -l Peer "$work/peer.img"; }
hfs hcopy -m "back/Folder one/My App.bin" ":Back"
hfs hls -a -l
expect_contains "hfsutils reads our MacBinary" "$hout" "APPL/Tvx1      3000      1000"
hfs humount

# --- AppleDouble: the data file and ._NAME; what the header holds.
mkdir -p ad
expect_cli 0 get -t appledouble "$img" "src:Folder one:My App" ad
cmp -s ad/"My App" data.part || fail "AppleDouble data file"
python3 - "ad/._My App" rsrc.part <<'PY' || fail "AppleDouble header bytes"
import sys, struct
d = open(sys.argv[1], "rb").read()
rsrc = open(sys.argv[2], "rb").read()
magic, version = struct.unpack(">II", d[:8])
assert magic == 0x00051607 and version == 0x00020000, (hex(magic), hex(version))
assert d[8:24] == bytes(16)
(count,) = struct.unpack(">H", d[24:26])
entries = {}
for i in range(count):
    eid, off, length = struct.unpack(">III", d[26 + 12 * i:38 + 12 * i])
    entries[eid] = d[off:off + length]
assert set(entries) == {2, 3, 8, 9, 10}, sorted(entries)
assert entries[2] == rsrc
assert entries[3] == b"My App"
fi = entries[9]
assert len(fi) == 32 and fi[0:8] == b"APPLTvx1" and fi[8:10] == b"\x40\x00", fi[:10].hex()
create, modify, backup, access = struct.unpack(">iiii", entries[8])
# 2001-01-01 and 2002-01-01 local time, in seconds from 2000-01-01 GMT:
import time
def local(y): return int(time.mktime((y, 1, 1, 0, 0, 0, 0, 0, -1))) - 946684800
assert (create, modify) == (local(2001), local(2002)), (create, modify, local(2001))
assert struct.unpack(">I", entries[10])[0] == 0
PY
expect_cli 0 mkdir "$img" Back
expect_cli 0 put -t appledouble "$img" "ad/My App" Back
expect_cli 0 ls --long-dates "$img" "Back"
expect_contains "AppleDouble back in" "$out" \
  "$(printf 'f\tAPPL\tTvx1\t1000\t3000\t2001-01-01 00:00:00\t2002-01-01 00:00:00\tinvisible\tMy App')"
expect_cli 0 cat --rsrc "$img" "Back:My App"
cmp -s "$work/out" rsrc.part || fail "AppleDouble resource fork back in"
# auto pairs ._NAME with NAME as macOS writes them on a USB stick.
mkdir -p stick && cp ad/"My App" ad/"._My App" stick/
cp "src/read me.txt" stick/
expect_cli 0 mkdir "$img" Stick
expect_cli 0 put -r "$img" stick Stick
expect_cli 0 ls -l "$img" "Stick:stick"
expect_eq "auto merges AppleDouble pairs" "$out" \
  "$(printf 'f\tAPPL\tTvx1\t1000\t3000\tMy App\nf\tTEXT\tMACA\t11\t0\tread me.txt')"

# --- AppleSingle both ways.
expect_cli 0 attrib +l "$img" "src:Folder one:My App"
expect_cli 0 get -t applesingle "$img" "src:Folder one:My App" single.as
python3 - single.as data.part rsrc.part <<'PY' || fail "AppleSingle bytes"
import sys, struct
d = open(sys.argv[1], "rb").read()
magic, version = struct.unpack(">II", d[:8])
assert magic == 0x00051600 and version == 0x00020000
(count,) = struct.unpack(">H", d[24:26])
e = {}
for i in range(count):
    eid, off, length = struct.unpack(">III", d[26 + 12 * i:38 + 12 * i])
    e[eid] = d[off:off + length]
assert e[1] == open(sys.argv[2], "rb").read() and e[2] == open(sys.argv[3], "rb").read()
assert struct.unpack(">I", e[10])[0] & 1 == 1, "locked"
PY
expect_cli 0 rm "$img" "Back:My App"
expect_cli 0 put -t applesingle "$img" single.as Back
expect_cli 0 ls --long-dates "$img" "Back"
expect_contains "AppleSingle back in, locked" "$out" "locked,invisible	My App"
expect_cli 0 check "$img"

# --- wildcards, several sources, standard input and output
expect_cli 0 ls "$img" 'src:Folder one:Deeper:F1?'
expect_eq "wildcard in ls, letter case as the catalog ignores it" "$out" "$(printf 'f10\nf11\nf12\nf13\nf14\nf15\nf16\nf17\nf18\nf19')"
mkdir -p some
expect_cli 0 get -t data "$img" 'src:Folder one:Deeper:f2*' "src:read me.txt" some
expect_eq "get of a wildcard and a file" "$(ls some | wc -l)" 12
printf 'one' >w1.txt
printf 'two' >w2.txt
expect_cli 0 put "$img" 'w*.txt' src
expect_cli 0 cat "$img" "src:w2.txt"
expect_eq "put of a quoted wildcard" "$out" "two"
expect_cli 0 put "$img" w1.txt w2.txt :
expect_cli 0 ls "$img" 'w?.txt'
expect_eq "put of two files into the root" "$out" "$(printf 'w1.txt\nw2.txt')"
expect_cli 1 put "$img" w1.txt w2.txt
expect_contains "the last argument is the destination" "$err" "no such folder"
printf 'from standard input' | "$cli" put -t data --name "Piped in" "$img" - src >"$work/out" 2>"$work/err" ||
  fail "put from standard input: $(cat "$work/err")"
expect_cli 0 get -t data "$img" "src:Piped in" -
expect_eq "get to standard output" "$out" "from standard input"

# --- collisions: names one side sees as one get a number and a warning
mkdir -p case
printf 'upper' >case/README
printf 'lower' >case/readme
expect_cli 0 put -r "$img" case
expect_contains "collision warned" "$err" "is another item's name"
expect_cli 0 ls "$img" case
expect_eq "numbered, never overwritten" "$(sort <<<"$out")" "$(printf 'README\nreadme 2')"

# --- attrib, ls -R, volumes -l, the volume's name
expect_cli 0 attrib -t TEXT -c ttxt +i "$img" "src:empty file"
hfs hmount "$img"
hfs hls -l -a ":src"
expect_contains "attrib seen by hfsutils" "$hout" "TEXT/ttxt"
hfs hattrib -i ":src:empty file"
hfs humount
expect_cli 0 ls -l "$img" src
expect_contains "ls -l columns unchanged" "$out" "$(printf 'f\tTEXT\tttxt\t0\t0\tempty file')"
expect_cli 0 ls -R "$img" "src:Folder one"
expect_contains "ls -R headers" "$out" "$(printf '\nsrc:Folder one:Deeper:Deepest:\nleaf')"
expect_cli 0 volumes -l "$img"
expect_contains "volumes -l" "$out" "$(printf '\t20963840\t')"
expect_cli 0 mv "$img" : "Renamed vol"
hfs hmount "$img"
expect_contains "hfsutils sees the new volume name" "$hout" 'Volume name is "Renamed vol"'
hfs humount
expect_cli 0 check "$img"

# --- a run that fills the volume stops at once, the volume checks clean
small="$work/small.img"
expect_cli 0 newfs --size 800K "$small"
mkdir -p fill
for i in 1 2 3 4 5 6; do head -c 200000 /dev/urandom >"fill/part$i"; done
expect_cli 1 put -r "$small" fill
expect_contains "full volume named" "$err" "Error writing Macintosh file. Check disk space!"
expect_contains "the run says it stops" "$err" "the volume is full: the run stops here"
expect_eq "the run stopped at the first full write" "$(grep -c 'tarvex-cli: ' <<<"$err")" 1
expect_cli 0 check "$small"
# What the run left is whole files only, and hfsutils agrees.
expect_cli 0 ls "$small" fill
kept=$out
[ -n "$kept" ] || fail "the full run kept no file at all"
while IFS= read -r f; do
  expect_cli 0 cat "$small" "fill:$f"
  cmp -s "$work/out" "fill/$f" || fail "the full run left '$f' not whole"
done <<<"$kept"
hfs hmount "$small" && hfs hls -1 :fill
expect_eq "hfsutils sees the files the full run kept" "$hout" "$kept"
hfs humount

# --- a copy that fails half-way leaves nothing, in AppleSingle and
# AppleDouble too, both ways.
roomy="$work/roomy.img"
expect_cli 0 newfs --size 4M "$roomy"
head -c 600000 /dev/urandom >big.data
head -c 3000 /dev/urandom >big.rsrc
make_macbinary big.bin "Big" BIGF BIGC 0 3000000000 3000000001 big.data big.rsrc
expect_cli 0 put "$roomy" big.bin
mkdir -p halfway && cd halfway || exit 1
expect_cli 0 get -t applesingle "$roomy" Big big.as
expect_cli 0 get -t appledouble "$roomy" Big Big
cd "$work" || exit 1
# Onto a full volume: no file, the free blocks as before, a clean check.
full="$work/full.img"
expect_cli 0 newfs --size 800K "$full"
head -c 500000 /dev/urandom >filler
expect_cli 0 put -t data "$full" filler
free_blocks() { "$cli" info "$1" | sed -n 's/^drFreeBks: //p'; }
free_before=$(free_blocks "$full")
expect_cli 1 put -t applesingle "$full" halfway/big.as
expect_contains "AppleSingle onto a full volume" "$err" "the volume is full"
expect_cli 1 put -t appledouble "$full" halfway/Big
expect_contains "AppleDouble onto a full volume" "$err" "the volume is full"
expect_cli 1 put -r "$full" halfway
expect_cli 0 ls -R "$full"
expect_eq "nothing left of the failed puts" "$out" "$(printf ':\nfiller\nhalfway\n\nhalfway:')"
expect_eq "free blocks after the failed puts" "$(free_blocks "$full")" "$free_before"
expect_cli 0 check "$full"
# Out of an image cut short inside the file: no host file is left, and a
# host file of that name stays as it was.
truncate -s 300000 "$roomy"
mkdir -p failed-gets && cd failed-gets || exit 1
printf 'kept as it was' >Big
expect_cli 1 get -t applesingle "$roomy" Big big.as
[ -e big.as ] && fail "a failed AppleSingle get left a file"
expect_cli 1 get -t appledouble "$roomy" Big Big
expect_eq "the host file a failed AppleDouble get would have replaced" "$(cat Big)" "kept as it was"
[ -e ._Big ] && fail "a failed AppleDouble get left its header file"
expect_cli 1 get -t appledouble "$roomy" Big Other
[ -e Other ] || [ -e ._Other ] && fail "a failed AppleDouble get left a file: $(ls -A)"
expect_eq "the host folder after the failed gets" "$(ls -A)" "Big"
cd "$work" || exit 1

# --- auto: a .pcx file keeps its bytes and takes the PCX translation's type
# and creator; a .txt file is not converted either.
typed="$work/typed.img"
expect_cli 0 newfs "$typed"
mkdir -p typed
printf 'PCX bytes\r\nkept as they are' >typed/pic.pcx
printf 'text\nwith LF' >typed/note.txt
expect_cli 0 put -r "$typed" typed
expect_cli 0 ls -l "$typed" typed
expect_contains "a .pcx file under auto" "$out" "$(printf 'f\tPNTG\tMPNT\t27\t0\tpic.pcx')"
expect_contains "a .txt file under auto" "$out" "$(printf 'f\tTEXT\tMACA\t12\t0\tnote.txt')"
expect_cli 0 cat "$typed" typed:pic.pcx
cmp -s "$work/out" typed/pic.pcx || fail "a .pcx file under auto was converted"

# --- destinations and sources given from the current folder (":", ":Dest"):
# the walk enters folders as it copies, and a folder met after a file must
# still be made and read where the path given names it.
walked="$work/walked.img"
expect_cli 0 newfs "$walked"
mkdir -p walk/top/sub/deeper
printf 'first' >walk/top/a.txt
printf 'second' >walk/top/sub/b.txt
printf 'third' >walk/top/sub/deeper/c.txt
printf 'last' >walk/top/z.txt
expect_cli 0 put -r "$walked" walk/top :
expect_cli 0 mkdir "$walked" Dest
expect_cli 0 put -r "$walked" walk/top :Dest
expect_cli 0 check "$walked"
# The root's contents come out as they are; a folder comes out as itself.
for from in :=top :Dest=Dest/top; do
  rm -rf walked_back && mkdir walked_back
  expect_cli 0 get -r "$walked" "${from%%=*}" walked_back
  diff -r walk/top "walked_back/${from#*=}" >/dev/null || fail "put -r and get -r through '$from' lost items: $(cd walked_back && find . | sort | tr '\n' ' ')"
done

finish
