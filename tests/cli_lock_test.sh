#!/usr/bin/env bash
# One writer per image: while another program holds an image (a lock as
# hfsutils and a running tarvex take them), every tarvex-cli command that
# would read or write it is refused with "IMAGE is in use by another
# program", and nothing is written; once it lets go, the commands work.
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"

image="$work/held.img"
expect_cli 0 newfs --name Held "$image"
printf 'payload\n' >"$work/note.txt"
before=$(md5sum <"$image")

# hold IMAGE MODE: a second program that locks IMAGE (MODE ex or sh) until
# it is killed; POSIX record locks, the kind hfsutils takes.
hold() {
  python3 - "$1" "$2" <<'PY' &
import fcntl, os, sys, time
f = open(sys.argv[1], "r+b" if sys.argv[2] == "ex" else "rb")
fcntl.lockf(f, fcntl.LOCK_EX if sys.argv[2] == "ex" else fcntl.LOCK_SH)
open(sys.argv[1] + ".held", "w").close()
time.sleep(120)
PY
  holder=$!
  for _ in $(seq 1 100); do
    [ -e "$1.held" ] && return 0
    sleep 0.05
  done
  fail "the holder never locked $1"
}
let_go() {
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  rm -f "$image.held"
}

hold "$image" ex
for args in "put $image $work/note.txt" "mkdir $image :New" "ls $image" "check $image" \
  "newfs --force --name Other $image" "volumes $image"; do
  # shellcheck disable=SC2086
  expect_cli 1 $args
  expect_eq "refusal of '$args'" "$err" "tarvex-cli: $image is in use by another program"
done
expect_eq "nothing written while it was held" "$(md5sum <"$image")" "$before"
let_go

# A reader shares the image with other readers but keeps writers out.
hold "$image" sh
expect_cli 0 ls "$image"
expect_cli 1 put "$image" "$work/note.txt"
expect_contains "writer refused by a reader" "$err" "is in use by another program"
let_go

expect_cli 0 put -t text "$image" "$work/note.txt"
expect_cli 0 ls "$image"
expect_eq "listing after the holder went" "$out" "note.txt"
expect_cli 0 check "$image"

# A reader never sees a half-written volume: while one writer after another
# puts and deletes files, every check either finds the volume consistent or
# is turned away, and none of them waits or fails in any other way.
head -c 200000 /dev/urandom >"$work/payload.bin"
# (A writer a check holds off tries again, a few hundred times at most.)
write_until_let_in() {
  for _ in $(seq 1 300); do
    "$cli" "$@" 2>"$work/writer.err" && return 0
    grep -q "is in use by another program" "$work/writer.err" || return 1
    sleep 0.01
  done
  return 1
}
(
  for i in $(seq 1 12); do
    cp "$work/payload.bin" "$work/part$i.bin"
    write_until_let_in put -t data "$image" "$work/part$i.bin" || break
    if [ "$i" -gt 1 ]; then
      write_until_let_in rm "$image" "part$((i - 1)).bin" || break
    fi
  done
  touch "$work/writer.done"
) &
writer=$!
consistent=0
refused=0
while [ ! -e "$work/writer.done" ]; do
  if "$cli" check "$image" >"$work/check.out" 2>"$work/check.err"; then
    consistent=$((consistent + 1))
  elif [ "$(cat "$work/check.err")" = "tarvex-cli: $image is in use by another program" ]; then
    refused=$((refused + 1))
  else
    fail "a check beside a writer saw: $(cat "$work/check.out" "$work/check.err")"
    break
  fi
done
wait "$writer"
echo "checks beside the writers: $consistent consistent, $refused turned away"
[ $((consistent + refused)) -gt 0 ] || fail "no check ran beside the writers"
expect_cli 0 ls "$image"
expect_eq "the writers' last file" "$out" "$(printf 'note.txt\npart12.bin')"
expect_cli 0 check "$image"

# A DiskCopy 4.2 image is locked the same way (its back end opens the file
# as every image is opened), and newfs on one names it only while it holds it.
image="$work/held.image"
expect_cli 0 newfs --diskcopy --size 800K --name "Copied Disk" "$image"
hold "$image" ex
expect_cli 1 put "$image" "$work/note.txt"
expect_eq "refusal for a DiskCopy image" "$err" "tarvex-cli: $image is in use by another program"
let_go
expect_cli 0 newfs --force --name "Renamed Disk" "$image"
expect_cli 0 info "$image"
expect_contains "the new volume's name" "$out" "drVN: Renamed Disk"
expect_eq "the DiskCopy header's name" "$(python3 -c 'import sys; b = open(sys.argv[1], "rb").read(64); print(b[1:1 + b[0]].decode("mac_roman"))' "$image")" "Renamed Disk"
finish
