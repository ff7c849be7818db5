#!/usr/bin/env python3
"""The web page, build-web/relief.html, in a real headless Chromium.

Usage: page_test.py PAGE RAMP_PROGRAM CASE [NATIVE_PROGRAM]

PAGE is the built page, RAMP_PROGRAM the WebAssembly render test (run under
node with --ramp it prints the light ramp's colours), CASE one of the cases
below, NATIVE_PROGRAM the native relief, whose `--record show.wav` the page's
sound is compared with (the cases that look at the sound need it). Exits 0 when
the case passes, 1 when it fails, 77 (skipped) when the page or the browser is
missing. The browser is Debian's chromium, driven through
chromium-driver; RELIEF_CHROMIUM and RELIEF_CHROMEDRIVER name others.
"""

import base64
import bisect
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77
# A window wider than 4:3: the picture is its centred 960x720, with black bars
# of 120 columns on either side.
WINDOW = (1200, 720)
PICTURE = (120, 0, 1080, 720)
ROW_MS = 91.9


def find(setting, name):
    path = os.environ.get(setting) or shutil.which(name)
    return path if path and os.access(path, os.X_OK) else None


# The screen at its own resolution as the page last drew it (320x200, or
# 720x400 in text mode), on a canvas of the test's own.
SCREEN_CANVAS = """
    window.screenCanvas = window.screenCanvas || (() => {
      const own = document.createElement('canvas');
      const context = own.getContext('2d', { willReadFrequently: true });
      return () => {
        const pointer = Module._relief_last_screen();
        const width = Module._relief_screen_width(), height = Module._relief_screen_height();
        if (own.width !== width || own.height !== height) {
          own.width = width;
          own.height = height;
        }
        if (pointer) {
          context.putImageData(new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, pointer,
                                             width * height * 4).slice(), width, height), 0, 0);
        }
        return own;
      };
    })();
"""


class Page:
    """The page in a fresh browser with an empty profile of its own."""

    def __init__(self, page, size=WINDOW, mobile=False, query="", media=None, downloads=None,
                 first_script=None):
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service

        self.profile = tempfile.mkdtemp(prefix="relief-chromium-")
        options = Options()
        for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--user-data-dir=" + self.profile,
                         "--window-size=%d,%d" % WINDOW]:
            options.add_argument(argument)
        # Chromium's sandbox cannot start as root; as anyone else it stays on.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.binary_location = find("RELIEF_CHROMIUM", "chromium")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(find("RELIEF_CHROMEDRIVER", "chromedriver"))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.log = []
        # The viewport itself at the window's size, whatever the browser's frame.
        self.viewport(size, mobile)
        if media:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [
                {"name": name, "value": value} for name, value in media.items()]})
        if first_script:
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                        {"source": first_script})
        if downloads:
            self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {
                "behavior": "allow", "downloadPath": downloads})
        self.driver.get("file://" + os.path.abspath(page) + query)
        self.wait_for("window.reliefStatus && window.reliefStatus.ready", 30)

    def viewport(self, size, mobile=False):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": size[0], "height": size[1], "deviceScaleFactor": 1, "mobile": mobile})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": mobile})

    def play(self):
        """Starts a show from the overlay (after an ending, through Play
        again) and waits until it runs."""
        if self.js("!document.getElementById('ending-layer').hidden"):
            self.click("again")
        self.click("start")
        return self.wait_for("reliefStatus.running && reliefStatus.frames > 70", 15)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def js(self, script):
        return self.driver.execute_script("return " + script)

    def status(self):
        return self.js("Object.fromEntries(Object.keys(reliefStatus)"
                       ".map(k => [k, reliefStatus[k]]))")

    def wait_for(self, condition, seconds, every=0.05):
        """Whether the condition holds within seconds, read every so often."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.js(condition):
                return True
            time.sleep(every)
        return False

    def click(self, element_id):
        # A real click, through the browser's input: the gesture that lets the
        # page start its sound.
        self.driver.find_element("id", element_id).click()

    def tap(self, element_id, twice=False):
        """Touches the middle of an element, as a finger does, once or twice."""
        box = self.js("(() => { const r = document.getElementById('%s')"
                      ".getBoundingClientRect(); return [r.left + r.width / 2, "
                      "r.top + r.height / 2]; })()" % element_id)
        point = {"x": box[0], "y": box[1]}
        for _ in range(2 if twice else 1):
            for kind, points in (("touchStart", [point]), ("touchEnd", [])):
                self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                            {"type": kind, "touchPoints": points})
            time.sleep(0.1)

    def key(self, key, held=None):
        """Presses a key, with a modifier (a selenium Keys value) held."""
        from selenium.webdriver.common.action_chains import ActionChains
        chain = ActionChains(self.driver)
        if held:
            chain.key_down(held)
        chain.send_keys(key)
        if held:
            chain.key_up(held)
        chain.perform()

    def screenshot(self):
        from PIL import Image
        return Image.open(io.BytesIO(self.driver.get_screenshot_as_png())).convert("RGB")

    def start_sampler(self):
        """Looks at the page as the show runs: at each of the display's refreshes
        the canvas as shown (the largest share of white pixels with its song
        place, the closing picture: the fullest frame in mode 13h once the
        scenes are over, the last frame in text mode), and every few
        milliseconds the song place, with the time it was first seen."""
        self.driver.execute_script(SCREEN_CANVAS + """
            const canvas = screenCanvas();
            const context = canvas.getContext('2d');
            const sampleCanvas = document.createElement('canvas');
            sampleCanvas.width = 80;
            sampleCanvas.height = 50;
            const small = sampleCanvas.getContext('2d');
            small.imageSmoothingEnabled = false;
            window.sampled = { white: 0, whiteAt: null, frames: 0, text: null, closing: null,
                               rows: [] };
            // Light on the page's time: the sampler must not hold up the
            // show it looks at. Colours are counted only where they are
            // looked at, every fourth refresh.
            function look() {
              const s = window.sampled;
              s.frames++;
              // The white share on every 4th pixel of every 4th line, once
              // there is a screen.
              screenCanvas();
              if (!canvas.width) {
                requestAnimationFrame(look);
                return;
              }
              small.drawImage(canvas, 0, 0, 80, 50);
              const few = new Uint32Array(small.getImageData(0, 0, 80, 50).data.buffer);
              let white = 0;
              for (let i = 0; i < few.length; i++) {
                if ((few[i] & 0xF0F0F0) === 0xF0F0F0) white++;
              }
              const share = white / few.length;
              if (share > s.white) {
                s.white = share;
                s.whiteAt = [reliefStatus.position, reliefStatus.row];
              }
              const position = reliefStatus.position, mode = reliefStatus.mode;
              if ((mode === 3 || position >= 8) && s.frames % 4 === 0) {
                const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
                const pixels = new Uint32Array(data.buffer);
                let lit = 0;
                const colours = new Map();
                for (let i = 0; i < pixels.length; i++) {
                  const v = pixels[i];
                  // Little-endian RGBA as 0xRRGGBB.
                  const key = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
                  if (key) lit++;
                  colours.set(key, (colours.get(key) || 0) + 1);
                }
                const seen = { position: position, mode: mode, width: canvas.width,
                               height: canvas.height, lit: lit,
                               colours: Array.from(colours.entries()) };
                if (mode === 3) {
                  s.text = seen;
                } else if (colours.size <= 8 && (!s.closing || lit > s.closing.lit)) {
                  // A picture of few colours once the song is through: the
                  // lit frames have many.
                  s.closing = seen;
                }
              }
              if (!reliefStatus.ended) requestAnimationFrame(look);
            }
            requestAnimationFrame(look);
            // Each change with the time of the last read before it; and now
            // and then the output's timestamp (context time, performance
            // time), from which the test reckons when each row is heard.
            let last = -1;
            let lastRead = 0;
            window.sampled.output = [];
            const rows = setInterval(() => {
              const now = performance.now();
              const place = reliefStatus.position * 64 + reliefStatus.row;
              if (place !== last) {
                window.sampled.rows.push([now, reliefStatus.position, reliefStatus.row,
                                          lastRead]);
                last = place;
              }
              lastRead = now;
              const context = reliefAudio.context;
              const output = window.sampled.output;
              if (context && context.getOutputTimestamp &&
                  (!output.length || now - output[output.length - 1][2] > 50)) {
                const stamp = context.getOutputTimestamp();
                if (stamp.contextTime > 0 && stamp.performanceTime > 0) {
                  output.push([stamp.contextTime, stamp.performanceTime, now]);
                }
              }
              if (reliefStatus.ended) clearInterval(rows);
            }, 1);
        """)

    def browser_errors(self):
        self.log += self.driver.get_log("browser")
        return [entry["message"] for entry in self.log if entry["level"] == "SEVERE"]


def ramp_colours(program):
    out = subprocess.run(["node", program, "--ramp"], check=True, capture_output=True,
                         text=True).stdout
    return [tuple(int(v) for v in line.split()) for line in out.splitlines()]


def near_ramp(pixel, ramp, tolerance=10):
    return any(all(abs(p - c) <= tolerance for p, c in zip(pixel, colour)) for colour in ramp)


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.failures.append(what)
        return ok


def lit_frames_in_ramp_colours(page, ramp, checks):
    """Screenshots during the first scene: lit frames in the ramp's colours,
    inside the centred 4:3 picture, with black bars."""
    box = page.js("(() => { const r = document.getElementById('screen')"
                  ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
    checks.check(abs(box[2] / box[3] - 4 / 3) < 0.01 and round(box[0]) == PICTURE[0],
                 "the canvas is the centred 4:3 rectangle of the window: %s" % box)
    # The first scene swaps its pictures every four rows, each time through a
    # relight (the palette to black and back to the ramp): a shot taken during
    # one shows darker colours. Shots are taken until three have caught the
    # ramp itself and two show the lights at full strength.
    time.sleep(2)
    shots = []
    # A shot's few hundred colours, each looked up in the ramp once: the
    # lookups of every pixel took longer than the screenshot, and the fewer
    # shots a scene allows, the likelier all of them catch a relight.
    on_ramp = {}
    end = time.monotonic() + 8
    enough_lit = 960 * 720 / 9 / 10
    while time.monotonic() < end and (sum(1 for s in shots if s[2] <= s[1] / 1000) < 3 or
                                      sum(1 for s in shots if s[1] > enough_lit) < 2):
        status = page.status()
        if status["position"] >= 2:
            break
        image = page.screenshot()
        lit = off_ramp = bars = 0
        pixels = image.load()
        for y in range(1, image.height - 1, 3):
            for x in range(0, image.width, 3):
                pixel = pixels[x, y]
                inside = PICTURE[0] <= x < PICTURE[2]
                if pixel == (0, 0, 0):
                    continue
                if not inside:
                    bars += 1
                    continue
                lit += 1
                # The picture's lines are fitted smoothly into the window's
                # height: where two lines meet, the screen shows their blend.
                # The colours are looked at inside the lines.
                inside_line = pixels[x, y - 1] == pixel == pixels[x, y + 1]
                if inside_line:
                    if pixel not in on_ramp:
                        on_ramp[pixel] = near_ramp(pixel, ramp)
                    if not on_ramp[pixel]:
                        off_ramp += 1
        shots.append((image.size, lit, off_ramp, bars))
        # A wait of its own each time: shots a fixed time apart can fall in
        # step with the relights every four rows and catch only their fades.
        time.sleep(random.uniform(0.05, 0.45))
    in_ramp = [s for s in shots if s[2] <= s[1] / 1000]
    checks.check(len(in_ramp) >= 3, "screenshots in the first scene in the ramp's colours: %d of "
                 "%d (lit, off the ramp: %s)" % (len(in_ramp), len(shots),
                                                 [(s[1], s[2]) for s in shots]))
    # The scene fades the picture to black and back every four rows, so a shot
    # may catch a fade's dark frames: the lights must be seen in two shots.
    drawn = [s for s in shots if s[1] > enough_lit]
    checks.check(len(drawn) >= 2, "the lights are drawn: %d of %d shots (pixels lit: %s)"
                 % (len(drawn), len(shots), [s[1] for s in shots]))
    for size, lit, off_ramp, bars in shots:
        checks.check(size == WINDOW, "the screenshot is the window: %s" % (size,))
        checks.check(bars == 0, "the bars stay black: %d lit pixels in them" % bars)


def song_pace(page, checks, min_rows=400):
    """The song's rows as the show reads them, each with the time it was first
    seen: a row's length and when position 8 starts."""
    rows = [(t / 1000, (position, row)) for t, position, row, _ in
            page.js("window.sampled.rows")]
    # Row 1 starts one row after the song's start.
    changes = [(t, p) for t, p in rows if p != (0, 0)]
    checks.check(len(changes) > min_rows, "rows seen: %d" % len(changes))
    first_t, first_p = changes[0]
    index = [(t, p[0] * 64 + p[1]) for t, p in changes if p[0] < 8]
    n = len(index)
    mean_t = sum(t for t, _ in index) / n
    mean_i = sum(i for _, i in index) / n
    slope = sum((t - mean_t) * (i - mean_i) for t, i in index) / sum(
        (i - mean_i) ** 2 for _, i in index)
    checks.check(first_p == (0, 1), "the first row after the start is row 1: %s" % (first_p,))
    checks.check(abs(slope * 1000 - ROW_MS) <= ROW_MS * 0.01,
                 "a row lasts %.2f ms (%.1f ms within 1 %%)" % (slope * 1000, ROW_MS))
    eighth = next((t for t, p in changes if p[0] == 8), None)
    song_start = first_t - ROW_MS / 1000
    checks.check(eighth is not None and abs(eighth - song_start - 47.1) <= 0.2,
                 "position 8 at %.2f s of the song (47.1 +- 0.2 s)" %
                 ((eighth - song_start) if eighth else -1))


def rows_against_the_sound(page, checks, tolerance_ms=15):
    """Every read of the song place against when the rows are heard, as the
    output's own timestamps (sampled by the test) place the frames the
    worklet stamped them with: no row read before it is heard, no row still
    read after the next one is heard, beyond the tolerance."""
    rate = page.js("reliefAudio.context.sampleRate")
    output = sorted((c, p) for c, p, _ in page.js("window.sampled.output"))
    stamps = page.js("reliefAudio.rows")
    reads = page.js("window.sampled.rows")
    if not checks.check(output and stamps and reads, "the output's timestamps (%d), the rows "
                        "stamped (%d) and read (%d)" % (len(output), len(stamps), len(reads))):
        return
    contexts = [c for c, _ in output]

    def heard_ms(frame):
        seconds = frame / rate
        i = min(max(bisect.bisect_left(contexts, seconds), 0), len(output) - 1)
        if i > 0 and abs(contexts[i - 1] - seconds) < abs(contexts[i] - seconds):
            i -= 1
        context, performance = output[i]
        return performance + (seconds - context) * 1000

    heard = [(position * 64 + row, heard_ms(frame)) for frame, position, row, _, _ in stamps]
    when = dict(heard)
    after = {heard[i][0]: heard[i + 1][1] for i in range(len(heard) - 1)}
    early = late = 0.0
    earliest = latest = None
    for i, (t, position, row, _) in enumerate(reads):
        place = position * 64 + row
        # Position 0, row 0 is also what is read before the song starts.
        if place != 0 and place in when and when[place] - t > early:
            early = when[place] - t
            earliest = (position, row)
        if i > 0:
            previous = reads[i - 1][1] * 64 + reads[i - 1][2]
            # The previous place was last read at reads[i][3]: after the row
            # that follows it was heard, by this much.
            if previous in after and reads[i][3] - after[previous] > late:
                late = reads[i][3] - after[previous]
                latest = (reads[i - 1][1], reads[i - 1][2])
    checks.check(early <= tolerance_ms and late <= tolerance_ms,
                 "the rows read are within %d ms of the sound: read before being heard by "
                 "%.1f ms at most (%s), after the next was heard by %.1f ms at most (%s); %d "
                 "reads" % (tolerance_ms, early, earliest, late, latest, len(reads)))
    lag = page.js("reliefStatus.rowLagMs")
    checks.check(lag <= tolerance_ms, "the show's own reads were behind the sound by %.1f ms "
                 "at most" % lag)


def fetch_sound(page):
    """What the page's player rendered in this show, as 16-bit stereo samples."""
    length = page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        reliefAudio.capture().then((samples) => {
          window.capturedSound = new Uint8Array(samples.buffer);
          done(samples.length);
        });""")
    data = bytearray()
    chunk = 1 << 20
    for offset in range(0, length * 2, chunk):
        data += base64.b64decode(page.js("""(() => {
            const bytes = window.capturedSound.subarray(%d, %d);
            let text = '';
            for (let i = 0; i < bytes.length; i += 8192) {
              text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
            }
            return btoa(text);
          })()""" % (offset, offset + chunk)))
    import numpy
    return numpy.frombuffer(bytes(data), dtype="<i2")


def native_sound(native):
    """The native recording of the whole show, 16-bit stereo at 44.1 kHz."""
    import numpy
    directory = tempfile.mkdtemp(prefix="relief-native-")
    try:
        path = os.path.join(directory, "show.wav")
        subprocess.run([native, "--record", path], check=True, capture_output=True)
        with wave.open(path) as wav:
            assert wav.getframerate() == 44100 and wav.getnchannels() == 2
            return numpy.frombuffer(wav.readframes(wav.getnframes()), dtype="<i2")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def song_from_first_sound(samples):
    nonzero = samples.nonzero()[0]
    return samples[nonzero[0] - nonzero[0] % 2:] if len(nonzero) else samples


def positions_0_to_7(page):
    """The page's sound of positions 0 to 7, the song the native recording
    holds whole (it stops when position 8 starts), from its first sound on."""
    played = fetch_sound(page)
    stamps = page.js("reliefAudio.rows")
    first = stamps[0][0]
    eighth = next(frame for frame, position, _, _, _ in stamps if position == 8)
    song = played[:int(eighth - first) * 2]
    nonzero = song.nonzero()[0]
    return song[nonzero[0] - nonzero[0] % 2:]


def sound_is_the_native_recording(page, checks, native):
    """The page's sound, sample for sample, against the native recording, from
    their first sound on, through position 7."""
    played = positions_0_to_7(page)
    recorded = song_from_first_sound(native_sound(native))
    n = min(len(played), len(recorded))
    differ = (played[:n] != recorded[:n]).nonzero()[0]
    checks.check(n > 44100 * 2 * 46 and len(differ) == 0,
                 "the sound is the native recording's: %.1f s compared, %s" %
                 (n / 2 / 44100, "no sample differs" if len(differ) == 0 else
                  "%d samples differ, the first at %.3f s" % (len(differ), differ[0] / 2 / 44100)))


def cents_between(played, rate, recorded, recorded_rate, start_s=4, seconds=8):
    """How far the played sound's pitch is above the recorded one's, in cents:
    the scale of frequency by which the played spectrum best matches the
    recorded, over the same stretch of the song."""
    import numpy

    def spectrum(samples, at_rate):
        mono = samples.reshape(-1, 2).astype(numpy.float64).mean(axis=1)
        piece = mono[int(start_s * at_rate):int((start_s + seconds) * at_rate)]
        magnitude = numpy.abs(numpy.fft.rfft(piece * numpy.hanning(len(piece))))
        return numpy.fft.rfftfreq(len(piece), 1 / at_rate), magnitude

    f_recorded, m_recorded = spectrum(recorded, recorded_rate)
    f_played, m_played = spectrum(played, rate)
    grid = numpy.arange(100.0, 4000.0, 0.25)
    reference = numpy.interp(grid, f_recorded, m_recorded)
    reference = (reference - reference.mean()) / reference.std()
    best = (-2.0, 0.0)
    for cents in numpy.arange(-200.0, 200.0, 0.5):
        scaled = numpy.interp(grid * 2 ** (cents / 1200), f_played, m_played)
        score = float(numpy.mean(reference * (scaled - scaled.mean()) / scaled.std()))
        best = max(best, (score, cents))
    return best[1], best[0]


def sound_plays_at_pitch(page, checks, native):
    """At another context rate: the same notes as the native recording, within 5 cents, and
    no gap: no stretch of 10 ms silent where the recording sounds."""
    import numpy
    rate = page.js("reliefAudio.context.sampleRate")
    played = positions_0_to_7(page)
    recorded = song_from_first_sound(native_sound(native))
    cents, score = cents_between(played, rate, recorded, 44100)
    checks.check(abs(cents) <= 5, "at %d Hz the pitch is %+.1f cents off the 44.1 kHz "
                 "recording's (within 5; match %.2f)" % (rate, cents, score))

    def loudness(samples, at_rate, windows):
        mono = numpy.abs(samples.reshape(-1, 2).astype(numpy.float64)).mean(axis=1)
        size = at_rate // 100
        return numpy.array([mono[i * size:(i + 1) * size].mean() for i in range(windows)])

    windows = int(min(len(played) / 2 / rate, len(recorded) / 2 / 44100, 47) * 100)
    heard, expected = loudness(played, rate, windows), loudness(recorded, 44100, windows)
    gaps = int(numpy.sum((expected > 50) & (heard < expected * 0.05)))
    checks.check(gaps == 0, "no gap: %d of %d stretches of 10 ms silent where the recording "
                 "sounds" % (gaps, windows))


def no_sound_lost(page, checks, output="AudioWorklet"):
    """Every frame the output asked for while the song played held the song, and the
    browser's own count of frames the output missed."""
    sound = page.js("""(() => {
        const stats = reliefAudio.context && reliefAudio.context.playbackStats;
        return { output: reliefAudio.output, dropped: reliefAudio.dropped,
                 songFrames: reliefAudio.songFrames, rate: reliefAudio.context.sampleRate,
                 underruns: stats ? stats.underrunEvents : null,
                 underrunMs: stats ? stats.underrunDuration * 1000 : null };
      })()""")
    checks.check(sound["output"] == output and sound["dropped"] == 0 and
                 not sound["underruns"], "no frame of the song dropped or late: %s" % sound)


def case_whole_show(page_path, ramp, checks, native=None):
    """The whole show: lit first scene, a white Flash in the second, the song's
    pace, the closing picture and the credits in grey, no error."""
    page = Page(page_path)
    try:
        checks.check(page.js("document.title") == "relief", "the page has a title")
        checks.check(page.js("document.getElementById('start').textContent") == "Start the show",
                     "the start button says what it does")
        checks.check("Photosensitivity" in page.js("document.body.innerText"),
                     "the start overlay warns of the flashes")
        page.start_sampler()
        page.js("reliefAudio.captureSound = true")
        page.click("start")
        checks.check(page.wait_for("reliefStatus.running", 5), "the show starts on a click")
        lit_frames_in_ramp_colours(page, ramp, checks)
        checks.check(page.wait_for("reliefStatus.position >= 8 || reliefStatus.ended", 90),
                     "the song reaches position 8")
        song_pace(page, checks)
        status = page.status()
        checks.check(status["rowLagMs"] < 1000 / 70.086,
                     "the rows the show reads are off the sound by %.1f ms at most (one display "
                     "frame is 14.3 ms)" % status["rowLagMs"])
        checks.check(page.wait_for("reliefStatus.ended", 40), "the show ends")
        sampled = page.js("window.sampled")
        checks.check(sampled["white"] >= 0.95 and sampled["whiteAt"][0] in (2, 3),
                     "a white Flash in the second scene: %.0f %% white at %s" %
                     (100 * sampled["white"], sampled["whiteAt"]))
        closing = sampled["closing"]
        if checks.check(closing is not None, "the closing picture is shown after the scenes"):
            colours = {c for c, count in closing["colours"] if count > 50}
            yellow = [c for c in colours if (c >> 16) > 200 and (c >> 8 & 255) > 200 and
                      (c & 255) < (c >> 8 & 255)]
            checks.check((closing["width"], closing["height"]) == (320, 200) and
                         0xFFFFFF in colours and yellow and len(colours) <= 3,
                         "the closing picture in the default palette's black, white and "
                         "yellow: %s" % sorted("%06x" % c for c in colours))
        text = sampled["text"]
        if checks.check(text is not None, "the credits are shown in text mode"):
            colours = {c for c, _ in text["colours"]}
            greys = colours - {0}
            checks.check((text["width"], text["height"]) == (720, 400) and len(greys) == 1 and
                         all((c >> 16) == (c >> 8 & 255) == (c & 255) for c in greys),
                         "the credits in grey on black: %s" % sorted("%06x" % c for c in colours))
        status = page.status()
        checks.check(status["exitCode"] == 0, "the program ends with exit code 0")
        checks.check(status["mode"] == 3, "the credits stay on the canvas")
        checks.check(page.js("!document.getElementById('ending-layer').hidden && "
                             "document.activeElement.id !== 'again'"),
                     "the page offers to play again, and a stray key does not take it")
        checks.check(status["droppedSoundFrames"] == 0,
                     "no sound came too late to be heard (%s, %s frames)" %
                     (status["soundOutput"], status["droppedSoundFrames"]))
        checks.check(status["sound"] == "suspended",
                     "the sound's output is suspended after the end: %s" % status["sound"])
        if native:
            sound_is_the_native_recording(page, checks, native)
        errors = page.browser_errors()
        checks.check(not errors, "no error in the browser's console: %s" % errors)
    finally:
        page.close()


# What the browser is made to do or report, for the cases below.
SLOW = "slow"
BLOCKED = "blocked"
AT_48K = """
  const NativeContext = window.AudioContext;
  window.AudioContext = class extends NativeContext {
    constructor(options) { super(Object.assign({}, options, { sampleRate: 48000 })); }
  };
"""
# The output reports 150 ms more latency: its timestamps say each context
# time is heard 150 ms later than it would be.
LATE_OUTPUT = """
  const latency = Object.getOwnPropertyDescriptor(AudioContext.prototype, 'outputLatency');
  Object.defineProperty(AudioContext.prototype, 'outputLatency', {
    get() { return latency.get.call(this) + 0.15; } });
  const stamp = AudioContext.prototype.getOutputTimestamp;
  AudioContext.prototype.getOutputTimestamp = function () {
    const t = stamp.call(this);
    return { contextTime: t.contextTime - 0.15, performanceTime: t.performanceTime };
  };
"""


# A browser without AudioWorklet, and one without Web Audio at all.
NO_WORKLET = """
  delete window.AudioWorkletNode;
  delete BaseAudioContext.prototype.audioWorklet;
"""
NO_WEB_AUDIO = """
  delete window.AudioContext;
  delete window.webkitAudioContext;
"""


def sound_under(page_path, checks, native, trouble):
    """The show to position 8 with the page in trouble: its CPU slowed 4 times,
    its thread blocked for 2 s mid-show, its output reporting 150 ms more
    latency, or its context at 48 kHz. The song keeps its pace, the rows the
    show reads are those heard, and the sound is the native recording's (at
    48 kHz: its pitch, with no gap)."""
    before_load = trouble if trouble not in (SLOW, BLOCKED) else None
    page = Page(page_path, first_script=before_load)
    try:
        if trouble == SLOW:
            loop = "(() => { const start = performance.now(); let x = 0; " \
                   "for (let i = 0; i < 2e7; i++) x += i % 7; return performance.now() - start; })()"
            quick = page.js(loop)
            page.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 4})
            slow = page.js(loop)
            print("     the page's thread is %.1f times slower (a loop of %.0f ms takes %.0f ms)"
                  % (slow / quick, quick, slow))
        page.start_sampler()
        page.js("reliefAudio.captureSound = true")
        page.click("start")
        checks.check(page.wait_for("reliefStatus.running", 10), "the show starts on a click")
        if trouble == BLOCKED:
            checks.check(page.wait_for("reliefStatus.position >= 3", 40), "the song plays")
            blocked = page.js("(() => { const start = performance.now(); "
                              "while (performance.now() - start < 2000) {} "
                              "return performance.now() - start; })()")
            print("     the page's thread was blocked for %.0f ms at position 3" % blocked)
        checks.check(page.wait_for("reliefStatus.position >= 8 || reliefStatus.ended", 90),
                     "the song reaches position 8")
        time.sleep(0.5)
        song_pace(page, checks, min_rows=300 if trouble == BLOCKED else 400)
        rows_against_the_sound(page, checks)
        no_sound_lost(page, checks, "ScriptProcessor" if trouble == NO_WORKLET else "AudioWorklet")
        if trouble == AT_48K:
            checks.check(page.js("reliefAudio.context.sampleRate") == 48000,
                         "the context runs at 48 kHz")
            sound_plays_at_pitch(page, checks, native)
        else:
            sound_is_the_native_recording(page, checks, native)
        errors = page.browser_errors()
        checks.check(not errors, "no error in the browser's console: %s" % errors)
    finally:
        page.close()


def case_escape(page_path, ramp, checks, native=None):
    """Escape in the first scene ends the show through the closing; the page
    then plays it again."""
    page = Page(page_path)
    try:
        page.click("start")
        checks.check(page.wait_for("reliefStatus.running && reliefStatus.frames > 70", 10),
                     "the show runs")
        page.start_sampler()
        # F11 is the page's (fullscreen): it never reaches the program, whose
        # scenes would end at the first key in the buffer.
        page.key("\ue03b")  # F11
        frames = page.js("reliefStatus.frames")
        time.sleep(1)
        status = page.status()
        checks.check(status["running"] and status["frames"] > frames + 20 and
                     status["position"] == 0, "F11 leaves the show running: %s" % status)
        page.key("\ue00c")  # Escape
        pressed = time.monotonic()
        checks.check(page.wait_for("reliefStatus.ended", 30), "Escape ends the show")
        took = time.monotonic() - pressed
        status = page.status()
        sampled = page.js("window.sampled")
        checks.check(status["exitCode"] == 0 and status["mode"] == 3,
                     "it ends on the credits with exit code 0")
        checks.check(sampled["text"] is not None and took > 6,
                     "through the closing picture and its fade: %.1f s" % took)
        page.key(" ")
        checks.check(not page.js("reliefStatus.running"), "a stray Space does not play it again")
        page.click("again")
        checks.check(page.js("!document.getElementById('intro-layer').hidden && "
                             "document.body.innerText.includes('Photosensitivity')"),
                     "Play again shows the warning again")
        page.click("start")
        checks.check(page.wait_for("reliefStatus.running && reliefStatus.shows === 2 && "
                                   "reliefStatus.frames > 70", 15), "the show plays again")
        errors = page.browser_errors()
        checks.check(not errors, "no error in the browser's console: %s" % errors)
    finally:
        page.close()


def silent_show(page_path, checks, before_load, broken_player, said):
    """The show plays silently at the song's pace, and one line on the page
    says why: without Web Audio, or when the audio thread's player cannot play
    (here given a file that is no module)."""
    page = Page(page_path, first_script=before_load)
    try:
        page.start_sampler()
        if broken_player:
            page.js("(() => { const start = reliefAudio.start.bind(reliefAudio); "
                    "reliefAudio.start = () => start(new Uint8Array(64)); })()")
        page.click("start")
        checks.check(page.wait_for("reliefStatus.running", 10), "the show starts on a click")
        checks.check(page.wait_for("reliefStatus.position >= 2", 20), "the song goes on")
        note = page.js("(() => { const note = document.getElementById('sound-note'); "
                       "return note.hidden ? '' : note.textContent; })()")
        checks.check(all(words in note for words in said),
                     "the page says why there is no sound: %r" % note)
        rows = [(t / 1000, p * 64 + r) for t, p, r, _ in page.js("window.sampled.rows")
                if p * 64 + r > 0]
        pace = (rows[-1][0] - rows[0][0]) / (rows[-1][1] - rows[0][1]) * 1000
        checks.check(abs(pace - ROW_MS) <= ROW_MS * 0.01,
                     "rows of %.2f ms without sound (%.1f within 1 %%)" % (pace, ROW_MS))
    finally:
        page.close()


def case_pause(page_path, ramp, checks, native=None):
    """The sound paused for 2 s in the first scene: the song place stands still
    while it is, goes on from there after it, and the rows read stay those
    heard."""
    page = Page(page_path)
    try:
        page.start_sampler()
        page.click("start")
        checks.check(page.wait_for("reliefStatus.position >= 1", 20), "the song plays")
        paused_at = page.js("(reliefAudio.setPaused(true), performance.now())")
        time.sleep(2)
        resumed_at = page.js("(reliefAudio.setPaused(false), performance.now())")
        checks.check(page.wait_for("reliefStatus.position >= 2", 20), "the song goes on")
        reads = page.js("window.sampled.rows")
        # The output holds within a block or two of the pause; the first row
        # after it is heard a moment after the output plays again.
        during = [(p, r) for t, p, r, _ in reads if paused_at + 100 < t < resumed_at]
        checks.check(not during, "no row starts while the sound is paused: %s" % during)
        gap = max(b[0] - a[0] for a, b in zip(reads, reads[1:]))
        checks.check(2000 <= gap <= 2000 + ROW_MS + 100,
                     "the longest row lasts the pause and a row at most: %.0f ms" % gap)
        rows_against_the_sound(page, checks)
        errors = page.browser_errors()
        checks.check(not errors, "no error in the browser's console: %s" % errors)
    finally:
        page.close()


PAUSE, CONTROL, F11, F12, ESCAPE = "\ue00b", "\ue009", "\ue03b", "\ue03c", "\ue00c"


def png_size(path):
    with open(path, "rb") as png:
        head = png.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def running_on(page, seconds=1.0):
    """Frames written and the song place over a while: whether the show goes on."""
    before = page.status()
    time.sleep(seconds)
    after = page.status()
    return (after["frames"] - before["frames"], (before["position"], before["row"]),
            (after["position"], after["row"]), after)


def case_keys(page_path, ramp, checks, native=None):
    """The keys the page keeps act as in the window and the show goes on; any
    other key reaches the PC, where Space or a letter shortens the show and
    Escape ends it through the closing, in fullscreen too; Q ends at once."""
    downloads = tempfile.mkdtemp(prefix="relief-downloads-")
    page = Page(page_path, downloads=downloads)
    try:
        checks.check(page.play(), "the show runs")
        listed = page.js("document.querySelector('dl.keys').innerText")
        checks.check(all(k in listed for k in ["Esc", "Pause, Ctrl+S", "M", "+ and", "F11", "F12",
                                                "Q", "Any other key"]),
                     "the overlay lists the keys: %r" % listed)

        def paused(what):
            frames, place, after_place, status = running_on(page)
            # The player holds its output (the song place stands still) while
            # the audio context runs on.
            held = page.js("reliefAudio.paused")
            return (status["paused"] and frames <= 1 and place == after_place and held and
                    status["sound"] == "running" and "Paused" in status["notice"],
                    "%s: frames %d, %s -> %s, player held %s, sound %s, %r" % (
                        what, frames, place, after_place, held, status["sound"],
                        status["notice"]))

        def resumed(what):
            frames, place, after_place, status = running_on(page)
            return (not status["paused"] and frames >= 30 and status["sound"] == "running" and
                    not page.js("reliefAudio.paused"),
                    "%s: %d frames in 1 s, sound %s, %r" % (what, frames, status["sound"],
                                                            status["notice"]))

        def state(test):
            def check(what):
                frames, _, _, status = running_on(page, 0.5)
                ok, seen = test(status)
                return ok and frames >= 15, "%s: %s, %d frames in 0.5 s" % (what, seen, frames)
            return check

        def player():
            """The mute and the volume step the page last gave its player."""
            return page.js("[reliefAudio.muted, reliefAudio.volumeStep]")

        fullscreen = "document.fullscreenElement !== null"
        cases = [
            ("Pause", PAUSE, None, paused),
            ("Pause again", PAUSE, None, resumed),
            ("Ctrl+S", "s", CONTROL, paused),
            ("Ctrl+S again", "s", CONTROL, resumed),
            ("M", "m", None, state(lambda s: (s["muted"] and "Muted" in s["notice"] and
                                              player() == [True, 0],
                                              "muted %s, %r, player %s" % (s["muted"], s["notice"],
                                                                            player())))),
            ("M again", "m", None, state(lambda s: (not s["muted"] and player() == [False, 0],
                                                    "muted %s, player %s" % (s["muted"],
                                                                             player())))),
            # One 3 dB step down, as in the window: 71 % of full, and the step
            # handed to the player.
            ("-", "-", None, state(lambda s: (s["volume"] == 71 and s["notice"] == "Volume 71 %"
                                              and player() == [False, 1],
                                              "volume %d, %r, player %s" % (s["volume"],
                                                                            s["notice"],
                                                                            player())))),
            ("+", "+", None, state(lambda s: (s["volume"] == 100 and player() == [False, 0],
                                              "volume %d, player %s" % (s["volume"],
                                                                        player())))),
            ("F11", F11, None, state(lambda s: (page.js(fullscreen), "fullscreen %s"
                                                % page.js(fullscreen)))),
            ("F11 again", F11, None, state(lambda s: (not page.js(fullscreen), "fullscreen %s"
                                                      % page.js(fullscreen)))),
            ("F12", F12, None, state(lambda s: (s["screenshots"] == 1 and
                                                "relief-001.png" in s["notice"],
                                                "%r" % s["notice"]))),
        ]
        start_place = page.status()["position"]
        for what, key, held, check in cases:
            page.key(key, held)
            time.sleep(0.2)
            ok, seen = check(what)
            checks.check(ok, seen)
        shot = os.path.join(downloads, "relief-001.png")
        page.wait_for("false", 2)
        size = png_size(shot) if os.path.exists(shot) else None
        checks.check(size == (1280, 960), "F12 saved a 4:3 PNG of the screen: %s" % (size,))
        # None of them reached the PC: the show goes on through its scenes.
        checks.check(page.wait_for("reliefStatus.position >= %d" % (start_place + 2), 30) and
                     page.js("reliefStatus.mode") == 0x13,
                     "the show goes on after the kept keys: position %d -> %d" %
                     (start_place, page.js("reliefStatus.position")))

        # Keys for the PC, each in a show of its own: how long the show then
        # lasts, and whether it went through the closing picture to the credits.
        for what, key, held, lasts, closing in [
                ("Space", " ", None, (10, 18), True),
                ("a letter", "a", None, (10, 18), True),
                ("Escape in fullscreen", ESCAPE, F11, (5, 10), True),
                ("Q", "q", None, (0, 1.5), False)]:
            if not page.js("reliefStatus.running"):
                checks.check(page.play(), "a show for %s" % what)
            page.start_sampler()
            if held == F11:
                page.key(F11)
                page.wait_for(fullscreen, 3)
                checks.check(page.js(fullscreen), "%s: the page is in fullscreen" % what)
            place = page.status()["position"]
            page.key(key)
            pressed = time.monotonic()
            if what == "Space":
                # The scenes end within a pass each; the closing picture then
                # stands still for 6.6 s, and the page draws it once.
                time.sleep(2.5)
                before = page.status()
                time.sleep(2)
                after = page.status()
                checks.check(after["mode"] == 0x13 and after["presents"] - before["presents"] <= 2,
                             "the still closing picture: %d canvas updates in 2 s, %d frames "
                             "written" % (after["presents"] - before["presents"],
                                          after["frames"] - before["frames"]))
            if held == F11:
                time.sleep(0.3)
                checks.check(page.js("canLockEscape && " + fullscreen),
                             "%s: the page holds Escape (Keyboard Lock) and stays in fullscreen"
                             % what)
            ended = page.wait_for("reliefStatus.ended", 40)
            took = time.monotonic() - pressed
            status = page.status()
            sampled = page.js("window.sampled")
            checks.check(ended and lasts[0] <= took <= lasts[1] and status["exitCode"] == 0,
                         "%s at position %d: the show ends %.1f s later (%s to %s s), exit code %d"
                         % (what, place, took, lasts[0], lasts[1], status["exitCode"]))
            checks.check((sampled["text"] is not None) == closing,
                         "%s: %s" % (what, "through the closing to the credits" if closing
                                     else "at once, without the credits"))
            if page.js(fullscreen):
                page.key(F11)
        errors = page.browser_errors()
        checks.check(not errors, "no error in the browser's console: %s" % errors)
    finally:
        page.close()
        shutil.rmtree(downloads, ignore_errors=True)


def case_gentle(page_path, ramp, checks, native=None):
    """With the system asking for reduced motion the page offers the gentle
    show by default; played, the canvas shows at most 3 Flashes in any second
    and never a white frame."""
    page = Page(page_path, media={"prefers-reduced-motion": "reduce"})
    try:
        checks.check(page.js("document.getElementById('gentle').checked") and
                     "gentle" in page.js("document.getElementById('warning').innerText"),
                     "reduced motion: the gentle show is chosen and the warning says so")
        page.driver.execute_script(SCREEN_CANVAS + """
            const small = document.createElement('canvas');
            small.width = 80;
            small.height = 50;
            const context = small.getContext('2d', { willReadFrequently: true });
            context.imageSmoothingEnabled = false;
            // Each refresh: the darkest and the whitest of the picture. A Flash
            // lifts every colour toward white, black too.
            window.flashes = { onsets: [], lifted: false, white: 0, looks: 0 };
            function look() {
              const f = window.flashes;
              f.looks++;
              const screen = screenCanvas();
              if (!screen.width) {
                requestAnimationFrame(look);
                return;
              }
              context.drawImage(screen, 0, 0, 80, 50);
              const pixels = context.getImageData(0, 0, 80, 50).data;
              let darkest = 255, white = 0;
              for (let i = 0; i < pixels.length; i += 4) {
                const level = Math.max(pixels[i], pixels[i + 1], pixels[i + 2]);
                darkest = Math.min(darkest, level);
                if (Math.min(pixels[i], pixels[i + 1], pixels[i + 2]) >= 0xF0) white++;
              }
              f.white = Math.max(f.white, white / (pixels.length / 4));
              const lifted = reliefStatus.mode === 0x13 && darkest >= 48;
              if (lifted && !f.lifted) f.onsets.push(performance.now());
              f.lifted = lifted;
              if (!reliefStatus.ended && reliefStatus.position < 8) requestAnimationFrame(look);
            }
            requestAnimationFrame(look);
        """)
        page.click("start")
        checks.check(page.wait_for("reliefStatus.running", 5) and page.js("reliefStatus.gentle"),
                     "the gentle show starts")
        checks.check(page.wait_for("reliefStatus.position >= 8 || reliefStatus.ended", 90),
                     "the song reaches position 8")
        flashes = page.js("window.flashes")
        onsets = flashes["onsets"]
        most = max((sum(1 for u in onsets if t <= u < t + 1000) for t in onsets), default=0)
        checks.check(len(onsets) >= 3 and most <= 3,
                     "Flashes on the canvas: %d, at most %d in any second (3), over %d looks"
                     % (len(onsets), most, flashes["looks"]))
        checks.check(flashes["white"] < 0.95, "no white frame: at most %.0f %% of a frame white"
                     % (100 * flashes["white"]))
        errors = page.browser_errors()
        checks.check(not errors, "no error in the browser's console: %s" % errors)
    finally:
        page.close()


def case_no_web_audio(page_path, ramp, checks, native=None):
    silent_show(page_path, checks, NO_WEB_AUDIO, False, ["without sound", "Web Audio"])


def case_broken_player(page_path, ramp, checks, native=None):
    silent_show(page_path, checks, None, True, ["cannot play the tune", "without it"])


def sound_case(trouble):
    def case(page_path, ramp, checks, native):
        sound_under(page_path, checks, native, trouble)
    return case


LAYOUTS = [((390, 844), True), ((844, 390), True), ((800, 600), False), ((1920, 1080), False)]


def even_lines(page, checks, size):
    """A picture of alternate white and black lines on the canvas: each white
    line as much light, over its place, as the next."""
    # The panels kept out of the way while the lines are looked at.
    page.driver.execute_script("""
        window.shownLayers = Array.from(document.querySelectorAll('.layer'))
          .filter((layer) => !layer.hidden);
        window.shownLayers.forEach((layer) => { layer.hidden = true; });
        const pointer = Module._malloc(320 * 200 * 4);
        for (let i = 0; i < 320 * 200; i++) {
          const v = Math.floor(i / 320) % 2 === 0 ? 255 : 0;
          Module.HEAPU8.set([v, v, v, 255], pointer + i * 4);
        }
        showPicture(pointer, 320, 200);
        Module._free(pointer);
    """)
    time.sleep(0.3)
    box = page.js("(() => { const r = document.getElementById('screen')"
                  ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
    image = page.screenshot()
    page.driver.execute_script("window.shownLayers.forEach((layer) => { layer.hidden = false; })")
    pixels = image.load()
    x = int(box[0] + box[2] / 2)
    top, height = box[1], box[3]
    light = [pixels[x, y][0] / 255 for y in range(int(top), int(top + height))]
    # Light summed up to a place on the screen, between whole pixels linearly.
    sums = [0]
    for v in light:
        sums.append(sums[-1] + v)

    def up_to(y):
        y = min(max(y - int(top), 0), len(light))
        whole = int(y)
        return sums[whole] + (light[whole] * (y - whole) if whole < len(light) else 0)

    line = height / 200
    masses = []
    for k in range(2, 198, 2):
        centre = top + (k + 0.5) * line
        masses.append(up_to(centre + line) - up_to(centre - line))
    spread = max(masses) - min(masses)
    fits = (abs(box[2] / box[3] - 4 / 3) < 0.01 and box[0] >= 0 and box[1] >= 0 and
            box[0] + box[2] <= size[0] + 0.5 and box[1] + box[3] <= size[1] + 0.5)
    checks.check(fits, "%dx%d: the canvas is a 4:3 rectangle within the window: %s"
                 % (size + (box,)))
    checks.check(spread <= 0.35 * max(1, line / 3) and abs(sum(masses) / len(masses) - line) <
                 0.05 * line,
                 "%dx%d: lines %.2f px tall, each white line's light %.2f to %.2f px" %
                 (size + (line, min(masses), max(masses))))


def panels_fit(page, checks, size, mobile, which):
    boxes = page.js("""Array.from(document.querySelectorAll('.panel'))
        .filter((p) => p.offsetParent !== null)
        .map((p) => { const r = p.getBoundingClientRect();
                      return [p.id, r.left, r.top, r.right, r.bottom]; })""")
    checks.check(len(boxes) == 1, "%dx%d, %s: one panel shown: %s" % (size + (which, boxes)))
    for name, left, top, right, bottom in boxes:
        inside = left >= 0 and top >= 0 and right <= size[0] and bottom <= size[1]
        wide = not mobile or right - left >= 0.9 * size[0]
        checks.check(inside and wide, "%dx%d: the %s panel %s within the window, %.0f %% of its "
                     "width" % (size + (name, [round(v) for v in (left, top, right, bottom)],
                                        100 * (right - left) / size[0])))


def case_layout(page_path, ramp, checks, native=None):
    """At a phone's sizes, either way up, and on desktops: the start and the
    ending panels within the window, as wide as a phone; the canvas 4:3 with
    lines of even height; ?gentle chooses the gentle show."""
    # The status as a script of the page's own reads it once the page's
    # scripts have run, before the program has loaded.
    page = Page(page_path, size=LAYOUTS[0][0], mobile=True, query="?gentle", first_script="""
        document.addEventListener('DOMContentLoaded', () => {
          try {
            window.firstStatus = [reliefStatus.state, reliefStatus.position, reliefStatus.ready];
          } catch (error) {
            window.firstStatus = String(error);
          }
        });""")
    try:
        first = page.js("window.firstStatus")
        checks.check(first == ["loading", 0, False],
                     "the status as the page's scripts have run, before the program: %s" % first)
        checks.check(page.js("document.getElementById('gentle').checked"),
                     "?gentle in the address chooses the gentle show")
        for size, mobile in LAYOUTS:
            page.viewport(size, mobile)
            if page.js("!document.getElementById('ending-layer').hidden"):
                page.click("again")
            time.sleep(0.3)
            panels_fit(page, checks, size, mobile, "start")
            page.screenshot().save(os.path.join(tempfile.gettempdir(),
                                                "relief-start-%dx%d.png" % size))
            if mobile:
                page.tap("start")
            else:
                page.click("start")
            checks.check(page.wait_for("reliefStatus.running && reliefStatus.frames > 70", 15),
                         "%dx%d: the show starts on a %s" % (size + ("tap" if mobile else "click",)))
            if mobile:
                page.tap("stage", twice=True)
                checks.check(page.wait_for("document.fullscreenElement !== null", 3),
                             "%dx%d: a double tap goes to fullscreen" % size)
                page.tap("stage", twice=True)
                page.wait_for("document.fullscreenElement === null", 3)
            page.key("q")
            checks.check(page.wait_for("reliefStatus.ended", 5), "%dx%d: Q ends it" % size)
            time.sleep(0.3)
            panels_fit(page, checks, size, mobile, "ending")
            even_lines(page, checks, size)
        errors = page.browser_errors()
        checks.check(not errors, "no error in the browser's console: %s" % errors)
    finally:
        page.close()


CASES = {"WholeShow": case_whole_show, "EscapeEndsThroughTheClosing": case_escape,
         "SoundOnASlowPage": sound_case(SLOW), "SoundOnABlockedPage": sound_case(BLOCKED),
         "SoundWithALateOutput": sound_case(LATE_OUTPUT),
         "SoundInA48kHzContext": sound_case(AT_48K),
         "SoundWithoutAudioWorklet": sound_case(NO_WORKLET),
         "SilentWithoutWebAudio": case_no_web_audio,
         "SilentWhenThePlayerCannotPlay": case_broken_player,
         "SoundPausesAndGoesOn": case_pause,
         "Keys": case_keys, "Gentle": case_gentle, "Layout": case_layout}
# The cases that compare the page's sound with the native recording.
NEEDS_NATIVE = {"SoundOnASlowPage", "SoundOnABlockedPage", "SoundWithALateOutput",
                "SoundInA48kHzContext", "SoundWithoutAudioWorklet"}


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[3] not in CASES:
        print(__doc__.strip() + "\nCases: " + ", ".join(CASES), file=sys.stderr)
        return 2
    page_path, ramp_program, case = sys.argv[1:4]
    native = sys.argv[4] if len(sys.argv) == 5 else None
    if case in NEEDS_NATIVE and not native:
        print("%s compares the sound with the native program's: give it" % case, file=sys.stderr)
        return 2
    if not os.path.exists(page_path):
        print("skipped: %s is not built (make web)" % page_path)
        return SKIP
    if not find("RELIEF_CHROMIUM", "chromium") or not find("RELIEF_CHROMEDRIVER", "chromedriver"):
        print("skipped: no chromium and chromedriver (tools/install-web-deps.sh)")
        return SKIP
    checks = Checks()
    CASES[case](page_path, ramp_colours(ramp_program), checks, native)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
