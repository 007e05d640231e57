#!/usr/bin/env bash
# The text program in a real terminal (tmux): start it on a diskette image,
# enter the volume, copy a file to the host and back, type Macintosh names
# with blanks and accents, quit, and check that the terminal is given back
# as it was; then a terminal too small for it, left with Escape.
#
#   bash tests/tarvex_tmux_test.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?build directory}" && pwd)"
tarvex="$build/bin/tarvex"
cli="$build/bin/tarvex-cli"
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed: skipped"
  exit 0
fi
for tool in "$tarvex" "$cli"; do
  [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done

work="$(mktemp -d)"
socket="tarvex-test-$$"
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work"

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  tmux -L "$socket" capture-pane -p -t t >&2 || true
  exit 1
}

# Waits (at most 20 s) until the screen shows the text.
wait_for() {
  local text="$1"
  for _ in $(seq 1 200); do
    if tmux -L "$socket" capture-pane -p -t t 2>/dev/null | grep -qF -- "$text"; then
      return 0
    fi
    sleep 0.1
  done
  fail "the screen never showed: $text"
}
# The same for a line that starts with the text (the left pane's rows).
wait_for_line() {
  local text="$1"
  for _ in $(seq 1 200); do
    if tmux -L "$socket" capture-pane -p -t t 2>/dev/null | cut -c 1-20 | grep -qF -- "$text"; then
      return 0
    fi
    sleep 0.1
  done
  fail "no line began with: $text"
}
keys() { tmux -L "$socket" send-keys -t t "$@"; sleep 0.3; }

image="$work/disk.img"
printf 'Hello from the Macintosh side.\n' > "$work/Hello"
"$cli" newfs --name "Test Disk" "$image" >/dev/null
"$cli" put -t text "$image" "$work/Hello" >/dev/null
rm "$work/Hello"
mkdir "$work/start"

# The shell records the terminal settings before and after the program.
# (A second run below, on a DiskCopy image, is ended by Ctrl-C.)
tmux -L "$socket" new-session -d -s t -x 100 -y 30 \
  "cd '$work/start' && stty -a > '$work/stty-before'; '$tarvex' --floppy '$image'; echo \"EXIT=\$?\" > '$work/exit'; stty -a > '$work/stty-after'; echo PROGRAM-ENDED; sleep 60"

wait_for "Macintosh files"
wait_for "A: <VOLUME>"
[ "$(tmux -L "$socket" display -p -t t '#{cursor_flag}')" = "0" ] || fail "the cursor shows over the panes"
keys Enter
wait_for "<..>"
wait_for "Hello"
# While the program has the image, a second program may neither write nor
# read it.
printf 'second writer\n' > "$work/intruder.txt"
if "$cli" put -t text "$image" "$work/intruder.txt" 2> "$work/put-err"; then
  fail "tarvex-cli put wrote to an image the text program holds"
fi
grep -qxF "tarvex-cli: $image is in use by another program" "$work/put-err" ||
  fail "refusal of the second writer: $(cat "$work/put-err")"
"$cli" ls "$image" > /dev/null 2>&1 && fail "tarvex-cli ls read an image the text program holds"
# To the host: select Hello, Enter, accept the proposed name.
keys Down
keys Enter
wait_for "Filename: HELLO.BIN"
# The name prompt shows the cursor at the end of the proposed name (column
# 12 + 9, row 24); the panes hide it.
cursor="$(tmux -L "$socket" display -p -t t '#{cursor_flag} #{cursor_x},#{cursor_y}')"
[ "$cursor" = "1 21,24" ] || fail "cursor at the name prompt: '$cursor', not shown at 21,24"
# Names compare without regard to case on HFS: the proposal's extension
# makes it a different name, so that the copy back makes a second file.
keys Enter
wait_for "Copied HELLO.BIN."
wait_for "HELLO.BIN"
[ -f "$work/start/HELLO.BIN" ] || fail "HELLO.BIN was not written on the host"
size=$(wc -c < "$work/start/HELLO.BIN")
[ "$size" -eq 256 ] || fail "HELLO.BIN has $size bytes, not the 256 of a MacBinary II file"

# And back under the Data translation (T nine times), as a new Mac file.
for _ in 1 2 3 4 5 6 7 8 9; do keys t; done
wait_for "Translation: Data"
keys Right
keys Down
keys Enter
wait_for_line "║ HELLO.BIN"

# Macintosh names as the terminal sends them: a new folder with a blank and
# accents, and Hello renamed.
keys Left
keys n
tmux -L "$socket" send-keys -t t -l 'Café Crème'
sleep 0.3
keys Enter
wait_for "Folder created."
wait_for "Café Crème <Folder>"
# <..>, the new folder, Hello: to the top, then two down.
keys PageUp
keys Down
keys Down
keys r
wait_for "Filename: Hello"
keys BSpace BSpace BSpace BSpace BSpace
tmux -L "$socket" send-keys -t t -l 'Grüße aus Köln'
sleep 0.3
keys Enter
wait_for "Renamed."
wait_for "Grüße aus Köln"
keys Escape
wait_for "PROGRAM-ENDED"

grep -qx "EXIT=0" "$work/exit" || fail "exit status: $(cat "$work/exit")"
"$cli" ls "$image" > "$work/listing"
grep -qx "HELLO.BIN" "$work/listing" || fail "HELLO.BIN did not reach the volume: $(cat "$work/listing")"
grep -qx "Grüße aus Köln" "$work/listing" || fail "the renamed Hello is not on the volume: $(cat "$work/listing")"
grep -qx "Café Crème" "$work/listing" || fail "the new folder is not on the volume: $(cat "$work/listing")"
grep -qx "intruder.txt" "$work/listing" && fail "the refused put reached the volume"
# Once the program has ended, the image is free again.
"$cli" put -t text "$image" "$work/intruder.txt" || fail "put after the program ended"
"$cli" check "$image" > /dev/null || fail "the volume check after both programs"
# (put -t text stored the line end as the Mac's carriage return)
cmp -s <(tail -c +129 "$work/start/HELLO.BIN" | head -c 31) <(printf 'Hello from the Macintosh side.\r') ||
  fail "the data fork in HELLO.BIN differs"
# The defaults file is where settings go, not in the start directory.
[ "$(wc -c < "$HOME/.config/tarvex/TARVEX.INF")" -eq 2 ] || fail "~/.config/tarvex/TARVEX.INF is not 2 bytes"
[ -e "$work/start/TARVEX.INF" ] && fail "a defaults file was written into the start directory"

# The terminal is back: same settings, and the shell's text is on a normal
# screen (the program's panes are gone).
diff "$work/stty-before" "$work/stty-after" >/dev/null || fail "terminal settings differ after the program"
if tmux -L "$socket" capture-pane -p -t t | grep -qF "Macintosh files"; then
  fail "the program's screen is still shown"
fi
# A DiskCopy 4.2 image changed and then left with Ctrl-C: the signal ends
# the program, which first brings the image's checksums up to date (it was
# waiting for a key, between two disk requests).
dc="$work/disk.image"
"$cli" newfs --diskcopy --size 800K --name "Copied Disk" "$dc" >/dev/null
tmux -L "$socket" kill-session -t t
# (The shell keeps going after Ctrl-C: its trap runs a no-op.)
tmux -L "$socket" new-session -d -s t -x 100 -y 30 \
  "trap : INT; cd '$work/start' && stty -a > '$work/stty-before'; '$tarvex' --floppy '$dc'; echo \"EXIT=\$?\" > '$work/exit'; stty -a > '$work/stty-after'; echo PROGRAM-ENDED; sleep 60"
wait_for "A: <VOLUME>"
keys Enter
wait_for "<..>"
keys n
wait_for "Filename:"
keys Made
keys Enter
wait_for "Folder created."
keys C-c
wait_for "PROGRAM-ENDED"
grep -qx "EXIT=130" "$work/exit" || fail "exit status after Ctrl-C: $(cat "$work/exit")"
diff "$work/stty-before" "$work/stty-after" >/dev/null || fail "terminal settings differ after Ctrl-C"
checksums=$(python3 - "$dc" <<'PY'
import sys
img = open(sys.argv[1], "rb").read()
size = int.from_bytes(img[64:68], "big")
s = 0
for i in range(84, 84 + size, 2):
    s = (s + (img[i] << 8 | img[i + 1])) & 0xFFFFFFFF
    s = (s >> 1) | ((s & 1) << 31)
print("ok" if s == int.from_bytes(img[72:76], "big") else "stored %08x, computed %08x" % (int.from_bytes(img[72:76], "big"), s))
PY
)
[ "$checksums" = ok ] || fail "DiskCopy checksum after Ctrl-C: $checksums"
"$cli" ls "$dc" > "$work/listing" 2> "$work/errors" || fail "the DiskCopy image can't be listed: $(cat "$work/errors")"
grep -qx "Made" "$work/listing" || fail "the folder did not reach the DiskCopy image: $(cat "$work/listing")"
[ ! -s "$work/errors" ] || fail "tarvex-cli warns about the DiskCopy image: $(cat "$work/errors")"

# A terminal too small: the program says so, and Escape quits it.
tmux -L "$socket" kill-server >/dev/null 2>&1 || true
rm -f "$work/exit"
tmux -L "$socket" new-session -d -s t -x 60 -y 20 \
  "cd '$work/start' && '$tarvex' --floppy '$image'; echo \"EXIT=\$?\" > '$work/exit'; echo PROGRAM-ENDED; sleep 60"
wait_for "press Escape to quit"
keys Escape
wait_for "PROGRAM-ENDED"
grep -qx "EXIT=0" "$work/exit" || fail "exit status after Escape from the small terminal: $(cat "$work/exit")"
echo "3 passed, 0 failed"

