#!/usr/bin/env bash
# tarvex-cli says what is wrong: an argument that can't be right is wrong
# usage (exit 2); a command on the wrong kind of item says what the item
# is; writes to a read-only image or a CD-ROM say the volume is read-only
# and write nothing, and newfs says an image it may not write is read-only
# without claiming the image lost its volume.
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"

image="$work/disk.img"
expect_cli 0 newfs --name Errors "$image"
printf 'a file\n' >"$work/note.txt"
expect_cli 0 put -t text "$image" "$work/note.txt"
expect_cli 0 mkdir "$image" Folder

# Wrong usage: exit 2 with the hint, the image untouched.
before=$(md5sum <"$image")
for args in "ls -n abc $image" "ls -n -1 $image" "mkdir $image Folder:${RANDOM}xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" \
  "rm $image $(printf 'bad\377')" "cat $image $(printf '\377')"; do
  # shellcheck disable=SC2086
  expect_cli 2 $args
  expect_contains "usage error for '$args'" "$err" "tarvex-cli: "
done
expect_contains "the hint after a bad -n" "$(
  "$cli" ls -n abc "$image" 2>&1
)" "Try 'tarvex-cli ls --help'."
expect_eq "nothing written by wrong usage" "$(md5sum <"$image")" "$before"

# The wrong kind of item: said what it is.
expect_cli 1 get "$image" Folder "$work/out.bin"
expect_eq "get on a folder" "$err" "tarvex-cli: 'Folder': is a folder; get copies a file (get -r copies folders)"
[ -e "$work/out.bin" ] && fail "get on a folder left a host file"
expect_cli 1 rm "$image" Folder
expect_eq "rm on a folder" "$err" "tarvex-cli: 'Folder': is a folder; rmdir removes an empty folder, rm deletes a file"
expect_cli 1 rmdir "$image" note.txt
expect_eq "rmdir on a file" "$err" "tarvex-cli: 'note.txt': is a file; rm deletes a file, rmdir removes an empty folder"
mkdir "$work/adir"
expect_cli 1 put "$image" "$work/adir"
expect_eq "put of a directory" "$err" "tarvex-cli: $work/adir: is a directory; put copies a file (put -r copies directories)"
expect_cli 1 cat "$image" Folder
expect_eq "cat of a folder" "$err" "tarvex-cli: 'Folder': is a folder; cat writes a file's fork"
expect_cli 1 cat "$image" Missing
expect_eq "cat of a missing file" "$err" "tarvex-cli: 'Missing': no such file"
# The root folder, named by "" or ":": neither removed nor taken for a
# file; mv renames it with its volume.
for root in "" ":"; do
  expect_cli 1 rmdir "$image" "$root"
  expect_eq "rmdir of the root '$root'" "$err" "tarvex-cli: '$root': is the root folder, which can't be removed"
  expect_cli 1 rm "$image" "$root"
  expect_contains "rm of the root '$root'" "$err" "is a folder; rmdir removes an empty folder"
  expect_cli 0 mv "$image" "$root" "Other ${#root}"
  expect_contains "mv of the root '$root' renames the volume" "$("$cli" info "$image")" "drVN: Other ${#root}"
done
expect_cli 0 mv "$image" : Errors
expect_cli 1 rmdir "$image" Missing
expect_eq "rmdir of a missing folder" "$err" "tarvex-cli: 'Missing': no such folder"
expect_cli 1 mv "$image" Missing Other
expect_eq "mv of a missing item" "$err" "tarvex-cli: 'Missing': no such file or folder"
expect_cli 0 ls "$image"
expect_eq "the volume after the refusals" "$out" "$(printf 'Folder\nnote.txt')"
expect_cli 0 check "$image"

# A read-only image: another user than root (who may write anything) finds
# the image file unwritable.
as_other_user() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
}
shared="$work/shared"
mkdir -p "$shared"
cp "$image" "$shared/ro.img"
cp "$work/note.txt" "$shared/new.txt"
chmod 755 "$work" "$shared"
chmod 444 "$shared/ro.img"
ro_before=$(md5sum <"$shared/ro.img")
for args in "put $shared/ro.img $shared/new.txt" "mkdir $shared/ro.img Other" "rm $shared/ro.img note.txt" \
  "rmdir $shared/ro.img Folder" "mv $shared/ro.img note.txt renamed.txt"; do
  # shellcheck disable=SC2086
  as_other_user "$cli" $args >"$work/out" 2>"$work/err" && fail "'$args' on a read-only image succeeded"
  expect_eq "read-only refusal of '$args'" "$(cat "$work/err")" \
    "tarvex-cli: $shared/ro.img: the volume is read-only (the image can't be written); nothing was written"
done
as_other_user "$cli" newfs --force --name Fresh "$shared/ro.img" >"$work/out" 2>"$work/err" &&
  fail "newfs --force on a read-only image succeeded"
expect_eq "newfs on a read-only image" "$(cat "$work/err")" \
  "tarvex-cli: $shared/ro.img: the image is read-only (it can't be written); nothing was written"
as_other_user "$cli" ls "$shared/ro.img" >"$work/out" 2>"$work/err" || fail "ls of a read-only image: $(cat "$work/err")"
expect_eq "the read-only image listed" "$(cat "$work/out")" "$(printf 'Folder\nnote.txt')"
expect_eq "nothing written to the read-only image" "$(md5sum <"$shared/ro.img")" "$ro_before"

# A locked volume (drAtrb's software lock bit, the Finder's Lock) is
# read-only too, though its image can be written.
cp "$image" "$work/locked.img"
python3 - "$work/locked.img" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(1024 + 10)
    atrb = int.from_bytes(f.read(2), "big") | 0x8000
    f.seek(1024 + 10)
    f.write(atrb.to_bytes(2, "big"))
PY
locked_before=$(md5sum <"$work/locked.img")
expect_cli 1 mkdir "$work/locked.img" Other
expect_eq "mkdir on a locked volume" "$err" \
  "tarvex-cli: 'Other': the volume is read-only (a CD-ROM, or a locked volume); nothing was written"
expect_cli 1 rm "$work/locked.img" note.txt
expect_contains "rm on a locked volume" "$err" "the volume is read-only"
expect_cli 1 put -t text "$work/locked.img" "$work/note.txt"
expect_contains "put on a locked volume" "$err" "The Macintosh volume is read-only!"
expect_eq "nothing written to the locked volume" "$(md5sum <"$work/locked.img")" "$locked_before"

# An image cut short: the check says the device ends early, and whose
# blocks lie past its end.
cut="$work/cut.img"
expect_cli 0 newfs --name Cut "$cut"
head -c 400000 /dev/urandom >"$work/big.bin"
expect_cli 0 put -t data "$cut" "$work/note.txt"
expect_cli 0 put -t data "$cut" "$work/big.bin"
expect_cli 0 check "$cut"
truncate -s 30000 "$cut"
expect_cli 1 check "$cut"
expect_contains "a cut image" "$out" "volume: the device holds only 58 of the "
expect_contains "the file past the end" "$out" "the data fork of (folder 2, \"big.bin\"): the extent of"
expect_contains "the file past the end" "$out" "lies past the end of the device"
case "$out" in *'"note.txt"'*) fail "the check names a file that lies before the end: $out" ;; esac

# A CD-ROM is read-only too.
mkdir -p "$work/cdsrc"
printf 'on the CD\n' >"$work/cdsrc/readme.txt"
if genisoimage -quiet -hfs -V "Errors CD" -hfs-volid "Errors CD" -o "$work/cd.iso" "$work/cdsrc" 2>/dev/null; then
  expect_cli 1 put "$work/cd.iso" "$work/note.txt"
  expect_eq "put on a CD-ROM" "$err" "tarvex-cli: $work/cd.iso: the volume is read-only (a CD-ROM); nothing was written"
  expect_cli 1 mkdir "$work/cd.iso" Made
  expect_contains "mkdir on a CD-ROM" "$err" "the volume is read-only (a CD-ROM)"
else
  fail "genisoimage failed"
fi
finish
