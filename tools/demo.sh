#!/usr/bin/env bash
# Starts the text program on a demo diskette image.
#
#   bash tools/demo.sh BUILD_DIR [MORE TARVEX ARGUMENTS...]
#
# Makes BUILD_DIR/demo/ with a fresh 1.44 MB HFS diskette image "Demo.img"
# (written by tarvex-cli newfs and filled with tarvex-cli put: a text file, a
# folder with a file in it, and a file with a resource fork) and a few host
# files, then starts BUILD_DIR/bin/tarvex there, so the right pane shows the
# host files next to the volume on the left. Further arguments go to tarvex
# (more images: --floppy PATH, --disk PATH, --cdrom PATH, --scsi PATH, PATH).
# With TARVEX_DEMO_ONLY=1 it makes the demo folder and starts nothing (the
# Windows program's start uses it).
set -euo pipefail
build=${1:-build}
shift || true
root="$(cd "$(dirname "$0")/.." && pwd)"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cli="$build/bin/tarvex-cli"
tarvex="$build/bin/tarvex"
tools=("$cli")
[ "${TARVEX_DEMO_ONLY:-}" = 1 ] || tools+=("$tarvex")
for tool in "${tools[@]}"; do
  if [ ! -x "$tool" ]; then
    echo "demo: $tool is missing; build first (bash tools/run.sh)" >&2
    exit 1
  fi
done

work="$build/demo"
rm -rf "$work"
mkdir -p "$work/staging"
image="$work/Demo.img"

cat > "$work/staging/Read Me" <<'TEXT'
Welcome to Tarvex.

This diskette image was made by tarvex-cli. The left pane shows the
Macintosh volume, the right pane the folder tarvex was started in.
Select a file and press Enter to copy it to the other side.
TEXT
printf 'Notes from the folder.\n' > "$work/staging/Notes"

# A MacBinary II file carrying both forks (type TEXT, creator ttxt), so the
# volume holds a file with a resource fork.
python3 - "$work/staging/Recipe.bin" <<'PY'
import struct, sys

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc

name = b"Recipe"
data = b"Pancakes: flour, milk, eggs.\r"
rsrc = b"\x00\x00\x01\x00" + b"resource fork of the demo file".ljust(60, b"\x00")
h = bytearray(128)
h[1] = len(name)
h[2:2 + len(name)] = name
h[65:69] = b"TEXT"
h[69:73] = b"ttxt"
struct.pack_into(">II", h, 83, len(data), len(rsrc))
struct.pack_into(">II", h, 91, 0xB0000000, 0xB0000000)
h[122] = 129
h[123] = 129
struct.pack_into(">H", h, 124, crc16(bytes(h[:124])))
pad = lambda b: b + b"\x00" * ((128 - len(b) % 128) % 128)
open(sys.argv[1], "wb").write(bytes(h) + pad(data) + pad(rsrc))
PY

"$cli" newfs --name "Demo Disk" "$image" >/dev/null
"$cli" put -t text "$image" "$work/staging/Read Me" >/dev/null
"$cli" mkdir "$image" "Letters" >/dev/null
"$cli" put -t text "$image" "$work/staging/Notes" "Letters" >/dev/null
"$cli" put -t macbinary "$image" "$work/staging/Recipe.bin" >/dev/null
rm -rf "$work/staging"

# Host files for the right pane.
printf 'A text file on the PC side.\r\n' > "$work/PCNOTE.TXT"
mkdir -p "$work/INBOX"

[ "${TARVEX_DEMO_ONLY:-}" = 1 ] && exit 0
cd "$work"
exec "$tarvex" --floppy "$image" "$@"
