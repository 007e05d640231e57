#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, headless.
#
#   tools/wine-run.sh PROGRAM.exe [ARGS...]
#
# CTest uses it as the cross build's emulator. Everything Wine keeps lives in
# the build folder the program belongs to: a private prefix (made once, with
# no Mono or Gecko installer prompts) and one Xvfb display shared by every
# run (started once; tools/test.sh stops it, or run this script with --stop).
# Nothing reaches the network or the user's own ~/.wine.
set -euo pipefail

wine_dir=/usr/lib/wine
[ -x "$wine_dir/wine64" ] || { echo "wine-run: $wine_dir/wine64 missing (apt-get install wine64)" >&2; exit 2; }

# The build folder: the nearest folder above the program with a CMakeCache.txt
# (or TARVEX_WINE_BUILD when set, e.g. for --stop).
find_build_dir() {
  local d
  d=$(cd "$(dirname "$1")" && pwd)
  while [ "$d" != / ]; do
    [ -f "$d/CMakeCache.txt" ] && { echo "$d"; return; }
    d=$(dirname "$d")
  done
  return 1
}

if [ "${1:-}" = --stop ]; then
  build=${TARVEX_WINE_BUILD:?set TARVEX_WINE_BUILD to the build folder}
else
  [ $# -ge 1 ] || { echo "usage: wine-run.sh PROGRAM.exe [ARGS...] | --stop" >&2; exit 2; }
  build=${TARVEX_WINE_BUILD:-$(find_build_dir "$1")} || { echo "wine-run: no build folder above $1" >&2; exit 2; }
fi
state="$build/wine"
mkdir -p "$state"
export WINEPREFIX="$state/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export PATH="$wine_dir:$PATH"

if [ "${1:-}" = --stop ]; then
  [ -d "$WINEPREFIX" ] && "$wine_dir/wineserver" -k 2>/dev/null || true
  if [ -f "$state/xvfb.pid" ]; then
    pid=$(cat "$state/xvfb.pid")
    kill "$pid" 2>/dev/null || true
    rm -f "$state/xvfb.pid" "$state/xvfb.display"
  fi
  exit 0
fi

# One set-up at a time (CTest runs tests in parallel).
exec 9>"$state/lock"
flock 9
if ! { [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; }; then
  # -displayfd: Xvfb picks a free display number and writes it to us.
  rm -f "$state/xvfb.display"
  setsid Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp 8>"$state/xvfb.display" >/dev/null 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$state/xvfb.display" ] && break
    sleep 0.1
  done
  [ -s "$state/xvfb.display" ] || { echo "wine-run: Xvfb did not start" >&2; exit 2; }
fi
export DISPLAY=":$(tr -d '\n' <"$state/xvfb.display")"
if [ ! -f "$WINEPREFIX/.tarvex-ready" ]; then
  "$wine_dir/wine64" wineboot -i >/dev/null 2>&1 || true
  # No window manager runs on the display: Wine draws the windows' frames
  # and captions itself, as Windows does.
  "$wine_dir/wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  "$wine_dir/wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1 || true
  "$wine_dir/wineserver" -w
  touch "$WINEPREFIX/.tarvex-ready"
fi
flock -u 9
exec 9>&-

exec "$wine_dir/wine64" "$@"
