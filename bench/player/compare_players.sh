#!/usr/bin/env bash
# Times xm2wav against two other XM renderers on the corpus songs, side by
# side in one hyperfine run each: 90 seconds of 44100 Hz 16-bit stereo WAV
# with linear interpolation. Output goes to tmpfs so that the file system
# does not dominate the timings.
#   bench/player/compare_players.sh [path/to/xm2wav]
# Needs: hyperfine xmp openmpt123 (Debian packages of those names).
set -euo pipefail
cd "$(dirname "$0")/../.."
xm2wav="${1:-build/release/tools/xm2wav/xm2wav}"
songs=../shared/xm-corpus/songs
out="$(mktemp -d /dev/shm/qelv4-compare-XXXXXX)"
trap 'rm -rf "$out"' EXIT
for song in "$songs"/*.xm; do
  hyperfine -N -w 2 -r 15 \
    "$xm2wav --seconds 90 $song $out/ours.wav" \
    "xmp -q --nocmd --norc -i linear -f 44100 -t 90 -o $out/xmp.wav $song" \
    "openmpt123 --batch --quiet --force --samplerate 44100 --filter 2 --no-float --end-time 90 -o $out/mpt.wav $song"
done
