// Plays the show's ring of 20 ms blocks as the page sends them. A block
// plays only once it has arrived: a late one leaves silence and the count
// where it is, so the picture, which follows the count, waits with the
// sound. Every few render quanta the worklet says how many frames it had
// played at which frame of the context, for the page to work out what the
// listener hears.
class RingPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blockFrames = 0;
    this.count = 0;
    this.blocks = [];
    this.sequences = [];
    this.played = 0;
    this.quanta = 0;
    this.stopped = true;
    this.port.onmessage = (event) => {
      const m = event.data;
      if (m.type === 'start') {
        this.blockFrames = m.blockFrames;
        this.count = m.blocks;
        this.blocks = new Array(m.blocks);
        this.sequences = new Array(m.blocks).fill(-1);
        this.played = 0;
        this.quanta = 0;
        this.stopped = false;
      } else if (m.type === 'block' && this.count > 0) {
        const slot = m.sequence % this.count;
        this.blocks[slot] = m.pcm;
        this.sequences[slot] = m.sequence;
      } else if (m.type === 'stop') {
        this.stopped = true;
        this.count = 0;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    const n = left.length;
    const before = this.played;
    let i = 0;
    if (!this.stopped) {
      while (i < n) {
        const sequence = Math.floor(this.played / this.blockFrames);
        const slot = sequence % this.count;
        if (this.sequences[slot] !== sequence) break;
        const pcm = this.blocks[slot];
        let f = this.played - sequence * this.blockFrames;
        const take = Math.min(n - i, this.blockFrames - f);
        for (let k = 0; k < take; ++k, ++f, ++i) {
          left[i] = pcm[2 * f] / 32768;
          right[i] = pcm[2 * f + 1] / 32768;
        }
        this.played += take;
      }
      if ((this.quanta++ & 3) === 0 || this.played - before < n) {
        this.port.postMessage({ played: before, frame: currentFrame, late: this.played - before < n });
      }
    }
    for (; i < n; ++i) left[i] = right[i] = 0;
    return true;
  }
}

registerProcessor('qelv4-ring', RingPlayer);
