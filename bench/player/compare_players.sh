#!/usr/bin/env bash
# Times xm2wav against two other XM renderers on the corpus songs, side by
# side in one hyperfine run each: 90 seconds of 44100 Hz 16-bit stereo WAV
# with linear interpolation, every player writing a WAV file to the same
# tmpfs folder so that the file system does not dominate the timings. Each
# timed run writes a fresh file: the previous run's output is removed
# beforehand, outside the timing, for all three alike.
#   bench/player/compare_players.sh [path/to/xm2wav] [runs]
# Prints hyperfine's summary and then, per song, the median of each player
# and the other players' medians divided by ours.
# Needs: hyperfine xmp openmpt123 (Debian packages of those names).
set -euo pipefail
cd "$(dirname "$0")/../.."
xm2wav="${1:-build/release/tools/xm2wav/xm2wav}"
runs="${2:-30}"
songs=../shared/xm-corpus/songs
out="$(mktemp -d /dev/shm/qelv4-compare-XXXXXX)"
trap 'rm -rf "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for song in "$songs"/*.xm; do
  name="$(basename "$song" .xm)"
  hyperfine -N -w 3 -r "$runs" --export-json "$out/$name.json" \
    --prepare "rm -f $out/ours.wav $out/xmp.wav $out/mpt.wav" \
    "$xm2wav --seconds 90 $song $out/ours.wav" \
    "xmp -q --nocmd --norc -i linear -f 44100 -t 90 -o $out/xmp.wav $song" \
    "openmpt123 --batch --quiet --force --samplerate 44100 --filter 2 --no-float --end-time 90 -o $out/mpt.wav $song"
  grep -o '"median": *[0-9.e+-]*' "$out/$name.json" | grep -o '[0-9.e+-]*$' |
    awk -v song="$name" '{ m[NR] = $1 } END {
      printf "%s medians: xm2wav %.1f ms, xmp %.1f ms (%.2fx), openmpt123 %.1f ms (%.2fx)\n",
             song, 1000 * m[1], 1000 * m[2], m[2] / m[1], 1000 * m[3], m[3] / m[1] }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
