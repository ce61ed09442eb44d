// The whole show in Chromium, played into a private sound server's null
// sink and recorded from its monitor (when pulseaudio and parecord are
// installed): it ends at the end mark, sounds as the program's --wav, and
// every change of converter is shown when the music heard has reached it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const rate = 44100;

// An X display of our own for a windowed Chromium (headless Chromium plays
// into no sound server).
async function display(work) {
  for (let number = 90 + (process.pid % 50); number < 200; ++number) {
    if (fs.existsSync('/tmp/.X11-unix/X' + number) || fs.existsSync('/tmp/.X' + number + '-lock')) continue;
    const log = fs.openSync(path.join(work, 'xvfb.log'), 'w');
    const xvfb = spawn('Xvfb', [':' + number, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: ['ignore', log, log] });
    for (let i = 0; i < 100 && !fs.existsSync('/tmp/.X11-unix/X' + number); ++i) await new Promise((done) => setTimeout(done, 50));
    if (!fs.existsSync('/tmp/.X11-unix/X' + number)) {
      xvfb.kill();
      continue;
    }
    return { name: ':' + number, stop: () => xvfb.kill('SIGTERM') };
  }
  throw new Error('no free X display');
}

// A sound server of our own, reachable only through the environment below.
async function soundServer(work) {
  const dir = fs.mkdtempSync(path.join(work, 'pulse-'));
  fs.mkdirSync(path.join(dir, 'run'), { mode: 0o700 });
  fs.writeFileSync(path.join(dir, 'cookie'), 'q'.repeat(256));
  const socket = path.join(dir, 'native');
  const env = { XDG_RUNTIME_DIR: path.join(dir, 'run'), HOME: dir, PULSE_SERVER: 'unix:' + socket,
                PULSE_COOKIE: path.join(dir, 'cookie') };
  const log = fs.openSync(path.join(dir, 'server.log'), 'w');
  const server = spawn('pulseaudio', ['--daemonize=no', '-n', '--system=no', '--exit-idle-time=-1', '--use-pid-file=no',
    '--log-target=stderr', '--load=module-null-sink sink_name=qelv4_sink rate=44100 channels=2',
    '--load=module-native-protocol-unix auth-anonymous=1 socket=' + socket],
    { env: { ...process.env, ...env }, stdio: ['ignore', log, log] });
  for (let i = 0; i < 100 && !fs.existsSync(socket); ++i) await new Promise((done) => setTimeout(done, 50));
  if (!fs.existsSync(socket)) throw new Error('the sound server did not start (' + path.join(dir, 'server.log') + ')');
  return { dir, env, stop: () => server.kill('SIGTERM') };
}

// Records the sink's monitor, noting how much it has written when, so that
// a frame of the recording can be put at a moment of the system's clock.
function record(server, file) {
  const recorder = spawn('parecord', ['--device=qelv4_sink.monitor', '--format=s16le', '--rate=44100', '--channels=2',
    '--raw', '--latency-msec=10', file], { env: { ...process.env, ...server.env }, stdio: 'ignore' });
  const progress = [];
  const timer = setInterval(() => {
    try {
      progress.push({ at: performance.timeOrigin + performance.now(), frames: fs.statSync(file).size / 4 });
    } catch (error) { /* not yet there */ }
  }, 50);
  return {
    progress,
    // The moment frame 0 was recorded: no frame is written before it is
    // recorded, so the freshest note bounds it best.
    start() {
      let best = Infinity;
      for (const p of progress) if (p.frames > rate) best = Math.min(best, p.at - (p.frames / rate) * 1000);
      return best;
    },
    stop() {
      clearInterval(timer);
      if (recorder.exitCode !== null || recorder.signalCode !== null) return Promise.resolve();
      const exited = new Promise((done) => recorder.on('exit', done));
      recorder.kill('SIGINT');
      return exited;
    },
  };
}

function monoOfRaw(bytes, offset = 0) {
  const frames = Math.floor((bytes.length - offset) / 4);
  const mono = new Float32Array(frames);
  for (let i = 0; i < frames; ++i) mono[i] = (bytes.readInt16LE(offset + 4 * i) + bytes.readInt16LE(offset + 4 * i + 2)) / 65536;
  return mono;
}

function monoOfWav(bytes) {
  let at = 12;
  while (at < bytes.length) {
    const id = bytes.toString('latin1', at, at + 4), size = bytes.readUInt32LE(at + 4);
    if (id === 'data') return monoOfRaw(bytes.subarray(at + 8, at + 8 + size));
    at += 8 + size;
  }
  throw new Error('no data in the WAV file');
}

function envelope(mono, step) {
  const out = new Float32Array(Math.floor(mono.length / step));
  for (let k = 0; k < out.length; ++k) {
    let sum = 0;
    for (let i = k * step; i < (k + 1) * step; ++i) sum += Math.abs(mono[i]);
    out[k] = sum / step;
  }
  return out;
}

function correlation(a, aFrom, b, bFrom, n) {
  let sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (let i = 0; i < n; ++i) {
    const x = a[aFrom + i], y = b[bFrom + i];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
  }
  const va = saa - (sa * sa) / n, vb = sbb - (sb * sb) / n;
  return va > 0 && vb > 0 ? (sab - (sa * sb) / n) / Math.sqrt(va * vb) : 0;
}

// Where the show's first frame lies in the recording (negative where the
// recording misses the very beginning): by the loudness of 10 ms steps
// first, then to the frame around that, twenty seconds in.
function align(recording, show) {
  const step = 441;
  const er = envelope(recording, step), es = envelope(show, step);
  const span = Math.min(es.length, 3000);
  let best = { lag: 0, c: -2 };
  for (let lag = 0; lag + span <= er.length; ++lag) {
    const c = correlation(er, lag, es, 0, span);
    if (c > best.c) best = { lag, c };
  }
  const from = 20 * rate, n = 5 * rate;
  let fine = { lag: 0, c: -2 };
  for (let d = -2 * step; d <= 2 * step; ++d) {
    const lag = best.lag * step + d;
    if (lag + from < 0 || lag + from + n > recording.length) continue;
    const c = correlation(recording, lag + from, show, from, n);
    if (c > fine.c) fine = { lag, c };
  }
  return fine.lag;
}

// The recording's lag behind the show (recording frame = show frame + lag)
// in each window of `seconds`, found near `around`, with how well the
// window then matches: a machine too busy for its sound inserts silence,
// which moves the lag on from there.
function windows(recording, show, around, seconds) {
  const step = 441, length = seconds * rate, probe = rate / 2;
  const out = [];
  for (let from = 0; from + length <= show.length; from += length) {
    let best = { lag: around, c: -2 };
    for (let d = -25 * step; d <= 25 * step; d += step / 9) {
      const lag = around + Math.round(d);
      if (from + lag < 0 || from + lag + probe > recording.length) continue;
      const c = correlation(recording, from + lag, show, from, probe);
      if (c > best.c) best = { lag, c };
    }
    for (let d = -step / 9; d <= step / 9; ++d) {
      const lag = best.lag + d;
      if (from + lag < 0 || from + lag + probe > recording.length) continue;
      const c = correlation(recording, from + lag, show, from, probe);
      if (c > best.c) best = { lag, c };
    }
    let energy = 0;
    for (let i = from; i < from + length; ++i) energy += show[i] * show[i];
    // A window with next to no sound says nothing of the lag.
    const quiet = energy / length < 1e-6;
    if (quiet || best.c < 0.9) best.lag = around;
    const start = Math.max(from, -best.lag);
    const n = Math.min(from + length, recording.length - best.lag) - start;
    out.push({ from, lag: best.lag, quiet, c: n > rate ? correlation(recording, start + best.lag, show, start, n) : 0 });
    around = best.lag;
  }
  return out;
}

export async function wholeShow(t) {
  const { url, browse, open, start, shown, check, work, runProgram, sleep, onPath } = t;
  const wav = path.join(work, 'program.wav');
  let server = null, recorder = null, screen = null;
  const recordingFile = path.join(work, 'page.raw');
  if (onPath('pulseaudio') && onPath('parecord') && onPath('Xvfb')) {
    server = await soundServer(work);
    screen = await display(work);
    recorder = record(server, recordingFile);
  } else {
    console.log('no pulseaudio, parecord or Xvfb: the sound is not recorded (Debian: pulseaudio pulseaudio-utils xvfb)');
  }
  const browser = await browse(server ? { ...server.env, DISPLAY: screen.name } : {});
  try {
    const page = await open(browser, url);
    const origin = await page.evaluate(() => performance.timeOrigin);
    await start(page);
    const clicked = Date.now();
    await page.waitForFunction(() => window.qelv4Page.state() === 'ended', { timeout: 150000, polling: 500 });
    const seconds = (Date.now() - clicked) / 1000;
    const last = await shown(page);
    console.log(`the show ended ${seconds.toFixed(2)} s after the click, its last frame at ${(last.tick / 1000).toFixed(3)} s ` +
                `(order ${last.order} row ${last.row}), ${last.frames} frames`);
    check(last.order === 20 && last.row >= 51 && last.tick > 114000 && last.tick < 118000, 'the show ends at the end mark, near 116 s');
    check(Math.abs(seconds - last.tick / 1000) < 1.5, 'in the time the music takes');
    check((await page.evaluate(() => document.getElementById('status').textContent)) === '', 'nothing said about the sound');
    check(page.errors.length === 0, 'no errors in the console' + (page.errors.length ? ': ' + page.errors.join(' | ') : ''));
    if (!recorder) return;
    await sleep(500);
    await recorder.stop();
    server.stop();
    // Made after the show, which shares the machine with nothing else of ours.
    runProgram(['--wav', wav]);

    const recording = monoOfRaw(fs.readFileSync(recordingFile));
    const show = monoOfWav(fs.readFileSync(wav));
    const lag = align(recording, show);
    // Frames of the show from `first` on, against the recording's.
    const first = Math.max(0, -lag);
    const n = Math.min(show.length, recording.length - lag) - first;
    const level = (a, from, count) => {
      let s = 0;
      for (let i = 0; i < count; ++i) s += a[from + i] * a[from + i];
      return 10 * Math.log10(s / count);
    };
    const levelDifference = level(recording, first + lag, n) - level(show, first, n);
    const parts = windows(recording, show, lag, 2);
    const exact = parts.filter((w) => w.quiet || w.c > 0.99).length;
    let moved = 0;
    for (let k = 1; k < parts.length; ++k) moved += Math.abs(parts[k].lag - parts[k - 1].lag);
    console.log(`the recording: the show's first frame at ${(lag / rate).toFixed(3)} s, ${(n / rate).toFixed(1)} s compared, ` +
                `level ${levelDifference.toFixed(2)} dB from --wav; ${exact} of ${parts.length} windows of 2 s as --wav ` +
                `(correlation above 0.99), ${(1000 * moved / rate).toFixed(1)} ms of gaps in the recording`);
    check(first < rate / 10 && first + n >= show.length - rate / 10, 'the recording holds the whole soundtrack');
    check(Math.abs(levelDifference) < 0.5, 'the page plays at the level of --wav');
    check(exact >= 0.9 * parts.length, 'the page plays what --wav holds, sample for sample');
    check(moved < rate / 10, 'and without gaps of more than a tenth of a second in all');

    // Each change of converter: the song time its frame claims against the
    // song time the sink was playing at the moment the frame was drawn.
    const recordedFrom = recorder.start();
    const errors = last.switches.map((s) => {
      const part = parts[Math.min(parts.length - 1, Math.floor(s.tick / 2000))];
      const heard = ((origin + s.at - recordedFrom) / 1000) * rate - part.lag;
      return s.tick - (heard / rate) * 1000;
    });
    fs.writeFileSync(path.join(work, 'switches.json'), JSON.stringify({ origin, recordedFrom, lag, switches: last.switches,
                                                                    progress: recorder.progress }));
    const worstError = Math.max(...errors.map(Math.abs));
    const sorted = errors.map(Math.abs).sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    console.log(`${errors.length} converter switches: drawn ${median.toFixed(1)} ms from what the sink played (median), ` +
                `${worstError.toFixed(1)} ms at most (${errors.map((e) => e.toFixed(0)).join(' ')})`);
    // The sink's monitor has the sound a few milliseconds before the sink
    // counts it as played, and the recorder's start is known to about its
    // latency (10 ms): a frame, give or take those.
    check(errors.length >= 20 && median <= 1000 / 60 + 10, 'the converter switches land within a frame of the music');
    check(worstError <= 50, 'every one within three frames, even on a busy machine');
  } finally {
    await browser.close();
    if (recorder) await recorder.stop();
    if (server) server.stop();
    if (screen) screen.stop();
  }
}
