#!/usr/bin/env python3
"""How far the picture's converter switches lie from the music's onsets.

Runs the whole show (about two minutes) in an 80 x 50 pseudo-terminal that
answers like a fast terminal (device attributes, mode 2026, the status
request), with its sound going to a private sound server's null sink whose
monitor is recorded. Every chunk of the recording and every frame the show
writes is timestamped on the monotonic clock as it arrives. The recorder
may drop samples now and then, so each switch is placed on its own: the
recording around the frame's time is put on the clock by the lower
envelope of arrival time minus sample time over the chunks that follow it
(the chunk that came soonest after it was played), moved on by the sink's
latency: a null sink hands its monitor what it mixes as soon as it mixes
it, up to its configured latency before it plays it by its own clock, which
is the clock a player's delay reports count by. A short run of it
is looked up in the program's own rendering of the soundtrack (--wav),
which starts at the song's first sample and is the same to the bit, near
where the rest of the recording puts it (a frame dropped earlier moves it).
That gives the song time at which the frame was written.

A converter switch is the first frame written after the picture changes
between the mono converter (every cell grey on black) and the colour
converter; the show's script puts it on a row boundary (every eighth row).
The show's last frame, blank at its end mark, looks like the mono converter
(every cell alike) and is no switch.
The song keeps one tempo (speed 6 at 160 BPM: rows of 6 x 689 frames at
44100 Hz), so its rows lie on a grid from its first sample. The offset of a
switch is its frame's song time minus the nearest row start: positive when
the picture is late. Reported for both kinds of switch together and for
each.

  bench/sync/switch_offset.py [--keep DIR] [--monitor-latency MS] [BINARY]

Needs pulseaudio, parec and pactl (Debian: pulseaudio pulseaudio-utils).
"""
import argparse
import bisect
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import show_harness  # noqa: E402

RATE = show_harness.RATE
ROW_FRAMES = 6 * 689
SHADES = {"\u2591", "\u2592", "\u2593", "\u2588", " "}
SYNC_BEGIN = b"\x1b[?2026h"
SYNC_END = b"\x1b[?2026l"


Server = show_harness.SoundServer
Recorder = show_harness.Recorder


class SinkLatency(threading.Thread):
    """The null sink's configured latency while the show plays, every two
    seconds, from pactl."""

    def __init__(self, env):
        super().__init__(daemon=True)
        self.env = env
        self.values = []  # seconds
        self.running = True

    def run(self):
        while self.running:
            time.sleep(2)
            try:
                text = subprocess.run(["pactl", "list", "sinks"], env=self.env, capture_output=True, text=True,
                                      timeout=5).stdout
            except (OSError, subprocess.SubprocessError):
                continue
            match = re.search(r"Name: qelv4_sink.*?Latency: \d+ usec, configured (\d+) usec", text, re.S)
            if match:
                self.values.append(int(match.group(1)) / 1e6)

    def latency(self):
        return statistics.median(self.values) if self.values else 0.0


class Screen:
    """Just enough of a terminal to tell the two converters apart: the
    colours each cell was written in."""

    def __init__(self):
        self.cells = [[None] * 80 for _ in range(50)]
        self.x = self.y = 0
        self.colours = (None, None)

    def sgr(self, parameters):
        p = [int(v) if v else 0 for v in parameters.split(";")] if parameters else [0]
        fg, bg = self.colours
        i = 0
        while i < len(p):
            n = p[i]
            if n == 0:
                fg = bg = None
            elif n in (38, 48) and i + 1 < len(p):
                width = 3 if p[i + 1] == 5 else 5
                value = tuple(p[i + 1:i + width])
                if n == 38:
                    fg = value
                else:
                    bg = value
                i += width - 1
            elif 30 <= n <= 37 or 90 <= n <= 97:
                fg = n
            elif 40 <= n <= 47 or 100 <= n <= 107:
                bg = n
            i += 1
        self.colours = (fg, bg)

    def feed(self, text):
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b" and i + 1 < len(text) and text[i + 1] == "[":
                j = i + 2
                while j < len(text) and not ("@" <= text[j] <= "~"):
                    j += 1
                if j < len(text) and text[j] == "H":
                    parts = (text[i + 2:j].split(";") + ["1", "1"])[:2]
                    self.y = max(int(parts[0] or 1), 1) - 1
                    self.x = max(int(parts[1] or 1), 1) - 1
                elif j < len(text) and text[j] == "m":
                    self.sgr(text[i + 2:j])
                i = j + 1
                continue
            if c == "\x1b":
                i += 2
                continue
            if c >= " ":
                if self.y < 50 and self.x < 80:
                    self.cells[self.y][self.x] = self.colours
                self.x += 1
            i += 1

    def mono(self):
        return len({cell for row in self.cells for cell in row}) == 1


def run_show(binary, env):
    proc, master, _ = show_harness.start_in_pty([binary], dict(env, TERM="xterm-256color", LANG="C.UTF-8"))
    chunks = []  # (monotonic s, bytes): parsed after the show, so that reading keeps up
    while True:
        got = show_harness.read_output(master, proc, 1.0)
        if got is None:
            break
        now_ns, chunk = got
        if not chunk:
            continue
        now = now_ns / 1e9
        replies = b""
        replies += b"\x1b[?62c" * chunk.count(b"\x1b[c")
        replies += b"\x1b[?2026;2$y" * chunk.count(b"\x1b[?2026$p")
        replies += b"\x1b[0n" * chunk.count(b"\x1b[5n")
        if replies:
            os.write(master, replies)
        chunks.append((now, chunk))
    frames = []  # (monotonic s of the frame's last byte, mono?)
    screen = Screen()
    pending = b""
    for now, chunk in chunks:
        pending += chunk
        while True:
            begin = pending.find(SYNC_BEGIN)
            end = pending.find(SYNC_END, begin + 1) if begin >= 0 else -1
            if end < 0:
                break
            screen.feed(pending[begin:end].decode("utf-8", "replace"))
            frames.append((now, screen.mono()))
            pending = pending[end + len(SYNC_END):]
    proc.wait()
    os.close(master)
    return frames


class Placer:
    """Song time of a moment on the monotonic clock, from the recording."""

    def __init__(self, recording, arrivals, reference, sink_latency=0.0):
        self.recording = recording
        self.sink_latency = sink_latency
        self.arrivals = arrivals
        self.times = [t for t, _ in arrivals]
        self.counts = [count for _, count in arrivals]
        self.reference = reference.tobytes()
        self.lag = self.song_lag(self.reference)

    def song_lag(self, reference):
        """Recorded frame minus song frame: short runs of the recording are
        looked up in the soundtrack. The song repeats whole patterns, so a
        run may be found at an earlier repeat; the most common answer wins."""
        lags = {}
        frames = len(self.recording) // 2
        for k in range(1, 40):
            at = frames * k // 40
            probe = self.recording[2 * at:2 * at + 128].tobytes()
            found = reference.find(probe)
            if found >= 0 and found % 4 == 0 and probe.count(0) < len(probe):
                lag = at - found // 4
                lags[lag] = lags.get(lag, 0) + 1
        return max(lags, key=lags.get) if lags else None

    def local_lag(self, n):
        """The lag at recorded frame n: a frame the recorder dropped before
        it moves it, so a run of the recording at n is looked up near where
        the common lag puts it (within half a second: the song repeats its
        bars, but not closer than that). The common lag where no run is
        found (silence, or a drop inside the run)."""
        window = RATE // 2
        for start in (n, n - 2048, n + 2048):
            if start < 0 or 2 * start + 256 > len(self.recording):
                continue
            probe = self.recording[2 * start:2 * start + 256].tobytes()
            if probe.count(0) > len(probe) // 2:
                continue
            expected = start - self.lag
            low = max(0, (expected - window) * 4)
            found = self.reference.find(probe, low, (expected + window) * 4 + len(probe))
            while found >= 0 and found % 4 != 0:
                found = self.reference.find(probe, found + 1, (expected + window) * 4 + len(probe))
            if found >= 0:
                return start - found // 4
        return self.lag

    def sample_time(self, n):
        """Monotonic time at which recorded frame n was played: the sound
        server's clock and the monotonic clock drift apart (hundreds of
        parts per million), so only the chunks of the next half second
        count."""
        best = None
        for i in range(bisect.bisect_left(self.counts, n), len(self.arrivals)):
            t, count = self.arrivals[i]
            if count > n + RATE // 2:
                break
            offset = t - count / RATE
            best = offset if best is None else min(best, offset)
        return None if best is None else n / RATE + best + self.sink_latency

    def song_time(self, moment):
        if self.lag is None:
            return None
        i = bisect.bisect_left(self.times, moment)
        if i >= len(self.arrivals):
            return None
        t, count = self.arrivals[i]
        n = int(count - (t - moment) * RATE)
        if n < 0:
            return None
        played = self.sample_time(n)
        if played is None:
            return None
        return (n - self.local_lag(n)) / RATE + (moment - played)


def reference_soundtrack(binary, folder):
    path = os.path.join(folder, "reference.wav")
    subprocess.run([binary, "--wav", path], check=True, stdout=subprocess.DEVNULL)
    return show_harness.read_wav_pcm(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--keep", help="keep the recording and the frame times in this folder")
    ap.add_argument("--monitor-latency", type=int, default=2, metavar="MS",
                    help="the latency the recorder asks of the sink's monitor (default 2 ms); the result should "
                         "not depend on it")
    ap.add_argument("binary", nargs="?", default="build/release/qelv4")
    args = ap.parse_args()
    for tool in ("pulseaudio", "parec", "pactl"):
        if not shutil.which(tool):
            raise SystemExit("%s is not installed" % tool)
    folder = tempfile.mkdtemp(prefix="qelv4-sync-")
    server = Server(folder)
    recorder = None
    latency = SinkLatency(server.env)
    try:
        recorder = Recorder(server.env, args.monitor_latency)
        recorder.start()
        time.sleep(0.5)
        latency.start()
        frames = run_show(os.path.abspath(args.binary), server.env)
        latency.running = False
        time.sleep(0.3)
        recorder.stop()
    finally:
        latency.running = False
        if recorder:
            recorder.running = False
        server.stop()
    samples = recorder.samples()
    zero = recorder.clock()
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        with open(os.path.join(args.keep, "recording.raw"), "wb") as f:
            samples.tofile(f)
        with open(os.path.join(args.keep, "frames.txt"), "w") as f:
            f.write("# sample 0 at %.6f\n" % zero)
            for t, mono in frames:
                f.write("%.6f %d\n" % (t, mono))
        with open(os.path.join(args.keep, "arrivals.txt"), "w") as f:
            for t, count in recorder.arrivals:
                f.write("%.6f %d\n" % (t, count))
    sink_latency = latency.latency()
    if args.keep:
        with open(os.path.join(args.keep, "sink_latency.txt"), "w") as f:
            f.write("%.6f\n" % sink_latency)
    placer = Placer(samples, recorder.arrivals, reference_soundtrack(os.path.abspath(args.binary), folder),
                    sink_latency)
    row = ROW_FRAMES / RATE
    offsets = {True: [], False: []}
    placed = []  # (song time, to mono, offset ms)
    unplaced = 0
    periods = [b[0] - a[0] for a, b in zip(frames, frames[1:])]
    for (t0, m0), (t1, m1) in zip(frames, frames[1:-1]):
        if m0 == m1:
            continue
        song = placer.song_time(t1)
        if song is None:
            unplaced += 1
            continue
        rows = song / row
        offsets[m1].append((rows - round(rows)) * row * 1000)
        placed.append((song, m1, offsets[m1][-1]))
    if unplaced:
        print("%d switches could not be placed in the recording" % unplaced)
    shutil.rmtree(folder, ignore_errors=True)
    everything = offsets[True] + offsets[False]
    if not everything:
        print("no converter switch found (%d frames)" % len(frames))
        return 1
    period = statistics.median(periods) * 1000 if periods else 0
    print("%d frames, median period %.1f ms; %d converter switches; the sink's latency %.1f ms" %
          (len(frames), period, len(everything), sink_latency * 1000))
    for label, values in (("all", everything), ("to mono", offsets[True]), ("to colour", offsets[False])):
        if values:
            print("  %-9s (%2d) offset, ms: median %+.1f  mean %+.1f  min %+.1f  max %+.1f" %
                  (label, len(values), statistics.median(values), statistics.mean(values), min(values),
                   max(values)))
    late = sum(1 for o in everything if abs(o) > period)
    print("switches more than one frame period off: %d" % late)
    for song, to_mono, offset in placed:
        if abs(offset) > period:
            print("  at %.2f s, to %s: %+.1f ms" % (song, "mono" if to_mono else "colour", offset))
    histogram = {}
    for o in everything:
        bin_ = int(math.floor(o / 5)) * 5
        histogram[bin_] = histogram.get(bin_, 0) + 1
    print("profile (5 ms bins): " + "  ".join("%+d:%d" % (k, histogram[k]) for k in sorted(histogram)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
