#!/usr/bin/env bash
# Times the engine on a 1 GB volume beside hfsutils doing the same work:
# 20,000 files in one folder and 20,000 spread over 200 folders (1,000 bytes
# each), the big folder listed, every file read back, the volume checked at
# 20,000 and at 100,000 files (60,000 empty ones added), then everything
# deleted. Our side runs through the engine's own operations in one process
# (tests/bigvol_bench, built with the tests), as a front end calls them, and
# `tarvex-cli check` once more at 100,000 files; hfsutils' side runs hcopy,
# hls and hdel in batches of 1,000 names after one hmount. Also prints our
# time per file for the first and the last thousand of the big folder
# (created and deleted), and the resident memory after each step. Figures
# are wall-clock seconds: note the machine's load beside them.
# Usage: bash tools/bench_big.sh [BUILD_DIR]   (default: build, a release
# build: cmake -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build
# build). Takes some minutes and about 1.1 GB of disk (sparse images). Not
# run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "load: $(uptime)" >&2
build=${1:-build}
bench="$(cd "$build" && pwd)/tests/bigvol_bench"
cli="$(cd "$build" && pwd)/bin/tarvex-cli"
for program in "$bench" "$cli"; do
  [ -x "$program" ] || { echo "no $program: build first (cmake --build $build)" >&2; exit 1; }
done
for tool in hformat hcopy hmount humount hls hdel hmkdir hrmdir python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-bench-big.XXXXXX")
trap 'humount >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

# seconds COMMAND...: wall-clock seconds of one run.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  python3 -c "print('%.3f' % ($end - $start))"
}

echo "== ours: the engine in one process" >&2
"$cli" newfs --size 1G --name Bench "$work/ours.img"
"$bench" "$work/ours.img" fill >"$work/ours.txt"
echo "cli_check_100000 $(seconds "$cli" check "$work/ours.img") 0" >>"$work/ours.txt"
"$bench" "$work/ours.img" delete >>"$work/ours.txt"

echo "== hfsutils" >&2
# The same files on the host: the names and contents bigvol_bench writes.
python3 - "$work/files" <<'PY'
import os, sys
root = sys.argv[1]
def contents(name):
    b = name + "\n"
    while len(b) < 1000:
        b += name
    return b[:1000]
def put(folder, name, data):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, folder, name), "w") as f:
        f.write(data)
for i in range(20000):
    n = "file%d" % (100000 + i)
    put("Big", n, contents("Big:" + n))
for d in range(200):
    for i in range(100):
        n = "file%d" % (100000 + i)
        put("Dir%d" % d, n, contents("Dir%d:%s" % (d, n)))
for d in range(60):
    for i in range(1000):
        put("Extra%d" % d, "empty%d" % (100000 + i), "")
PY
truncate -s 1G "$work/theirs.img"
hformat -l Bench "$work/theirs.img" >/dev/null
mkdir -p "$work/out"

# copy_in FOLDER [FIRST COUNT]: hcopy -r of the host folder's files (sorted,
# a slice of them when given) into the Macintosh folder, 1,000 a call.
copy_in() {
  (cd "$work/files/$1" && ls | sort | { if [ $# -ge 3 ]; then tail -n +"$(($2 + 1))" | head -n "$3"; else cat; fi; } |
    xargs -n 1000 sh -c 'hcopy -r "$@" ":'"$1"':"' _)
}
create_big() {
  hmkdir :Big
  copy_in Big 0 1000
}
create_big_rest() { copy_in Big 1000 18000; }
create_big_last() { copy_in Big 19000 1000; }
create_dirs() { for d in $(seq 0 199); do hmkdir ":Dir$d"; copy_in "Dir$d"; done; }
create_extra() { for d in $(seq 0 59); do hmkdir ":Extra$d"; copy_in "Extra$d"; done; }
list_big() { hls -1 :Big | wc -l; }
read_all() {
  (cd "$work/files/Big" && ls | sed 's/^/:Big:/' | xargs -n 1000 sh -c 'hcopy -r "$@" "'"$work/out"'"' _)
  for d in $(seq 0 199); do
    (cd "$work/files/Dir$d" && ls | sed "s/^/:Dir$d:/" | xargs -n 1000 sh -c 'hcopy -r "$@" "'"$work/out"'"' _)
  done
}
# delete_big [FIRST COUNT]: hdel of the big folder's files (sorted, a slice
# of them when given), 1,000 a call.
delete_big() {
  (cd "$work/files/Big" && ls | sort | { if [ $# -ge 2 ]; then tail -n +"$(($1 + 1))" | head -n "$2"; else cat; fi; } |
    sed 's/^/:Big:/' | xargs -n 1000 hdel)
}
delete_dirs() {
  for d in $(seq 0 199); do (cd "$work/files/Dir$d" && ls | sed "s/^/:Dir$d:/" | xargs -n 1000 hdel); hrmdir ":Dir$d"; done
}
delete_extra() {
  for d in $(seq 0 59); do (cd "$work/files/Extra$d" && ls | sed "s/^/:Extra$d:/" | xargs -n 1000 hdel); hrmdir ":Extra$d"; done
}

hmount "$work/theirs.img" >/dev/null
{
  echo "create_first_1000 $(seconds create_big) 1000"
  echo "create_middle $(seconds create_big_rest) 18000"
  echo "create_last_1000 $(seconds create_big_last) 1000"
  echo "create_200_folders $(seconds create_dirs) 20000"
  echo "list_big_folder $(seconds list_big) 20000"
  echo "read_all $(seconds read_all) 40000"
  echo "create_60000_empty $(seconds create_extra) 60000"
  echo "delete_first_1000 $(seconds delete_big 0 1000) 1000"
  echo "delete_middle $(seconds delete_big 1000 18000) 18000"
  echo "delete_last_1000 $(seconds delete_big 19000 1000) 1000"
  echo "delete_200_folders $(seconds delete_dirs) 20000"
  echo "delete_60000_empty $(seconds delete_extra) 60000"
} >"$work/theirs.txt"
humount >/dev/null
# The folders share file names: the last one read, Dir199's, is in out.
cmp -s "$work/out/file100000" "$work/files/Dir199/file100000" || { echo "hcopy read back other bytes" >&2; exit 1; }

python3 - "$work/ours.txt" "$work/theirs.txt" <<'PY'
import sys
def load(path):
    times, rss = {}, {}
    for line in open(path):
        f = line.split()
        if f[0] == "rss_kib":
            rss[f[1]] = int(f[2])
        else:
            times[f[0]] = (float(f[1]), int(f[2]))
    return times, rss
ours, rss = load(sys.argv[1])
theirs, _ = load(sys.argv[2])
t = dict(theirs)
if "create_first_1000" in t:
    t["create_one_folder"] = (t["create_first_1000"][0] + t["create_middle"][0] + t["create_last_1000"][0], 20000)
if "delete_first_1000" in t:
    t["delete_one_folder"] = (t["delete_first_1000"][0] + t["delete_middle"][0] + t["delete_last_1000"][0], 20000)
print("1 GB volume (ours: newfs, engine in one process; hfsutils: hformat, one hmount, 1,000 names a call)")
print("%-22s %10s %10s %12s %12s %9s" % ("step", "ours s", "hfsutils s", "ours ms/item", "hfs ms/item", "ours RSS"))
for step in ["create_first_1000", "create_last_1000", "create_one_folder", "check_20000", "create_200_folders",
             "list_big_folder", "read_all", "create_60000_empty", "check_100000", "cli_check_100000",
             "delete_first_1000", "delete_last_1000", "delete_one_folder", "delete_200_folders", "delete_60000_empty", "check_empty"]:
    o = ours.get(step)
    h = t.get(step)
    def cell(v):
        return "%10.3f" % v[0] if v else "%10s" % "-"
    def per(v):
        return "%12.3f" % (1000 * v[0] / v[1]) if v and v[1] else "%12s" % "-"
    print("%-22s %s %s %s %s %8sK" % (step, cell(o), cell(h), per(o), per(h), rss.get(step, "-")))
PY
