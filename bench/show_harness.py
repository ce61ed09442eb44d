"""What the Python benches share: the show in a pseudo-terminal, a private
sound server with a null sink, and a recorder of that sink's monitor that
notes when each chunk arrives.

Imported by the scripts in bench/startup and bench/sync, which put this
folder on their module path.
"""
import array
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

RATE = 44100

DA1_QUERIES = (b"\x1b[c", b"\x1b[0c")
DA1_ANSWER = b"\x1b[?62c"


def start_in_pty(argv, env, core=None, columns=80, rows=50):
    """The program in a fresh pseudo-terminal of the given size, in a session
    of its own, standard error discarded; pinned to `core` when given.
    Returns (process, master descriptor, monotonic ns just before the exec)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def child_setup():
        if core is not None:
            os.sched_setaffinity(0, {core})

    t0 = time.monotonic_ns()
    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, env=env,
                            start_new_session=True, preexec_fn=child_setup, close_fds=True)
    os.close(slave)
    return proc, master, t0


def read_output(master, proc, timeout_s):
    """The program's next output as (monotonic ns on its arrival, bytes);
    (None, b"") when none came within timeout_s and the program still runs;
    None once its output has ended or it has exited."""
    ready, _, _ = select.select([master], [], [], timeout_s)
    if not ready:
        return None if proc.poll() is not None else (None, b"")
    try:
        chunk = os.read(master, 65536)
    except OSError:
        return None
    now = time.monotonic_ns()
    return (now, chunk) if chunk else None


class Da1Answerer:
    """Answers the device attribute query as a VT220-class terminal does,
    however the output is cut into chunks."""

    def __init__(self):
        self.seen = b""

    def feed(self, master, chunk):
        self.seen = (self.seen + chunk)[-64:]
        for q in DA1_QUERIES:
            while q in self.seen:
                os.write(master, DA1_ANSWER)
                self.seen = self.seen.replace(q, b"", 1)


def end_process(proc, master):
    """Kills the program (still running or stopped) and reaps it; its
    resource usage."""
    try:
        os.kill(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = -signal.SIGKILL
    os.close(master)
    return usage


class SoundServer:
    """A private PulseAudio server in `folder` with one null sink,
    qelv4_sink, at 44100 Hz; `env` reaches it (through ALSA's pulse plugin
    too) and no other."""

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "native")
        os.makedirs(os.path.join(folder, "run"), exist_ok=True)
        with open(os.path.join(folder, "asoundrc"), "w") as f:
            f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        with open(os.path.join(folder, "cookie"), "wb") as f:
            f.write(b"q" * 256)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(folder, "run"), HOME=folder,
                        PULSE_SERVER="unix:" + self.socket, PULSE_COOKIE=os.path.join(folder, "cookie"),
                        ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:" + os.path.join(folder, "asoundrc"))
        self.log = open(os.path.join(folder, "server.log"), "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "--load=module-null-sink sink_name=qelv4_sink rate=%d channels=2" % RATE,
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.socket],
            env=self.env, stderr=self.log, stdout=self.log)
        for _ in range(100):
            if os.path.exists(self.socket):
                break
            time.sleep(0.05)
        else:
            raise SystemExit("the sound server did not start (see %s)" % self.log.name)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Recorder(threading.Thread):
    """parec on the sink's monitor; each chunk with its arrival time on the
    monotonic clock."""

    def __init__(self, env, latency_ms=2):
        super().__init__(daemon=True)
        self.proc = subprocess.Popen(
            ["parec", "--device=qelv4_sink.monitor", "--format=s16le", "--rate=%d" % RATE, "--channels=2",
             "--raw", "--latency-msec=%d" % latency_ms], env=env, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.chunks = []
        self.arrivals = []  # (monotonic s, frames so far)
        self.frames = 0
        self.running = True

    def run(self):
        fd = self.proc.stdout.fileno()
        while self.running:
            data = os.read(fd, 4096)
            now = time.monotonic()
            if not data:
                break
            self.chunks.append(data)
            self.frames += len(data) // 4
            self.arrivals.append((now, self.frames))

    def wait_until_recording(self, timeout_s=5.0):
        deadline = time.monotonic() + timeout_s
        while not self.arrivals and time.monotonic() < deadline:
            time.sleep(0.01)
        return bool(self.arrivals)

    def stop(self):
        self.running = False
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait()

    def samples(self):
        """Both channels, interleaved."""
        raw = b"".join(self.chunks)
        pcm = array.array("h")
        pcm.frombytes(raw[: len(raw) // 4 * 4])
        if sys.byteorder != "little":
            pcm.byteswap()
        return pcm

    def clock(self):
        """Monotonic time of sample 0."""
        return min(t - n / RATE for t, n in self.arrivals)


def read_wav_pcm(path):
    """The interleaved 16-bit samples of a WAV file the program wrote."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"data") + 8
    pcm = array.array("h")
    pcm.frombytes(data[at:at + (len(data) - at) // 4 * 4])
    if sys.byteorder != "little":
        pcm.byteswap()
    return pcm
