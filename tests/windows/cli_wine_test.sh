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
# The same diskette as a DiskCopy 4.2 image: put through the Windows file
# back end, then the header's checksum is right by our own computation.
dc_checksum() {
  python3 - "$1" <<'PY'
import sys
img = open(sys.argv[1], "rb").read()
size = int.from_bytes(img[64:68], "big")
s = 0
for i in range(84, 84 + size, 2):
    s = (s + (img[i] << 8 | img[i + 1])) & 0xFFFFFFFF
    s = (s >> 1) | ((s & 1) << 31)
print("ok" if s == int.from_bytes(img[72:76], "big") else "wrong")
PY
}
dc="$work/peer.image"
python3 - "$image" "$dc" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
h = bytearray(84)
h[0] = 4; h[1:5] = b"Peer"
h[64:68] = len(data).to_bytes(4, "big")
s = 0
for i in range(0, len(data), 2):
    s = (s + (data[i] << 8 | data[i + 1])) & 0xFFFFFFFF
    s = (s >> 1) | ((s & 1) << 31)
h[72:76] = s.to_bytes(4, "big")
h[80] = 3; h[81] = 0x22; h[82] = 1
open(sys.argv[2], "wb").write(bytes(h) + data)
PY
out=$(tarvex volumes "$(win "$dc")")
echo "$out" | grep -q "A: <VOLUME>.DiskCopy 4.2" || fail "volumes of a DiskCopy image: $out"
tarvex put -t data "$(win "$dc")" "$(win "$work/host dir/NOTE.TXT")" >/dev/null
[ "$(dc_checksum "$dc")" = ok ] || fail "put into a DiskCopy image: the checksum is wrong"
out=$(tarvex ls "$(win "$dc")")
echo "$out" | grep -qx "NOTE.TXT" || fail "ls of the DiskCopy image: $out"
echo "tarvex-cli under Wine: ok"
