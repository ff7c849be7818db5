'use strict';
// The page's sound. The tune plays in the browser's audio thread: an
// AudioWorklet runs the player (audio_worklet.js, with the player's own
// WebAssembly module from the page's program), which fills each block as the
// output asks for it, from the song it renders seconds ahead, and tells the
// page at which of the context's frames each row starts, as soon as it is
// rendered. The page turns those frames into the times they are heard, from
// the output's own timestamps (getOutputTimestamp, else outputLatency), and
// hands each row with its time to the program's sound device, from which the
// show reads the song place. A busy or frozen page thread so delays pictures,
// never the sound, and when it runs again it knows the rows being heard
// without waiting for the messages that piled up. A page from disk has no
// SharedArrayBuffer: the worklet's port carries the rows.
//
// Without AudioWorklet the same player runs on the page's thread from a
// ScriptProcessor, which asks for each block too; without Web Audio the show
// plays silently at the song's pace, and `why` says so.
const reliefAudio = {
  context: null,
  node: null,
  output: 'none',    // how the page plays the sound: AudioWorklet, ScriptProcessor or none
  why: '',           // when there is no sound, why, in one line for the page
  onWhy: null,       // the page's way to show why, when the sound stops during a show
  send: null,        // a message to the player
  dropped: 0,        // frames of the song that the output asked for and did not get
  songFrames: 0,     // frames of the song played since its start
  // The rows heard in this show, each [frame, position, row, heard_ms,
  // arrived_ms]: its context frame, when it is heard and when the page
  // learnt of it (performance.now() milliseconds).
  rows: [],
  // Tests set this before a show to have the player keep what it renders.
  captureSound: false,
  paused: false,
  volumeStep: 0,     // the volume in steps of 3 dB below full, as the window's
  muted: false,
  waiting: new Map(),

  // Opens the output; called from the page's start button, since a browser
  // starts sound only after a gesture. A second call resumes it.
  async open() {
    if (this.context) {
      // The output opened before; whatever stopped the last show's sound is
      // tried again.
      this.why = '';
      await this.context.resume();
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
      this.why = 'This browser has no Web Audio: the show plays without sound.';
      return;
    }
    // The program's mix rate; a browser that cannot open its context at it
    // opens one at its own rate, at which the player then mixes.
    try {
      this.context = new Context({ sampleRate: 44100, latencyHint: 'interactive' });
    } catch (error) {
      this.context = new Context({ latencyHint: 'interactive' });
    }
    try {
      const rate = this.context.sampleRate;
      if (rate < 4000 || rate > 49170) {
        throw new Error('the browser plays at ' + rate + ' Hz, and the player mixes at 4 to ' +
                        '49.17 kHz');
      }
      if (this.context.audioWorklet && window.AudioWorkletNode) {
        await this.openWorklet();
      } else if (this.context.createScriptProcessor) {
        await this.openScriptProcessor();
      } else {
        throw new Error('no way to play sound of its own');
      }
    } catch (error) {
      this.context.close().catch(() => {});
      this.context = null;
      this.node = null;
      this.send = null;
      this.output = 'none';
      this.why = 'The sound did not start (' + (error && error.message || error) +
        '): the show plays without sound.';
      console.warn('relief: ' + this.why);
      return;
    }
    this.node.connect(this.context.destination);
    await this.context.resume();
  },

  // The player's module, from the page's program.
  playerBytes() {
    const at = Module._relief_worklet_player();
    return Module.HEAPU8.slice(at, at + Module._relief_worklet_player_bytes());
  },

  async openWorklet() {
    const context = this.context;
    // The worklet's code comes with the page, as a data: URL (a page opened
    // from disk may not load blob: URLs into a worklet).
    const source = document.getElementById('relief-audio-worklet').textContent;
    await context.audioWorklet.addModule(
      'data:text/javascript;charset=utf-8,' + encodeURIComponent(source));
    const node = new AudioWorkletNode(context, 'relief-player',
      { numberOfInputs: 0, outputChannelCount: [2] });
    const ready = this.answer('ready');
    node.port.onmessage = (event) => this.receive(event.data);
    node.onprocessorerror = () => this.fail('the audio thread\'s player failed');
    const bytes = this.playerBytes();
    node.port.postMessage({ type: 'load', wasm: bytes.buffer }, [bytes.buffer]);
    await ready;
    this.node = node;
    this.send = (message, transfer) => node.port.postMessage(message, transfer || []);
    this.output = 'AudioWorklet';
  },

  async openScriptProcessor() {
    const context = this.context;
    const core = await ReliefPlayerCore.instantiate(this.playerBytes());
    const node = context.createScriptProcessor(2048, 0, 2);
    node.onaudioprocess = (event) => {
      const out = event.outputBuffer;
      const first = Math.round(event.playbackTime * context.sampleRate);
      const message = core.render(out.getChannelData(0), out.getChannelData(1), first,
                                  context.sampleRate);
      if (message) this.receive(message);
    };
    this.node = node;
    this.send = (message) => {
      const answer = core.receive(message, context.sampleRate);
      if (answer) this.receive(answer.message);
    };
    this.output = 'ScriptProcessor';
  },

  // A promise of the player's next message of the type.
  answer(type) {
    return new Promise((resolve, reject) => this.waiting.set(type, { resolve, reject }));
  },

  receive(message) {
    switch (message.type) {
      case 'resumed':
      case 'rows':
        for (const [frame, position, row] of message.rows) {
          const heard = this.heardMs(frame);
          this.rows.push([frame, position, row, heard, performance.now()]);
          Module._relief_audio_row_heard(heard, position, row);
        }
        break;
      case 'paused':
        // The rows told from that frame on are heard later: told again when
        // the output plays on.
        this.rows = this.rows.filter((entry) => entry[0] < message.frame);
        Module._relief_audio_rows_not_heard_from(this.heardMs(message.frame));
        break;
      case 'status':
        this.songFrames = message.songFrames;
        this.dropped = message.gapFrames;
        break;
      case 'started':
        if (message.result !== 0) {
          this.fail(['', 'it had no memory', 'it cannot play the tune',
                     'it cannot mix at ' + this.context.sampleRate + ' Hz'][message.result] ||
                    'error ' + message.result);
        }
        break;
      case 'failed': {
        const waiting = this.waiting.get('ready');
        this.waiting.delete('ready');
        if (waiting) waiting.reject(new Error(message.why));
        return;
      }
    }
    const waiting = this.waiting.get(message.type);
    if (waiting) {
      this.waiting.delete(message.type);
      waiting.resolve(message);
    }
  },

  // The player cannot play: the song goes on silently, and the page says why.
  fail(reason) {
    this.why = 'The sound stopped (' + reason + '): the show goes on without it.';
    console.warn('relief: ' + this.why);
    if (this.onWhy) this.onWhy(this.why);
    Module._relief_audio_failed();
  },

  // When the context's frame is heard, in performance.now() milliseconds: the
  // output's own timestamp says which context time it plays at which moment.
  heardMs(frame) {
    const context = this.context;
    const seconds = frame / context.sampleRate;
    const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
    if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0) {
      return stamp.performanceTime + (seconds - stamp.contextTime) * 1000;
    }
    // Before the output has played anything: the frame being rendered now
    // is heard after the context's latencies.
    const latency = (context.outputLatency || 0) + (context.baseLatency || 0);
    return performance.now() + (seconds - context.currentTime + latency) * 1000;
  },

  // The program's device starts the song with the module file's bytes.
  start(file) {
    if (!this.send) return;
    this.rows = [];
    this.dropped = 0;
    this.songFrames = 0;
    this.sendControls();
    this.send({ type: 'start', file: file.buffer, capture: this.captureSound }, [file.buffer]);
  },

  stop() {
    if (this.send) this.send({ type: 'stop' });
  },

  // The listener's controls, as the program's host keys set them: pause (the
  // output holds and the song waits where it is), the volume step, mute. The
  // player applies them to the samples as the window's output does.
  setPaused(paused) {
    this.setControls({ paused });
  },
  setControls({ paused = this.paused, volumeStep = this.volumeStep, muted = this.muted }) {
    this.paused = !!paused;
    this.volumeStep = volumeStep | 0;
    this.muted = !!muted;
    this.sendControls();
  },
  sendControls() {
    if (this.send) {
      this.send({ type: 'controls', paused: this.paused, volumeStep: this.volumeStep,
                  muted: this.muted });
    }
  },

  // After the show: the output stops until the next one, and costs nothing.
  suspend() {
    if (this.context && this.context.state === 'running') this.context.suspend().catch(() => {});
  },

  // What the player rendered in this show, when captureSound was set before
  // it: a promise of interleaved 16-bit stereo at the context's rate.
  capture() {
    if (!this.send) return Promise.resolve(new Int16Array(0));
    const answer = this.answer('capture');
    this.send({ type: 'capture' });
    return answer.then((message) => message.samples);
  },
};
