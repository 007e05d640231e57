#!/usr/bin/env bash
# The real tarvex31.exe under Wine on a headless display, on a diskette
# image made by hfsutils: start, open the volume and a folder by
# double-click, check the lines shown, keep a screenshot, quit, check the
# profile entry. Then the same start ended by Close.
#   tarvex31_e2e_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
run="$root/tools/wine-run.sh"
driver="$build/tests/remote_driver.exe"
program="$build/bin/tarvex31.exe"
work="$build/tests/e2e"
rm -rf "$work"
mkdir -p "$work/home" "$work/host"
export HOME="$work/home"

fail() { echo "FAIL: $*" >&2; exit 1; }

image="$work/e2e.img"
dd if=/dev/zero of="$image" bs=1k count=1440 2>/dev/null
hformat -l "Trip Disk" "$image" >/dev/null
hmkdir ":Letters"
echo "Dear reader" >"$work/note.txt"
hcopy -t "$work/note.txt" ":Letters:To Ann"
hcopy -t "$work/note.txt" ":Letters:To Bob"
hcopy -t "$work/note.txt" ":Read Me"
humount
mkdir -p "$work/host/Some Folder"

windows_path() { echo "Z:$1" | tr / '\\'; }
drive() { "$run" "$driver" "$@" | tr -d '\r'; }
expect_lines() {
  local id=$1; shift
  local got want
  got=$(drive lines "$id")
  want=$(printf '%s\n' "$@")
  [ "$got" = "$want" ] || fail "list $id: got [$got], want [$want]"
}

state="$build/wine"
profile() {
  # WIN.INI of the test prefix: the [Tarvex] section's Translation value.
  tr -d '\r' <"$state/prefix/drive_c/windows/win.ini" |
    awk '/^\[/{s=($0=="[Tarvex]")} s && /^Translation=/{sub(/^Translation=/,""); print}'
}

start_program() {
  ( cd "$work/host" && exec "$run" "$program" "$(windows_path "$image")" ) &
  pid=$!
  drive wait || fail "no main window"
}

finish_program() {
  local code=0
  wait "$pid" || code=$?
  [ "$code" = 0 ] || fail "exit code $code"
}

# 1. Quit.
start_program
[ "$(drive title)" = "Tarvex" ] || fail "title"
expect_lines 111 "A: <VOLUME>"
drive dblclick 111 "A: <VOLUME>"
sleep 1
expect_lines 111 "<..>" "Letters <Folder>" "Read Me"
drive dblclick 111 "Letters <Folder>"
sleep 1
expect_lines 111 "<..>" "To Ann" "To Bob"
drive lines 107 | grep -qx '\[Some Folder\]' || fail "the host folder is not listed"
drive dblclick 107 "[Some Folder]"
sleep 1
drive text 106 | grep -qi 'some folder' || fail "the heading does not show the folder"
drive select-translation 2
export DISPLAY=":$(cat "$state/xvfb.display")"
import -window root "$build/tests/tarvex31-screenshot.png"
echo "screenshot: $build/tests/tarvex31-screenshot.png"
drive click 117
finish_program
[ "$(profile)" = "2" ] || fail "profile after Quit: $(profile)"

# 2. Close from the system menu ends the same way.
start_program
drive select-translation 9
drive close
finish_program
[ "$(profile)" = "9" ] || fail "profile after Close: $(profile)"
echo "tarvex31 end to end: ok"
