#!/usr/bin/env bash
# Times tarvex-mount: cp -r of a 2,000-file tree into the mount and out
# again, and cat of a 64 MiB file out of it, beside the same copies between
# host folders and beside tarvex-cli's put -r / get -r (where this
# tarvex-cli has them), and prints the ratios. The volume is a 256 MiB
# image made by hformat.
# Usage: bash tools/bench_mount.sh [BUILD_DIR]   (default: build; build it
# first, preferably without the sanitizers). Needs /dev/fuse. Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
mounter="$build/bin/tarvex-mount"
cli="$build/bin/tarvex-cli"
[ -x "$mounter" ] || { echo "no $mounter: build first (cmake --build ${1:-build})" >&2; exit 1; }
for tool in hformat fusermount3 python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -e /dev/fuse ] || { echo "needs /dev/fuse" >&2; exit 1; }

work=$(mktemp -d "$build/bench-mount.XXXXXX")
mnt="$work/mnt"
mkdir -p "$mnt" "$work/home"
export HOME="$work/home"
mount_pid=""
cleanup() {
  if [ -n "$mount_pid" ]; then
    fusermount3 -u "$mnt" 2>/dev/null || fusermount3 -u -z "$mnt" 2>/dev/null
    wait "$mount_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The tree: 2,000 files in 40 folders of 50, sizes from 0 to 64 KiB (a
# mix like a source tree's): many files, not many bytes.
python3 - "$work/tree" <<'PY'
import os, random, sys
random.seed(17)
root = sys.argv[1]
for d in range(40):
    folder = os.path.join(root, "folder %02d" % d)
    os.makedirs(folder)
    for f in range(50):
        size = random.choice([0, 100, 900, 3000, 8000, 20000, 65536])
        with open(os.path.join(folder, "file %03d.txt" % f), "wb") as out:
            out.write(os.urandom(size))
PY
head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/big"
tree_bytes=$(du -sb "$work/tree" | cut -f1)

img="$work/bench.img"
fresh_image() {
  rm -f "$img"
  truncate -s 256M "$img"
  hformat -l Bench "$img" >/dev/null
}

start_mount() {
  "$mounter" -f "$img" "$mnt" &
  mount_pid=$!
  for _ in $(seq 100); do
    grep -qs " $mnt fuse" /proc/mounts && return 0
    sleep 0.1
  done
  echo "tarvex-mount did not mount" >&2
  exit 1
}
stop_mount() {
  fusermount3 -u "$mnt"
  wait "$mount_pid"
  mount_pid=""
}

# seconds COMMAND...: wall-clock seconds of one run, to the millisecond.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  python3 -c "print('%.3f' % ($end - $start))"
}
ratio() { python3 -c "print('%.1f' % ($1 / max($2, 0.001)))"; }

echo "tree: 2,000 files in 40 folders, $((tree_bytes / 1024)) KiB; big file: 64 MiB; volume: 256 MiB (hformat)"

# Host to host.
sync
host_in=$(seconds cp -r "$work/tree" "$work/host_copy")
host_out=$(seconds cp -r "$work/host_copy" "$work/host_copy2")
host_cat=$(seconds sh -c "cat '$work/big' >/dev/null")

# Through the mount.
fresh_image
start_mount
mount_in=$(seconds cp -r "$work/tree" "$mnt/tree")
mount_big_in=$(seconds cp "$work/big" "$mnt/big")
stop_mount
start_mount
mount_out=$(seconds cp -r "$mnt/tree" "$work/mount_out")
mount_cat=$(seconds sh -c "cat '$mnt/big' >/dev/null")
stop_mount
diff -r "$work/tree" "$work/mount_out" >/dev/null || { echo "the tree came back different" >&2; exit 1; }

# tarvex-cli's tree copies, where it has them.
cli_in="-"
cli_out="-"
if "$cli" put --help 2>&1 | grep -q -- "-r"; then
  fresh_image
  cli_in=$(seconds "$cli" put -r "$img" "$work/tree" :)
  cli_out=$(seconds "$cli" get -r "$img" ":tree" "$work/cli_out")
fi

printf '%-34s %9s %9s %9s\n' "" "host cp" "mount" "ratio"
printf '%-34s %8ss %8ss %8sx\n' "cp -r tree in" "$host_in" "$mount_in" "$(ratio "$mount_in" "$host_in")"
printf '%-34s %8ss %8ss %8sx\n' "cp -r tree out" "$host_out" "$mount_out" "$(ratio "$mount_out" "$host_out")"
printf '%-34s %8ss %8ss %8sx\n' "cat 64 MiB" "$host_cat" "$mount_cat" "$(ratio "$mount_cat" "$host_cat")"
printf '%-34s %9s %8ss\n' "cp 64 MiB in" "" "$mount_big_in"
printf '%-34s %9s %9s\n' "tarvex-cli put -r / get -r" "$cli_in" "$cli_out"
