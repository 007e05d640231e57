#!/usr/bin/env bash
# Times tarvex-cli put and get of a 64 MiB file in a 256 MiB volume against
# cp of the same file and hfsutils' hcopy, and prints the ratios.
# Usage: bash tools/bench.sh [BUILD_DIR]   (default: build; build it first,
# preferably without the sanitizers). Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$(cd "$build" && pwd)/bin/tarvex-cli"
[ -x "$cli" ] || { echo "no $cli: build first (cmake --build $build)" >&2; exit 1; }
for tool in hformat hcopy hmount humount python3; do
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
