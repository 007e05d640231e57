#!/usr/bin/env bash
# Times tarvex-cli put and get of a 64 MiB file in a 256 MiB volume against
# cp of the same file and hfsutils' hcopy, and put -r / get -r of a tree of
# 2,000 small and 20 large files in 50 folders in a 500 MB volume against
# cp -r and a loop of hcopy under one hmount; prints the ratios.
# Usage: bash tools/bench.sh [BUILD_DIR]   (default: build; build it first,
# preferably without the sanitizers). Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$(cd "$build" && pwd)/bin/tarvex-cli"
[ -x "$cli" ] || { echo "no $cli: build first (cmake --build $build)" >&2; exit 1; }
for tool in hformat hcopy hmount humount hmkdir hls python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/payload"
sync

# seconds COMMAND...: wall-clock seconds of one run, to the millisecond.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  python3 -c "print('%.3f' % ($end - $start))"
}

# best_of N COMMAND...: the fastest of N runs (each after `setup`, when set).
best_of() {
  local n=$1 best= t
  shift
  for _ in $(seq "$n"); do
    [ -n "${setup:-}" ] && $setup
    t=$(seconds "$@")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $t < $best else 1)"; then best=$t; fi
  done
  echo "$best"
}

fresh_ours() { rm -f "$work/ours.img"; "$cli" newfs --size 256M --name Bench "$work/ours.img"; }
fresh_theirs() {
  rm -f "$work/theirs.img"
  truncate -s 256M "$work/theirs.img"
  hformat -l Bench "$work/theirs.img" >/dev/null
  humount >/dev/null 2>&1 || true
}
hcopy_in() { hmount "$work/theirs.img" >/dev/null && hcopy -r "$work/payload" :payload && humount >/dev/null; }
hcopy_out() { hmount "$work/theirs.img" >/dev/null && hcopy -r :payload "$work/out.hcopy" && humount >/dev/null; }

runs=3
setup="rm -f $work/copy"
cp_in=$(best_of $runs cp "$work/payload" "$work/copy")
setup=fresh_ours
put=$(best_of $runs "$cli" put -t data "$work/ours.img" "$work/payload")
setup=
get=$(best_of $runs "$cli" get -t data "$work/ours.img" payload "$work/out.ours")
cmp -s "$work/payload" "$work/out.ours" || { echo "get returned different bytes" >&2; exit 1; }
setup=fresh_theirs
hput=$(best_of $runs hcopy_in)
setup=
hget=$(best_of $runs hcopy_out)
cmp -s "$work/payload" "$work/out.hcopy" || { echo "hcopy returned different bytes" >&2; exit 1; }

python3 - "$cp_in" "$put" "$get" "$hput" "$hget" <<'PY'
import sys
cp, put, get, hput, hget = (float(x) for x in sys.argv[1:])
mib = 64
def row(name, t, base, base_name):
    print("%-28s %7.3f s  %7.1f MiB/s  %6.2f x %s" % (name, t, mib / t if t else 0, t / base if base else 0, base_name))
print("64 MiB file, 256 MiB volume, best of 3 runs")
row("cp", cp, cp, "cp")
row("tarvex-cli put -t data", put, cp, "cp")
row("tarvex-cli get -t data", get, cp, "cp")
row("hcopy -r in", hput, cp, "cp")
row("hcopy -r out", hget, cp, "cp")
print("put / hcopy in:  %.2f" % (put / hput if hput else 0))
print("get / hcopy out: %.2f" % (get / hget if hget else 0))
PY

# ---- A tree: 2,000 small files (1 to 8 KiB) and 20 large ones (2 MiB) in
# 50 folders.
tree="$work/tree"
python3 - "$tree" <<'TREE'
import os, random, sys
root = sys.argv[1]
random.seed(15)
for d in range(50):
    os.makedirs(os.path.join(root, "Folder %02d" % d), exist_ok=True)
for i in range(2000):
    with open(os.path.join(root, "Folder %02d" % (i % 50), "small %04d.txt" % i), "wb") as f:
        f.write(os.urandom(random.randint(1024, 8192)))
for i in range(20):
    with open(os.path.join(root, "Folder %02d" % (i * 2), "large %02d.dat" % i), "wb") as f:
        f.write(os.urandom(2 * 1024 * 1024))
TREE
sync
tree_files=2020
tree_mib=$(du -sm --apparent-size "$tree" | cut -f1)

fresh_tree_ours() { rm -f "$work/tree.img"; "$cli" newfs --size 500M --name Tree "$work/tree.img"; }
fresh_tree_theirs() {
  rm -f "$work/tree-theirs.img"
  truncate -s 500M "$work/tree-theirs.img"
  hformat -l Tree "$work/tree-theirs.img" >/dev/null
  humount >/dev/null 2>&1 || true
}
hcopy_tree_in() {
  hmount "$work/tree-theirs.img" >/dev/null
  for d in "$tree"/*/; do
    name=$(basename "$d")
    hmkdir ":$name"
    for f in "$d"*; do hcopy -r "$f" ":$name:"; done
  done
  humount >/dev/null
}
hcopy_tree_out() {
  rm -rf "$work/tree-hcopy"
  mkdir -p "$work/tree-hcopy"
  hmount "$work/tree-theirs.img" >/dev/null
  for d in "$tree"/*/; do
    name=$(basename "$d")
    mkdir -p "$work/tree-hcopy/$name"
    hls -1 ":$name" | while IFS= read -r f; do hcopy -r ":$name:$f" "$work/tree-hcopy/$name/"; done
  done
  humount >/dev/null
}
runs=2
setup="rm -rf $work/tree-cp"
cp_tree=$(best_of $runs cp -r "$tree" "$work/tree-cp")
setup=fresh_tree_ours
put_tree=$(best_of $runs "$cli" put -r "$work/tree.img" "$tree")
setup="rm -rf $work/tree-back"
get_tree=$(best_of $runs "$cli" get -r "$work/tree.img" tree "$work/tree-back")
diff -r "$tree" "$work/tree-back" >/dev/null || { echo "get -r returned a different tree" >&2; exit 1; }
setup=fresh_tree_theirs
hput_tree=$(best_of 1 hcopy_tree_in)
setup=
hget_tree=$(best_of 1 hcopy_tree_out)
diff -rq "$tree" "$work/tree-hcopy" >"$work/hcopy-diff" || echo "note: hcopy gave back a different tree ($(wc -l <"$work/hcopy-diff") differences)" >&2
# Memory: the largest resident size of a put -r and a get -r, in KiB.
fresh_tree_ours
put_rss=$( { /usr/bin/time -f %M "$cli" put -r "$work/tree.img" "$tree" >/dev/null; } 2>&1 | tail -1)
rm -rf "$work/tree-back"
get_rss=$( { /usr/bin/time -f %M "$cli" get -r "$work/tree.img" tree "$work/tree-back" >/dev/null; } 2>&1 | tail -1)

python3 - "$tree_files" "$tree_mib" "$cp_tree" "$put_tree" "$get_tree" "$hput_tree" "$hget_tree" "$put_rss" "$get_rss" <<'PY'
import sys
files, mib = int(sys.argv[1]), float(sys.argv[2])
cp, put, get, hput, hget = (float(x) for x in sys.argv[3:8])
put_rss, get_rss = sys.argv[8], sys.argv[9]
def row(name, t):
    print("%-28s %7.3f s  %7.1f files/s  %6.2f x cp -r" % (name, t, files / t if t else 0, t / cp if cp else 0))
print()
print("Tree of %d files (%.0f MiB) in 50 folders, 500 MB volume" % (files, mib))
row("cp -r", cp)
row("tarvex-cli put -r", put)
row("tarvex-cli get -r", get)
row("hcopy loop in (one hmount)", hput)
row("hcopy loop out (one hmount)", hget)
print("hcopy loop in / put -r:  %.1f" % (hput / put if put else 0))
print("hcopy loop out / get -r: %.1f" % (hget / get if get else 0))
print("largest resident size: put -r %s KiB, get -r %s KiB" % (put_rss, get_rss))
PY
