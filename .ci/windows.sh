#!/usr/bin/env bash
# CI for the Windows build: the MinGW-w64 cross build, its tests under Wine
# (ctest -L windows), the same recordings as the Linux build byte for byte,
# and the show live under Wine with a private sound server. Installs what it
# needs (only what is missing); makes a fresh Wine prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest
  wine wine64 util-linux tmux python3 pulseaudio pulseaudio-utils
  zlib1g-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
WINEPREFIX=$(mktemp -d)/wine
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$(dirname "$WINEPREFIX")"' EXIT
echo "== a fresh Wine prefix"
# One Wine server for the whole run, started before anything else uses the
# prefix: left to itself it exits when idle, and a test program started just
# then loses its connection ("recvmsg: Connection reset by peer") while the
# tests run side by side.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i

echo "== the Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$JOBS"
# A test program that Wine itself fails to start is run once more; a test
# that fails twice fails the run.
ctest --preset windows -j "$JOBS" --repeat until-pass:2

echo "== the same recordings as the Linux build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$JOBS"
tests/windows/same_show.sh build/release build/windows

echo "== the show live under Wine"
python3 tests/windows/live_show.py build/windows
