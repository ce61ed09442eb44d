#!/usr/bin/env python3
"""Where Wine's wave output loses frames, without the show: plays
wave_loop_probe.exe (MODE still, fed, idle or long) into a private PulseAudio null sink,
records the sink and lists every place where the recorded frame numbers do
not count on by one: silence filled in by the server, frames skipped or
played twice. MODE native plays the same numbered frames with pacat instead,
without Wine, for comparison (PROBE_EXE is then not needed).

  bench/windows/wave_loop_gaps.py [--seconds 40] [--runs 1] MODE [PROBE_EXE]
"""
import argparse
import array
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "..", "..", "cmake", "wine_run.sh")
RATE = 44100
RING = 884 * 100


def gaps(samples, still):
    frames = len(samples) // 2
    numbers = [samples[2 * i] | samples[2 * i + 1] << 15 for i in range(frames)]
    # From the first frame heard (the recorder may start after the first).
    start = next((i for i in range(frames) if numbers[i] != 0), None)
    if start is None:
        return None, []
    end = frames
    while end > start and numbers[end - 1] == 0:
        end -= 1
    found = []
    i = start
    while i + 1 < end:
        want = (numbers[i] + 1) % RING if still else numbers[i] + 1
        if numbers[i + 1] == want:
            i += 1
            continue
        j = i + 1
        while j < end and numbers[j] == 0:
            j += 1
        # (recording second, frames of silence filled in, frames the numbers jumped)
        found.append(((i - start) / RATE, j - i - 1, (numbers[j] - numbers[i] - 1) if j < end else None))
        i = j
    return (end - start) / RATE, found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=40)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("mode", choices=("still", "fed", "idle", "long", "native"))
    parser.add_argument("probe", nargs="?")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="qelv4-probe-")
    socket = os.path.join(work, "native")
    os.makedirs(os.path.join(work, "run"))
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "run"), PULSE_SERVER="unix:" + socket,
               PULSE_COOKIE=os.path.join(work, "cookie"))
    server = subprocess.Popen(
        ["pulseaudio", "--daemonize=no", "-n", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--load=module-null-sink sink_name=probe_sink rate=44100 channels=2",
         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket],
        env=dict(env, HOME=work), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(socket):
                break
            time.sleep(0.05)
        for run in range(args.runs):
            path = os.path.join(work, "rec%d.raw" % run)
            recorder = subprocess.Popen(["parecord", "--device=probe_sink.monitor", "--format=s16le", "--rate=44100",
                                         "--channels=2", "--raw", "--latency-msec=10", path], env=env,
                                        stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            if args.mode == "native":
                frames = int(args.seconds * RATE)
                numbered = array.array("h", [0] * (2 * frames))
                numbered[0::2] = array.array("h", [f & 0x7FFF for f in range(1, frames + 1)])
                numbered[1::2] = array.array("h", [(f >> 15) & 0x7FFF for f in range(1, frames + 1)])
                probe = subprocess.run(["pacat", "--playback", "--raw", "--format=s16le", "--rate=44100",
                                        "--channels=2"], env=env, input=numbered.tobytes(), capture_output=True)
                probe.stdout = "pacat"
            else:
                probe = subprocess.run([WINE_RUN, os.path.abspath(args.probe), args.mode, str(args.seconds)],
                                       env=env, capture_output=True, text=True)
            time.sleep(0.3)
            recorder.terminate()
            recorder.wait()
            samples = array.array("h", open(path, "rb").read())
            length, found = gaps(samples, args.mode in ("still", "idle"))
            print("run %d: %s; %s s heard; %d breaks%s" % (run + 1, probe.stdout.strip(), length, len(found),
                                                          "".join("\n  at %.3f s: %d frames of silence, numbers jumped by %s"
                                                                  % f for f in found)))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
