#!/usr/bin/env bash
# Installs the Debian packages Tarvex needs to build and test, when missing.
set -euo pipefail
packages=(cmake g++ make libgtest-dev libncurses-dev g++-mingw-w64-x86-64 genisoimage hfsutils macutils tmux python3 netpbm
  wine64 xvfb imagemagick libfuse3-dev fuse3 pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
