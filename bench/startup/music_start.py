#!/usr/bin/env python3
"""Exec to the music heard, measured on the sound server's clock.

Starts the show in an 80 x 50 pseudo-terminal that answers the device
attribute query (as first_frame.py does), with its sound going to a private
PulseAudio server's null sink. The sink's monitor is recorded with parec
(--latency-msec 2) from before the exec, every chunk timestamped on the
monotonic clock as it arrives. A sample's time on the sink's clock is told
by the lower envelope of arrival time minus sample time over the chunks of
the next half second (the chunk that came soonest after the sink made it):
the null sink makes its data up to one block (about the latency parec asks
for) ahead of its clock and the least delivery delay comes on top, so a
time is right to within about +/- 2 ms; the 'resolution' line gives the
chunks' median length and how much later than the soonest a chunk
typically arrives.

The song may begin with silence: its first sounding sample is found in the
program's own rendering (--wav, the same to the bit), the recording is
matched to it there, and the time reported is that of the song's first
sample, lead silence not counted: the moment the song begins for a
listener (the server may drop a stream's first frames: the recording's
first sound is looked up in the song, so the song's start is placed all
the same). Also given: the end of the first frame (ESC [ ? 2026 l), as
first_frame.py times it.

Each binary is run in turn, round after round, pinned to one core (the
show only; the server and the recorder run where they like) and on all
cores. Reported: min / median / max in ms after the exec.

  bench/startup/music_start.py [--runs 10] [--mode pinned|all|both] [--core N]
                               [--keep DIR] BINARY...

Needs pulseaudio and parec (Debian: pulseaudio pulseaudio-utils).
"""
import argparse
import bisect
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import show_harness  # noqa: E402
from show_harness import RATE  # noqa: E402

SYNC_END = b"\x1b[?2026l"
# Recorded after the first sound, so that the chunks that follow it place it.
AFTER_SOUND_S = 0.6
LONGEST_RUN_S = 6.0


def first_sound(pcm, from_frame=0):
    """Index of the first frame from `from_frame` with a sample that is not
    zero, or None."""
    for i in range(2 * from_frame, len(pcm)):
        if pcm[i] != 0:
            return i // 2
    return None


def sample_time(arrivals, n):
    """Monotonic time at which the sink made frame n: the lower envelope of
    arrival minus sample time over the next half second of chunks."""
    counts = [c for _, c in arrivals]
    best = None
    for i in range(bisect.bisect_right(counts, n), len(arrivals)):
        t, count = arrivals[i]
        if count > n + RATE // 2:
            break
        offset = t - count / RATE
        best = offset if best is None else min(best, offset)
    return None if best is None else n / RATE + best


class Song:
    """The program's rendering of the soundtrack: where it first sounds."""

    def __init__(self, binary, folder):
        path = os.path.join(folder, "song-%d.wav" % abs(hash(binary)))
        subprocess.run([binary, "--wav", path], check=True, stdout=subprocess.DEVNULL)
        self.pcm = show_harness.read_wav_pcm(path)
        os.unlink(path)
        self.first = first_sound(self.pcm)
        if self.first is None:
            raise SystemExit("%s: the song is silent" % binary)

    def frame_of(self, recording, at, frames=64):
        """The song's frame that the recording's frame `at` is, found to the
        bit among the song's first two seconds; None when it is not there."""
        probe = recording[2 * at:2 * (at + frames)].tobytes()
        start = self.pcm[:2 * 2 * RATE].tobytes()
        found = start.find(probe)
        while found >= 0 and found % 4 != 0:
            found = start.find(probe, found + 1)
        return None if found < 0 or len(probe) < 4 * frames else found // 4


def run_once(binary, server, song, core, keep=None):
    recorder = show_harness.Recorder(server.env, latency_ms=2)
    recorder.start()
    if not recorder.wait_until_recording():
        raise SystemExit("the recorder did not start")
    time.sleep(0.2)
    env = dict(server.env, TERM="xterm-256color", LANG="C.UTF-8")
    proc, master, t0_ns = show_harness.start_in_pty([binary], env, core)
    t0 = t0_ns / 1e9
    answerer = show_harness.Da1Answerer()
    frame_end = None
    heard_by = None  # monotonic time by which the first sound was recorded
    tail = b""
    try:
        while time.monotonic() < t0 + LONGEST_RUN_S:
            if heard_by is not None and time.monotonic() > heard_by + AFTER_SOUND_S:
                break
            got = show_harness.read_output(master, proc, 0.02)
            if got is None:
                break
            now_ns, chunk = got
            if chunk:
                answerer.feed(master, chunk)
                if frame_end is None:
                    tail = (tail + chunk)[-len(SYNC_END) - len(chunk):]
                    if SYNC_END in tail:
                        frame_end = now_ns / 1e9
            if heard_by is None and recorder.chunks and any(b != 0 for b in recorder.chunks[-1]):
                heard_by = time.monotonic()
    finally:
        show_harness.end_process(proc, master)
        time.sleep(0.05)
        recorder.stop()
    pcm = recorder.samples()
    arrivals = recorder.arrivals
    zero = recorder.clock()
    start_frame = max(0, int((t0 - zero) * RATE))
    at = first_sound(pcm, start_frame)
    result = {"frame_end": None if frame_end is None else (frame_end - t0) * 1e3,
              "song_start": None, "first_sound": None, "exact": False,
              "lost": None}
    if at is not None:
        played = sample_time(arrivals, at)
        if played is not None:
            # The sound server may drop a stream's first few frames: the
            # song's start is placed by the frame the recording begins with.
            frame = song.frame_of(pcm, at)
            result["exact"] = frame is not None
            result["lost"] = frame - song.first if frame is not None else None
            result["first_sound"] = (played - t0) * 1e3
            result["song_start"] = (played - (frame if frame is not None else song.first) / RATE - t0) * 1e3
    lengths = sorted(b - a for (_, a), (_, b) in zip(arrivals, arrivals[1:]))
    result["chunk_ms"] = lengths[len(lengths) // 2] / RATE * 1e3 if lengths else None
    # How late a typical chunk comes after the soonest one: the jitter the
    # envelope sees through.
    result["delay_ms"] = statistics.median(t - zero - n / RATE for t, n in arrivals) * 1e3
    if keep:
        os.makedirs(keep, exist_ok=True)
        stem = os.path.join(keep, "run-%d" % int(t0_ns))
        with open(stem + ".raw", "wb") as f:
            pcm.tofile(f)
        with open(stem + ".txt", "w") as f:
            f.write("# exec at %.6f, sample 0 at %.6f\n" % (t0, zero))
            for t, n in arrivals:
                f.write("%.6f %d\n" % (t, n))
    return result


def summary(values):
    if not values:
        return "    none"
    return "%6.1f %6.1f %6.1f" % (min(values), statistics.median(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--mode", choices=("pinned", "all", "both"), default="both")
    ap.add_argument("--core", type=int, default=0, help="the core of the pinned runs (0)")
    ap.add_argument("--keep", help="keep each run's recording and chunk times in this folder")
    ap.add_argument("binaries", nargs="+")
    args = ap.parse_args()
    for tool in ("pulseaudio", "parec"):
        if not shutil.which(tool):
            raise SystemExit("%s is not installed" % tool)
    binaries = [os.path.abspath(b) for b in args.binaries]
    for b in binaries:
        if not os.access(b, os.X_OK):
            raise SystemExit("%s is not an executable program" % b)
    folder = tempfile.mkdtemp(prefix="qelv4-music-start-")
    try:
        songs = {b: Song(b, folder) for b in binaries}
        server = show_harness.SoundServer(folder)
        try:
            time.sleep(0.3)
            modes = {"pinned": [args.core], "all": [None], "both": [args.core, None]}[args.mode]
            print("exec to the song heard (its first sample, lead silence not counted) and to the first "
                  "frame's end; ms: min median max; %d runs each" % args.runs)
            for b in binaries:
                print("  %s: the song's first sound at sample %d (%.1f ms of silence before it)" %
                      (b, songs[b].first, songs[b].first / RATE * 1e3))
            for core in modes:
                results = {b: [] for b in binaries}
                for _ in range(args.runs):
                    for b in binaries:
                        results[b].append(run_once(b, server, songs[b], core, args.keep))
                print("pinned to core %d" % core if core is not None else "all cores (%d)" % os.cpu_count())
                for b in binaries:
                    rs = results[b]
                    heard = [r["song_start"] for r in rs if r["song_start"] is not None]
                    frames = [r["frame_end"] for r in rs if r["frame_end"] is not None]
                    exact = sum(1 for r in rs if r["exact"])
                    lost = [r["lost"] for r in rs if r["lost"]]
                    print("  %-40s song heard %s   frame end %s   (%d heard, %d found in the song of %d)" %
                          (b, summary(heard), summary(frames), len(heard), exact, len(rs)))
                    if lost:
                        print("  %-40s the server dropped the song's first %s frames in %d runs" %
                              ("", "/".join(str(n) for n in lost), len(lost)))
                    chunks = [r["chunk_ms"] for r in rs if r["chunk_ms"] is not None]
                    if chunks:
                        print("  %-40s resolution: chunks of %.1f ms, arriving %.1f ms after the soonest (medians)" %
                              ("", statistics.median(chunks), statistics.median(r["delay_ms"] for r in rs)))
        finally:
            server.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
