#!/usr/bin/env bash
# Volumes for the Windows tests, made by hfsutils (the peer), in $1.
set -euo pipefail
out=$1
mkdir -p "$out"
export HOME="$out/home"
mkdir -p "$HOME"
cd "$out"
note="$out/note.txt"
echo "A note." >"$note"

blank() { rm -f "$1"; dd if=/dev/zero of="$1" bs=1k count="$2" 2>/dev/null; }

# A diskette: a folder with a file, a file, the Finder's "Desktop" file in the
# root and one in the folder, names in MacRoman with and without an
# equivalent in Windows-1252.
blank demo.img 1440
hformat -l "Demo Disk" demo.img >/dev/null
hmkdir ":Folder One"
hcopy -t "$note" ":Read Me"
hcopy -t "$note" ":Folder One:Inside"
hcopy -t "$note" ":Desktop"
hcopy -t "$note" ":Folder One:Desktop"
hcopy -t "$note" ":Caf$(printf '\x8e')"
hcopy -t "$note" ":Approx $(printf '\xc5') Apple $(printf '\xf0')"
humount

# "desktop" in lower case is not the Finder's file.
blank lower.img 1440
hformat -l "Lower" lower.img >/dev/null
hcopy -t "$note" ":desktop"
humount

# A folder of 250 files.
blank many.img 4096
hformat -l "Many" many.img >/dev/null
hmkdir ":Crowd"
for i in $(seq -w 1 250); do
  hcopy -t "$note" ":Crowd:File $i"
done
humount

# A bare volume of a hard disk's size, as emulators keep them.
blank hard.img 8192
hformat -l "Hard Volume" hard.img >/dev/null
humount

# No HFS volume at all, on a hard disk (a diskette drive is listed by its
# letter whatever its diskette holds).
blank empty.img 2048
