#!/usr/bin/env python3
"""Exec to the first frame: the Linux build against the Windows build under Wine.

Each program starts in an 80 x 50 pseudo-terminal and is timed from just
before the exec to the first glyph of the picture reaching the terminal
(the first UTF-8 block or shade character, U+2580..U+259F: both builds'
first frame is full of them; Wine's console turns the Windows build's
WriteConsoleOutputW into terminal bytes). Then the program is killed. The
Linux build's device-attribute question is answered as a VT220-class
terminal would. Runs alternate, round after round, so both meet the same
load. Wine's server is kept running for the Windows build's runs (a
terminal where Wine has run before has one), and its start is timed
separately once (--cold).

  bench/windows/first_frame_wine.py [--runs 15] [--no-sound] [--floor WINE_FLOOR_EXE] LINUX_QELV4 WINDOWS_QELV4_EXE

With --floor, a program that writes one glyph the moment it starts
(build/windows/bench/windows/wine_floor.exe, which `make windows`
builds) is timed too: what
Wine itself takes to start a console program, so that the show's own part
of the Windows start-up can be set against the Linux build's.
"""
import argparse
import fcntl
import os
import select
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "..", "cmake", "wine_run.sh")
GLYPH_LEAD = b"\xe2\x96"  # U+2580..U+25BF in UTF-8: the blocks and shades


def run_once(command, timeout_s=20.0):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 80, 0, 0))
    env = dict(os.environ, TERM="xterm-256color")
    t0 = time.monotonic_ns()
    proc = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, env=env,
                            start_new_session=True, close_fds=True)
    os.close(slave)
    seen = b""
    wall = None
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if b"\x1b[c" in seen[-len(chunk) - 8:] or b"\x1b[0c" in seen[-len(chunk) - 8:]:
            os.write(master, b"\x1b[?62c")
        if GLYPH_LEAD in seen:
            wall = (time.monotonic_ns() - t0) / 1e6
            break
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()
    os.close(master)
    return wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--no-sound", action="store_true")
    parser.add_argument("--floor")
    parser.add_argument("linux")
    parser.add_argument("windows")
    args = parser.parse_args()
    extra = ["--no-sound"] if args.no_sound else []
    linux = [os.path.abspath(args.linux)] + extra
    windows = [WINE_RUN, os.path.abspath(args.windows)] + extra

    subprocess.run(["wineserver", "-k"], env=dict(os.environ), stderr=subprocess.DEVNULL)
    cold = run_once(windows)
    print("Windows build, Wine's server not running yet: %.0f ms" % cold if cold else "cold run: no frame")
    # A server that stays up between runs, as in a terminal where Wine ran.
    prefix = os.environ.get("WINEPREFIX", os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                                                        "qelv4-wine"))
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=dict(os.environ, WINEPREFIX=prefix))
    time.sleep(0.5)
    results = {"linux": [], "windows": []}
    runs = [("linux", linux), ("windows", windows)]
    if args.floor:
        results["floor"] = []
        runs.append(("floor", [WINE_RUN, os.path.abspath(args.floor)]))
    try:
        for _ in range(args.runs):
            for name, command in runs:
                t = run_once(command)
                if t is not None:
                    results[name].append(t)
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix), stderr=subprocess.DEVNULL)
        server.wait()
    for name, times in results.items():
        if times:
            print("%-8s first frame after %d runs: min %.0f ms, median %.0f ms, max %.0f ms"
                  % (name, len(times), min(times), statistics.median(times), max(times)))
    if results["linux"] and results["windows"]:
        ratio = statistics.median(results["windows"]) / statistics.median(results["linux"])
        print("Windows under Wine / Linux, medians: %.2f" % ratio)
    if results.get("floor") and results["windows"] and results["linux"]:
        own = statistics.median(results["windows"]) - statistics.median(results["floor"])
        print("the show's own part under Wine (median minus the floor): %.0f ms, %.2f times the Linux build's"
              % (own, own / statistics.median(results["linux"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
