#!/bin/sh
# The whole show in a tmux pane of 80 x 50, measured from /proc: the show's
# and the tmux server's CPU over the run, the bytes and the frames the show
# wrote a second. Usage:
#   bench/show/run_show_in_tmux.sh [frames-per-second] [build-dir]
# (default 60 and build/bench-release; 0 is the unpaced loop). A run takes
# the length of the show, about two minutes. The build is the release one
# with the benchmarks on:
#   cmake -S . -B build/bench-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
#     -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DQELV4_TESTS=OFF -DQELV4_BENCH=ON
#   cmake --build build/bench-release --target qelv4_paced
# With CAPTURE=1 the pane's output is also recorded (tmux pipe-pane) and
# the empty frames are counted; the recording costs the tmux server time.
# KEEP=file keeps the recording.
set -eu
fps=${1:-60}
build=${2:-build/bench-release}
program=$(cd "$build" && pwd)/qelv4_paced
[ -x "$program" ] || { echo "no $program: build it as above" >&2; exit 1; }

socket=qelv4-bench-$$
work=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 50 -s bench \
  "printf '%s\n' \$\$ > $work/pid; exec $program $fps 2>$work/stderr"
# The pane stays after the show so that the server is there to be measured.
tmux -L "$socket" set-option -t bench remain-on-exit on
server=$(tmux -L "$socket" display-message -p '#{pid}')
if [ "${CAPTURE:-0}" = 1 ]; then tmux -L "$socket" pipe-pane -t bench "cat > $work/capture"; fi
while [ ! -s "$work/pid" ]; do sleep 0.05; done
pid=$(cat "$work/pid")
start=$(date +%s.%N)
server_start=$(ticks "$server")
show_ticks=0
bytes=0
writes=0
# Sampled until the show ends; the last sample before it ends is the total.
# A show that has ended may stay a zombie until tmux reaps it: that is the end.
while [ -d "/proc/$pid" ]; do
  [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = Z ] && break
  t=$(ticks "$pid" 2>/dev/null) || break
  b=$(awk '/^wchar/ { print $2 }' "/proc/$pid/io" 2>/dev/null) || break
  w=$(awk '/^syscw/ { print $2 }' "/proc/$pid/io" 2>/dev/null) || break
  [ -n "$t" ] && show_ticks=$t
  [ -n "$b" ] && bytes=$b
  [ -n "$w" ] && writes=$w
  now=$(date +%s.%N)
  sleep 0.2
done
server_end=$(ticks "$server")
awk -v s="$start" -v e="$now" -v st="$show_ticks" -v s0="$server_start" -v s1="$server_end" \
    -v hz="$hz" -v b="$bytes" -v w="$writes" -v fps="$fps" 'BEGIN {
  d = e - s
  printf "pace %s: %.1f s; show CPU %.1f %% of a core; tmux server CPU %.1f %%\n", fps, d, 100 * st / hz / d, 100 * (s1 - s0) / hz / d
  printf "written %.0f KB/s in %.0f writes/s (a frame the terminal takes in parts needs more than one)\n", b / d / 1000, w / d
}'
if [ -f "$work/capture" ]; then
  python3 - "$work/capture" "$start" "$now" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
seconds = float(sys.argv[3]) - float(sys.argv[2])
frames = data.split(b'\x1b[?2026h')[1:]
empty = sum(1 for f in frames if f.startswith(b'\x1b[?25l\x1b[?2026l'))
moves = re.findall(rb'\x1b\[[0-9;]*H', data)
colours = re.findall(rb'\x1b\[[0-9;]*m', data)
print(f"captured {len(data)} bytes, {len(frames)} frames ({len(frames) / seconds:.1f}/s), {empty} empty; "
      f"cursor moves {sum(map(len, moves)) * 100 / len(data):.0f} % of the bytes ({len(moves)}), "
      f"colours {sum(map(len, colours)) * 100 / len(data):.0f} %")
PY
  if [ -n "${KEEP:-}" ]; then cp "$work/capture" "$KEEP"; fi
fi
