#!/usr/bin/env bash
# CI for the web page: installs Emscripten, Chromium, Node.js with npm, Xvfb
# and the sound server (only what is missing), builds the page (make web)
# and the debug tree, and runs the tests labelled `web` (tests/web: the page
# in Chromium against the program's --png and --wav). Run after .ci/run or
# on its own; about five minutes on two cores, two of them the whole show.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  emscripten chromium xvfb pulseaudio pulseaudio-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm may come from elsewhere than Debian (npm with them).
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq -o DPkg::Lock::Timeout=600
  apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

# Debian's Emscripten finds its JavaScript optimiser's parser (acorn) here.
export NODE_PATH=/usr/share/nodejs
make web
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)"
# The tests skip themselves when something is missing; here that is a failure.
ctest --preset debug -L web --no-tests=error -j 3 2>&1 | tee build/web-tests.log
if grep -q "Skipped" build/web-tests.log; then
  echo "web tests were skipped: see above" >&2
  exit 1
fi
