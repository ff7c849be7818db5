#!/usr/bin/env python3
"""The web page, build-web/relief.html, in a real headless Chromium.

Usage: page_test.py PAGE RAMP_PROGRAM CASE

PAGE is the built page, RAMP_PROGRAM the WebAssembly render test (run under
node with --ramp it prints the light ramp's colours), CASE one of the cases
below. Exits 0 when the case passes, 1 when it fails, 77 (skipped) when the page
or the browser is missing. The browser is Debian's chromium, driven through
chromium-driver; RELIEF_CHROMIUM and RELIEF_CHROMEDRIVER name others.
"""

import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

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

    def wait_for(self, condition, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.js(condition):
                return True
            time.sleep(0.05)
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
            let last = -1;
            const rows = setInterval(() => {
              const place = reliefStatus.position * 64 + reliefStatus.row;
              if (place !== last) {
                window.sampled.rows.push([performance.now(), reliefStatus.position,
                                          reliefStatus.row]);
                last = place;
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
                if inside_line and not near_ramp(pixel, ramp):
                    off_ramp += 1
        shots.append((image.size, lit, off_ramp, bars))
        time.sleep(0.25)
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


def case_whole_show(page_path, ramp, checks):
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
        page.click("start")
        checks.check(page.wait_for("reliefStatus.running", 5), "the show starts on a click")
        lit_frames_in_ramp_colours(page, ramp, checks)
        checks.check(page.wait_for("reliefStatus.position >= 8 || reliefStatus.ended", 90),
                     "the song reaches position 8")
        # The song's rows as the show reads them, each with the time it was
        # first seen (ms).
        rows = [(t / 1000, (position, row)) for t, position, row in page.js("window.sampled.rows")]
        # Row 1 starts one row after the song's start.
        changes = [(t, p) for t, p in rows if p != (0, 0)]
        checks.check(len(changes) > 400, "rows seen: %d" % len(changes))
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
        errors = page.browser_errors()
        checks.check(not errors, "no error in the browser's console: %s" % errors)
    finally:
        page.close()


def case_escape(page_path, ramp, checks):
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


def case_keys(page_path, ramp, checks):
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
            return (status["paused"] and frames <= 1 and place == after_place and
                    status["sound"] == "suspended" and "Paused" in status["notice"],
                    "%s: frames %d, %s -> %s, sound %s, %r" % (
                        what, frames, place, after_place, status["sound"], status["notice"]))

        def resumed(what):
            frames, place, after_place, status = running_on(page)
            return (not status["paused"] and frames >= 30 and status["sound"] == "running",
                    "%s: %d frames in 1 s, sound %s, %r" % (what, frames, status["sound"],
                                                            status["notice"]))

        def state(test):
            def check(what):
                frames, _, _, status = running_on(page, 0.5)
                ok, seen = test(status)
                return ok and frames >= 15, "%s: %s, %d frames in 0.5 s" % (what, seen, frames)
            return check

        fullscreen = "document.fullscreenElement !== null"
        cases = [
            ("Pause", PAUSE, None, paused),
            ("Pause again", PAUSE, None, resumed),
            ("Ctrl+S", "s", CONTROL, paused),
            ("Ctrl+S again", "s", CONTROL, resumed),
            ("M", "m", None, state(lambda s: (s["muted"] and "Muted" in s["notice"],
                                              "muted %s, %r" % (s["muted"], s["notice"])))),
            ("M again", "m", None, state(lambda s: (not s["muted"], "muted %s" % s["muted"]))),
            ("-", "-", None, state(lambda s: (s["volume"] == 90 and s["notice"] == "Volume 90 %",
                                              "volume %d, %r" % (s["volume"], s["notice"])))),
            ("+", "+", None, state(lambda s: (s["volume"] == 100, "volume %d" % s["volume"]))),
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


def case_gentle(page_path, ramp, checks):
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


def case_layout(page_path, ramp, checks):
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
         "Keys": case_keys, "Gentle": case_gentle, "Layout": case_layout}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print(__doc__.strip() + "\nCases: " + ", ".join(CASES), file=sys.stderr)
        return 2
    page_path, ramp_program, case = sys.argv[1:]
    if not os.path.exists(page_path):
        print("skipped: %s is not built (make web)" % page_path)
        return SKIP
    if not find("RELIEF_CHROMIUM", "chromium") or not find("RELIEF_CHROMEDRIVER", "chromedriver"):
        print("skipped: no chromium and chromedriver (tools/install-web-deps.sh)")
        return SKIP
    checks = Checks()
    CASES[case](page_path, ramp_colours(ramp_program), checks)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
