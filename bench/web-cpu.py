#!/usr/bin/env python3
"""The CPU the web page costs beside the program's own window.

Usage: web-cpu.py [PAGE] [NATIVE_PROGRAM]

Plays the whole show at once in headless Chromium (PAGE, build-web/relief.html
by default, in a 1200x720 window: a 960x720 picture) and in the program's
window (NATIVE_PROGRAM, build/src/relief by default) on an X server of its own
(Xvfb, 1280x1024, where the window opens at 960x720) with SDL's silent audio
driver, and prints the CPU each used over its whole show, as a share of one
core: the page's renderer and GPU processes together, the window's process.
Then the page's on the still credits after the end, over 5 s. The goals: the
page at most 1.5 times the window over the show, at most 5 % of a core on the
credits. Exits 1 when a goal is missed, 2 when something is missing.

Besides, where the CPU goes: every process of the browser and of the window
(the window's X server too) by thread, and how many pictures a second the
page presented; then what the browser alone costs for a bare page that shows as
many pictures a second and plays silence through an AudioWorklet, with no
program: 960x720 pictures on a 2D canvas, as the page shows them (30 s);
960x800 ones (the whole multiples of 320x200) that the browser fits into
960x720 (30 s); the 320x200 screen as a WebGL texture scaled sharp by a
fragment shader (15 s).
"""

import collections
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from page_test import Checks, Page  # noqa: E402


def cpu_seconds(pids):
    """User and system time of these processes so far, in seconds."""
    hz = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / hz
        except (OSError, IndexError, ValueError):
            pass
    return total


def thread_times(pid):
    """Each thread of the process: {thread id: (name, CPU seconds so far)}."""
    hz = os.sysconf("SC_CLK_TCK")
    threads = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return threads
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                text = stat.read()
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            threads[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / hz)
        except (OSError, IndexError, ValueError):
            continue
    return threads


class ThreadSampler:
    """The CPU time of every thread of some processes from start() on, read
    every 0.2 s, so that a thread that ends (or a process that exits) keeps
    what it used up to its last reading."""

    def __init__(self):
        self.first, self.last, self.owner = {}, {}, {}
        self.pids, self.lock = {}, threading.Lock()
        self.stopping = threading.Event()
        self.worker = threading.Thread(target=self.run, daemon=True)

    def watch(self, pid, label):
        with self.lock:
            self.pids[pid] = label
            self.read(pid, label, baseline=True)

    def read(self, pid, label, baseline=False):
        for tid, (name, seconds) in thread_times(pid).items():
            key = (pid, tid)
            if key not in self.first:
                # A thread already running at the start counts from then; a
                # new one from its beginning.
                self.first[key] = seconds if baseline else 0.0
            self.last[key] = seconds
            self.owner[key] = (label, name)

    def run(self):
        while not self.stopping.wait(0.2):
            with self.lock:
                for pid, label in list(self.pids.items()):
                    self.read(pid, label)

    def start(self):
        self.worker.start()

    def stop(self):
        self.stopping.set()
        self.worker.join()
        with self.lock:
            for pid, label in list(self.pids.items()):
                self.read(pid, label)

    def totals(self):
        """CPU seconds by process."""
        by_process = collections.defaultdict(float)
        for key, last in self.last.items():
            by_process[self.owner[key][0]] += last - self.first[key]
        return by_process

    def report(self, seconds):
        """Lines of the CPU by process and by thread name, as shares of a core
        over seconds, the largest first; threads of one name are summed."""
        by_process = self.totals()
        by_thread = collections.defaultdict(lambda: [0.0, 0])
        for key, last in self.last.items():
            used = last - self.first[key]
            label, name = self.owner[key]
            entry = by_thread[(label, name)]
            entry[0] += used
            entry[1] += 1
        lines = []
        for label, used in sorted(by_process.items(), key=lambda item: -item[1]):
            lines.append("  %-28s %5.1f %%" % (label, 100 * used / seconds))
            threads = sorted(((name, entry) for (owner, name), entry in by_thread.items()
                              if owner == label), key=lambda item: -item[1][0])
            for name, (used_by_name, count) in threads:
                if used_by_name <= 0:
                    continue
                lines.append("    %-26s %5.1f %%%s" % (name, 100 * used_by_name / seconds,
                                                      " (%d threads)" % count if count > 1
                                                      else ""))
        return lines


def process_type(pid):
    """The browser process's type (renderer, gpu-process, utility...) or
    'browser' for the browser itself."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            arguments = cmdline.read()
    except OSError:
        return "gone"
    for argument in arguments.replace(b"\0", b" ").split():
        if argument.startswith(b"--type="):
            kind = argument[len(b"--type="):].decode()
            if kind == "utility":
                for sub in arguments.replace(b"\0", b" ").split():
                    if sub.startswith(b"--utility-sub-type="):
                        return "utility " + sub.split(b".")[-1].decode()
            return kind
    return "browser"


def browser_processes(root):
    """Every process under root (the browser's driver) but the driver."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue

    def under_root(pid):
        pid = parents.get(pid, 0)
        while pid > 1:
            if pid == root:
                return True
            pid = parents.get(pid, 0)
        return False

    return [pid for pid in parents if under_root(pid)]


def page_processes(root):
    """The page's renderer and the browser's GPU process: of the processes
    under root (the browser's driver), those of these types."""
    return [pid for pid in browser_processes(root)
            if process_type(pid) in ("renderer", "gpu-process")]


class NativeWindow:
    """The program in a window on an X server of its own (Xvfb), with SDL's
    silent audio driver: its CPU time over its whole run."""

    def __init__(self, program):
        read_end, write_end = os.pipe()
        self.work = tempfile.mkdtemp(prefix="relief-native-")
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        environment = dict(os.environ, DISPLAY=":" + number, SDL_AUDIODRIVER="dummy")
        self.started = time.monotonic()
        self.program = subprocess.Popen([os.path.abspath(program)], cwd=self.work, env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.result = None

    def finish(self, seconds):
        """Waits for the program's end: (CPU seconds, seconds it ran, exit code)."""
        end = time.monotonic() + seconds
        while self.result is None and time.monotonic() < end:
            pid, status, usage = os.wait4(self.program.pid, os.WNOHANG)
            if pid:
                self.result = (usage.ru_utime + usage.ru_stime, time.monotonic() - self.started,
                               os.waitstatus_to_exitcode(status))
            else:
                time.sleep(0.05)
        return self.result

    def close(self):
        for process in (self.program, self.server):
            if process.poll() is None and (process is not self.program or self.result is None):
                process.kill()
        self.server.wait()
        shutil.rmtree(self.work, ignore_errors=True)


# The browser's own share, with no program: a page that shows a picture (two,
# in turn) on a canvas at 960x720, placed as the page places the show's, as
# often a second as the show's page presents, and plays silence through an
# AudioWorklet as the show's page plays its tune. What the browser costs for
# those, whatever the page does besides, in three ways of showing the picture
# (FLOOR_WAYS).
FLOOR_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%%; background: #000; overflow: hidden; }
canvas { position: absolute; left: %(left)dpx; top: 0; width: 960px; height: 720px; }
</style></head><body>
<canvas id="screen" width="%(width)d" height="%(height)d"></canvas>
<button id="start" style="position: fixed; right: 0; top: 0">Start</button>
<script>
'use strict';
window.reliefStatus = { ready: true, presents: 0, running: false };
const canvas = document.getElementById('screen');
const pictures = [0, 1].map((k) => {
  const picture = new ImageData(%(picture_width)d, %(picture_height)d);
  for (let i = 0; i < picture.data.length; i += 4) {
    picture.data[i] = (i >> 4) & 255 ^ k * 255;
    picture.data[i + 1] = (i >> 12) & 255;
    picture.data[i + 2] = 128;
    picture.data[i + 3] = 255;
  }
  return picture;
});
%(show)s
const WORKLET = "registerProcessor('silence', class extends AudioWorkletProcessor {" +
  " process(inputs, outputs) { for (const c of outputs[0]) c.fill(0); return true; } });";
let started = 0;
function frame(now) {
  const due = Math.floor((now - started) / 1000 * %(rate)f);
  if (due > reliefStatus.presents) {
    reliefStatus.presents = due;
    show(pictures[due %% 2]);
  }
  if (reliefStatus.running) requestAnimationFrame(frame);
}
document.getElementById('start').addEventListener('click', async () => {
  const audio = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
  await audio.audioWorklet.addModule('data:text/javascript,' + encodeURIComponent(WORKLET));
  new AudioWorkletNode(audio, 'silence', { numberOfInputs: 0, outputChannelCount: [2] })
    .connect(audio.destination);
  await audio.resume();
  started = performance.now();
  reliefStatus.running = true;
  requestAnimationFrame(frame);
});
</script></body></html>
"""

FLOOR_2D = """
const context = canvas.getContext('2d', { alpha: false });
function show(picture) { context.putImageData(picture, 0, 0); }
"""

# The 320x200 screen as a texture, scaled sharp by a fragment shader: whole
# multiples (3 across, 3.6 down at 960x720) by nearest texel inside each
# texel's area, linear across its edges.
FLOOR_WEBGL = """
const gl = canvas.getContext('webgl', { alpha: false, antialias: false });
function compiled(kind, text) {
  const shader = gl.createShader(kind);
  gl.shaderSource(shader, text);
  gl.compileShader(shader);
  return shader;
}
const program = gl.createProgram();
gl.attachShader(program, compiled(gl.VERTEX_SHADER, 'attribute vec2 p; varying vec2 uv; ' +
  'void main() { uv = vec2(p.x, -p.y) * 0.5 + 0.5; gl_Position = vec4(p, 0, 1); }'));
gl.attachShader(program, compiled(gl.FRAGMENT_SHADER, 'precision mediump float; ' +
  'varying vec2 uv; uniform sampler2D screen; const vec2 size = vec2(320.0, 200.0); ' +
  'const vec2 scale = vec2(3.0, 3.6); void main() { vec2 texel = uv * size; ' +
  'vec2 inside = clamp((fract(texel) - 0.5) * scale + 0.5, 0.0, 1.0) - 0.5; ' +
  'gl_FragColor = texture2D(screen, (floor(texel) + 0.5 + inside) / size); }'));
gl.linkProgram(program);
gl.useProgram(program);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
gl.enableVertexAttribArray(0);
gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
for (const [name, value] of [[gl.TEXTURE_MIN_FILTER, gl.LINEAR], [gl.TEXTURE_MAG_FILTER, gl.LINEAR],
    [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]]) {
  gl.texParameteri(gl.TEXTURE_2D, name, value);
}
gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 320, 200, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
gl.viewport(0, 0, 960, 720);
function show(picture) {
  gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 320, 200, gl.RGBA, gl.UNSIGNED_BYTE, picture.data);
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
}
"""

# Each way: what it is, the canvas's size, the picture's size, the script that
# shows it, how long it is measured.
FLOOR_WAYS = [
    ("pictures of 960x720 on a 2D canvas of 960x720, as the page shows them",
     (960, 720), (960, 720), FLOOR_2D, 30),
    ("pictures of 960x800 (the whole multiples of 320x200) on a 2D canvas of that size, "
     "which the browser fits into 960x720", (960, 800), (960, 800), FLOOR_2D, 30),
    ("the 320x200 screen as a WebGL texture, scaled sharp by a fragment shader into "
     "960x720", (960, 720), (320, 200), FLOOR_WEBGL, 15),
]


def measure_floor(rate, way, checks):
    """The browser's own CPU for a page that only shows pictures in one of the
    FLOOR_WAYS rate times a second and plays silence through an AudioWorklet."""
    what, canvas, picture, show, seconds = way
    work = tempfile.mkdtemp(prefix="relief-floor-")
    path = os.path.join(work, "floor.html")
    with open(path, "w") as page_file:
        page_file.write(FLOOR_PAGE % {
            "left": (1200 - 960) // 2, "rate": rate, "width": canvas[0], "height": canvas[1],
            "picture_width": picture[0], "picture_height": picture[1], "show": show})
    page = Page(path)
    try:
        page.click("start")
        checks.check(page.wait_for("reliefStatus.running", 5), "the bare page starts")
        root = page.driver.service.process.pid
        processes = page_processes(root)
        sampler = ThreadSampler()
        for pid in browser_processes(root):
            sampler.watch(pid, "bare page: %s %d" % (process_type(pid), pid))
        sampler.start()
        before, started = cpu_seconds(processes), time.monotonic()
        presents_before = page.js("reliefStatus.presents")
        time.sleep(seconds)
        used, took = cpu_seconds(processes) - before, time.monotonic() - started
        presents = page.js("reliefStatus.presents") - presents_before
        sampler.stop()
        print("The browser alone over %.1f s: a bare page playing silence through an "
              "AudioWorklet and showing, %.1f times a second, %s:" % (took, presents / took, what))
        for line in sampler.report(took):
            print(line)
        print("  its renderer and GPU processes: %.1f %% of a core" % (100 * used / took))
        errors = page.browser_errors()
        checks.check(not errors, "no error in the bare page's console: %s" % errors)
    finally:
        page.close()
        shutil.rmtree(work, ignore_errors=True)


def measure(page_path, native_program, checks):
    """The CPU the page's renderer and GPU processes use over a whole show,
    beside the program's own window playing the same show at the same time,
    and on the still credits after the end."""
    page = Page(page_path)
    native = None
    try:
        native = NativeWindow(native_program)
        page.click("start")
        checks.check(page.wait_for("reliefStatus.running", 5), "the page's show starts")
        root = page.driver.service.process.pid
        processes = page_processes(root)
        checks.check(len(processes) >= 2, "the renderer and GPU processes: %s" % processes)
        sampler = ThreadSampler()
        for pid in browser_processes(root):
            sampler.watch(pid, "page: %s %d" % (process_type(pid), pid))
        sampler.watch(native.program.pid, "window: relief %d" % native.program.pid)
        sampler.watch(native.server.pid, "window's X server: Xvfb %d" % native.server.pid)
        sampler.start()
        before, started = cpu_seconds(processes), time.monotonic()
        presents_before = page.js("reliefStatus.presents")
        # Read seldom: each read is a script the page's thread runs.
        checks.check(page.wait_for("reliefStatus.ended", 120, every=1), "the page's show ends")
        page_cpu, page_time = cpu_seconds(processes) - before, time.monotonic() - started
        presents = page.js("reliefStatus.presents") - presents_before
        native_result = native.finish(60)
        sampler.stop()
        print("CPU by process and thread over the page's show (%.1f s), in %% of a core:"
              % page_time)
        for line in sampler.report(page_time):
            print(line)
        print("the page presented %d pictures: %.1f a second" % (presents, presents / page_time))
        window_share = sum(used for label, used in sampler.totals().items()
                           if label.startswith("window")) / page_time
        print("the window with its X server: %.1f %% of a core" % (100 * window_share))
        if checks.check(native_result is not None and native_result[2] == 0,
                        "the window's show ends with exit code 0: %s" % (native_result,)):
            native_cpu, native_time, _ = native_result
            page_share, native_share = page_cpu / page_time, native_cpu / native_time
            checks.check(page_share <= 1.5 * native_share,  # the goal
                         "a whole show: the page's renderer and GPU processes %.1f %% of a core "
                         "(%.1f s over %.1f s), the window %.1f %% (%.1f s over %.1f s): %.2f "
                         "times (1.5 at most)" % (100 * page_share, page_cpu, page_time,
                                                  100 * native_share, native_cpu, native_time,
                                                  page_share / native_share))
        before = cpu_seconds(processes)
        time.sleep(5)
        still = (cpu_seconds(processes) - before) / 5
        checks.check(still <= 0.05, "the still credits after the end: %.1f %% of a core (5 %% at "
                     "most)" % (100 * still))
        errors = page.browser_errors()
        checks.check(not errors, "no error in the browser's console: %s" % errors)
        return presents / page_time
    finally:
        page.close()
        if native:
            native.close()


def main():
    page_path = sys.argv[1] if len(sys.argv) > 1 else "build-web/relief.html"
    native_program = sys.argv[2] if len(sys.argv) > 2 else "build/src/relief"
    for path in (page_path, native_program):
        if not os.path.exists(path):
            print("web-cpu: %s is missing: run make build and make web first" % path,
                  file=sys.stderr)
            return 2
    if not shutil.which("Xvfb"):
        print("web-cpu: no Xvfb (Debian's xvfb package)", file=sys.stderr)
        return 2
    checks = Checks()
    rate = measure(page_path, native_program, checks)
    if rate:
        for way in FLOOR_WAYS:
            measure_floor(rate, way, checks)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
