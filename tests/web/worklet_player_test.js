// The page's audio-thread player (its WebAssembly module and the script that
// drives it in the AudioWorklet) under node, in blocks as an AudioWorklet asks
// for them: what it renders against the native recording, its rows at the
// context's rate, the listener's controls, and a file that is no module.
//
// Usage: node worklet_player_test.js PLAYER_WASM AUDIO_WORKLET_JS MODULE NATIVE_WAV CASE
// NATIVE_WAV is `relief --record` of the whole show. Exits 0 when the case
// passes, 1 when it fails.
'use strict';
const fs = require('fs');
const vm = require('vm');

const [wasmPath, scriptPath, modulePath, wavPath, caseName] = process.argv.slice(2);
const ReliefPlayerCore = vm.runInThisContext(fs.readFileSync(scriptPath, 'utf8') +
                                             '\nReliefPlayerCore');
const QUANTUM = 128;
// 2.5 s / tempo 136 a tick, five ticks a row.
const ROW_S = 5 * 2.5 / 136;

let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
  return ok;
}

function moduleFile() {
  const bytes = fs.readFileSync(modulePath);
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
}

// The native recording's samples, interleaved 16-bit stereo at 44.1 kHz.
function nativeSamples() {
  const wav = fs.readFileSync(wavPath);
  const copy = wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length);
  return new Int16Array(copy);
}

// Plays the song in 128-frame blocks until position 8 is told of or frames
// run out; before each block, at(block) may send the player messages. Gives
// the rows, every block's output and the frames played.
async function play(rate, options = {}) {
  const core = await ReliefPlayerCore.instantiate(fs.readFileSync(wasmPath));
  const file = options.file || moduleFile();
  const started = core.receive({ type: 'start', file: file, capture: true }, rate);
  const rows = [];
  const left = [];
  const right = [];
  let frame = options.firstFrame || 0;
  const last = frame + (options.frames || rate * 60);
  while (frame < last) {
    if (options.at) options.at(core, left.length);
    const l = new Float32Array(QUANTUM);
    const r = new Float32Array(QUANTUM);
    const message = core.render(l, r, frame, rate);
    if (message && message.type === 'paused') {
      // The rows told from the pause on come again when the output goes on.
      rows.splice(0, rows.length, ...rows.filter((row) => row[0] < message.frame));
    }
    if (message && message.rows) rows.push(...message.rows);
    left.push(l);
    right.push(r);
    frame += QUANTUM;
    if (!options.frames && rows.length && rows[rows.length - 1][1] >= 8) break;
  }
  const captured = core.receive({ type: 'capture' }).message.samples;
  return { core, started: started.message.result, rows, left, right, captured,
           status: core.status() };
}

function firstNonZero(samples) {
  return samples.findIndex((v) => v !== 0);
}

// Least-squares seconds per row, over the rows of positions 0 to 7.
function rowSeconds(rows, rate) {
  const points = rows.filter((r) => r[1] < 8).map((r) => [r[1] * 64 + r[2], r[0] / rate]);
  const n = points.length;
  const mi = points.reduce((a, p) => a + p[0], 0) / n;
  const mt = points.reduce((a, p) => a + p[1], 0) / n;
  let num = 0;
  let den = 0;
  for (const [i, t] of points) {
    num += (i - mi) * (t - mt);
    den += (i - mi) * (i - mi);
  }
  return num / den;
}

function everyRowInOrder(rows) {
  for (let i = 0; i < rows.length; i++) {
    if (rows[i][1] * 64 + rows[i][2] !== i) return i;
  }
  return -1;
}

const CASES = {
  // At the native mix rate the player renders the native recording, sample
  // for sample, and the output carries those samples at full volume.
  async NativeRecordingAt44100() {
    const native = nativeSamples();
    const { started, rows, left, right, captured, status } = await play(44100);
    check(started === 0, 'the player starts');
    const offset = firstNonZero(native) - firstNonZero(captured);
    let differ = -1;
    const compared = Math.min(captured.length, native.length - offset);
    for (let i = 0; i < compared; i++) {
      if (captured[i] !== native[i + offset]) {
        differ = i;
        break;
      }
    }
    check(offset >= 0 && compared > 44100 * 2 * 47 && differ < 0,
          'the song as the native recording writes it: ' + (compared / 2) + ' frames compared, ' +
          (differ < 0 ? 'none differs' : 'frame ' + (differ >> 1) + ' differs'));
    let outputDiffers = -1;
    for (let b = 0; b < left.length && outputDiffers < 0; b++) {
      for (let i = 0; i < QUANTUM; i++) {
        const at = (b * QUANTUM + i) * 2;
        if (at + 1 >= captured.length) break;
        if (left[b][i] !== captured[at] / 32768 || right[b][i] !== captured[at + 1] / 32768) {
          outputDiffers = b * QUANTUM + i;
          break;
        }
      }
    }
    check(outputDiffers < 0, 'the output is what was rendered, at full volume' +
          (outputDiffers < 0 ? '' : ': frame ' + outputDiffers + ' differs'));
    const skipped = everyRowInOrder(rows);
    check(skipped < 0 && rows.length === 8 * 64 + 1,
          'every row of positions 0 to 7, in order, then position 8: ' + rows.length + ' rows' +
          (skipped < 0 ? '' : ', out of order at ' + skipped));
    check(rows[0][0] === 0, 'row 0 starts with the first frame');
    check(status.gapFrames === 0 && status.songFrames === left.length * QUANTUM,
          'every frame asked for holds the song: ' + status.songFrames + ' of ' +
          left.length * QUANTUM + ', ' + status.gapFrames + ' missing');
  },

  // At other rates the player mixes at the context's rate: the rows keep
  // their length in time, and they are stamped with the context's frames.
  async RowsKeepTheirTimeAtTheContextRate() {
    for (const rate of [44100, 48000, 32000, 22050]) {
      const first = 1000 * QUANTUM;
      const { rows } = await play(rate, { firstFrame: first });
      const seconds = rowSeconds(rows, rate);
      check(Math.abs(seconds - ROW_S) <= ROW_S * 0.001,
            rate + ' Hz: a row lasts ' + (seconds * 1000).toFixed(3) + ' ms (' +
            (ROW_S * 1000).toFixed(3) + ' within 0.1 %)');
      const eighth = rows.find((r) => r[1] === 8);
      const at = eighth ? (eighth[0] - first) / rate : -1;
      check(Math.abs(at - 512 * ROW_S) <= 512 * ROW_S * 0.001, rate + ' Hz: position 8 at ' +
            at.toFixed(3) + ' s of the song (512 rows, ' + (512 * ROW_S).toFixed(2) +
            ' s within 0.1 %)');
      check(rows[0][0] === first, rate + ' Hz: the first row at the first frame played');
    }
  },

  // Pause: silent blocks, the song waits where it is and goes on with the
  // same samples; mute silences, each volume step is 3 dB softer, the last
  // one silence.
  async ListenerControls() {
    const plain = await play(44100, { frames: 44100 * 4 });
    const pauseFrom = 100;
    const pauseBlocks = 50;
    const paused = await play(44100, {
      frames: 44100 * 4,
      at: (core, block) => {
        if (block === pauseFrom || block === pauseFrom + pauseBlocks) {
          core.receive({ type: 'controls', paused: block === pauseFrom, volumeStep: 0,
                         muted: false }, 44100);
        }
      },
    });
    let silent = true;
    for (let b = pauseFrom; b < pauseFrom + pauseBlocks; b++) {
      if (paused.left[b].some((v) => v !== 0) || paused.right[b].some((v) => v !== 0)) {
        silent = false;
      }
    }
    check(silent, 'paused blocks are silent');
    const heard = paused.left.filter((b, i) => i < pauseFrom || i >= pauseFrom + pauseBlocks);
    check(heard.every((b, i) => b.every((v, j) => v === plain.left[i][j])),
          'after the pause the output goes on where it was, with the same samples');
    const pausedAt = pauseFrom * QUANTUM;
    const rowsBefore = plain.rows.filter((r) => r[0] < pausedAt).length;
    const later = paused.rows.map((r, i) => r[0] - plain.rows[i][0]);
    check(paused.rows.length > rowsBefore + 10 &&
          later.every((d, i) => d === (i < rowsBefore ? 0 : pauseBlocks * QUANTUM)),
          'the rows before the pause keep their frames, those after it come later by the ' +
          'pause: ' + paused.rows.length + ' rows, ' + rowsBefore + ' before it');
    check(paused.status.gapFrames === 0, 'a pause is no gap: ' + paused.status.gapFrames);

    const peak = (run) => Math.max(...run.left.map((b) => Math.max(...b.map(Math.abs))));
    const full = peak(plain);
    // [volume step, muted, the peak's share of full]: 6 and 18 dB softer, and
    // the silent step.
    for (const [volumeStep, muted, gain] of [[0, true, 0], [2, false, 0.501], [6, false, 0.126],
                                             [14, false, 0]]) {
      const run = await play(44100, {
        frames: 44100 * 4,
        at: (core, block) => {
          if (block === 0) {
            core.receive({ type: 'controls', paused: false, volumeStep, muted }, 44100);
          }
        },
      });
      const ratio = peak(run) / full;
      check(Math.abs(ratio - gain) <= 0.01 * Math.max(gain, 0.01),
            'volume step ' + volumeStep + (muted ? ' muted' : '') + ': peak ' + ratio.toFixed(4) +
            ' of full (' + gain + ')');
      check(run.captured.every((v, i) => v === plain.captured[i]),
            'volume step ' + volumeStep + (muted ? ' muted' : '') +
            ': the song itself unchanged');
    }
  },

  // A rate the player cannot mix at (above libxmp's 49,170 Hz): it says so
  // and plays silence.
  async RateAboveThePlayers() {
    const { started, left, status } = await play(96000, { frames: 96000 });
    check(started === 3, 'the player reports a rate it cannot mix at: ' + started);
    check(left.every((b) => b.every((v) => v === 0)), 'and plays silence');
    check(status.songFrames === 0 && !status.playing, 'it plays nothing: ' +
          JSON.stringify(status));
  },

  // A file that is no module: the player says so and plays silence.
  async NotAModule() {
    const file = new TextEncoder().encode('not a module, only text').buffer;
    const { started, left, status } = await play(44100, { file, frames: 44100 });
    check(started === 2, 'the player reports a file it cannot play: ' + started);
    check(left.every((b) => b.every((v) => v === 0)), 'and plays silence');
    check(status.songFrames === 0 && !status.playing, 'it plays nothing: ' +
          JSON.stringify(status));
  },
};

if (!CASES[caseName]) {
  console.error('cases: ' + Object.keys(CASES).join(', '));
  process.exit(2);
}
CASES[caseName]().then(() => process.exit(failures ? 1 : 0), (error) => {
  console.error(error);
  process.exit(1);
});
