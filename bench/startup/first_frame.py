#!/usr/bin/env python3
"""Exec to the first frame, measured the way a user meets it.

Starts the show in an 80 x 50 pseudo-terminal and times from just before the
exec to the end of the first synchronized frame (ESC [ ? 2026 l after the
first ESC [ ? 2026 h): a terminal with synchronized output shows nothing of
the frame before that. --until start times to the frame's first byte
instead. At that moment the process is stopped, then killed, and its CPU
time (user and
system, every thread, including threads that have already ended) is taken
from its resource usage. Device
attribute queries (ESC [ c) are answered as a VT220-class terminal would.

Each binary is run in turn, round after round, so that several builds
(before and after a change) meet the same machine load. Reported per binary:
min / median / max of the wall time and of the CPU time, pinned to core 0
(taskset -c 0, or the core --core names) and unpinned.

  bench/startup/first_frame.py [--runs 15] [--mode pinned|all|both] [--core N]
                               [--until end|start] BINARY...
"""
import argparse
import os
import signal
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import show_harness  # noqa: E402

SYNC_BEGIN = b"\x1b[?2026h"
SYNC_END = b"\x1b[?2026l"


def run_once(binary, pinned, core=0, until="end", timeout_s=10.0):
    env = dict(os.environ, TERM="xterm-256color")
    proc, master, t0 = show_harness.start_in_pty([binary], env, core if pinned else None)
    answerer = show_harness.Da1Answerer()
    seen = b""
    frame = None  # the output from the first frame's start on
    wall = cpu = None
    deadline = time.monotonic() + timeout_s
    try:
        while time.monotonic() < deadline:
            got = show_harness.read_output(master, proc, 0.5)
            if got is None:
                break
            now, chunk = got
            if not chunk:
                continue
            seen += chunk
            if frame is None and SYNC_BEGIN in seen:
                frame = seen[seen.index(SYNC_BEGIN):]
            elif frame is not None:
                frame += chunk
            if frame is not None and (until == "start" or SYNC_END in frame):
                os.kill(proc.pid, signal.SIGSTOP)
                wall = (now - t0) / 1e6
                break
            answerer.feed(master, chunk)
            if frame is None:
                seen = seen[-16:]
    finally:
        usage = show_harness.end_process(proc, master)
    if wall is not None:
        cpu = (usage.ru_utime + usage.ru_stime) * 1e3
    return wall, cpu


def summary(values):
    if not values:
        return "no frame"
    return "%6.1f %6.1f %6.1f" % (min(values), statistics.median(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--mode", choices=("pinned", "all", "both"), default="both")
    ap.add_argument("--core", type=int, default=0, help="the core of the pinned runs (0)")
    ap.add_argument("--until", choices=("end", "start"), default="end",
                    help="time to the first frame's end (default) or its first byte")
    ap.add_argument("binaries", nargs="+")
    args = ap.parse_args()
    modes = {"pinned": [True], "all": [False], "both": [True, False]}[args.mode]
    print("exec to the first frame's %s; wall and CPU, ms: min median max; %d runs each" % (args.until, args.runs))
    for pinned in modes:
        results = {b: ([], []) for b in args.binaries}
        for _ in range(args.runs):
            for b in args.binaries:
                wall, cpu = run_once(b, pinned, args.core, args.until)
                if wall is not None:
                    results[b][0].append(wall)
                    results[b][1].append(cpu)
        label = "pinned to core %d" % args.core if pinned else "all cores (%d)" % os.cpu_count()
        print(label)
        for b in args.binaries:
            walls, cpus = results[b]
            print("  %-40s wall %s   cpu %s   (%d frames)" % (b, summary(walls), summary(cpus), len(walls)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
