#!/usr/bin/env bash
# Folders made and moved by tarvex-cli keep full-size (46-byte) thread
# records, as Macs and hfsutils write them: hfsutils rewrites a folder's
# thread in place at that size when it renames the folder, so a shorter
# thread would have the record after it overwritten. Each folder here has
# records after its thread (its own items, the next folder's thread).
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"

img="$work/thread.img"
expect_cli 0 newfs --name Threads "$img"
echo data >"$work/file"
for f in ab cd ef; do
  expect_cli 0 mkdir "$img" "$f"
  expect_cli 0 mkdir "$img" "$f:Inner folder"
  expect_cli 0 put -t data "$img" "$work/file" "$f"
done
expect_cli 0 mv "$img" "cd" "Moved"
expect_cli 0 mv "$img" "ef" "ab:ef"

# hfsutils renames each folder: a change of case and a change of length.
hfs hmount "$img" || fail "hmount"
hrename ":ab" ":AB" || fail "hrename :ab"
hrename ":Moved" ":CD" || fail "hrename :Moved"
hrename ":AB:ef" ":AB:Longer name" || fail "hrename :AB:ef"
hrename ":AB:Inner folder" ":AB:INNER FOLDER" || fail "hrename inner"
hfs humount

expect_cli 0 check "$img" || echo "$out" >&2
expect_cli 0 ls "$img" "AB"
expect_eq "items of AB" "$out" "$(printf 'file\nINNER FOLDER\nLonger name')"
for f in "CD" "AB:Longer name"; do
  expect_cli 0 ls "$img" "$f"
  expect_eq "items of $f" "$out" "$(printf 'file\nInner folder')"
done
for f in "AB" "CD" "AB:Longer name"; do
  expect_cli 0 cat "$img" "$f:file"
  expect_eq "file in $f" "$out" "data"
done
finish
