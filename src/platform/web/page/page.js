// The page around the show: the canvas, the start gesture, the keys, the
// sound (an AudioWorklet fed with the show's blocks) and playing again.
// qelv4_library.js calls into the controller below; window.qelv4Page is
// also what the tests read (state, the frame on screen and its time).
'use strict';

window.qelv4Page = (function () {
  const canvas = document.getElementById('picture');
  const context2d = canvas.getContext('2d');
  const prompt = document.getElementById('prompt');
  const statusLine = document.getElementById('status');
  // The worklet's source, fetched with the page so that starting the sound
  // after the click does not wait for the network.
  const workletSource = fetch('audio_worklet.js').then((response) => response.text())
    .then((text) => URL.createObjectURL(new Blob([text], { type: 'text/javascript' })))
    .catch(() => 'audio_worklet.js');

  let state = 'loading';  // ready (first picture, waiting), running, ended
  let endAsked = false;
  let startNow = null;     // resolves the show's wait for the start gesture
  let replay = false;      // the gesture came before the show asked for it
  let compiled = null;     // the compiled module, kept for playing again
  let holdAt = Infinity;   // the show's time at which to hold the picture
  let held = null;
  // The frame on screen, and each change of converter with its moment.
  const shown = { frames: 0, tick: 0, at: 0, order: 0, row: 0, mono: 0, switches: [], held: null };

  const promptText = prompt.querySelector('span');
  const titleText = document.getElementById('title');

  function say(text) {
    promptText.textContent = text;
    prompt.classList.toggle('hidden', !text);
  }

  function setStatus(text) {
    statusLine.textContent = text;
  }

  // The sound: one context for the page's life, and a worklet that plays
  // the blocks the show sends. framesHeard is what has left the speakers:
  // the worklet's reports (frames played at a frame of the context) matched
  // with the context frame being heard now.
  const audio = {
    context: null,
    node: null,
    rate: 0,
    blockFrames: 0,
    reports: [],
    reason: '',
    running: false,
    stalledSince: 0,
    clockFrom: null,  // once the context stops: { frames, at } and the clock goes on

    // The context is made as the page loads, suspended: the browser's audio
    // takes a tenth of a second or more to start, which the click would
    // otherwise wait for. The click resumes it; the show starts once the
    // worklet is in place, and what it hears stays at the beginning until
    // the context runs.
    prepare(rate) {
      if (!this.preparing) this.preparing = this.make(rate);
      return this.preparing;
    },

    async make(rate) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) {
        this.reason = 'this browser has no Web Audio';
        return false;
      }
      try {
        this.context = new Context({ sampleRate: rate, latencyHint: 'interactive' });
      } catch (error) {
        this.reason = 'the browser gave no audio output (' + error.message + ')';
        return false;
      }
      this.rate = rate;
      if (!this.context.audioWorklet) {
        this.reason = 'audio worklets need a secure page (https, or http on localhost)';
        return false;
      }
      try {
        await this.context.audioWorklet.addModule(await workletSource);
        this.node = new AudioWorkletNode(this.context, 'qelv4-ring',
          { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
      } catch (error) {
        this.reason = 'the audio worklet did not load (' + error.message + ')';
        return false;
      }
      this.node.port.onmessage = (event) => this.report(event.data);
      this.node.connect(this.context.destination);
      return true;
    },

    // In the click's handler: the browser lets a page start its sound there.
    resume() {
      if (this.context) this.context.resume().catch(() => {});
    },

    start(blockFrames, blocks) {
      this.blockFrames = blockFrames;
      this.reports = [];
      this.clockFrom = null;
      this.stalledSince = 0;
      this.startedAt = performance.now();
      this.running = true;
      this.node.port.postMessage({ type: 'start', blockFrames: blockFrames, blocks: blocks });
    },

    block(sequence, pcm) {
      this.node.port.postMessage({ type: 'block', sequence: sequence, pcm: pcm }, [pcm.buffer]);
    },

    report(r) {
      this.reports.push(r);
      if (this.reports.length > 128) this.reports.splice(0, 64);
    },

    // The context frame at the speakers now: the output timestamp moved on
    // by the time since it was taken, never past what has been rendered.
    heardContextFrame() {
      const c = this.context;
      let seconds = c.currentTime - (c.outputLatency || c.baseLatency || 0);
      if (c.getOutputTimestamp) {
        const stamp = c.getOutputTimestamp();
        if (stamp.performanceTime > 0) {
          seconds = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
        }
      }
      return Math.min(seconds, c.currentTime) * this.rate;
    },

    framesHeard() {
      if (!this.running) return 0;
      if (this.clockFrom) {
        return this.clockFrom.frames + (performance.now() - this.clockFrom.at) * this.rate / 1000;
      }
      const heard = this.fromReports();
      // A context the browser does not start (no permission to play) or
      // stops (the device gone) would hold the picture still: after half a
      // second the show goes on by the clock, in silence.
      if (this.context.state !== 'running') {
        const now = performance.now();
        if (!this.stalledSince) this.stalledSince = now;
        if (now - this.stalledSince > 500) {
          // Never started: the show keeps the time it would have had.
          this.clockFrom = heard > 0 ? { frames: heard, at: now } : { frames: 0, at: this.startedAt };
          this.reason = heard > 0 ? 'the browser stopped the sound (' + this.context.state + ')'
                                  : 'the browser did not let the page play sound';
          setStatus('no sound: ' + this.reason + '; the show goes on in silence');
          this.context.resume().catch(() => {});
        }
      } else {
        this.stalledSince = 0;
      }
      return heard;
    },

    fromReports() {
      const now = this.heardContextFrame();
      const r = this.reports;
      for (let k = r.length - 1; k >= 0; --k) {
        if (r[k].frame > now) continue;
        const limit = k + 1 < r.length ? r[k + 1].played - r[k].played : 4 * 128;
        return r[k].played + Math.min(now - r[k].frame, limit);
      }
      return 0;
    },

    stop() {
      this.running = false;
      if (this.node) this.node.port.postMessage({ type: 'stop' });
    },
  };

  // Keys and clicks. Before the start either one starts the show; during
  // it any key ends it (Alt-Enter and a click toggle full screen instead);
  // after it, either one plays it again.
  function fullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  function gesture(event) {
    if (state === 'ready' && startNow) {
      shown.gestureAt = event.timeStamp;
      shown.firstRunningAt = 0;
      const go = startNow;
      startNow = null;
      go();
    } else if (state === 'ended') {
      replay = true;
      launch();
    } else if (state === 'loading') {
      replay = true;  // starts as soon as the first picture is there
    }
  }

  // Keys a terminal would not pass on either: modifiers alone (Alt before
  // Alt-Enter) and the browser's own full-screen key.
  const notKeys = new Set(['Alt', 'AltGraph', 'Control', 'Shift', 'Meta', 'OS', 'CapsLock', 'NumLock', 'F11']);

  window.addEventListener('keydown', (event) => {
    if (event.repeat || notKeys.has(event.key)) return;
    if (event.altKey && event.key === 'Enter') {
      event.preventDefault();
      fullscreen();
      return;
    }
    if (state === 'running') {
      endAsked = true;
      event.preventDefault();
      return;
    }
    gesture(event);
  });
  window.addEventListener('pointerdown', (event) => {
    if (state === 'running') {
      fullscreen();
      return;
    }
    gesture(event);
  });

  // The show's calls (qelv4_library.js).
  const controller = {
    audio: audio,

    setTitle(text) {
      document.title = text;
      titleText.textContent = text;
    },

    draw(buffer, pixels, x, y, width, height, frame) {
      if (width > 0 && height > 0) {
        const picture = new ImageData(new Uint8ClampedArray(buffer, pixels, 640 * 600 * 4), 640, 600);
        context2d.putImageData(picture, 0, 0, x, y, width, height);
      }
      const now = performance.now();
      if (frame.mono !== shown.mono) {
        shown.switches.push({ tick: frame.tick, at: now, mono: frame.mono, order: frame.order, row: frame.row });
      }
      if (state === 'running' && !shown.firstRunningAt) shown.firstRunningAt = now;
      shown.frames += 1;
      shown.tick = frame.tick;
      shown.order = frame.order;
      shown.row = frame.row;
      shown.mono = frame.mono;
      shown.at = now;
    },

    waitStart(rate) {
      state = 'ready';
      return new Promise((resolve) => {
        audio.prepare(rate);
        const begin = () => {
          say('');
          audio.resume();
          audio.prepare(rate).then((sound) => {
            if (!sound) setStatus('no sound: ' + audio.reason + '; the show runs in silence');
            state = 'running';
            shown.audioOpenAt = performance.now();
            resolve(sound);
          });
        };
        if (replay) {
          replay = false;
          begin();
        } else {
          say('press a key or click to start');
          startNow = begin;
        }
      });
    },

    noSoundReason() {
      return audio.reason;
    },

    nextFrame(done) {
      if (shown.tick >= holdAt) {
        // Held (the tests look at one frame): the loop waits here.
        shown.held = shown.tick;
        held = () => controller.nextFrame(done);
        return;
      }
      let called = false;
      const once = () => {
        if (called) return;
        called = true;
        done(endAsked);
      };
      requestAnimationFrame(once);
      // A hidden page gets no animation frames; the sound still needs its
      // blocks, and timers still run there (if slowly).
      setTimeout(once, 100);
    },

    showEnded() {
      state = 'ended';
      say('the end: press a key or click to play again');
    },
  };

  function launch() {
    state = 'loading';
    endAsked = false;
    shown.switches = [];
    shown.tick = 0;
    shown.mono = 0;
    shown.runs = (shown.runs || 0) + 1;
    say('loading…');
    const options = {
      page: controller,
      canvas: canvas,
      print: (text) => console.log(text),
      printErr: (text) => {
        console.warn(text);
        setStatus(text.replace(/^qelv4: /, ''));
      },
    };
    if (compiled) {
      options.instantiateWasm = (imports, done) => {
        WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled));
        return {};
      };
    } else {
      options.instantiateWasm = (imports, done) => {
        // Compiled from the bytes rather than streamed: any static host will
        // do, whatever type it gives a .wasm file.
        fetch('qelv4.wasm').then((response) => {
          if (!response.ok) throw new Error('qelv4.wasm: ' + response.status);
          return response.arrayBuffer();
        }).then((bytes) => WebAssembly.compile(bytes)).then((module) => {
          compiled = module;
          return WebAssembly.instantiate(module, imports);
        }).then((instance) => done(instance, compiled)).catch((error) => {
          say('the show could not load: ' + error.message);
        });
        return {};
      };
    }
    createQelv4(options);
  }

  return {
    launch: launch,
    // Holds the show at its first frame from `ms` on; release goes on.
    hold: (ms) => { holdAt = ms; },
    release: () => {
      holdAt = Infinity;
      shown.held = null;
      const go = held;
      held = null;
      if (go) go();
    },
    state: () => state,
    shown: shown,
    audio: audio,
  };
})();
