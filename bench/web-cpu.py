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
"""

import os
import shutil
import subprocess
import sys
import tempfile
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


def page_processes(root):
    """The page's renderer and the browser's GPU process: of the processes
    under root (the browser's driver), those of these types."""
    parents, arguments = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                # The browser rewrites its processes' titles: the arguments as
                # one text.
                arguments[int(entry)] = cmdline.read()
        except (OSError, IndexError, ValueError):
            continue

    def under_root(pid):
        while pid > 1:
            if pid == root:
                return True
            pid = parents.get(pid, 0)
        return False

    return [pid for pid, args in arguments.items() if under_root(pid) and
            any(t in args for t in (b"--type=renderer", b"--type=gpu-process"))]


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
        processes = page_processes(page.driver.service.process.pid)
        checks.check(len(processes) >= 2, "the renderer and GPU processes: %s" % processes)
        before, started = cpu_seconds(processes), time.monotonic()
        checks.check(page.wait_for("reliefStatus.ended", 120), "the page's show ends")
        page_cpu, page_time = cpu_seconds(processes) - before, time.monotonic() - started
        native_result = native.finish(60)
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
    measure(page_path, native_program, checks)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
