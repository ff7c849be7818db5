#!/usr/bin/python3
"""The window's X server killed at random moments of the show.

Each run starts a private Xvfb, the program in a window on it (SDL's silent
audio driver, the short show of the soak's keys), and kills the server with
SIGTERM or SIGKILL at a random moment between 0.5 s and 7 s. Every run must
end as a closed window does: exit code 0, the credits on standard output, no
abort and no word from the X library on standard error.

    tools/display-loss.py [BUILD] [RUNS] [SEED]    build, 30 runs, a seed from the clock

Run N uses the seed SEED + N, which picks its signal and moment. Prints one
line a run and a summary; exits 1 on any failure, 77 when Xvfb is missing.
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SHORT_SHOW = "0.3:Space,1.5:Escape"
CREDIT = "T E L E M E C H A N i C S"  # in the first line of the credits
RUN_TIMEOUT_S = 60


def start_xvfb(work):
    """An Xvfb on a display it picks itself; the display's name and the process."""
    read, write = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=work)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    return ":" + number.decode().strip(), server


def one_run(binary, seed, work):
    rnd = random.Random(seed)
    sig = rnd.choice([signal.SIGTERM, signal.SIGKILL])
    at_s = rnd.uniform(0.5, 7.0)
    cwd = tempfile.mkdtemp(dir=work)
    display, server = start_xvfb(cwd)
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    with open(os.path.join(cwd, ".out"), "wb") as out, open(os.path.join(cwd, ".err"), "wb") as err:
        relief = subprocess.Popen([binary, "--keys", SHORT_SHOW], cwd=cwd, env=env,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        time.sleep(at_s)
        server.send_signal(sig)
        server.wait()
        try:
            code = relief.wait(RUN_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            relief.kill()
            code = None
    stdout = open(os.path.join(cwd, ".out"), "rb").read().decode("utf-8", "replace")
    stderr = open(os.path.join(cwd, ".err"), "rb").read().decode("utf-8", "replace")
    failures = []
    if code != 0:
        failures.append("exit code %s" % code)
    if CREDIT not in stdout:
        failures.append("no credits")
    for word in ("terminate", "X connection", "Fatal IO", "abort"):
        if word in stderr:
            failures.append("standard error says " + repr(stderr.strip()[-200:]))
            break
    left = sorted(set(os.listdir(cwd)) - {".out", ".err"})
    if left:
        failures.append("left behind: %s" % left)
    shutil.rmtree(cwd, ignore_errors=True)
    what = "seed %d: SIG%s at %.2f s" % (seed, signal.Signals(sig).name[3:], at_s)
    return what, code, failures


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
    if not shutil.which("Xvfb"):
        print("skipped: Xvfb is missing")
        return 77
    binary = os.path.abspath(os.path.join(build, "src", "relief"))
    work = tempfile.mkdtemp(prefix="relief-display-loss-")
    failed = 0
    codes = {}
    try:
        for n in range(runs):
            what, code, failures = one_run(binary, seed + n, work)
            codes[code] = codes.get(code, 0) + 1
            print("%s: exit %s%s" % (what, code, ": " + "; ".join(failures) if failures else ""))
            failed += bool(failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d runs from seed %d, %d failed; exit codes: %s" %
          (runs, seed, failed, ", ".join("%s x%d" % kv for kv in sorted(codes.items(), key=str))))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
