#!/usr/bin/env bash
# tarvex-mount end to end, on real FUSE mounts: trees copied in with cp -r
# and tar and read back with diff -r; names; dates, sizes and the lock;
# forks and Finder information through extended attributes from Python;
# writes at offsets and truncation; renames and deletes with their errno
# values; a full volume; read-only mounts (a CD image from genisoimage,
# -o ro); a DiskCopy image; and a mount process killed with SIGKILL between
# operations. After each unmount hfsutils reads what the mount wrote, and
# our check finds the volume consistent.
#
# Needs /dev/fuse and fusermount3; without them the test is skipped (77).
source "$(dirname "$0")/support/cli_test_lib.sh" "$1"

mounter="$build_dir/bin/tarvex-mount"
if [ ! -e /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
  echo "SKIP: no /dev/fuse or no fusermount3 here: FUSE mounts can't be tested"
  exit 77
fi
[ -x "$mounter" ] || { echo "no $mounter" >&2; exit 1; }

# Mount points live under the build folder, one private folder per run.
points=$(mktemp -d "$build_dir/mount-test.XXXXXX")
mnt="$points/mnt"
mkdir -p "$mnt"
mount_pid=""

# Always unmount, also when a check failed or the script was interrupted.
teardown() {
  if [ -n "$mount_pid" ]; then
    fusermount3 -u "$mnt" 2>/dev/null || fusermount3 -u -z "$mnt" 2>/dev/null
    kill "$mount_pid" 2>/dev/null
    wait "$mount_pid" 2>/dev/null
  fi
  grep -qs " $mnt " /proc/mounts && fusermount3 -u -z "$mnt" 2>/dev/null
  rm -rf "$points"
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap teardown EXIT

mounted() { grep -qs " $mnt fuse" /proc/mounts; }

# start_mount ARGS...: tarvex-mount -f ARGS... IMAGE-ARGS $mnt in the
# background; waits until the folder is mounted. Status 1 (with the
# program's words in $mount_err) when it ended instead.
start_mount() {
  "$mounter" -f "$@" "$mnt" 2>"$work/mount.err" &
  mount_pid=$!
  local i
  for i in $(seq 100); do
    if mounted; then
      return 0
    fi
    if ! kill -0 "$mount_pid" 2>/dev/null; then
      wait "$mount_pid"
      mount_status=$?
      mount_pid=""
      mount_err=$(cat "$work/mount.err")
      return 1
    fi
    sleep 0.1
  done
  fail "tarvex-mount $* did not mount in 10 s"
  return 1
}

expect_mount() {
  checks=$((checks + 1))
  start_mount "$@" || { fail "tarvex-mount $* failed: $mount_err"; return 1; }
}

# stop_mount [UNMOUNT-COMMAND]: unmounts (fusermount3 -u by default) and
# checks that the program ended cleanly.
stop_mount() {
  checks=$((checks + 1))
  if [ -n "${1:-}" ]; then
    "$1" "$mnt" || fail "$1 failed"
  else
    fusermount3 -u "$mnt" || fail "fusermount3 -u failed"
  fi
  wait "$mount_pid"
  local status=$?
  mount_pid=""
  [ "$status" -eq 0 ] || fail "tarvex-mount exited $status: $(cat "$work/mount.err")"
  if grep -q -e "runtime error" -e "AddressSanitizer" -e "LeakSanitizer" "$work/mount.err"; then
    fail "sanitizer report from tarvex-mount"
    cat "$work/mount.err" >&2
  fi
}

# clean IMAGE: our check finds the volume consistent, and so does the
# independent checker (which reads raw images only, not DiskCopy ones).
clean() {
  expect_cli 0 check "$1" || echo "$out" >&2
  if [[ "$1" != *.image ]]; then
    checks=$((checks + 1))
    python3 "$(dirname "$0")/support/hfs_check.py" "$1" >"$work/hfs_check.out" 2>&1 ||
      fail "independent check of $1: $(cat "$work/hfs_check.out")"
  fi
}

# errno_of PYTHON-STATEMENT: the errno name the statement fails with, or
# "ok" ($m is the mount point inside it).
errno_of() {
  python3 - "$mnt" "$1" <<'PY'
import errno, os, sys
m = sys.argv[1]
try:
    exec(sys.argv[2])
    print("ok")
except OSError as e:
    print(errno.errorcode.get(e.errno, e.errno))
PY
}

expect_errno() {
  expect_eq "$1" "$(errno_of "$2")" "$3"
}

mac() { printf '%s' "$1" | iconv -f UTF-8 -t MACINTOSH; }

# hls_line IMAGE MAC-PATH-OF-FOLDER NAME: hfsutils' long listing line of
# one entry (UTF-8); paths from the root ("" is the root, "A:B" folder B in
# folder A).
hls_line() {
  hfs hmount "$1" || { fail "hmount $1: $(cat "$work/herr")"; return; }
  hls -l -a -N ":$(mac "$2")" | iconv -f MACINTOSH -t UTF-8 | grep -F -- " $3" | head -1
  hfs humount
}

# hget IMAGE MAC-PATH OUT: the data fork as hfsutils copies it out raw.
hget() {
  hfs hmount "$1" || { fail "hmount $1"; return; }
  hcopy -r ":$(mac "$2")" "$3" || fail "hcopy $2"
  hfs humount
}

# ------------------------------------------------------------------------
# A tree in and out: cp -r and tar, diff -r, then hfsutils.
img="$work/tree.img"
truncate -s 8M "$img"
hfs hformat -l "Mount Test" "$img"

src="$work/src"
mkdir -p "$src/Docs/Deep/Deeper" "$src/Empty folder" "$src/Café"
printf '' >"$src/empty"
printf 'a' >"$src/one byte"
head -c 511 /dev/urandom >"$src/Docs/511"
head -c 512 /dev/urandom >"$src/Docs/512"
head -c 513 /dev/urandom >"$src/Docs/513"
head -c 200000 /dev/urandom >"$src/Docs/Deep/big.bin"
echo "deep" >"$src/Docs/Deep/Deeper/note.txt"
echo "accents" >"$src/Café/Résumé ü.txt"
echo "slash" >"$src/a:b"
echo "longest" >"$src/$(printf 'n%.0s' $(seq 31))"

expect_mount "$img"
cp -r "$src" "$mnt/Copied" || fail "cp -r into the mount"
mkdir "$mnt/Tarred"
tar -C "$src" -cf - . | tar -C "$mnt/Tarred" -xf - || fail "tar into the mount"
checks=$((checks + 1))
diff -r "$src" "$mnt/Copied" >"$work/diff" 2>&1 || fail "diff -r after cp -r: $(head -5 "$work/diff")"
checks=$((checks + 1))
diff -r "$src" "$mnt/Tarred" >"$work/diff" 2>&1 || fail "diff -r after tar: $(head -5 "$work/diff")"
out_copy="$work/copied_out"
rm -rf "$out_copy"
cp -r "$mnt/Copied" "$out_copy" || fail "cp -r out of the mount"
checks=$((checks + 1))
diff -r "$src" "$out_copy" >"$work/diff" 2>&1 || fail "diff -r of the copy out: $(head -5 "$work/diff")"
stop_mount
clean "$img"

# hfsutils reads the same tree: names ('/' for ':'), sizes and bytes.
hget "$img" "Copied:Docs:Deep:big.bin" "$work/big.hfs"
cmp -s "$src/Docs/Deep/big.bin" "$work/big.hfs" || fail "hfsutils reads big.bin otherwise"
hget "$img" "Tarred:Café:Résumé ü.txt" "$work/accent.hfs"
cmp -s "$src/Café/Résumé ü.txt" "$work/accent.hfs" || fail "hfsutils reads the accented file otherwise"
hget "$img" "Copied:a/b" "$work/slash.hfs"
cmp -s "$src/a:b" "$work/slash.hfs" || fail "':' in the mount is '/' on the volume"
checks=$((checks + 3))

# Mounted again, the tree is still there.
expect_mount "$img"
checks=$((checks + 1))
diff -r "$src" "$mnt/Copied" >"$work/diff" 2>&1 || fail "diff -r after a new mount: $(head -5 "$work/diff")"

# One writer per image: while the mount holds it, a second mount and a
# writing tarvex-cli are turned away, and the image keeps its bytes.
before=$(md5sum <"$img")
mkdir -p "$points/second"
checks=$((checks + 1))
if "$mounter" -f "$img" "$points/second" 2>"$work/second.err"; then
  fail "a second mount of an image in use"
  fusermount3 -u "$points/second"
fi
expect_contains "the second mount says why" "$(cat "$work/second.err")" "in use by another program"
expect_cli 1 mkdir "$img" "Sneaked in"
expect_contains "tarvex-cli says why" "$err" "in use by another program"
expect_eq "the image held by the mount is as it was" "$(md5sum <"$img")" "$before"

# ------------------------------------------------------------------------
# Names: refused with the errno a tool understands; listings in catalog
# order (names compare without letter case).
expect_errno "a 32-character name" "open(m + '/' + 'n' * 32, 'w')" ENAMETOOLONG
expect_errno "a name MacRoman can't hold" "open(m + '/日本', 'w')" EILSEQ
expect_errno "mkdir of a 32-character name" "os.mkdir(m + '/' + 'd' * 32)" ENAMETOOLONG
mkdir "$mnt/Order"
for n in b A c B2 a1; do : >"$mnt/Order/$n"; done
expect_eq "listing in catalog order" "$(python3 -c "import os,sys; print(' '.join(os.listdir(sys.argv[1])))" "$mnt/Order")" \
  "A a1 b B2 c"
expect_errno "a name differing only in case exists" "os.mkdir(m + '/ORDER')" EEXIST

# ------------------------------------------------------------------------
# Attributes: size is the data fork; the modification date both ways; the
# lock as write permission; statfs in allocation blocks.
echo "dated" >"$mnt/dated.txt"
touch -m -d "2001-02-03 04:05:06" "$mnt/dated.txt"
expect_eq "mtime set" "$(date -r "$mnt/dated.txt" '+%Y-%m-%d %H:%M:%S')" "2001-02-03 04:05:06"
expect_eq "size is the data fork" "$(stat -c %s "$mnt/dated.txt")" 6
# New files get the type and creator of their extension (the auto table).
expect_eq "a new .txt file's type and creator" \
  "$(python3 -c "import os,sys; print((os.getxattr(sys.argv[1], 'user.hfs.type') + os.getxattr(sys.argv[1], 'user.hfs.creator')).decode())" "$mnt/dated.txt")" \
  "TEXTMACA"
echo "locked" >"$mnt/locked.txt"
chmod a-w "$mnt/locked.txt"
expect_eq "a locked file has no write permission" "$(stat -c %A "$mnt/locked.txt")" "-r--r--r--"
expect_errno "writing a locked file" "open(m + '/locked.txt', 'w')" EPERM
expect_errno "deleting a locked file" "os.unlink(m + '/locked.txt')" EPERM
expect_errno "renaming a locked file" "os.rename(m + '/locked.txt', m + '/other.txt')" EPERM
read -r block_size total free <<<"$(stat -f -c '%S %b %f' "$mnt")"
mdb_block=$(field "$img" $((1024 + 20)) 4)
mdb_total=$(field "$img" $((1024 + 18)) 2)
expect_eq "statfs block size" "$block_size" "$mdb_block"
expect_eq "statfs total blocks" "$total" "$mdb_total"
stop_mount
clean "$img"
expect_contains "hfsutils sees the date" "$(hls_line "$img" "" dated.txt)" "Feb  3  2001"
line=$(hls_line "$img" "" locked.txt)
expect_contains "hfsutils sees the lock" "$line" "F"

expect_mount "$img"
chmod u+w "$mnt/locked.txt"
expect_eq "chmod u+w unlocks" "$(stat -c %A "$mnt/locked.txt")" "-rw-r--r--"
echo "changed" >"$mnt/locked.txt"
expect_eq "an unlocked file is written" "$(cat "$mnt/locked.txt")" "changed"

# ------------------------------------------------------------------------
# Forks and Finder information as extended attributes, from Python.
head -c 5000 /dev/urandom >"$work/rsrc"
head -c 300 /dev/urandom >"$work/rsrc_short"
echo "data fork" >"$mnt/forked"
checks=$((checks + 1))
python3 - "$mnt" "$work/rsrc" "$work/rsrc_short" >"$work/py.out" 2>&1 <<'PY' || fail "xattrs from Python: $(cat "$work/py.out")"
import errno, os, sys
m, rsrc_path, short_path = sys.argv[1:]
f = m + "/forked"
rsrc = open(rsrc_path, "rb").read()
short = open(short_path, "rb").read()
def expect(what, got, want):
    if got != want:
        raise SystemExit("%s: got %r, expected %r" % (what, got, want))
def expect_errno(what, call, name):
    try:
        call()
    except OSError as e:
        expect(what, errno.errorcode[e.errno], name)
    else:
        raise SystemExit(what + ": no error")

names = os.listxattr(f)
expect("type listed for a new file", "user.hfs.type" in names, True)
expect("no resource fork listed", "user.com.apple.ResourceFork" in names, False)
expect_errno("an empty resource fork is missing", lambda: os.getxattr(f, "user.com.apple.ResourceFork"), "ENODATA")

os.setxattr(f, "user.com.apple.ResourceFork", rsrc)
expect("resource fork back", os.getxattr(f, "user.com.apple.ResourceFork"), rsrc)
expect("data fork kept", open(f, "rb").read(), b"data fork\n")
expect("size stays the data fork", os.stat(f).st_size, 10)

finder = b"TEXTttxt" + bytes([0x01, 0x00]) + bytes(6) + bytes(range(16))
os.setxattr(f, "user.com.apple.FinderInfo", finder)
expect("Finder info back", os.getxattr(f, "user.com.apple.FinderInfo"), finder)
expect("type from Finder info", os.getxattr(f, "user.hfs.type"), b"TEXT")
os.setxattr(f, "user.hfs.creator", b"R*ch")
expect("creator into Finder info", os.getxattr(f, "user.com.apple.FinderInfo")[4:8], b"R*ch")
expect_errno("a type is four bytes", lambda: os.setxattr(f, "user.hfs.type", b"TEXTX"), "EINVAL")
expect_errno("Finder info is 32 bytes", lambda: os.setxattr(f, "user.com.apple.FinderInfo", b"x" * 31), "EINVAL")
expect_errno("other attributes have no place", lambda: os.setxattr(f, "user.other", b"x"), "ENOTSUP")
expect_errno("XATTR_CREATE on an existing one", lambda: os.setxattr(
    f, "user.hfs.type", b"TEXT", os.XATTR_CREATE), "EEXIST")

# A second file: a shorter resource fork replaces a longer one, the data fork stays.
g = m + "/shrunk"
with open(g, "wb") as out:
    out.write(b"x" * 70000)
os.setxattr(g, "user.com.apple.ResourceFork", rsrc)
os.setxattr(g, "user.com.apple.ResourceFork", short)
expect("shorter resource fork", os.getxattr(g, "user.com.apple.ResourceFork"), short)
expect("data kept when the resource fork shrinks", open(g, "rb").read(), b"x" * 70000)
os.removexattr(g, "user.com.apple.ResourceFork")
expect("resource fork removed", "user.com.apple.ResourceFork" in os.listxattr(g), False)
expect("data kept when the resource fork goes", open(g, "rb").read(), b"x" * 70000)

# Folders carry Finder information too.
os.mkdir(m + "/flagged")
dinfo = bytes(range(1, 33))
os.setxattr(m + "/flagged", "user.com.apple.FinderInfo", dinfo)
expect("folder Finder info", os.getxattr(m + "/flagged", "user.com.apple.FinderInfo"), dinfo)
PY

# cp and tar carry the attributes along.
cp --preserve=xattr "$mnt/forked" "$mnt/forked copy" || fail "cp --preserve=xattr"
checks=$((checks + 1))
python3 -c "
import os, sys
a, b = sys.argv[1], sys.argv[2]
for n in ('user.com.apple.ResourceFork', 'user.com.apple.FinderInfo'):
    assert os.getxattr(a, n) == os.getxattr(b, n), n
" "$mnt/forked" "$mnt/forked copy" || fail "cp --preserve=xattr carried the forks"
mkdir "$work/tarx" && tar --xattrs --xattrs-include='user.*' -C "$mnt" -cf "$work/x.tar" forked
mkdir "$mnt/untarred"
tar --xattrs --xattrs-include='user.*' -C "$mnt/untarred" -xf "$work/x.tar" || fail "tar --xattrs into the mount"
checks=$((checks + 1))
python3 -c "
import os, sys
a, b = sys.argv[1], sys.argv[2]
assert os.getxattr(a, 'user.com.apple.ResourceFork') == os.getxattr(b, 'user.com.apple.ResourceFork')
assert os.getxattr(b, 'user.hfs.creator') == b'R*ch'
" "$mnt/forked" "$mnt/untarred/forked" || fail "tar --xattrs carried the forks"
stop_mount
clean "$img"

# hfsutils: type, creator and both fork lengths; the resource fork's bytes
# through a MacBinary copy.
line=$(hls_line "$img" "" forked)
expect_contains "hfsutils: type and creator" "$line" "TEXT/R*ch"
expect_contains "hfsutils: fork lengths" "$line" "5000        10"
hfs hmount "$img" && hcopy -m ":forked" "$work/forked.bin" && hfs humount
checks=$((checks + 1))
python3 - "$work/forked.bin" "$work/rsrc" <<'PY' || fail "the resource fork hfsutils copies out"
import sys
b = open(sys.argv[1], "rb").read()
data_len = int.from_bytes(b[83:87], "big")
rsrc_len = int.from_bytes(b[87:91], "big")
start = 128 + (data_len + 127) // 128 * 128
assert b[start:start + rsrc_len] == open(sys.argv[2], "rb").read()
PY

# ------------------------------------------------------------------------
# Writes at offsets, truncation, renames and deletes.
expect_mount "$img"
checks=$((checks + 1))
python3 - "$mnt" >"$work/py.out" 2>&1 <<'PY' || fail "writes and truncation: $(cat "$work/py.out")"
import os, sys
m = sys.argv[1]
p = m + "/sparse"
with open(p, "wb") as f:
    f.write(b"head")
    f.seek(100000)
    f.write(b"tail")
b = open(p, "rb").read()
assert len(b) == 100004 and b[:4] == b"head" and b[4:100000] == bytes(99996) and b[-4:] == b"tail", "gap"
with open(p, "r+b") as f:
    f.seek(2)
    f.write(b"XY")
assert open(p, "rb").read(6) == b"heXY\0\0", "overwrite in place"
os.setxattr(p, "user.com.apple.ResourceFork", b"resource!")
os.truncate(p, 3)
assert open(p, "rb").read() == b"heX", "shrink"
assert os.getxattr(p, "user.com.apple.ResourceFork") == b"resource!", "shrinking keeps the resource fork"
os.truncate(p, 5000)
assert open(p, "rb").read() == b"heX" + bytes(4997), "grow"
with open(p, "w") as f:
    f.write("new")
assert open(p, "rb").read() == b"new", "O_TRUNC"
with open(p, "a") as f:
    f.write("+")
assert open(p, "rb").read() == b"new+", "append"
PY

echo one >"$mnt/one"
echo two >"$mnt/two"
mkdir -p "$mnt/From/Inner" "$mnt/To"
echo inner >"$mnt/From/Inner/file"
mv "$mnt/one" "$mnt/To/moved" || fail "mv across folders"
mv "$mnt/two" "$mnt/To/moved" || fail "mv over an existing file"
expect_eq "rename replaced the target" "$(cat "$mnt/To/moved")" "two"
expect_eq "the source is gone" "$(ls "$mnt" | grep -c '^two$')" 0
mv "$mnt/From" "$mnt/To/From renamed" || fail "mv of a folder"
expect_eq "folder moved with its contents" "$(cat "$mnt/To/From renamed/Inner/file")" "inner"
expect_errno "a folder into itself" "os.rename(m + '/To', m + '/To/From renamed/To')" EINVAL
mkdir "$mnt/Empty"
expect_errno "a folder over a folder with contents" "os.rename(m + '/Empty', m + '/To')" ENOTEMPTY
expect_errno "a file over a folder" "os.rename(m + '/To/moved', m + '/Empty')" EISDIR
mv -T "$mnt/To/From renamed/Inner" "$mnt/Empty" || fail "a folder over an empty folder"
expect_errno "rmdir of a folder with contents" "os.rmdir(m + '/To')" ENOTEMPTY
expect_errno "rmdir of a file" "os.rmdir(m + '/To/moved')" ENOTDIR
expect_errno "unlink of a folder" "os.unlink(m + '/To')" EISDIR
expect_errno "mkdir of an existing name" "os.mkdir(m + '/To')" EEXIST
expect_errno "a missing file" "open(m + '/nothing')" ENOENT
rm "$mnt/Empty/file" && rmdir "$mnt/Empty" || fail "rm and rmdir"
expect_errno "renaming a file to itself" "os.rename(m + '/Order/b', m + '/Order/b')" ok
expect_errno "a new spelling in letter case" "os.rename(m + '/Order/a1', m + '/Order/A1')" ok
expect_eq "the new spelling is listed" "$(ls "$mnt/Order" | grep -c '^A1$')" 1
stop_mount
clean "$img"
hfs hmount "$img"
hls -1 -a ":To" >"$work/to.ls"
hfs humount
expect_eq "hfsutils after renames" "$(LC_ALL=C sort "$work/to.ls" | tr '\n' '|')" "From renamed|moved|"
hget "$img" "To:moved" "$work/moved"
expect_eq "hfsutils reads the replacing file" "$(cat "$work/moved")" "two"

# ------------------------------------------------------------------------
# A full volume: ENOSPC, the partial file gone, the volume consistent.
full="$work/full.img"
truncate -s 800K "$full"
hfs hformat -l Full "$full"
expect_mount "$full"
free_before=$(stat -f -c %f "$mnt")
head -c 2000000 /dev/urandom >"$work/too_big"
checks=$((checks + 1))
if cp "$work/too_big" "$mnt/too_big" 2>"$work/cp.err"; then
  fail "a file larger than the volume was copied"
fi
expect_contains "cp says the volume is full" "$(cat "$work/cp.err")" "No space left on device"
expect_eq "no partial file" "$(ls -A "$mnt")" ""
expect_eq "its blocks are free again" "$(stat -f -c %f "$mnt")" "$free_before"
head -c 300000 /dev/urandom >"$work/fits"
cp "$work/fits" "$mnt/fits" || fail "a file that fits after the refusal"
stop_mount
clean "$full"
hget "$full" "fits" "$work/fits.hfs"
cmp -s "$work/fits" "$work/fits.hfs" || fail "hfsutils reads the file written after the full volume"
checks=$((checks + 1))

# ------------------------------------------------------------------------
# Read-only: a CD image made by genisoimage mounts read-only by itself;
# -o ro keeps an image's bytes as they are.
mkdir -p "$work/cd/Folder"
echo "on the cd" >"$work/cd/Folder/readme.txt"
genisoimage -quiet -hfs -o "$work/cd.iso" "$work/cd" 2>/dev/null || fail "genisoimage"
expect_mount "$work/cd.iso"
expect_contains "a CD is mounted read-only" "$(cat "$work/mount.err")" "read-only"
expect_eq "the CD's file" "$(cat "$mnt/Folder/readme.txt")" "on the cd"
expect_errno "writing to the CD" "open(m + '/new', 'w')" EROFS
expect_errno "mkdir on the CD" "os.mkdir(m + '/New')" EROFS
# As root, umount ends the mount as well as fusermount3 does.
if [ "$(id -u)" -eq 0 ]; then stop_mount umount; else stop_mount; fi

before=$(md5sum <"$img")
expect_mount -o ro "$img"
expect_errno "writing under -o ro" "open(m + '/new', 'w')" EROFS
expect_errno "setxattr under -o ro" "os.setxattr(m + '/forked', 'user.hfs.type', b'ABCD')" EROFS
expect_eq "reading under -o ro" "$(cat "$mnt/To/moved")" "two"
stop_mount
expect_eq "-o ro leaves the image as it was" "$(md5sum <"$img")" "$before"

# A volume locked by its software lock bit (drAtrb bit 15, as the Finder's
# Lock or a CD mastering tool sets it) mounts read-only by itself.
locked="$work/locked.img"
cp "$full" "$locked"
python3 - "$locked" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(1024 + 10)
    attributes = int.from_bytes(f.read(2), "big") | 0x8000
    f.seek(1024 + 10)
    f.write(attributes.to_bytes(2, "big"))
PY
expect_mount "$locked"
expect_contains "a locked volume is read-only" "$(cat "$work/mount.err")" "locked"
expect_errno "writing to a locked volume" "os.mkdir(m + '/New')" EROFS
stop_mount

# A disk image wrapped in MacBinary (made by hfsutils' hcopy -m) is read
# but never written: mounted read-only, saying why.
holder="$work/holder.img"
truncate -s 4M "$holder"
hfs hformat -l Holder "$holder"
hcopy -r "$full" ":full.img"
hcopy -m ":full.img" "$work/full.img.bin"
hfs humount
expect_mount "$work/full.img.bin"
expect_contains "a MacBinary-wrapped image is read-only" "$(cat "$work/mount.err")" "MacBinary"
expect_eq "the wrapped volume's file" "$(cmp -s "$work/fits" "$mnt/fits" && echo same)" "same"
expect_errno "writing to a wrapped image" "open(m + '/new', 'w')" EROFS
stop_mount

# Wrong usage and what can't be mounted.
checks=$((checks + 1))
start_mount "$work/no-such.img" && fail "a missing image was mounted"
checks=$((checks + 1))
start_mount -n 3 "$img" && fail "a volume that isn't there was mounted"
expect_contains "volume number refused" "$mount_err" "there is no volume 3"
checks=$((checks + 1))
"$mounter" "$img" 2>/dev/null && fail "no mount point"
expect_eq "usage status" "$?" 2

# A device that fails (the image cut short under the mount): EIO.
cut="$work/cut.img"
truncate -s 8M "$cut"
hfs hformat -l Cut "$cut"
expect_mount "$cut"
head -c 3000000 /dev/urandom >"$mnt/late"
stop_mount
expect_mount "$cut"
truncate -s 1M "$cut"
expect_errno "reading blocks the device can't give" "open(m + '/late', 'rb').read()" EIO
expect_errno "writing into blocks the device can't give" "f = open(m + '/late', 'r+b'); f.seek(2999990); f.write(b'x'); f.close()" EIO
stop_mount

# ------------------------------------------------------------------------
# A DiskCopy 4.2 image: written through the mount, its checksums right.
dc="$work/disk.image"
expect_cli 0 newfs --diskcopy --size 800K --name "DC Volume" "$dc"
expect_mount "$dc"
cp -r "$src/Docs" "$mnt/" || fail "cp into a DiskCopy image"
stop_mount
expect_cli 0 check "$dc"
expect_cli 0 info "$dc"
case "$out$err" in *damaged*) fail "DiskCopy checksums out of date after the mount: $out $err" ;; esac
checks=$((checks + 1))

# ------------------------------------------------------------------------
# SIGKILL between operations: every finished operation is on the image and
# the volume is consistent (also a DiskCopy image's checksums).
for target in "$img" "$dc"; do
  expect_mount "$target"
  mkdir "$mnt/Killed"
  cp "$src/Docs/Deep/big.bin" "$mnt/Killed/big.bin"
  echo "renamed" >"$mnt/Killed/before"
  mv "$mnt/Killed/before" "$mnt/Killed/after"
  python3 -c "import os,sys; os.setxattr(sys.argv[1], 'user.com.apple.ResourceFork', b'R' * 1000)" "$mnt/Killed/after"
  echo "gone" >"$mnt/Killed/deleted"
  rm "$mnt/Killed/deleted"
  kill -KILL "$mount_pid"
  wait "$mount_pid" 2>/dev/null
  mount_pid=""
  fusermount3 -u -z "$mnt" 2>/dev/null
  clean "$target"
  # hfsutils reads raw images only: the DiskCopy image is read by tarvex-cli.
  expect_cli 0 ls -l "$target" "Killed"
  listing=$out
  expect_cli 0 cat "$target" "Killed:big.bin"
  checks=$((checks + 1))
  cmp -s "$src/Docs/Deep/big.bin" "$work/out" || fail "the copy finished before SIGKILL"
  expect_contains "rename and resource fork kept after SIGKILL" "$(grep after <<<"$listing")" "	8	1000	"
  expect_eq "delete kept after SIGKILL" "$(grep -c -e before -e deleted <<<"$listing")" 0
  if [ "$target" = "$img" ]; then
    hfs hmount "$target" || fail "hmount after SIGKILL"
    hcopy -r ":Killed:big.bin" "$work/killed.big" || fail "hcopy after SIGKILL"
    hfs humount
    checks=$((checks + 1))
    cmp -s "$src/Docs/Deep/big.bin" "$work/killed.big" || fail "hfsutils reads the copy finished before SIGKILL"
  fi
  case "$target" in
  *.image)
    expect_cli 0 info "$target"
    case "$out$err" in *damaged*) fail "DiskCopy checksums after SIGKILL: $out $err" ;; esac
    checks=$((checks + 1))
    ;;
  esac
done

finish
