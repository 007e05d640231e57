# Helpers for the tarvex-cli end-to-end scripts (tests/cli_*_test.sh).
# Source it with the build directory as $1:
#   source "$(dirname "$0")/support/cli_test_lib.sh" "$1"
# Gives: $cli, $work (a private temp dir, removed at exit), HOME set inside it
# (hfsutils keeps its current volume in $HOME/.hcwd), and the helpers below.
# Each check prints FAIL lines and counts them; finish() exits 1 when any
# failed.

build_dir=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
cli="$build_dir/bin/tarvex-cli"
if [ ! -x "$cli" ]; then
  echo "no $cli" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-cli-test.XXXXXX")
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
failures=0
checks=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run_cli ARGS...: runs tarvex-cli; $out, $err and $status hold the results
# (out and err also in $work/out and $work/err, byte for byte).
run_cli() {
  "$cli" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(tr -d '\000' <"$work/out")
  err=$(tr -d '\000' <"$work/err")
  if grep -q -e "runtime error" -e "AddressSanitizer" -e "LeakSanitizer" "$work/err"; then
    fail "sanitizer report from: tarvex-cli $*"
    cat "$work/err" >&2
  fi
}

# expect_cli STATUS ARGS...: runs tarvex-cli and checks the exit status.
expect_cli() {
  local expected=$1
  shift
  checks=$((checks + 1))
  run_cli "$@"
  if [ "$status" -ne "$expected" ]; then
    fail "tarvex-cli $* exited $status, expected $expected; stderr: $err"
    return 1
  fi
  return 0
}

# expect_eq WHAT ACTUAL EXPECTED
expect_eq() {
  checks=$((checks + 1))
  if [ "$2" != "$3" ]; then
    fail "$1: got [$2], expected [$3]"
    return 1
  fi
  return 0
}

# expect_contains WHAT TEXT PART
expect_contains() {
  checks=$((checks + 1))
  case "$2" in
  *"$3"*) return 0 ;;
  esac
  fail "$1: [$2] does not contain [$3]"
  return 1
}

# hfs COMMAND ARGS...: an hfsutils command in this test's HOME.
hfs() {
  "$@" >"$work/hout" 2>"$work/herr"
  hstatus=$?
  hout=$(cat "$work/hout")
  return $hstatus
}

# field FILE OFFSET WIDTH: an unsigned big-endian number from a file.
field() {
  od -An -tu1 -v -j "$2" -N "$3" "$1" | awk '{ for (i = 1; i <= NF; i++) v = v * 256 + $i } END { printf "%.0f\n", v }'
}

# fields FILE BASE OFFSET:WIDTH...: several big-endian numbers at BASE +
# OFFSET, as "OFFSET=VALUE" words on one line.
fields() {
  local file=$1 base=$2 item words=()
  shift 2
  for item in "$@"; do
    words+=("${item%%:*}=$(field "$file" $((base + ${item%%:*})) "${item##*:}")")
  done
  echo "${words[*]}"
}

# bytes FILE OFFSET LENGTH: hex dump of a byte range (one line).
bytes() {
  od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'
  echo
}

# make_partitioned FILE SIZE_BYTES TYPE:START:COUNT[:NAME] ...: a blank disk
# image with a Driver Descriptor Map and an Apple partition map (the map's
# own entry first, then the entries given).
make_partitioned() {
  python3 - "$@" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2])
entries = [e.split(":") for e in sys.argv[3:]]
with open(path, "wb") as f:
    f.truncate(size)
    ddm = bytearray(512)
    ddm[0:2] = b"ER"
    ddm[2:4] = (512).to_bytes(2, "big")
    ddm[4:8] = (size // 512).to_bytes(4, "big")
    f.seek(0); f.write(ddm)
    count = len(entries) + 1
    rows = [("Apple_partition_map", 1, 63, "Apple")] + [
        (e[0], int(e[1]), int(e[2]), e[3] if len(e) > 3 else "P") for e in entries]
    for i, (ptype, start, blocks, name) in enumerate(rows):
        pm = bytearray(512)
        pm[0:2] = b"PM"
        pm[4:8] = count.to_bytes(4, "big")
        pm[8:12] = start.to_bytes(4, "big")
        pm[12:16] = blocks.to_bytes(4, "big")
        pm[16:16 + len(name)] = name.encode()
        pm[48:48 + len(ptype)] = ptype.encode()
        pm[84:88] = blocks.to_bytes(4, "big")
        pm[88:92] = (0x37).to_bytes(4, "big")
        f.seek(512 * (i + 1)); f.write(pm)
PY
}

# physical_ls IMAGE [PATH]: the names in a folder of a diskette or raw HFS
# image (volume at byte 0), in the order of the catalog's leaf chain, read
# independently of both tarvex and hfsutils. PATH as "Folder:Sub" in UTF-8.
physical_ls() {
  python3 - "$@" <<'PY'
import sys
img = open(sys.argv[1], "rb").read()
path = sys.argv[2].encode("mac_roman").split(b":") if len(sys.argv) > 2 and sys.argv[2] else []
m = img[1024:1024 + 162]
blk = int.from_bytes(m[20:24], "big"); st = int.from_bytes(m[28:30], "big")
extents = [(int.from_bytes(m[150 + 4 * i:152 + 4 * i], "big"), int.from_bytes(m[152 + 4 * i:154 + 4 * i], "big"))
           for i in range(3)]
def node(n):
    # The catalog's first three extents (enough for the test volumes).
    offset = n * 512
    for start, count in extents:
        if offset < count * blk:
            at = st * 512 + start * blk + offset
            return img[at:at + 512]
        offset -= count * blk
    raise SystemExit("catalog node %d beyond the first three extents" % n)
records = []
n = int.from_bytes(node(0)[24:28], "big")
while n:
    nd = node(n)
    for i in range(int.from_bytes(nd[10:12], "big")):
        off = int.from_bytes(nd[510 - 2 * i:512 - 2 * i], "big")
        parent = int.from_bytes(nd[off + 2:off + 6], "big")
        name = nd[off + 7:off + 7 + nd[off + 6]]
        data = off + ((nd[off] + 2) & ~1)
        records.append((parent, name, nd[data], int.from_bytes(nd[data + 6:data + 10], "big")))
    n = int.from_bytes(nd[0:4], "big")
folder = 2
for part in path:
    folder = next(r[3] for r in records if r[0] == folder and r[1] == part and r[2] == 1)
for parent, name, kind, _ in records:
    if parent == folder and kind in (1, 2):
        print(name.decode("mac_roman"))
PY
}

finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures of $checks checks failed" >&2
    exit 1
  fi
  echo "all $checks checks passed"
  exit 0
}
