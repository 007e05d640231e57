#!/usr/bin/env bash
# tarvex-cli on DiskCopy 4.2 images and MacBinary-wrapped disk images, end to
# end: diskettes made by hformat (400K by our own newfs: hfsutils takes no
# volume under 800K) wrapped into DiskCopy images here, with and without tag
# bytes, list and read as the raw diskettes do; after put, mkdir, rm and mv
# the header's checksums are right by an independent computation (python)
# and the sectors taken out are a volume hfsutils and `check` find sound; a
# damaged image is reported and not written; MacBinary II files made by
# hfsutils (hcopy -m) list and read, refuse writes with the way out, and
# unwrap gives the inner image back byte for byte; newfs --diskcopy.
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"

# dc_wrap RAW OUT NAME DISK_FORMAT TAGS: a DiskCopy 4.2 image of the raw
# sectors RAW (TAGS 1: 12 tag bytes a sector, a pattern; 0: none).
dc_wrap() {
  python3 - "$@" <<'PY'
import sys
raw, out, name, disk_format, tags = sys.argv[1], sys.argv[2], sys.argv[3].encode("mac_roman"), int(sys.argv[4]), sys.argv[5] == "1"
data = open(raw, "rb").read()
tag = bytes((i * 29 + 5) & 0xFF for i in range(len(data) // 512 * 12)) if tags else b""
def checksum(b):
    s = 0
    for i in range(0, len(b) - 1, 2):
        s = (s + (b[i] << 8 | b[i + 1])) & 0xFFFFFFFF
        s = (s >> 1) | ((s & 1) << 31)
    return s
h = bytearray(84)
h[0] = len(name); h[1:1 + len(name)] = name
h[64:68] = len(data).to_bytes(4, "big")
h[68:72] = len(tag).to_bytes(4, "big")
h[72:76] = checksum(data).to_bytes(4, "big")
h[76:80] = checksum(tag[12:]).to_bytes(4, "big")
h[80] = disk_format
h[81] = 0x12 if disk_format == 0 else 0x22
h[82:84] = b"\x01\x00"
open(out, "wb").write(bytes(h) + data + tag)
PY
}

# dc_check IMAGE: "ok" when both stored checksums match the bytes, else what
# differs. Computed here, apart from tarvex.
dc_check() {
  python3 - "$1" <<'PY'
import sys
img = open(sys.argv[1], "rb").read()
def checksum(b):
    s = 0
    for i in range(0, len(b) - 1, 2):
        s = (s + (b[i] << 8 | b[i + 1])) & 0xFFFFFFFF
        s = (s >> 1) | ((s & 1) << 31)
    return s
size, tags = int.from_bytes(img[64:68], "big"), int.from_bytes(img[68:72], "big")
data, tag = img[84:84 + size], img[84 + size:84 + size + tags]
want = (int.from_bytes(img[72:76], "big"), int.from_bytes(img[76:80], "big"))
got = (checksum(data), checksum(tag[12:]))
print("ok" if want == got else "stored %08x %08x, computed %08x %08x" % (want + got))
PY
}

# dc_field IMAGE WHAT: a header field (name, data, tags, format, formatbyte,
# private) or the tag bytes' digest (tagsum).
dc_field() {
  python3 - "$@" <<'PY'
import sys, hashlib
img = open(sys.argv[1], "rb").read()
size, tags = int.from_bytes(img[64:68], "big"), int.from_bytes(img[68:72], "big")
print({"name": lambda: img[1:1 + img[0]].decode("mac_roman"),
       "data": lambda: size, "tags": lambda: tags, "format": lambda: img[80],
       "formatbyte": lambda: "0x%02x" % img[81], "private": lambda: "0x%04x" % int.from_bytes(img[82:84], "big"),
       "tagsum": lambda: hashlib.sha1(img[84 + size:84 + size + tags]).hexdigest()}[sys.argv[2]]())
PY
}

# dc_take_out IMAGE RAW: the image's sectors as a raw image.
dc_take_out() {
  python3 - "$1" "$2" <<'PY'
import sys
img = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(img[84:84 + int.from_bytes(img[64:68], "big")])
PY
}

# flip IMAGE OFFSET: inverts one bit of a byte.
flip() {
  python3 - "$1" "$2" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2])); b = f.read(1)[0]
    f.seek(int(sys.argv[2])); f.write(bytes([b ^ 0x10]))
PY
}

# make_raw SIZE FILE: a diskette with a folder and two files in it.
echo "first note" >"$work/note"
head -c 60000 /dev/urandom >"$work/blob"
echo "put in" >"$work/put.txt"
make_raw() {
  local size=$1 file=$2
  if [ "$size" = 400K ]; then
    expect_cli 0 newfs --size 400K --name Wrapped "$file"
    expect_cli 0 mkdir "$file" Folder
    expect_cli 0 put -t data "$file" "$work/note" Folder
    expect_cli 0 put -t data "$file" "$work/blob"
  else
    truncate -s "$size" "$file"
    hfs hformat -l Wrapped "$file" || fail "hformat $size"
    hmkdir :Folder
    hcopy -r "$work/note" :Folder:note
    hcopy -r "$work/blob" :blob
    hfs humount
  fi
}

# taken_out_is_sound IMAGE WHAT: the sectors of IMAGE pass `check`, and
# hfsutils (800K and up) lists and reads them as expected.
taken_out_is_sound() {
  local image=$1 what=$2 size
  dc_take_out "$image" "$work/out.img"
  expect_cli 0 check "$work/out.img" || echo "$out" >&2
  expect_eq "$what: taken out, catalog" "$(physical_ls "$work/out.img" | LC_ALL=C sort | tr '\n' ' ')" "Folder Made put.txt "
  expect_eq "$what: taken out, Made" "$(physical_ls "$work/out.img" Made | tr '\n' ' ')" "moved "
  size=$(stat -c %s "$work/out.img")
  if [ "$size" -ge 819200 ]; then
    hfs hmount "$work/out.img" || fail "$what: hmount of the sectors taken out"
    expect_eq "$what: hls of the root" "$(hls -1 -a | LC_ALL=C sort | tr '\n' ' ')" "Folder Made put.txt "
    expect_eq "$what: hls of Made" "$(hls -1 -a :Made | tr '\n' ' ')" "moved "
    expect_eq "$what: hcopy of the file put in" "$(hcopy -r :put.txt -)" "put in"
    expect_eq "$what: hcopy of the moved file" "$(hcopy -r :Made:moved -)" "first note"
    hfs humount
  fi
}

# --- every size, with and without tags
for size in 400K 800K 1440K; do
  case $size in 400K) format=0 ;; 800K) format=1 ;; 1440K) format=3 ;; esac
  raw="$work/raw-$size.img"
  make_raw "$size" "$raw"
  for tags in 0 1; do
    what="$size tags=$tags"
    image="$work/disk-$size-$tags.image"
    dc_wrap "$raw" "$image" Wrapped "$format" "$tags"
    expect_eq "$what: the fixture's checksums" "$(dc_check "$image")" ok

    # Lists and reads as the raw diskette does.
    expect_cli 0 volumes "$image"
    expect_eq "$what: volumes" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\tDiskCopy 4.2')"
    expect_cli 0 ls -l "$raw"
    raw_listing=$out
    expect_cli 0 ls -l "$image"
    expect_eq "$what: ls -l as the raw diskette" "$out" "$raw_listing"
    expect_cli 0 ls "$image" Folder
    expect_eq "$what: ls of a folder" "$out" "note"
    expect_cli 0 cat "$image" blob
    cmp -s "$work/out" "$work/blob" || fail "$what: cat of blob differs"
    expect_cli 0 info "$image"
    expect_contains "$what: info container" "$out" "container: DiskCopy 4.2"
    expect_contains "$what: info name" "$out" "diskcopy.diskName: Wrapped"
    expect_contains "$what: info tag size" "$out" "diskcopy.tagSize: $((tags * $(stat -c %s "$raw") / 512 * 12))"
    expect_contains "$what: info checksums" "$out" "diskcopy.checksums: right"
    expect_contains "$what: info volume" "$out" "drVN: Wrapped"
    tagsum=$(dc_field "$image" tagsum)
    cp "$image" "$work/before.image"
    expect_cli 0 check "$image"
    cmp -s "$image" "$work/before.image" || fail "$what: reading commands changed the image"

    # Changes: checksums right after each, tags untouched.
    expect_cli 0 put -t data "$image" "$work/put.txt"
    expect_eq "$what: checksums after put" "$(dc_check "$image")" ok
    expect_cli 0 mkdir "$image" Made
    expect_eq "$what: checksums after mkdir" "$(dc_check "$image")" ok
    expect_cli 0 mv "$image" Folder:note Made:moved
    expect_eq "$what: checksums after mv" "$(dc_check "$image")" ok
    expect_cli 0 rm "$image" blob
    expect_eq "$what: checksums after rm" "$(dc_check "$image")" ok
    expect_eq "$what: tag bytes untouched" "$(dc_field "$image" tagsum)" "$tagsum"
    expect_eq "$what: data size" "$(dc_field "$image" data)" "$(stat -c %s "$raw")"
    expect_eq "$what: disk format" "$(dc_field "$image" format)" "$format"
    expect_eq "$what: image size" "$(stat -c %s "$image")" "$(stat -c %s "$work/before.image")"
    expect_cli 0 check "$image"
    taken_out_is_sound "$image" "$what"
  done
done

# --- a bare path of a 1440K DiskCopy image is a diskette (the file is
# larger than 1,474,560 bytes); --floppy and --disk take it too.
image="$work/disk-1440K-0.image"
expect_cli 0 volumes --floppy "$image"
expect_eq "--floppy on a DiskCopy image" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\tDiskCopy 4.2')"
expect_cli 0 volumes --disk "$image"
expect_eq "--disk on a DiskCopy image" "$out" "$(printf '0\t0x80\t0\tWrapped <VOLUME>\tDiskCopy 4.2')"
expect_cli 0 volumes "$work/raw-800K.img"
expect_eq "volumes on a raw image" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\traw')"

# --- a damaged image: reported, nothing written unless forced
image="$work/damaged.image"
dc_wrap "$work/raw-800K.img" "$image" Wrapped 1 1
flip "$image" $((84 + 4096))
cp "$image" "$work/before.image"
expect_cli 1 mkdir "$image" Refused
expect_contains "damaged: the refusal" "$err" "is damaged"
expect_contains "damaged: the way out" "$err" "--force-damaged"
expect_contains "damaged: the image named" "$err" "$image"
cmp -s "$image" "$work/before.image" || fail "a damaged image was written"
for args in "put -t data $image $work/put.txt" "rm $image blob" "mv $image blob blob2" "rmdir $image Folder"; do
  # shellcheck disable=SC2086
  expect_cli 1 $args
  expect_contains "damaged: $args refused" "$err" "is damaged"
done
cmp -s "$image" "$work/before.image" || fail "a damaged image was written"
expect_cli 0 ls "$image"
expect_contains "damaged: ls warns" "$err" "is damaged"
expect_contains "damaged: ls lists" "$out" "blob"
expect_cli 0 volumes "$image"
expect_eq "damaged: volumes" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\tDiskCopy 4.2 (damaged)')"
expect_cli 0 info "$image"
expect_contains "damaged: info" "$out" "diskcopy.checksums: wrong"
cmp -s "$image" "$work/before.image" || fail "a damaged image was written by reading"
expect_cli 0 mkdir --force-damaged "$image" Forced
expect_eq "damaged, forced: checksums made right" "$(dc_check "$image")" ok
expect_cli 0 ls "$image"
expect_eq "damaged, forced: no warning any more" "$err" ""
expect_contains "damaged, forced: the folder" "$out" "Forced"

# --- MacBinary II made by hfsutils: lists, reads, refuses writes, unwraps
inner="$work/disk-800K-1.image"
dc_wrap "$work/raw-800K.img" "$inner" Wrapped 1 1
cp "$work/raw-800K.img" "$work/raw.img"
truncate -s 4M "$work/carrier.img"
hfs hformat -l Carrier "$work/carrier.img" || fail "hformat carrier"
hcopy -r "$inner" ":Disk.image"
hattrib -t dImg -c dCpy ":Disk.image"
hcopy -r "$work/raw.img" ":Raw.img"
hattrib -t rohd -c ddsk ":Raw.img"
hcopy -m ":Disk.image" "$work/Disk.image.bin"
hcopy -m ":Raw.img" "$work/Raw.img.bin"
hfs humount
for bin in Disk.image.bin Raw.img.bin; do
  wrapped="$work/$bin"
  cp "$wrapped" "$work/before.bin"
  expect_cli 0 ls "$wrapped"
  expect_eq "$bin: ls" "$out" "$(printf 'blob\nFolder')"
  expect_cli 0 cat "$wrapped" blob
  cmp -s "$work/out" "$work/blob" || fail "$bin: cat of blob differs"
  expect_cli 0 volumes "$wrapped"
  case $bin in
  Disk*) expect_eq "$bin: volumes" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\tMacBinary II: DiskCopy 4.2')" ;;
  Raw*) expect_eq "$bin: volumes" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\tMacBinary II: raw')" ;;
  esac
  expect_cli 0 info "$wrapped"
  expect_contains "$bin: info" "$out" "macbinary.type: "
  expect_cli 1 mkdir "$wrapped" Refused
  expect_contains "$bin: the refusal" "$err" "MacBinary"
  expect_contains "$bin: the way out" "$err" "tarvex-cli unwrap $wrapped "
  expect_cli 1 mkdir --force-damaged "$wrapped" Refused
  expect_contains "$bin: no force opens it" "$err" "tarvex-cli unwrap"
  cmp -s "$wrapped" "$work/before.bin" || fail "$bin: the wrapped image was written"
done
expect_cli 0 unwrap "$work/Disk.image.bin" "$work/unwrapped.image"
cmp -s "$work/unwrapped.image" "$inner" || fail "unwrap of the DiskCopy image differs"
expect_cli 0 unwrap "$work/Raw.img.bin" "$work/unwrapped.img"
cmp -s "$work/unwrapped.img" "$work/raw.img" || fail "unwrap of the raw image differs"
expect_cli 1 unwrap "$work/Disk.image.bin" "$work/unwrapped.img"
expect_contains "unwrap over an existing file" "$err" "exists"
cmp -s "$work/unwrapped.img" "$work/raw.img" || fail "unwrap wrote over an existing file"
expect_cli 1 unwrap "$inner" "$work/other.img"
expect_contains "unwrap of no MacBinary file" "$err" "not a MacBinary II file"
[ ! -e "$work/other.img" ] || fail "unwrap left a file behind"
expect_cli 0 mkdir "$work/unwrapped.image" Writable
expect_eq "unwrapped: checksums" "$(dc_check "$work/unwrapped.image")" ok

# --- newfs --diskcopy
for size in 400K 800K 1440K; do
  case $size in 400K) format=0 bytes=409600 fb=0x12 ;; 800K) format=1 bytes=819200 fb=0x22 ;; 1440K) format=3 bytes=1474560 fb=0x22 ;; esac
  image="$work/new-$size.image"
  expect_cli 0 newfs --diskcopy --size "$size" --name "New $size" "$image"
  expect_eq "newfs $size: file size" "$(stat -c %s "$image")" $((84 + bytes))
  expect_eq "newfs $size: checksums" "$(dc_check "$image")" ok
  expect_eq "newfs $size: name" "$(dc_field "$image" name)" "New $size"
  expect_eq "newfs $size: data size" "$(dc_field "$image" data)" "$bytes"
  expect_eq "newfs $size: tags" "$(dc_field "$image" tags)" 0
  expect_eq "newfs $size: disk format" "$(dc_field "$image" format)" "$format"
  expect_eq "newfs $size: format byte" "$(dc_field "$image" formatbyte)" "$fb"
  expect_eq "newfs $size: private word" "$(dc_field "$image" private)" 0x0100
  expect_cli 0 volumes "$image"
  expect_eq "newfs $size: volumes" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\tDiskCopy 4.2')"
  expect_cli 0 check "$image"
  expect_cli 0 put -t data "$image" "$work/put.txt"
  expect_eq "newfs $size: checksums after put" "$(dc_check "$image")" ok
  dc_take_out "$image" "$work/out.img"
  expect_cli 0 check "$work/out.img"
  if [ "$bytes" -ge 819200 ]; then
    hfs hmount "$work/out.img" || fail "newfs $size: hmount"
    expect_eq "newfs $size: hls" "$(hls -1 -a)" "put.txt"
    expect_contains "newfs $size: volume name" "$(hvol)" "New $size"
    hfs humount
  fi
done
expect_cli 1 newfs --diskcopy "$work/new-800K.image"
expect_contains "newfs --diskcopy over a volume" "$err" "--force"
expect_cli 0 newfs --diskcopy --force --name Again "$work/new-800K.image"
expect_eq "newfs --diskcopy --force keeps the size" "$(dc_field "$work/new-800K.image" data)" 819200
expect_eq "newfs --diskcopy --force: checksums" "$(dc_check "$work/new-800K.image")" ok
expect_eq "newfs --diskcopy --force: the image's new name" "$(dc_field "$work/new-800K.image" name)" Again
expect_cli 0 ls "$work/new-800K.image"
expect_eq "newfs --diskcopy --force: an empty volume" "$out" ""
# newfs (without --diskcopy) into an existing DiskCopy image keeps it one.
expect_cli 0 newfs --force --name Third "$work/new-800K.image"
expect_eq "newfs into a DiskCopy image: still one" "$(dc_field "$work/new-800K.image" data)" 819200
expect_eq "newfs into a DiskCopy image: checksums" "$(dc_check "$work/new-800K.image")" ok
expect_eq "newfs into a DiskCopy image: name" "$(dc_field "$work/new-800K.image" name)" Third
expect_cli 0 info "$work/new-800K.image"
expect_contains "newfs into a DiskCopy image: the volume's name" "$out" "drVN: Third"
# ... but not into a damaged one, nor a wrapped one, and nothing is written.
flip "$work/new-800K.image" $((84 + 1500))
cp "$work/new-800K.image" "$work/before.image"
expect_cli 1 newfs --force --name Fourth "$work/new-800K.image"
expect_contains "newfs into a damaged DiskCopy image" "$err" "is damaged"
cmp -s "$work/new-800K.image" "$work/before.image" || fail "newfs wrote to a damaged image"
expect_cli 0 newfs --force --force-damaged --name Fourth "$work/new-800K.image"
expect_eq "newfs --force-damaged: checksums" "$(dc_check "$work/new-800K.image")" ok
cp "$work/Disk.image.bin" "$work/before.bin"
expect_cli 1 newfs --force "$work/Disk.image.bin"
expect_contains "newfs into a wrapped image" "$err" "tarvex-cli unwrap"
cmp -s "$work/Disk.image.bin" "$work/before.bin" || fail "newfs wrote to a wrapped image"
expect_cli 1 newfs --diskcopy "$work/raw-800K.img"
expect_contains "newfs --diskcopy on a raw image" "$err" "no DiskCopy 4.2 image"
expect_cli 2 newfs --diskcopy --size 20M "$work/big.image"
expect_contains "newfs --diskcopy of a size no diskette has" "$err" "400K, 800K, 720K or 1440K"
expect_cli 2 newfs --diskcopy --partitioned "$work/big.image"
[ ! -e "$work/big.image" ] || fail "a refused newfs left an image behind"

finish
