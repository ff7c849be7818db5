'use strict';
// The page's player in the audio thread: the player's own WebAssembly module
// (src/web/worklet_player.cpp), run by an AudioWorklet processor that fills
// each block of the output as the output asks for it, at the context's own
// rate, from the song it renders a few seconds ahead, and tells the page which
// rows start at which of the context's frames.
// Without AudioWorklet the page runs the same player on its own thread, from a
// ScriptProcessor: this file is then an ordinary script of the page.

// The player's module and what the page says to it. Every message is one of
// { type: 'start', file: ArrayBuffer, capture: bool }, { type: 'stop' },
// { type: 'controls', paused, volumeStep, muted } and { type: 'capture' }; the
// player answers with { type: 'started', result }, { type: 'rows', rows:
// [[frame, position, row], ...] } (rows rendered, each with the context frame
// it will be played at), { type: 'paused', frame } and { type: 'resumed',
// frame, rows }, { type: 'status', songFrames, gapFrames, playing } and
// { type: 'capture', samples: Int16Array }.
class ReliefPlayerCore {
  // The player's module needs nothing of the page: what its C library still
  // names (files, the environment) is answered with "not supported" or
  // "empty", and it has no way to end the page.
  static async instantiate(bytes) {
    const module = await WebAssembly.compile(bytes);
    let memory = null;
    const known = {
      environ_sizes_get: (count, size) => {
        new Uint32Array(memory.buffer, count, 1)[0] = 0;
        new Uint32Array(memory.buffer, size, 1)[0] = 0;
        return 0;
      },
      environ_get: () => 0,
      emscripten_notify_memory_growth: () => {},
      proc_exit: () => { throw new Error('the sound player ended'); },
    };
    const imports = {};
    for (const entry of WebAssembly.Module.imports(module)) {
      if (entry.kind !== 'function') continue;
      imports[entry.module] = imports[entry.module] || {};
      imports[entry.module][entry.name] = known[entry.name] || (() => 52);  // ENOSYS
    }
    const instance = await WebAssembly.instantiate(module, imports);
    memory = instance.exports.memory;
    if (instance.exports._initialize) instance.exports._initialize();
    return new ReliefPlayerCore(instance.exports);
  }

  constructor(exports) {
    this.exports = exports;
    this.playing = false;
    this.paused = false;
    this.songFrames = 0;
    this.gapFrames = 0;
    this.blocks = 0;
  }

  // The answer to a message, or null: { message, transfer }.
  receive(message, rate) {
    const e = this.exports;
    switch (message.type) {
      case 'start': {
        const file = new Uint8Array(message.file);
        const at = e.relief_player_file(file.length);
        if (!at) return { message: { type: 'started', result: 1 } };
        new Uint8Array(e.memory.buffer, at, file.length).set(file);
        const result = e.relief_player_start(rate, message.capture ? 1 : 0);
        this.playing = result === 0;
        this.songFrames = 0;
        this.gapFrames = 0;
        return { message: { type: 'started', result: result } };
      }
      case 'stop':
        e.relief_player_stop();
        this.playing = false;
        return { message: this.status() };
      case 'controls':
        e.relief_player_controls(message.paused ? 1 : 0, message.volumeStep | 0,
                                 message.muted ? 1 : 0);
        this.paused = !!message.paused;
        return null;
      case 'capture': {
        const frames = e.relief_player_captured_frames();
        const samples = new Int16Array(frames * 2);
        samples.set(new Int16Array(e.memory.buffer, e.relief_player_captured(), frames * 2));
        return { message: { type: 'capture', samples: samples }, transfer: [samples.buffer] };
      }
      default:
        return null;
    }
  }

  status() {
    return { type: 'status', songFrames: this.songFrames, gapFrames: this.gapFrames,
             playing: this.playing };
  }

  // Fills the two channels from the context's frame first on, at rate frames
  // a second; gives the message for the page, or null: the rows rendered in
  // the block; the pause's start, from which frame on the rows told are not
  // heard, or its end, with all the rows ahead told again; and about four
  // times a second how it goes.
  render(left, right, first, rate) {
    const e = this.exports;
    const frames = left.length;
    const done = e.relief_player_render(frames, first);
    // The player's memory may have grown since the last block.
    const heap = new Float32Array(e.memory.buffer);
    const l = e.relief_player_left() / 4;
    const r = e.relief_player_right() / 4;
    left.set(heap.subarray(l, l + frames));
    right.set(heap.subarray(r, r + frames));
    if (this.playing) {
      this.songFrames += done;
      const stillPlaying = e.relief_player_playing() === 1;
      // Frames the song should have filled and did not: never, while the
      // player renders ahead of the output.
      if (stillPlaying && !this.paused) this.gapFrames += frames - done;
      this.playing = stillPlaying;
    }
    const rows = [];
    const count = e.relief_player_row_count();
    for (let i = 0; i < count; i++) {
      rows.push([e.relief_player_row_frame(i), e.relief_player_row_position(i),
                 e.relief_player_row_row(i)]);
    }
    const event = e.relief_player_event();
    if (event === 1) return { type: 'paused', frame: e.relief_player_event_frame() };
    if (event === 2) return { type: 'resumed', frame: e.relief_player_event_frame(), rows: rows };
    if (rows.length) return { type: 'rows', rows: rows };
    this.blocks += 1;
    if (this.blocks * frames >= rate / 4) {
      this.blocks = 0;
      return this.status();
    }
    return null;
  }
}

if (typeof AudioWorkletProcessor === 'function') {
  class ReliefPlayerNode extends AudioWorkletProcessor {
    constructor() {
      super();
      this.core = null;
      this.port.onmessage = (event) => this.receive(event.data);
    }

    async receive(message) {
      if (message.type === 'load') {
        try {
          this.core = await ReliefPlayerCore.instantiate(message.wasm);
          this.port.postMessage({ type: 'ready' });
        } catch (error) {
          this.port.postMessage({ type: 'failed', why: String(error && error.message || error) });
        }
        return;
      }
      if (!this.core) return;
      const answer = this.core.receive(message, sampleRate);
      if (answer) this.port.postMessage(answer.message, answer.transfer || []);
    }

    process(inputs, outputs) {
      const output = outputs[0];
      if (this.core) {
        const message = this.core.render(output[0], output[1] || output[0], currentFrame,
                                         sampleRate);
        if (message) this.port.postMessage(message);
      }
      return true;
    }
  }
  registerProcessor('relief-player', ReliefPlayerNode);
}
