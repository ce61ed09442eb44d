#!/usr/bin/env python3
"""The Windows build's two console presenters side by side under Wine.

Runs qelv4.exe --no-sound in a tmux pane of 80 x 50 (Wine's console turns
what the program writes into terminal bytes), once with each presenter
(QELV4_CONSOLE=buffer, QELV4_CONSOLE=vt), alternating when --runs > 1, and
for each run reports:
  - the bytes reaching the pane per second, and how many updates (bursts of
    bytes with a quiet gap of --gap ms between them) per second;
  - the processor time of the show's process and of Wine's console process
    (conhost.exe) per second of show, from /proc;
  - the picture: captures of the pane at a few moments (capture-pane -e),
    each matched against the frames of the show's own recording (--cast)
    near that moment: the share of the 4000 cells that match.
Then a key ends the show; its exit status and how long it took to stop are
noted. With --linux, the Linux build runs in the same pane too, with
QELV4_COLORS=truecolor: the same encoder's bytes as the vt presenter's, read
by a terminal that acts on them (Wine's console does not: it takes the mode
and writes the sequences into its cells as text).

  bench/windows/console_presenters.py BUILD_DIR [--linux build/release/qelv4]
      [--seconds 30] [--runs 1] [--at 4,8,15,25] [--keep DIR]

Needs tmux and wine. WINEPREFIX is passed on (as cmake/wine_run.sh uses it).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
WINE_RUN = os.path.abspath(os.path.join(ROOT, "cmake", "wine_run.sh"))
sys.path.insert(0, os.path.join(ROOT, "tests", "windows"))
from live_show import cast_frames, same_cells, is_mono  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")

# The show's 16 colours in console order, as console_colours() gives them
# (the text palette on 6 bits, scaled to 8) and the encoder sends them.
def show_colours():
    palette = [(0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42), (42, 21, 0), (42, 42, 42),
               (21, 21, 21), (21, 21, 63), (21, 63, 21), (21, 63, 63), (63, 21, 21), (63, 21, 63), (63, 63, 21),
               (63, 63, 63)]
    return [tuple(c * 255 // 63 for c in rgb) for rgb in palette]


def ansi_of_console(i):
    return [0, 4, 2, 6, 1, 5, 3, 7][i & 7] | (i & 8)


RGB_TO_ANSI = {rgb: ansi_of_console(i) for i, rgb in enumerate(show_colours())}


def nearest_ansi(rgb):
    if rgb in RGB_TO_ANSI:
        return RGB_TO_ANSI[rgb]
    return min(RGB_TO_ANSI.items(), key=lambda kv: sum((a - b) ** 2 for a, b in zip(kv[0], rgb)))[1]


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def apply_sgr(params, colours):
    """Colours as the 16 ANSI numbers (bright + 8), from 16-colour,
    256-colour and direct-colour codes alike."""
    fg, bg = colours
    codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg = 7, 0
        elif 30 <= c <= 37:
            fg = c - 30
        elif 90 <= c <= 97:
            fg = c - 90 + 8
        elif 40 <= c <= 47:
            bg = c - 40
        elif 100 <= c <= 107:
            bg = c - 100 + 8
        elif c in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
            value = nearest_ansi(tuple(codes[i + 2:i + 5]))
            fg, bg = (value, bg) if c == 38 else (fg, value)
            i += 4
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            value = codes[i + 2] if codes[i + 2] < 16 else 0
            fg, bg = (value, bg) if c == 38 else (fg, value)
            i += 2
        elif c == 39:
            fg = 7
        elif c == 49:
            bg = 0
        i += 1
    return fg, bg


def cells_of_capture(text):
    cells = []
    colours = (7, 0)
    for line in text.split("\n")[:50]:
        row = []
        pos = 0
        for m in SGR.finditer(line):
            row.extend((ch, colours[0], colours[1]) for ch in line[pos:m.start()])
            colours = apply_sgr(m.group(1), colours)
            pos = m.end()
        row.extend((ch, colours[0], colours[1]) for ch in line[pos:])
        cells.extend(row[:80] + [(" ", 7, 0)] * (80 - len(row)))
    return cells + [(" ", 7, 0)] * (4000 - len(cells))


STAMPER = r"""
import os, sys, time
out = open(sys.argv[1], "wb")
times = open(sys.argv[1] + ".times", "w")
while True:
    chunk = os.read(0, 65536)
    if not chunk:
        break
    times.write("%.6f %d\n" % (time.monotonic(), len(chunk)))
    out.write(chunk)
    out.flush()
    times.flush()
"""


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS, int(fields[19])
    except (OSError, IndexError, ValueError):
        return None


def processes_named(name, prefix):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as f:
                if f.read().strip() != name:
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        found.append(int(entry))
    return found


class Pane:
    def __init__(self, env):
        self.socket = "qelv4-bench-%d" % os.getpid()
        exports = " ".join("%s='%s'" % (k, v) for k, v in env.items())
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "50",
                        "-s", "show", "env -i PATH=/usr/bin:/bin HOME='%s' TERM=screen LANG=C.UTF-8 %s sh"
                        % (os.environ["HOME"], exports)], check=True)
        time.sleep(0.3)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, text=True).stdout

    def close(self):
        self.tmux("kill-server")


def descendants(pid):
    """The processes under `pid`, by their parents in /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        children = [c for c, parent in parents.items() if parent == p]
        found += children
        todo += children
    return found


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def one_run(args, kind, cast, work, index, prefix):
    """One show in a fresh pane: kind is "buffer" or "vt" (the Windows build
    under Wine) or "linux" (the Linux build, truecolor: the bytes the vt
    presenter writes, read by a terminal that knows them)."""
    linux = kind == "linux"
    env = {"QELV4_COLORS": "truecolor"} if linux else {"WINEPREFIX": prefix, "QELV4_CONSOLE": kind}
    pane = Pane(env)
    raw = os.path.join(work, "%s-%d.raw" % (kind, index))
    status_file = os.path.join(work, "%s-%d.status" % (kind, index))
    stamper = os.path.join(work, "stamp.py")
    command = "'%s' --no-sound" % args.linux if linux else "'%s' '%s' --no-sound" % (WINE_RUN, args.exe)
    program = os.path.basename(args.linux)[:15] if linux else "qelv4.exe"
    result = {"kind": kind}
    try:
        pane.tmux("send-keys", "-t", "show", "clear", "Enter")
        time.sleep(0.3)
        pane.tmux("pipe-pane", "-o", "-t", "show", "python3 -u '%s' '%s'" % (stamper, raw))
        pane_pid = int(pane.tmux("display-message", "-p", "-t", "show", "#{pane_pid}").strip())
        pane.tmux("send-keys", "-t", "show", "-l", "%s; echo $? > '%s'" % (command, status_file))
        pane.tmux("send-keys", "-t", "show", "Enter")
        launched = time.monotonic()
        show_pid = conhost_pid = None
        first_picture = None
        cpu = {}
        cpu_at_picture = {}
        captures = []
        moments = sorted(args.at)
        while time.monotonic() - launched < args.seconds + 15:
            now = time.monotonic()
            if show_pid is None:
                show_pid = next((p for p in descendants(pane_pid) if comm(p) == program), None)
            if show_pid is not None and conhost_pid is None and not linux:
                start = cpu_seconds(show_pid)[1]
                hosts = [(cpu_seconds(p)[1], p) for p in processes_named("conhost.exe", prefix) if cpu_seconds(p)]
                later = [h for h in hosts if h[0] >= start]
                conhost_pid = min(later)[1] if later else None
            for name, pid in (("show", show_pid), ("conhost", conhost_pid)):
                seconds = cpu_seconds(pid) if pid is not None else None
                if seconds:
                    cpu.setdefault(name, [seconds[0], seconds[0]])[1] = seconds[0]
            if first_picture is None:
                text = pane.tmux("capture-pane", "-p", "-t", "show")
                if "\u2588" in text or "\u2591" in text:
                    first_picture = time.monotonic()
                    cpu_at_picture = {k: v[1] for k, v in cpu.items()}
            elif moments and now - first_picture >= moments[0]:
                t0 = time.monotonic()
                text = pane.tmux("capture-pane", "-p", "-e", "-t", "show")
                captures.append(((t0 + time.monotonic()) / 2 - first_picture, text))
                moments.pop(0)
            elif now - first_picture >= args.seconds:
                break
            time.sleep(0.01)
        ended_at = time.monotonic()
        cpu_at_end = {k: v[1] for k, v in cpu.items()}
        pane.tmux("send-keys", "-t", "show", "x")
        status = None
        until = time.monotonic() + 15
        while time.monotonic() < until and status is None:
            try:
                with open(status_file) as f:
                    status = int(f.read().strip())
            except (OSError, ValueError):
                time.sleep(0.1)
        result["stop_s"] = round(time.monotonic() - ended_at, 2)
        pane.tmux("pipe-pane", "-t", "show")
        time.sleep(0.2)
    finally:
        pane.close()
    result["status"] = status
    if first_picture is None:
        result["error"] = "no picture seen"
        return result
    shown = ended_at - first_picture
    result["seconds"] = shown
    for name in ("show", "conhost"):
        if name in cpu_at_end:
            result["cpu_" + name] = (cpu_at_end[name] - cpu_at_picture.get(name, cpu[name][0])) / shown
    # The bytes between the first picture and the key.
    chunks = []
    with open(raw + ".times") as f:
        for line in f:
            t, n = line.split()
            chunks.append((float(t), int(n)))
    inside = [(t, n) for t, n in chunks if first_picture <= t <= ended_at]
    result["bytes_per_s"] = sum(n for _, n in inside) / shown
    updates = 0
    last = None
    for t, _ in inside:
        if last is None or t - last > args.gap / 1000:
            updates += 1
        last = t
    result["updates_per_s"] = updates / shown
    data = open(raw, "rb").read()
    result["sync_marks_per_s"] = data.count(b"\x1b[?2026h") / shown
    # What a presenter hands the console each second: the screen buffer
    # presenter 4000 records of 4 bytes a frame (one frame an update), the
    # vt presenter these bytes as UTF-16 (the Linux build's are the same
    # encoder's, for the same frames).
    offset = 0
    begin = end = None
    for t, n in chunks:
        if begin is None and t >= first_picture:
            begin = offset
        if t <= ended_at:
            end = offset + n
        offset += n
    text = data[begin or 0:end or 0].decode("utf-8", "replace")
    if kind == "linux":
        result["api_bytes_per_s"] = 2 * len(text) / shown
    elif kind == "buffer":
        result["api_bytes_per_s"] = 16000 * updates / shown
    # The picture, against the recording's frames near each moment. The
    # show's clock starts about with the first picture (no sound device).
    scores = []
    for moment, text in captures:
        cells = cells_of_capture(text)
        near = [f for f in cast if moment - 1.5 <= f[0] <= moment + 1.5]
        best = max((same_cells(cells, f[1]) for f in near), default=0.0)
        scores.append((round(moment, 2), round(best, 3), is_mono(cells)))
        with open(os.path.join(work, "%s-%d-at-%.0f.txt" % (kind, index, moment)), "w") as f:
            f.write(text)
    result["pictures"] = scores
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--at", default="4,8,15,25", help="moments (s after the first picture) to capture the pane")
    parser.add_argument("--gap", type=float, default=4.0, help="quiet ms that separate two updates")
    parser.add_argument("--keep", help="a folder to keep the pane's bytes and captures in")
    parser.add_argument("--linux", metavar="QELV4",
                        help="also run this Linux build in the same pane, with QELV4_COLORS=truecolor")
    args = parser.parse_args()
    args.at = [float(x) for x in args.at.split(",") if x]
    args.exe = os.path.abspath(os.path.join(args.build, "qelv4.exe"))
    if args.linux:
        args.linux = os.path.abspath(args.linux)
    for tool in ("tmux", "wine"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return 0
    prefix = os.environ.get("WINEPREFIX", os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                                                        "qelv4-wine"))
    work = tempfile.mkdtemp(prefix="qelv4-presenters-")
    with open(os.path.join(work, "stamp.py"), "w") as f:
        f.write(STAMPER)
    results = []
    try:
        cast_path = os.path.join(work, "show.cast")
        subprocess.run([WINE_RUN, args.exe, "--cast", cast_path], check=True, env=dict(os.environ, WINEPREFIX=prefix))
        cast = cast_frames(cast_path)
        for index in range(args.runs):
            for kind in ("buffer", "vt") + (("linux",) if args.linux else ()):
                r = one_run(args, kind, cast, work, index, prefix)
                results.append(r)
                print(r, flush=True)
    finally:
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)
    print()
    print("%-7s %9s %10s %7s %9s %8s %6s %9s %s" % ("console", "KiB/s", "updates/s", "syncs/s", "show CPU", "conhost",
                                                  "status", "API KiB/s",
                                             "picture (s: cells matching the recording)"))
    for r in results:
        if "error" in r:
            print("%-7s %s" % (r["kind"], r["error"]))
            continue
        print("%-7s %9.1f %10.1f %7.1f %8.1f%% %7s %6s %9s %s" % (
            r["kind"], r["bytes_per_s"] / 1024, r["updates_per_s"], r["sync_marks_per_s"], 100 * r.get("cpu_show", 0),
            "%.1f%%" % (100 * r["cpu_conhost"]) if "cpu_conhost" in r else "-", r["status"],
            "%.0f" % (r["api_bytes_per_s"] / 1024) if "api_bytes_per_s" in r else "-", " ".join("%.0f:%.2f" % (m, s) for m, s, _ in r["pictures"])))
    for kind in ("buffer", "vt", "linux"):
        mine = [r for r in results if r["kind"] == kind and "error" not in r]
        if len(mine) > 1:
            print("%s medians: %.1f KiB/s, show CPU %.0f%%, picture %.2f" % (
                kind, statistics.median(r["bytes_per_s"] for r in mine) / 1024,
                100 * statistics.median(r.get("cpu_show", 0) for r in mine),
                statistics.median(s for r in mine for _, s, _ in r["pictures"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
