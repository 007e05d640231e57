#!/usr/bin/env bash
# tarvex-cli newfs end to end: new volumes of several sizes, raw and behind a
# partition map, compared with what hformat writes, used by hfsutils and by
# our own commands; refusals and their exit statuses.
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"

have_check=1

# check_clean IMAGE [ARGS]: our volume check finds nothing wrong.
check_clean() {
  expect_cli 0 check "$@" || true
}

# same_mdb_fields WHAT OURS OURS_BASE THEIRS OFFSET:WIDTH...: the MDB fields
# of our volume (at OURS_BASE in its image) equal hformat's.
same_mdb_fields() {
  local what=$1 ours=$2 base=$3 theirs=$4
  shift 4
  expect_eq "$what MDB fields" "$(fields "$ours" $((base + 1024)) "$@")" "$(fields "$theirs" 1024 "$@")"
}

# Fields that must match hformat's for every size: signature, attributes,
# drNmFls, drVBMSt, drNmAlBlks, drAlBlkSiz, drClpSiz, drAlBlSt, drNxtCNID and
# the counters; and the tree files (beyond 2048 nodes their maps go on in
# map nodes).
layout_fields="0:2 10:2 12:2 14:2 18:2 20:4 24:4 28:2 30:4 82:2 84:4 88:4"
tree_fields="16:2 34:2 74:4 78:4 130:4 134:12 146:4 150:12"

# --- default: a 1.44 MB diskette image named Untitled
img="$work/default.img"
expect_cli 0 newfs "$img"
expect_eq "default image size" "$(stat -c %s "$img")" 1474560
expect_eq "newfs prints nothing" "$out" ""
hfs hmount "$img" || fail "hmount default: $(cat "$work/herr")"
hfs hvol
expect_contains "hvol on the default volume" "$hout" "Untitled"
hfs hls -a
expect_eq "hls of the new volume" "$hout" ""
hfs humount
expect_cli 0 volumes "$img"
expect_eq "volumes on a diskette image" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\traw')"
expect_cli 0 info "$img"
expect_contains "info drVN" "$out" "drVN: Untitled"
expect_contains "info drNxtCNID" "$out" "drNxtCNID: 17"  # raised at mount
expect_contains "info catalog records" "$out" "catalog.bthNRecs: 2"
expect_contains "info extents depth" "$out" "extents.bthDepth: 0"
expect_cli 0 ls "$img"
expect_eq "ls of a new volume" "$out" ""
[ $have_check = 1 ] && check_clean "$img"

# --- sizes, raw and partitioned, against hformat and hfsutils
for size_kind in 800K:raw 1440K:raw 20M:raw 20M:part 200M:raw 200M:part; do
  size=${size_kind%%:*}
  kind=${size_kind##*:}
  img="$work/v-$size-$kind.img"
  ref="$work/ref-$size.img"
  name="Vol $size $kind"
  if [ "$kind" = part ]; then
    expect_cli 0 newfs --size "$size" --partitioned --name "$name" "$img" || continue
    part=1
    mdb_offset=$((64 * 512))
  else
    expect_cli 0 newfs --size "$size" --name "$name" "$img" || continue
    part=
    mdb_offset=0
  fi
  # hformat's volume of the same size, for the fields that must match.
  truncate -s "$size" "$ref"
  hfs hformat -l "$name" "$ref" || fail "hformat $size"
  hfs humount
  if [ "$kind" = raw ]; then
    same_mdb_fields "$size" "$img" $mdb_offset "$ref" $layout_fields
    same_mdb_fields "$size trees" "$img" $mdb_offset "$ref" $tree_fields
  fi
  expect_eq "$size $kind fixed fields" "$(fields "$img" $((mdb_offset + 1024)) 30:4 84:4 88:4 14:2 82:2)" \
    "30=16 84=0 88=0 14=3 82=0"

  # Our scan finds it.
  expect_cli 0 volumes "$img"
  case "$size:$kind" in
  800K:raw | 1440K:raw) expect_eq "volumes $size" "$out" "$(printf '0\t0x0\t0\tA: <VOLUME>\traw')" ;;
  # A bare volume starts at the image's first sector, whatever map the
  # scan is shown in front of it.
  *:raw) expect_eq "volumes $size $kind" "$out" "$(printf '0\t0x80\t0\t%s <VOLUME>\traw' "$name")" ;;
  *) expect_eq "volumes $size $kind" "$out" "$(printf '0\t0x80\t64\t%s <VOLUME>\traw' "$name")" ;;
  esac
  [ $have_check = 1 ] && check_clean "$img"

  # hfsutils mounts it and writes into it.
  hfs hmount "$img" $part || { fail "hmount $size $kind: $(cat "$work/herr")"; continue; }
  hfs hvol
  expect_contains "hvol $size $kind" "$hout" "$name"
  hfs hmkdir ":From hfsutils" || fail "hmkdir on $size $kind"
  head -c 300000 /dev/urandom >"$work/payload"
  hfs hcopy -r "$work/payload" ":From hfsutils:payload" || fail "hcopy on $size $kind"
  hfs humount
  expect_cli 0 ls -l "$img"
  expect_eq "ls -l $size $kind" "$out" "$(printf 'd\t1\tFrom hfsutils')"
  expect_cli 0 cat "$img" "From hfsutils:payload"
  cmp -s "$work/out" "$work/payload" || fail "cat of the hcopy'd file on $size $kind differs"

  # We write into it; hfsutils reads it back.
  expect_cli 0 mkdir "$img" "From us"
  hfs hmount "$img" $part || fail "hmount after our mkdir on $size $kind"
  hfs hls -a
  expect_eq "hls after our mkdir on $size $kind" "$hout" "$(printf 'From hfsutils\nFrom us')"
  hfs humount
  [ $have_check = 1 ] && check_clean "$img"
  rm -f "$img" "$ref"
done

# --- names: UTF-8 in, MacRoman on disk
img="$work/accent.img"
expect_cli 0 newfs --name "Été Ü ø" "$img"
expect_eq "drVN bytes" "$(bytes "$img" 1060 8)" "0783748e208620bf"
expect_cli 0 info "$img"
expect_contains "info accented drVN" "$out" "drVN: Été Ü ø"

# --- refusals
img="$work/refuse.img"
expect_cli 0 newfs --name First "$img"
expect_cli 1 newfs --name Second "$img"
expect_contains "existing volume refused" "$err" "already holds an HFS volume"
expect_contains "existing volume message prefix" "$err" "tarvex-cli: "
expect_cli 0 info "$img"
expect_contains "refused newfs leaves the volume" "$out" "drVN: First"
expect_cli 0 newfs --force --name Second "$img"
expect_cli 0 info "$img"
expect_contains "--force writes over it" "$out" "drVN: Second"

expect_cli 2 newfs --name "a:b" "$work/n1.img"
expect_contains "name with ':'" "$err" "no ':'"
expect_cli 2 newfs --name "" "$work/n2.img"
expect_cli 2 newfs --name "$(printf 'x%.0s' $(seq 28))" "$work/n3.img"
expect_cli 0 newfs --name "$(printf 'x%.0s' $(seq 27))" "$work/n4.img"
expect_cli 2 newfs --name "日本" "$work/n5.img"
expect_cli 2 newfs --size 12Q "$work/n6.img"
expect_cli 2 newfs --size 1000 "$work/n7.img"
expect_cli 1 newfs --size 300K "$work/n8.img"
expect_contains "too small" "$err" "at least 800 sectors"
expect_cli 1 newfs --size 2G "$work/n9.img"
expect_contains "too large" "$err" "smaller than 2 GiB"
expect_cli 1 newfs --size 3G --partitioned "$work/n10.img"
expect_cli 0 newfs --size 2047M "$work/n11.img" && rm -f "$work/n11.img"
expect_cli 2 newfs --floppy --partitioned "$work/n12.img"
expect_cli 2 newfs --bogus "$work/n13.img"
for n in 1 2 3 5 6 7 8 9 10 12 13; do
  [ -e "$work/n$n.img" ] && fail "refused newfs left n$n.img behind"
done
expect_cli 1 newfs --cdrom "$work/n14.img"

# --size on an existing image: at most its size, the rest left alone.
img="$work/exists.img"
truncate -s 4M "$img"
printf 'TAIL' | dd of="$img" bs=1 seek=$((3 * 1024 * 1024)) conv=notrunc status=none
expect_cli 1 newfs --size 8M "$img"
expect_contains "--size larger than the image" "$err" "larger than the image"
expect_cli 0 newfs --size 2M --name Front "$img"
expect_eq "image size kept" "$(stat -c %s "$img")" $((4 * 1024 * 1024))
expect_eq "bytes past --size kept" "$(dd if="$img" bs=1 skip=$((3 * 1024 * 1024)) count=4 status=none)" "TAIL"
expect_eq "alternate MDB at the end of 2M" "$(bytes "$img" $((2 * 1024 * 1024 - 1024)) 2)" "4244"

# --force over a bare hard-disk-size volume made by hformat, raw and
# partitioned.
for kind in raw part; do
  img="$work/over-$kind.img"
  truncate -s 20M "$img"
  hfs hformat -l Old "$img" || fail "hformat 20M"
  hfs hcopy -r "$work/payload" ":old file"
  hfs humount
  expect_cli 1 newfs --name New "$img"
  if [ $kind = raw ]; then
    expect_cli 0 newfs --force --name New "$img"
    expect_cli 0 volumes "$img"
    expect_eq "volumes after --force" "$out" "$(printf '0\t0x80\t0\tNew <VOLUME>\traw')"
    hfs hmount "$img" || fail "hmount after --force"
  else
    expect_cli 0 newfs --force --partitioned --name New "$img"
    expect_cli 0 volumes "$img"
    expect_eq "volumes after --force --partitioned" "$out" "$(printf '0\t0x80\t64\tNew <VOLUME>\traw')"
    hfs hmount "$img" 1 || fail "hmount 1 after --force --partitioned"
  fi
  hfs hls -a
  expect_eq "the new volume is empty ($kind)" "$hout" ""
  hfs humount
  [ $have_check = 1 ] && check_clean "$img"
done

# A partitioned disk holding no HFS volume still counts as holding a map.
img="$work/map-only.img"
make_partitioned "$img" $((4 * 1024 * 1024)) "Apple_Free:64:8128"
expect_cli 1 newfs "$img"
expect_contains "partition map refused" "$err" "partition map"

# --partition N: one partition of an existing map, the rest left alone.
img="$work/parts.img"
make_partitioned "$img" $((12 * 1024 * 1024)) "Apple_Driver43:64:64:Driver" "Apple_HFS:128:8192:First" \
  "Apple_HFS:8320:16256:Second"
printf 'DRVR' | dd of="$img" bs=1 seek=$((64 * 512)) conv=notrunc status=none
expect_cli 0 newfs --partition 2 --name "Second vol" "$img"
expect_cli 0 volumes "$img"
expect_eq "volumes after --partition 2" "$out" "$(printf '0\t0x80\t8320\tSecond vol <VOLUME>\traw')"
expect_cli 0 newfs --partition 1 --name "First vol" "$img"
expect_cli 0 volumes "$img"
expect_eq "volumes after --partition 1" "$out" \
  "$(printf '0\t0x80\t128\tFirst vol <VOLUME>\traw\n1\t0x80\t8320\tSecond vol <VOLUME>\traw')"
expect_eq "the driver partition is left alone" "$(dd if="$img" bs=1 skip=$((64 * 512)) count=4 status=none)" DRVR
expect_eq "alternate MDB at the end of partition 1" "$(bytes "$img" $(((128 + 8192 - 2) * 512)) 2)" 4244
hfs hmount "$img" 2 || fail "hmount partition 2"
hfs hvol
expect_contains "hvol partition 2" "$hout" "Second vol"
hfs hmkdir ":In two" || fail "hmkdir in partition 2"
hfs humount
[ $have_check = 1 ] && check_clean -n 0 "$img"
[ $have_check = 1 ] && check_clean -n 1 "$img"
expect_cli 1 newfs --partition 1 "$img"
expect_contains "--partition over a volume" "$err" "already holds an HFS volume"
expect_cli 0 newfs --partition 1 --force --name "Again" "$img"
expect_cli 0 ls -n 1 "$img"
expect_eq "the other partition keeps its contents" "$out" "In two"
expect_cli 1 newfs --partition 3 "$img"
expect_contains "--partition beyond the map" "$err" "2 Apple_HFS partitions, not 3"
expect_cli 2 newfs --partition 0 "$img"
expect_cli 2 newfs --partition 1 --partitioned "$img"
expect_cli 1 newfs --partition 1 "$work/default.img"
expect_contains "--partition without a map" "$err" "no partition map"

# --help
expect_cli 0 newfs --help
expect_contains "newfs --help" "$out" "Usage: tarvex-cli newfs"

finish
