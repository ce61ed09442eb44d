#!/usr/bin/env python3
"""The whole show against every misbehaviour of the stand-in libasound.

Each mode runs the release show to its end in an 80 x 50 pseudo-terminal with
QELV4_LIBASOUND pointing at the stand-in (tests/sound/asound_stand_in) and
QELV4_STAND_IN set to the mode, several shows at a time. Reported per mode:
the seconds from the first frame (the end of the first synchronized frame,
ESC [ ? 2026 l) to the exit, the exit status, whether the terminal was given
back (its modes as before, the normal screen and the cursor as the last
word), and the line the show wrote on standard error after it.

A mode passes when the show ends between --earliest and --latest seconds
after its first frame (115.5 and 117.5), exits 0 and restores the terminal.
The exit status of the script is 1 if any mode fails.

  bench/sound/stand_in_shows.py [--build build/release] [--jobs 8] [MODE...]

Build the show first (make build); the stand-in is compiled here, with c++,
into the --folder (the tests' build of it may carry a sanitizer the release
show lacks).
"""
import argparse
import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time

FRAME_END = b"\x1b[?2026l"
NORMAL_SCREEN = b"\x1b[?1049l"
CURSOR_SHOWN = b"\x1b[?25h"

# Those of the tests, then the ones only a whole show shows up.
MODES = [
    "plays",
    "fails:300",
    "blocks:300",
    "races:300",
    "absurd:300",
    "blocks:1500",
    "open-blocks",
    "open-fails",
    "blocks:300:1500",
    "fails:300:1000",
    "no-delay",
    "slow:2000",
    "takes-none:2000",
    "open-blocks:0:3000",
    "open-fails:0:10000",
]


class Show:
    def __init__(self, binary, stand_in, mode, folder):
        self.mode = mode
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 80, 0, 0))
        self.before = termios.tcgetattr(self.slave)
        self.error_path = os.path.join(folder, mode.replace(":", "_") + ".err")
        env = {
            "PATH": "/usr/bin:/bin",
            "TERM": "xterm-256color",
            "LC_ALL": "C.UTF-8",
            "QELV4_LIBASOUND": stand_in,
            "QELV4_STAND_IN": mode,
        }
        slave = self.slave

        def child_setup():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        with open(self.error_path, "wb") as error:
            self.process = subprocess.Popen(
                [binary], stdin=self.slave, stdout=self.slave, stderr=error, env=env,
                preexec_fn=child_setup, close_fds=True)
        self.first_frame = None
        self.exit_time = None
        self.tail = b""
        self.pending = b""

    def pump(self):
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return
        if self.first_frame is None:
            self.pending += data
            if FRAME_END in self.pending:
                self.first_frame = time.monotonic()
                self.pending = b""
            else:
                self.pending = self.pending[-16:]
        self.tail = (self.tail + data)[-4096:]

    def poll_exit(self):
        if self.exit_time is None and self.process.poll() is not None:
            self.exit_time = time.monotonic()

    def restored(self):
        now = termios.tcgetattr(self.slave)
        modes = now[0] == self.before[0] and now[1] == self.before[1] and now[3] == self.before[3]
        normal, cursor = self.tail.rfind(NORMAL_SCREEN), self.tail.rfind(CURSOR_SHOWN)
        alternate, hidden = self.tail.rfind(b"\x1b[?1049h"), self.tail.rfind(b"\x1b[?25l")
        return modes and normal >= 0 and cursor >= 0 and alternate < normal and hidden < cursor

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def run(binary, stand_in, modes, jobs, folder, limit_s):
    waiting = list(modes)
    running, done = [], []
    while waiting or running:
        while waiting and len(running) < jobs:
            running.append(Show(binary, stand_in, waiting.pop(0), folder))
        readable, _, _ = select.select([s.master for s in running], [], [], 0.05)
        for show in running:
            if show.master in readable:
                show.pump()
            show.poll_exit()
        for show in list(running):
            started = show.first_frame or time.monotonic()
            if show.exit_time is not None:
                # What the terminal still has to give (the last restore).
                for _ in range(20):
                    if not select.select([show.master], [], [], 0.01)[0]:
                        break
                    show.pump()
                running.remove(show)
                done.append(show)
            elif time.monotonic() - started > limit_s:
                show.process.kill()
                show.process.wait()
                show.exit_time = None
                running.remove(show)
                done.append(show)
    return done


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--earliest", type=float, default=115.5)
    parser.add_argument("--latest", type=float, default=117.5)
    parser.add_argument("--folder", default="/tmp/qelv4-stand-in-shows")
    parser.add_argument("modes", nargs="*", default=MODES)
    args = parser.parse_args()
    binary = os.path.join(args.build, "qelv4")
    if not os.path.exists(binary):
        sys.exit(f"{binary} is missing: build it first (make build)")
    os.makedirs(args.folder, exist_ok=True)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "../../tests/sound/asound_stand_in/asound_stand_in.cpp")
    stand_in = os.path.join(os.path.abspath(args.folder), "asound_stand_in.so")
    subprocess.run(["c++", "-std=c++20", "-O2", "-shared", "-fPIC", "-pthread", source, "-o", stand_in], check=True)
    done = run(binary, stand_in, args.modes, args.jobs, args.folder, limit_s=300)
    failed = 0
    print(f"{'mode':<20} {'seconds':>8} {'status':>6} {'terminal':>9}  line after the show")
    for show in sorted(done, key=lambda s: args.modes.index(s.mode)):
        with open(show.error_path, "rb") as f:
            told = f.read().decode("utf-8", "replace").strip().replace("\n", " | ")
        if show.exit_time is None or show.first_frame is None:
            seconds, status, restored = "never", "-", False
        else:
            seconds = f"{show.exit_time - show.first_frame:.2f}"
            status = show.process.returncode
            restored = show.restored()
        ok = (seconds != "never" and args.earliest <= float(seconds) <= args.latest and status == 0 and restored)
        failed += not ok
        print(f"{show.mode:<20} {seconds:>8} {status!s:>6} {'restored' if restored else 'NOT':>9}  "
              f"{'' if ok else 'FAIL '}{told}")
        show.close()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
