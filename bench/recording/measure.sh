#!/bin/sh
# The recordings' costs: wall and processor time, peak memory and size of
# each output of a whole-show run, on CORES cores (default 0-3, the goal's
# four), for the program given (default the release build) and, side by
# side, for a second one (e.g. an older build) when given.
#   bench/recording/measure.sh [PROGRAM [OTHER_PROGRAM]]
# Goals: everything together within 8 s wall on 4 cores, --wav within 25 MB
# of peak memory, the compressed cast within 6 MB.
set -eu
cores=${CORES:-0-3}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {
  program=$1
  echo "== $program (cores $cores)"
  for case in "wav:--wav $work/s.wav" "cast:--cast $work/s.cast" "cast.gz:--cast $work/s.cast.gz" \
              "frames:--frames $work/frames" \
              "all:--cast $work/s.cast --wav $work/s.wav --frames $work/frames --png 10 $work/p.png --export-xm $work/s.xm"; do
    name=${case%%:*}
    args=${case#*:}
    rm -rf "$work/frames" "$work"/s.* "$work/p.png"
    # shellcheck disable=SC2086
    if ! taskset -c "$cores" /usr/bin/time -f "%e %U %M" -o "$work/time" "$program" $args 2>"$work/err"; then
      printf '%-8s failed: %s\n' "$name" "$(head -1 "$work/err")"
      continue
    fi
    read -r wall user rss < "$work/time"
    size=""
    case $name in
      wav) size=$(stat -c %s "$work/s.wav") ;;
      cast) size=$(stat -c %s "$work/s.cast") ;;
      cast.gz) size=$(stat -c %s "$work/s.cast.gz") ;;
      frames) size=$(du -sb "$work/frames" | cut -f1) ;;
    esac
    printf '%-8s %6.2f s wall %6.2f s cpu %7d KB peak %s\n' "$name" "$wall" "$user" "$rss" \
      "${size:+ $size bytes}"
  done
}

measure "${1:-$here/build/release/qelv4}"
[ $# -ge 2 ] && measure "$2"
exit 0
