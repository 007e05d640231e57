#!/usr/bin/env bash
# tarvex-cli.exe under Wine on a diskette image made by hfsutils, with
# Windows paths (Z:\...) for the image and the host files: volumes, ls, get
# and put, the results read back with hfsutils.
#   cli_wine_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
run="$root/tools/wine-run.sh"
cli="$build/bin/tarvex-cli.exe"
work="$build/tests/cli-wine"
rm -rf "$work"
mkdir -p "$work/home" "$work/host dir"
export HOME="$work/home"

fail() { echo "FAIL: $*" >&2; exit 1; }
win() { echo "Z:$1" | tr / '\\'; }
tarvex() { "$run" "$cli" "$@" | tr -d '\r'; }

image="$work/peer.img"
dd if=/dev/zero of="$image" bs=1k count=1440 2>/dev/null
hformat -l "Peer Disk" "$image" >/dev/null
hmkdir ":Docs"
printf 'line one\nline two\n' >"$work/letter.txt"
hcopy -t "$work/letter.txt" ":Docs:Letter"
humount

# A diskette is listed by its drive letter.
out=$(tarvex volumes "$(win "$image")")
echo "$out" | grep -q "A: <VOLUME>" || fail "volumes: $out"

out=$(tarvex ls "$(win "$image")" "Docs")
echo "$out" | grep -qx "Letter" || fail "ls: $out"

# get: the data fork as text, to a host path with a space in it.
tarvex get -t text "$(win "$image")" "Docs:Letter" "$(win "$work/host dir/letter.txt")" >/dev/null
[ -f "$work/host dir/letter.txt" ] || fail "get wrote nothing"
tr -d '\r' <"$work/host dir/letter.txt" | cmp -s - "$work/letter.txt" || fail "get: wrong bytes"

# put: a host file into the root; hfsutils reads it back.
printf 'from windows\r\n' >"$work/host dir/NOTE.TXT"
tarvex put -t data "$(win "$image")" "$(win "$work/host dir/NOTE.TXT")" >/dev/null
hmount "$image" >/dev/null
hls -1 | grep -qx "NOTE.TXT" || fail "put: hls does not list NOTE.TXT"
hcopy -r ":NOTE.TXT" "$work/back.txt"
humount
cmp -s "$work/back.txt" "$work/host dir/NOTE.TXT" || fail "put: wrong bytes"
echo "tarvex-cli under Wine: ok"
