#!/usr/bin/env python3
"""How the music answers the picture: stabs against the mono stretches, and
loudness per order.

- Stabs, from the score (assets/song): every note of the distorted guitars
  (instruments 01, 02) and of the detuned saw (14) on the guitars' columns, by order and row, and
  whether the picture is in its mono look on that row (the script's mono
  column in src/host/show_script.cpp: the odd eight-row stretches of the
  orders it names).
- Loudness, from the show's soundtrack (qelv4 --wav): ITU-R BS.1770
  K-weighting (sox biquads), integrated over each order with the absolute
  (-70 LUFS) and relative (-10 LU) gates on 400 ms blocks with 75 % overlap;
  order start times come from song_report.
- The ending: the last note onset of the score, the time the WAV last rises
  above -60 dBFS in 50 ms windows, and its end.

  bench/art/music_report.py [--binary build/release/qelv4] [--wav FILE]
"""
import argparse
import array
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SONG = os.path.join(ROOT, "assets", "song")
SCRIPT = os.path.join(ROOT, "src", "host", "show_script.cpp")
RATE = 44100
ROW_S = 0.09375
STAB_INSTRUMENTS = {"01": "guitar chord", "02": "guitar low", "14": "saw"}
GUITAR_COLUMNS = (4, 5)


def orders_and_patterns():
    text = open(os.path.join(SONG, "song.txt")).read()
    orders = [int(v) for v in re.search(r"^orders\s+(.*)$", text, re.M).group(1).split()]
    patterns = {}
    for name in os.listdir(SONG):
        m = re.match(r"pattern_(\d+)\.txt$", name)
        if not m:
            continue
        rows = {}
        breaks = None
        for line in open(os.path.join(SONG, name)):
            if line[:2].isdigit() and " | " in line:
                r = int(line[:2])
                cells = [c.strip() for c in line[3:].strip().strip("|").split("|")]
                rows[r] = cells
                if any(c.split()[3] == "D00" for c in cells):
                    breaks = r
        patterns[int(m.group(1))] = (rows, breaks)
    return orders, patterns


def mono_rows():
    text = open(SCRIPT).read()
    consts = {"all_rows": 256, "first_two_stretches": 32, "0": 0}
    mono = {}
    for m in re.finditer(r"\{(\d+), E::\w+, \d+, \w+, -?\d+, \w+\([^)]*\), (\w+)\}", text):
        mono[int(m.group(1))] = consts.get(m.group(2), 0)
    return mono


def is_mono(mono, order, row):
    return row < mono.get(order, 0) and (row // 8) % 2 == 1


def biquad_k_weighting(rate):
    # The two stages of BS.1770, designed for any rate from their analogue
    # parameters (shelf +4 dB at 1682 Hz, high-pass at 38 Hz).
    f0, g, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10 ** (g / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf = [(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    high = [1.0, -2.0, 1.0, 1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0]
    return shelf, high


def k_weighted(wav, tmp):
    raw = os.path.join(tmp, "k.f32")
    shelf, high = biquad_k_weighting(RATE)
    cmd = ["sox", wav, "-t", "f32", "-e", "floating-point", raw]
    for c in (shelf, high):
        cmd += ["biquad"] + ["%.12g" % v for v in c]
    subprocess.run(cmd, check=True)
    data = array.array("f")
    with open(raw, "rb") as f:
        data.frombytes(f.read())
    return data


def block_powers(data, step_frames):
    # Mean square of each 100 ms step, both channels summed (equal weights).
    powers = []
    n = len(data) // 2
    for start in range(0, n - step_frames + 1, step_frames):
        seg = data[2 * start: 2 * (start + step_frames)]
        powers.append(sum(v * v for v in seg) / step_frames)
    return powers


def integrated(steps):
    blocks = [sum(steps[i:i + 4]) / 4 for i in range(0, len(steps) - 3)]
    blocks = [b for b in blocks if b > 0 and -0.691 + 10 * math.log10(b) > -70]
    if not blocks:
        return float("-inf")
    rel = -0.691 + 10 * math.log10(sum(blocks) / len(blocks)) - 10
    gated = [b for b in blocks if -0.691 + 10 * math.log10(b) > rel]
    return -0.691 + 10 * math.log10(sum(gated) / len(gated))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "qelv4"))
    ap.add_argument("--song-report", default=os.path.join(ROOT, "build", "release", "tools", "song_report",
                                                          "song_report"))
    ap.add_argument("--wav", help="the show's soundtrack (recorded when missing)")
    args = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="music_report.")

    orders, patterns = orders_and_patterns()
    mono = mono_rows()
    print("stabs (order row instrument: picture)")
    answered = {True: 0, False: 0}
    unanswered = []
    t = 0.0
    starts = []
    last_onset = (0.0, -1, -1)
    for o, p in enumerate(orders):
        rows, breaks = patterns[p]
        last_row = breaks if breaks is not None else max(rows)
        if o == len(orders) - 1:
            last_row = 51  # the show's end mark
        starts.append(t)
        for r in range(last_row + 1):
            cells = rows.get(r, [])
            for ch, c in enumerate(cells):
                note, inst = c.split()[0], c.split()[1]
                if note[0] in "ABCDEFG":
                    last_onset = max(last_onset, (t + r * ROW_S, o, r))
                # The saw is a pad elsewhere; on the guitars' columns it stabs.
                stab = inst in ("01", "02") or (inst == "14" and ch in GUITAR_COLUMNS)
                if stab and note[0] in "ABCDEFG":
                    m = is_mono(mono, o, r)
                    answered[m] += 1
                    if not m:
                        unanswered.append("%2d %2d %s (%s) at %.2f s" % (o, r, inst, STAB_INSTRUMENTS[inst],
                                                                         t + r * ROW_S))
        t += (last_row + 1) * ROW_S
    for u in unanswered:
        print("  unanswered:", u)
    print("stab notes in a mono stretch: %d of %d" % (answered[True], answered[True] + answered[False]))
    guitars_only = [u for u in unanswered if " 01 " in u or " 02 " in u]
    print("guitar notes (01, 02) outside a mono stretch: %d" % len(guitars_only))
    print("last note onset: order %d row %d, %.2f s" % (last_onset[1], last_onset[2], last_onset[0]))

    wav = args.wav
    if not wav:
        wav = os.path.join(tmp, "show.wav")
        subprocess.run([args.binary, "--wav", wav], check=True)
    report = subprocess.run([args.song_report, os.path.join(tmp, "report.wav")], capture_output=True,
                            text=True).stdout
    order_start = {}
    for line in report.splitlines():
        m = re.match(r"\s+(\d+)\s+([\d.]+)\s+-", line)
        if m:
            order_start[int(m.group(1))] = float(m.group(2))
    data = k_weighted(wav, tmp)
    step = RATE // 10
    steps = block_powers(data, step)
    end_s = len(data) / 2 / RATE
    print()
    print("order  start s  LUFS")
    keys = sorted(order_start)
    for i, o in enumerate(keys):
        a = order_start[o]
        b = order_start[keys[i + 1]] if i + 1 < len(keys) else end_s
        lufs = integrated(steps[int(a * 10):int(b * 10)])
        print("%5d  %7.2f  %6.1f" % (o, a, lufs))
    # The tail: where the sound last stands above -60 dBFS (unweighted, 50 ms).
    pcm = array.array("h")
    subprocess.run(["sox", wav, "-t", "s16", os.path.join(tmp, "s16.raw")], check=True)
    with open(os.path.join(tmp, "s16.raw"), "rb") as f:
        pcm.frombytes(f.read())
    win = RATE // 20
    last_loud = 0.0
    threshold = 32768 * 10 ** (-60 / 20)
    for start in range(0, len(pcm) // 2 - win, win):
        seg = pcm[2 * start: 2 * (start + win)]
        if max(abs(v) for v in seg) > threshold:
            last_loud = (start + win) / RATE
    print()
    print("sound above -60 dBFS until %.2f s; the soundtrack ends at %.2f s" % (last_loud, end_s))


if __name__ == "__main__":
    sys.exit(main())
