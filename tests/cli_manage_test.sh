#!/usr/bin/env bash
# tarvex-cli mkdir, rmdir, rm, mv and check end to end: results read back by
# hfsutils, the volume checked clean after every change, refusals with
# their messages and exit statuses, and check on damaged volumes.
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"

mac() { printf '%s' "$1" | iconv -f UTF-8 -t MACINTOSH; }

# hls_names FOLDER: hfsutils' names of a folder in UTF-8, sorted.
hls_names() {
  hfs hmount "$img" || fail "hmount $img"
  hls -1 -a -N "$1" | iconv -f MACINTOSH -t UTF-8 | LC_ALL=C sort
  hfs humount
}
sorted() { printf '%s\n' "$@" | LC_ALL=C sort; }
clean() { expect_cli 0 check "$img" || echo "$out" >&2; }

img="$work/manage.img"
truncate -s 1440K "$img"
hfs hformat -l Manage "$img"
echo content >"$work/file"
hcopy -r "$work/file" ":Readme"
hmkdir ":Docs"
hcopy -r "$work/file" ":Docs:Letter"
hfs humount
clean

# mkdir: plain, nested, accented, and the refusals.
expect_cli 0 mkdir "$img" "New folder"
expect_cli 0 mkdir "$img" "New folder:Inner"
expect_cli 0 mkdir "$img" "Café ü"
clean
expect_eq "root after mkdir" "$(hls_names :)" "$(sorted "Café ü" Docs "New folder" Readme)"
expect_eq "nested mkdir" "$(hls_names ":New folder")" "Inner"
expect_cli 1 mkdir "$img" "Docs"
expect_contains "mkdir of an existing name" "$err" "already exists"
expect_contains "message names the path" "$err" "tarvex-cli: 'Docs': "
expect_cli 1 mkdir "$img" "DOCS"
expect_contains "names compare without case" "$err" "already exists"
expect_cli 1 mkdir "$img" "Missing:Sub"
# A name that can never be one is wrong usage.
expect_cli 2 mkdir "$img" "$(printf 'n%.0s' $(seq 32))"
expect_cli 0 mkdir "$img" "$(printf 'n%.0s' $(seq 31))"
expect_cli 2 mkdir "$img" "日本"
expect_contains "a name MacRoman can't hold" "$err" "can't hold"
clean

# rmdir and rm.
expect_cli 1 rmdir "$img" "New folder"
expect_contains "rmdir of a folder with contents" "$err" "not empty"
expect_cli 1 rmdir "$img" "Readme"
expect_cli 1 rm "$img" "Docs"
expect_cli 1 rm "$img" "Nothing here"
expect_eq "rm of a missing file" "$err" "tarvex-cli: 'Nothing here': no such file"
expect_cli 0 rmdir "$img" "New folder:Inner"
expect_cli 0 rmdir "$img" "New folder"
expect_cli 0 rm "$img" "Docs:Letter"
expect_cli 0 rmdir "$img" "$(printf 'n%.0s' $(seq 31))"
clean
expect_eq "root after removals" "$(hls_names :)" "$(sorted "Café ü" Docs Readme)"
expect_eq "Docs after rm" "$(hls_names :Docs)" ""

# mv: rename, move into a folder, and the refusals.
expect_cli 0 mv "$img" "Readme" "Read me first"
expect_cli 0 mv "$img" "Read me first" "Docs:Read me first"
expect_cli 0 mv "$img" "Café ü" "Docs:Café"
clean
expect_eq "root after mv" "$(hls_names :)" "Docs"
expect_eq "Docs after mv" "$(hls_names :Docs)" "$(sorted "Café" "Read me first")"
expect_cli 0 cat "$img" "Docs:Read me first"
expect_eq "moved file keeps its data" "$out" "content"
expect_cli 1 mv "$img" "Docs" "Docs:Café:Docs"
expect_cli 1 mv "$img" "Docs:Café" "Docs:Read me first"
expect_cli 1 mv "$img" "Nothing" "Else"
expect_cli 1 mv "$img" "Docs" "a:b:c"
clean

# mv to a new spelling in letter case renames, as a Mac and hfsutils do;
# the folder's contents and thread follow.
expect_cli 0 mv "$img" "Docs" "DOCS"
expect_cli 0 mv "$img" "DOCS:Café" "DOCS:CAFÉ"
clean
expect_eq "root after a case-only rename" "$(hls_names :)" "DOCS"
expect_eq "DOCS after a case-only rename" "$(hls_names :DOCS)" "$(sorted "CAFÉ" "Read me first")"
expect_cli 1 mv "$img" "DOCS" "DOCS"
expect_contains "the very same name" "$err" "already exists"
expect_cli 0 mv "$img" "DOCS" "Docs"
clean

# Many changes in a row stay consistent.
for i in $(seq 1 40); do
  run_cli mkdir "$img" "Docs:Folder $i" || true
  [ "$status" -eq 0 ] || fail "mkdir Folder $i: $err"
done
for i in $(seq 1 2 40); do
  run_cli rmdir "$img" "Docs:Folder $i"
  [ "$status" -eq 0 ] || fail "rmdir Folder $i: $err"
done
clean
expect_eq "folders left" "$(hls_names :Docs | grep -c Folder)" 20

# check: read-only, and damage is reported, never a crash.
before=$(md5sum <"$img")
expect_cli 0 check "$img"
expect_eq "check changes nothing" "$(md5sum <"$img")" "$before"
bad="$work/bad.img"
cp "$img" "$bad"
# The catalog's header node: break bthNRecs and the root's leaf links.
read -r _ st _ blk _ ct <<<"$(fields "$bad" 1024 28:2 20:4 150:2 | tr '=' ' ')"
catalog=$((st * 512 + ct * blk))
printf '\x00\x00\x03\xe7' | dd of="$bad" bs=1 seek=$((catalog + 20)) conv=notrunc status=none
expect_cli 1 check "$bad"
expect_contains "check reports bthNRecs" "$out" "999"
expect_contains "check failure message" "$err" "the volume check found problems"
# Random bytes over the catalog: a clean failure or a clean pass, never a
# crash (the sanitizers watch).
python3 - "$img" "$catalog" "$work" <<'PY'
import random, sys
src, base, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
image = open(src, "rb").read()
for seed in range(1, 9):
    rng = random.Random(seed)
    damaged = bytearray(image)
    for _ in range(40):
        damaged[base + rng.randrange(0, 8 * 512)] = rng.randrange(256)
    open("%s/bad%d.img" % (work, seed), "wb").write(damaged)
PY
for seed in 1 2 3 4 5 6 7 8; do
  run_cli check "$work/bad$seed.img"
  [ "$status" -le 1 ] || fail "check on damaged image (seed $seed) exited $status"
  run_cli ls -l "$work/bad$seed.img" Docs
  [ "$status" -le 1 ] || fail "ls on damaged image (seed $seed) exited $status"
done


# A volume with no free block: mkdir is refused saying so, and the volume
# still checks clean; once a file is gone the catalog grows again.
img="$work/full.img"
expect_cli 0 newfs "$img"
head -c 1400000 /dev/urandom >"$work/filler"
expect_cli 0 put -t data "$img" "$work/filler"
refused=
for i in $(seq 1 400); do
  run_cli mkdir "$img" "Folder $i with a longer name"
  if [ "$status" != 0 ]; then refused=$i; break; fi
done
[ -n "$refused" ] || fail "mkdir on a filling volume was never refused"
expect_contains "mkdir on a full volume" "$err" "refused (the volume is full)"
clean
expect_cli 0 rm "$img" filler
expect_cli 0 mkdir "$img" "Folder $refused with a longer name"
clean
finish
