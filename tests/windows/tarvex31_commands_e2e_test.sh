#!/usr/bin/env bash
# The real tarvex31.exe under Wine on a headless display, driven from
# another process: one file copied each way (the real "Transfer As" save
# dialog), both checked with hfsutils; then each dialog and message box of
# the commands opened, kept as a screenshot (build/tests/e2e-dialogs/) and
# closed. Nothing but the two copies changes the image.
#   tarvex31_commands_e2e_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
run="$root/tools/wine-run.sh"
driver="$build/tests/remote_driver.exe"
program="$build/bin/tarvex31.exe"
work="$build/tests/e2e-commands"
shots="$build/tests/e2e-dialogs"
rm -rf "$work" "$shots"
mkdir -p "$work/home" "$work/host" "$shots"
export HOME="$work/home"

fail() { echo "FAIL: $*" >&2; exit 1; }
# The program we started goes when the test ends, whatever way it ends.
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null || true' EXIT

image="$work/e2e.img"
dd if=/dev/zero of="$image" bs=1k count=1440 2>/dev/null
hformat -l "Trip Disk" "$image" >/dev/null
printf 'Read me first.\rThen the rest.\r' >"$work/readme.mac"
hcopy -r "$work/readme.mac" ":Read Me"
hmkdir ":Letters"
humount
printf 'A note from Windows.\r\n' >"$work/host/NOTE.TXT"

windows_path() { echo "Z:$1" | tr / '\\'; }
drive() { "$run" "$driver" "$@" | tr -d '\r'; }
has_line() { drive lines "$1" | grep -qxF "$2"; }
# Waits until list $1 shows line $2.
wait_line() {
  for _ in $(seq 50); do
    has_line "$1" "$2" && return 0
    sleep 0.2
  done
  fail "list $1 never showed [$2]: $(drive lines "$1" | tr '\n' '|')"
}
state="$build/wine"
export DISPLAY=":$(cat "$state/xvfb.display" 2>/dev/null || echo 0)"
# A picture of dialog $1, once it has drawn itself.
shoot() {
  drive dialog "$1" || fail "no dialog $1"
  sleep 1
  export DISPLAY=":$(cat "$state/xvfb.display")"
  import -window root -crop "$(drive rect "$1")" +repage "$shots/$2.png"
  echo "screenshot: $shots/$2.png"
}

( cd "$work/host" && exec "$run" "$program" "$(windows_path "$image")" ) &
pid=$!
drive wait || fail "no main window"
drive dblclick 111 "A: <VOLUME>"
wait_line 111 "Read Me"
drive select-translation 9

# 1. Into the Macintosh: NOTE.TXT under Data.
drive select 107 "NOTE.TXT"
drive click 101
wait_line 111 "NOTE.TXT"

# 2. Out of it, named in the real save dialog.
drive select 111 "Read Me"
drive click 102
shoot "Transfer As" transfer-as
[ "$(drive dialog-text "Transfer As" 1148)" = "README" ] || fail "proposal: $(drive dialog-text "Transfer As" 1148)"
drive dialog-set "Transfer As" 1148 "README.TXT"
drive dialog-press "Transfer As" 1
drive dialog-gone "Transfer As"
wait_line 107 "README.TXT"

# 3. Each dialog and question, photographed, then closed without a change.
drive select 111 "Read Me"
drive click 118
shoot Rename rename
[ "$(drive dialog-text Rename 115)" = "Read Me" ] || fail "Rename's old name"
drive dialog-press Rename 2
drive dialog-gone Rename

drive click 113
shoot "New Folder" new-folder
[ "$(drive dialog-text "New Folder" 114)" = "New Folder" ] || fail "New Folder's proposal"
drive dialog-press "New Folder" 2
drive dialog-gone "New Folder"

# The list is refilled after New Folder: select once it shows the file again.
wait_line 111 "Read Me"
drive select 111 "Read Me"
drive click 103
shoot Status delete-question
question="$(drive dialog-text Status 65535)"
[ "$question" = "Delete Read Me?" ] || fail "Delete's question: [$question]"
drive dialog-press Status 7 # No
drive dialog-gone Status

drive click 109
shoot Information information
[ "$(drive dialog-text Information 100)" = "Tarvex V3.1" ] || fail "the version line"
drive dialog-press Information 1
drive dialog-gone Information

drive dblclick 111 "<..>"
wait_line 111 "A: <VOLUME>"
drive select 111 "A: <VOLUME>"
drive click 108
shoot Status format-question
drive dialog-press Status 7 # No
drive dialog-gone Status

drive click 117
code=0
wait "$pid" || code=$?
pid=
[ "$code" = 0 ] || fail "exit code $code"

# The peers read both copies.
hmount "$image" >/dev/null
hls -l ":NOTE.TXT" | grep -q "DATA/DATA" || fail "type and creator: $(hls -l ':NOTE.TXT')"
hcopy -r ":NOTE.TXT" "$work/note.back"
hls -1 >"$work/listing"
humount
cmp -s "$work/note.back" "$work/host/NOTE.TXT" || fail "NOTE.TXT came in changed"
cmp -s "$work/host/README.TXT" "$work/readme.mac" || fail "README.TXT came out changed"
[ "$(tr '\n' '|' <"$work/listing")" = "Letters|NOTE.TXT|Read Me|" ] || fail "listing: $(cat "$work/listing")"
echo "tarvex31 commands end to end: ok"
