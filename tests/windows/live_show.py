#!/usr/bin/env python3
"""The Windows show live under Wine, as a user on a terminal meets it.

Runs qelv4.exe in a tmux pane of 80 x 50 with a private PulseAudio server
whose null sink is recorded (parecord), and checks:
  - a whole run: it plays to its end mark, on time, exit status 0; the
    pictures seen along the way are the show's (each capture of the pane is
    matched against the frames of the show's own recording, --cast); the
    sound recorded is the show's (matched against --wav), and picture and
    sound are in step: the converter switches when the guitars start in the
    recording;
  - a key and Ctrl-C each end it early (status 0, and 58, the low byte of
    STATUS_CONTROL_C_EXIT that Wine passes on), with the terminal given back:
    the cursor shown, the shell taking commands, the key not left to it.

  tests/windows/live_show.py BUILD_DIR [--quick]     (--quick: the key and Ctrl-C only)
Needs tmux, wine, pulseaudio and parecord; prints what it measured and
exits 1 when a check fails.
"""
import argparse
import array
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "..", "cmake", "wine_run.sh")
RATE = 44100
failures = []


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


class Pulse:
    def __init__(self, work):
        self.work = work
        self.socket = os.path.join(work, "native")
        os.makedirs(os.path.join(work, "run"), exist_ok=True)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "run"), PULSE_SERVER="unix:" + self.socket,
                        PULSE_COOKIE=os.path.join(work, "cookie"))
        self.server = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "--load=module-null-sink sink_name=qelv4_sink rate=44100 channels=2",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.socket],
            env=dict(self.env, HOME=work), stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "pulse.log"), "w"))
        for _ in range(100):
            if os.path.exists(self.socket):
                break
            time.sleep(0.05)
        self.recorder = None

    def record(self, path):
        self.recorder = subprocess.Popen(
            ["parecord", "--device=qelv4_sink.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--raw",
             "--latency-msec=10", path], env=self.env, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(path) and os.path.getsize(path) > 0:
                break
            time.sleep(0.01)
        # The recording's first sample is about now.
        return time.monotonic() - os.path.getsize(path) / 4 / RATE

    def stop_recording(self):
        if self.recorder:
            self.recorder.terminate()
            self.recorder.wait()
            self.recorder = None

    def close(self):
        self.stop_recording()
        self.server.terminate()
        self.server.wait()


class Pane:
    def __init__(self, work, env):
        self.socket = "qelv4-win-%d" % os.getpid()
        self.work = work
        exports = " ".join("%s='%s'" % (k, env[k]) for k in ("XDG_RUNTIME_DIR", "PULSE_SERVER", "PULSE_COOKIE",
                                                            "ALSA_CONFIG_PATH") if k in env)
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "50",
                        "-s", "show", "env -i PATH=/usr/bin:/bin HOME='%s' TERM=screen LANG=C.UTF-8 %s sh" % (os.environ["HOME"], exports)],
                       check=True)
        time.sleep(0.3)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, text=True).stdout

    def type(self, text, enter=True):
        self.tmux("send-keys", "-t", "show", "-l", text)
        if enter:
            self.tmux("send-keys", "-t", "show", "Enter")

    def key(self, name):
        self.tmux("send-keys", "-t", "show", name)

    def capture(self):
        return self.tmux("capture-pane", "-p", "-e", "-t", "show")

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "show")

    def cursor_shown(self):
        return self.tmux("display-message", "-p", "-t", "show", "#{cursor_flag}").strip() == "1"

    def close(self):
        self.tmux("kill-server")


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def apply_sgr(params, colours):
    fg, bg = colours
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg = 7, 0
        elif 30 <= c <= 37:
            fg = c - 30 + (fg & 8 if False else 0)
        elif 90 <= c <= 97:
            fg = c - 90 + 8
        elif 40 <= c <= 47:
            bg = c - 40
        elif 100 <= c <= 107:
            bg = c - 100 + 8
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            (fg, bg) = (codes[i + 2], bg) if c == 38 else (fg, codes[i + 2])
            i += 2
        elif c == 39:
            fg = 7
        elif c == 49:
            bg = 0
        i += 1
    return fg, bg


def cells_of_capture(text):
    """A tmux capture with its colours as 4000 (glyph, fg, bg) cells."""
    cells = []
    colours = (7, 0)
    for line in text.split("\n")[:50]:
        row = []
        pos = 0
        for m in SGR.finditer(line):
            for ch in line[pos:m.start()]:
                row.append((ch, colours[0], colours[1]))
            colours = apply_sgr(m.group(1), colours)
            pos = m.end()
        for ch in line[pos:]:
            row.append((ch, colours[0], colours[1]))
        row = row[:80] + [(" ", 7, 0)] * (80 - len(row))
        cells.extend(row)
    cells += [(" ", 7, 0)] * (4000 - len(cells))
    return cells


CSI = re.compile(r"\x1b\[([?0-9;]*)([A-Za-z])|\x1b\][^\x07]*\x07|\x1b[()][0-9A-B]")


def cast_frames(path):
    """The cast as (time, cells) after each of its events; cells as above."""
    screen = [(" ", 7, 0)] * 4000
    colours = (7, 0)
    cursor = 0
    frames = []
    with open(path) as f:
        f.readline()
        for line in f:
            t, kind, data = json.loads(line)
            if kind != "o":
                continue
            pos = 0
            for m in CSI.finditer(data):
                for ch in data[pos:m.start()]:
                    if 0 <= cursor < 4000:
                        screen[cursor] = (ch, colours[0], colours[1])
                    cursor += 1
                pos = m.end()
                if m.group(2) == "m":
                    colours = apply_sgr(m.group(1), colours)
                elif m.group(2) == "H":
                    parts = (m.group(1) or "1;1").split(";")
                    cursor = (int(parts[0] or 1) - 1) * 80 + int(parts[1] if len(parts) > 1 and parts[1] else 1) - 1
                elif m.group(2) == "J":
                    screen = [(" ", colours[0], colours[1])] * 4000
            for ch in data[pos:]:
                if 0 <= cursor < 4000:
                    screen[cursor] = (ch, colours[0], colours[1])
                cursor += 1
            frames.append((t, list(screen)))
    return frames


def same_cells(a, b):
    # A blank shows its background only; the glyph of a full block its foreground only.
    def norm(c):
        ch, fg, bg = c
        if ch == " ":
            return (" ", 0, bg)
        if ch == "\u2588":
            return ("\u2588", fg, 0)
        return c
    return sum(1 for x, y in zip(a, b) if norm(x) == norm(y)) / 4000


def is_mono(cells):
    return any(ch not in " \u2588\u2593\u2592\u2591" for ch, _, _ in cells)


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"data") + 8
    return array.array("h", data[at:])


def first_loud(samples, start=0, level=2000):
    for i in range(start, len(samples)):
        if abs(samples[i]) >= level:
            return i // 2
    return None


def wait_for(pane, pattern, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        m = re.search(pattern, pane.text())
        if m:
            return m
        time.sleep(0.1)
    return None


def ends_early(pane, exe, how, expected_status, pulse_env):
    pane.type("clear; %s; echo status=$?" % exe)
    time.sleep(6)
    check(is_mono(cells_of_capture(pane.capture())) or "\u2588" in pane.text(), "%s: the show is on screen" % how)
    if how == "a key":
        pane.key("x")
    else:
        pane.key("C-c")
    m = wait_for(pane, r"status=(\d+)", 10)
    check(m is not None and int(m.group(1)) == expected_status,
          "%s ends it with status %s (got %s)" % (how, expected_status, m.group(1) if m else "none"))
    time.sleep(0.5)
    check(pane.cursor_shown(), "%s: the cursor is shown again" % how)
    pane.type("echo given-back")
    m = wait_for(pane, r"[$#] (x?)echo given-back\ngiven-back", 5)
    check(m is not None, "%s: the shell takes commands again" % how)
    check(m is None or m.group(1) == "", "%s: the key did not land at the prompt" % how)


def whole_show(pane, pulse, exe, work, cast, wav):
    recording = os.path.join(work, "live.raw")
    record_start = pulse.record(recording)
    pane.type("clear; %s; echo status=$?" % exe)
    launched = time.monotonic()
    frames = cast_frames(cast)
    switches = [frames[i][0] for i in range(1, len(frames)) if is_mono(frames[i][1]) != is_mono(frames[i - 1][1])]
    captures = []
    ended = None
    while time.monotonic() - launched < 130:
        t0 = time.monotonic()
        text = pane.capture()
        t1 = time.monotonic()
        if "status=" in text:
            ended = t1
            break
        captures.append(((t0 + t1) / 2, cells_of_capture(text)))
        time.sleep(0.02)
    m = wait_for(pane, r"status=(\d+)", 5)
    pulse.stop_recording()
    check(m is not None and m.group(1) == "0", "the whole show ends with status 0 (got %s)" % (m.group(1) if m else "none"))
    duration = (ended or time.monotonic()) - launched
    check(115.5 <= duration <= 117.5, "the whole show took %.2f s from the command to the prompt (115.5-117.5)" % duration)

    # The sound: the recording is the offline soundtrack, shifted; followed
    # second by second, a stretch the sound server filled in (an underrun)
    # shows as a step in the shift.
    reference = read_wav(wav)
    live = array.array("h", open(recording, "rb").read())
    ref_on = first_loud(reference)
    live_on = first_loud(live)
    check(live_on is not None, "the recording has the show's sound")
    if live_on is None:
        return
    shift = live_on - ref_on  # recording frame = show frame + shift
    steps = []
    worst = 0
    compared = 0
    offset = 0
    for at_s in range(2, 116):
        base = at_s * RATE
        best = None
        for d in range(offset - 1000, offset + 1001):
            r = base + shift + d
            if r < 0 or (r + 1000) * 2 > len(live):
                continue
            e = 0
            for k in range(0, 1000, 25):
                e += abs(live[2 * (r + k)] - reference[2 * (base + k)])
                if best is not None and e >= best[0]:
                    break
            if best is None or e < best[0]:
                best = (e, d)
        if best is None:
            break
        stepped = best[1] != offset
        if stepped:
            steps.append((at_s, best[1] - offset))
        offset = best[1]
        r = base + shift + offset
        compared += 1
        if stepped:
            continue  # the second that holds the step is not one stretch
        worst = max(worst, max(abs(live[2 * (r + k) + c] - reference[2 * (base + k) + c])
                               for k in range(0, 4410, 3) for c in (0, 1)))
    print("sound: the show starts %.3f s into the recording; %d seconds compared; steps (second, frames): %s; "
          "largest sample difference %d" % (shift / RATE, compared, steps, worst))
    check(compared >= 110, "the recording lasts the show (%d of 114 seconds compared)" % compared)
    check(worst <= 2, "the recorded samples are the soundtrack's (largest difference %d)" % worst)
    filled = sum(abs(d) for _, d in steps)
    check(filled <= RATE // 10, "at most 100 ms of the sound lost to underruns (%.1f ms in %d)"
          % (filled * 1000 / RATE, len(steps)))
    
    # The picture: each capture is one of the show's frames near the time
    # the sound says is being heard.
    def heard_at(wall):  # show seconds heard at a wall time
        seconds = wall - record_start
        shifted = shift + sum(d for at, d in steps if at <= seconds - shift / RATE)
        return seconds - shifted / RATE
    times = [f[0] for f in frames]
    scores = []
    lags = []
    import bisect
    for wall, cells in captures[::10]:
        s = heard_at(wall)
        lo = bisect.bisect_left(times, s - 1.0)
        hi = bisect.bisect_right(times, s + 1.0)
        best = max(((same_cells(cells, frames[i][1]), times[i]) for i in range(lo, hi)), default=(0, 0))
        scores.append(best[0])
        if best[0] > 0.9:
            lags.append(best[1] - s)
    scores.sort()
    print("picture: %d captures compared; cells matching the best frame: median %.3f, lowest %.3f; "
          "picture minus sound: median %.3f s" % (len(scores), scores[len(scores) // 2], scores[0],
                                                  sorted(lags)[len(lags) // 2] if lags else float("nan")))
    # A live frame is drawn at the clock's time, the recording's at its own
    # frame times: the automaton and the effects' motion differ a little.
    check(scores[len(scores) // 2] >= 0.8, "the pictures are the show's (median match %.3f)" % scores[len(scores) // 2])

    # The converter's switches against the sound heard then.
    for switch in switches[:6]:
        before = [c for c in captures if heard_at(c[0]) < switch]
        after = [c for c in captures if heard_at(c[0]) >= switch]
        if not before or not after:
            continue
        want = is_mono(frames[times.index(switch)][1])
        seen = next((c for c in captures if heard_at(c[0]) > switch - 0.5 and is_mono(c[1]) == want), None)
        if seen is None:
            continue
        # The last capture before it still showed the other converter.
        previous = max((c for c in captures if c[0] < seen[0]), key=lambda c: c[0], default=None)
        lag = heard_at(seen[0]) - switch
        step = seen[0] - previous[0] if previous else 0
        print("switch at %.3f s (to %s): seen %.3f s after the sound (captures %.3f s apart)"
              % (switch, "mono" if want else "colour", lag, step))
        check(-0.034 - step <= lag <= 0.034 + step, "the converter switches with the sound at %.2f s" % switch)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--keep", help="a folder to keep the recordings in")
    parser.add_argument("--linux", metavar="QELV4",
                        help="run this Linux build the same way instead (through ALSA's pulse plugin), for comparison")
    args = parser.parse_args()
    for tool in ("tmux", "wine", "pulseaudio", "parecord"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return 0
    work = tempfile.mkdtemp(prefix="qelv4-live-")
    if args.linux:
        exe = os.path.abspath(args.linux)
        with open(os.path.join(work, "asoundrc"), "w") as f:
            f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        os.environ["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + os.path.join(work, "asoundrc")
        run = [exe]
    else:
        exe = WINE_RUN + " " + os.path.abspath(os.path.join(args.build, "qelv4.exe"))
        run = [WINE_RUN, os.path.abspath(os.path.join(args.build, "qelv4.exe"))]
    pulse = Pulse(work)
    pane = Pane(work, pulse.env)
    try:
        if not args.quick:
            cast = os.path.join(work, "show.cast")
            wav = os.path.join(work, "show.wav")
            subprocess.run(run + ["--cast", cast, "--wav", wav], check=True)
            whole_show(pane, pulse, exe, work, cast, wav)
        ends_early(pane, exe, "a key", 0, pulse.env)
        # Linux reads Ctrl-C as a key (raw input); Windows gets it as a control event.
        ends_early(pane, exe, "Ctrl-C", 0 if args.linux else 0xC000013A & 0xFF, pulse.env)
    finally:
        pane.close()
        pulse.close()
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True, ignore=shutil.ignore_patterns("native", "run"))
        shutil.rmtree(work, ignore_errors=True)
    print("%d checks failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
