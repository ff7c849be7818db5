#!/usr/bin/python3
"""The real program many times over, ended from outside at random moments.

Each run starts relief in a tmux pane of its own (a private tmux server), in a
fresh directory, as one of six hosts: the window (on a private Xvfb, SDL's
silent audio driver), the terminal view, or the recorder writing .wav, .y4m,
.mp4 or a PNG directory. At a random moment it is sent a random plan of
signals: none, one ending signal, the same one twice, TSTP or STOP and CONT,
TSTP with an ending signal held until CONT, or XFSZ or PIPE, which end nothing;
or a read-only "f.m" of the user's stands in its way; or a signal that the
program was started with ignored (HUP as under nohup, INT, QUIT), which must
stay ignored. Some plans are a host's own: the terminal view sent to the
background (TSTP, then bg; then fg), the window's X server killed (TERM or
KILL), a recording to a FIFO that nobody reads, ended by a signal, a recording
whose two outputs are one file (a link), and a recording on a 90 KiB stack
(`ulimit -s 90`). Half the recordings find a file of the user's at their
output's path. Every run must leave:

- an exit code in the table: 0 for the show's own end, 128 + the signal for an
  ending signal, 5 (access denied) where "f.m" is read-only in the program's
  DOS directory (half the runs have `--dos-dir .`), the file left as it was;
- the terminal as found: `stty -a` the same before and after, the pane off the
  alternate screen, its cursor shown;
- nothing behind: no "f.m", no temporary recording names, no process of the
  run (none whose current directory is the run's);
- every recording that is there readable: ffprobe reads it without an error,
  and a .wav's header, a .y4m's frames and each PNG's chunks are whole;
- what stood at a path as it was, unless the whole show was recorded over it:
  an interrupted recording beside it as NAME.partial.EXT, and one line on
  standard error saying where.

    tools/soak.sh [BUILD] [RUNS] [SEED]     build, 200 runs, a seed from the clock

Run N uses the seed SEED + N, which alone picks its host and its plan:
`tools/soak.sh BUILD 1 S` repeats the run of seed S. At most four runs go at
once (SOAK_JOBS to change it). Prints a table of what was seen and exits 1 on
any failure, 77 when Xvfb, tmux or ffprobe is missing.
"""

import collections
import concurrent.futures
import os
import random
import shlex
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HOSTS = ["window", "terminal", "wav", "y4m", "mp4", "png"]
# Keys that shorten the window's and the terminal view's show to about eight
# seconds: every scene one pass, the closing picture's wait cut short, the
# fade to black and the credits.
SHORT_SHOW = "0.3:Space,1.5:Escape"
# About how long each host runs when nothing stops it, in seconds: the moments
# are drawn from a little beyond, so that some signals come after the end. The
# recorder runs the whole show, on machine time, as fast as it can.
LENGTH_S = {"window": 8.5, "terminal": 8.5, "wav": 0.15, "y4m": 0.5, "mp4": 5.0, "png": 2.5}
OUTPUT = {"wav": "show.wav", "y4m": "show.y4m", "mp4": "show.mp4", "png": "frames"}
RECORD_SIZE = {"y4m": "160x120", "mp4": "320x240"}

ENDING = ["INT", "TERM", "HUP", "QUIT", "USR1", "USR2", "ALRM", "VTALRM", "PROF", "XCPU",
          "TRAP", "SYS", "STKFLT", "IO", "PWR", "RTMIN", "RTMAX"]
PLANS = ["none", "end", "end", "end", "twice", "suspend", "stop", "held", "xfsz", "pipe",
         "in the way", "ignored"]
# The plans of one host alone, drawn as often as the others.
HOST_PLANS = {"window": ["x killed"] * 3, "terminal": ["bg"] * 3,
              "wav": ["fifo", "linked", "small stack"] * 2,
              "y4m": ["fifo", "linked", "small stack"] * 2, "mp4": ["linked"] * 2, "png": []}
# Signals a caller may have the program start with ignored.
IGNORED = ["HUP", "INT", "QUIT"]
# A file of the user's at a recording's path, which only a whole show replaces.
USERS_FILE = b"the user's own recording\n"
STACK_KIB = 90
# A read-only "f.m" of the user's in the current directory: a program whose DOS
# directory it is (--dos-dir .) ends with DOS error 5, one on its own disk does
# not see it; both leave it as it was.
IN_THE_WAY = b"a file of the user's\n"
RUN_TIMEOUT_S = 90


def signal_number(name):
    return int(getattr(signal, "SIG" + name))


class Run:
    def __init__(self, seed):
        self.seed = seed
        rnd = random.Random(seed)
        self.host = HOSTS[seed % len(HOSTS)]
        self.plan = rnd.choice(PLANS + HOST_PLANS[self.host])
        self.sig = rnd.choice(ENDING)
        if self.plan == "ignored":
            self.sig = rnd.choice(IGNORED)
        self.x_sig = rnd.choice(["TERM", "KILL"])
        # Half the recordings find a file of the user's at their path.
        self.stood = (self.host in ("wav", "y4m", "mp4") and
                      self.plan not in ("fifo", "linked") and rnd.random() < 0.5)
        self.at_s = rnd.uniform(0, LENGTH_S[self.host] * 1.15)
        self.pause_s = rnd.uniform(0.2, 1.5)
        # Sent to the background or its display lost while the show is on.
        if self.plan in ("bg", "x killed"):
            self.at_s = rnd.uniform(0.5, LENGTH_S[self.host] - 1.5)
        # Half the runs keep the program's DOS files in the run's directory.
        self.dos_dir = rnd.random() < 0.5
        self.failures = []
        self.code = None
        self.sent = False      # whether the plan's ending signal reached a live process
        self.late = False      # ended with 0 right as the signal came
        self.stop_sent = False  # whether a stop signal reached a live process
        self.stopped = None    # whether it was seen to stop the process
        self.xvfb = None       # the run's own X server, for "x killed"

    def describe(self):
        what = self.plan
        if self.plan in ("end", "twice", "held", "ignored", "fifo"):
            what += " SIG" + self.sig
        if self.plan == "x killed":
            what += " by SIG" + self.x_sig
        if self.stood:
            what += ", over a file of the user's"
        host = self.host + (" --dos-dir ." if self.dos_dir else "")
        if self.plan in ("none", "in the way", "linked", "small stack"):
            return "seed %d: %s, %s" % (self.seed, host, what)
        return "seed %d: %s, %s at %.3f s" % (self.seed, host, what, self.at_s)

    def args(self):
        return (["--dos-dir", "."] if self.dos_dir else []) + self.host_args()

    def host_args(self):
        if self.plan == "linked":
            return ["--record", "a.y4m", "--record", "b.wav", "--record-size", "64x48"]
        if self.host in ("window", "terminal"):
            args = ["--keys", SHORT_SHOW]
            if self.host == "terminal":
                args = ["--display", "terminal"] + args
            return args
        args = ["--record", OUTPUT[self.host] + ("/" if self.host == "png" else "")]
        if self.host in RECORD_SIZE:
            args += ["--record-size", RECORD_SIZE[self.host]]
        return args

    # What the pane does before and around the program.
    def pane_flags(self):
        flags = []
        if self.plan == "ignored":
            flags.append("ignore=" + self.sig)
        if self.plan == "small stack":
            flags.append("stack=%d" % STACK_KIB)
        if self.plan == "bg":
            flags.append("bg")
        return ",".join(flags) or "-"

    def partial_name(self):
        base, ending = os.path.splitext(OUTPUT[self.host])
        return base + ".partial" + ending


class Soak:
    def __init__(self, binary, work, display):
        self.binary = binary
        self.work = work
        self.display = display
        self.socket = os.path.join(work, "tmux.sock")
        self.lock = threading.Lock()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=False).stdout.strip()

    def start_tmux(self):
        self.tmux("new-session", "-d", "-s", "soak", "-x", "100", "-y", "40", "sleep 1000000")

    # --- One run.

    def run(self, run):
        meta = os.path.join(self.work, "run-%d" % run.seed)
        cwd = os.path.join(meta, "cwd")
        os.makedirs(cwd)
        if run.plan == "in the way":
            with open(os.path.join(cwd, "f.m"), "wb") as f:
                f.write(IN_THE_WAY)
            os.chmod(os.path.join(cwd, "f.m"), 0o444)
        if run.stood:
            with open(os.path.join(cwd, OUTPUT[run.host]), "wb") as f:
                f.write(USERS_FILE)
        if run.plan == "linked":
            os.symlink("a.y4m", os.path.join(cwd, "b.wav"))
        if run.plan == "fifo":
            os.mkfifo(os.path.join(cwd, OUTPUT[run.host]))
        display = self.display
        if run.plan == "x killed":
            run.xvfb, display = start_xvfb()
        env = ["env", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "DISPLAY=" + display,
               "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=" + asan_options()]
        command = env + [self.binary] + run.args()
        # The pane runs this script as a job-control shell would run the program:
        # in a process group of its own, in the terminal's foreground.
        pane_command = [sys.executable, os.path.abspath(__file__), "--pane", meta,
                        "terminal" if run.host == "terminal" else "file",
                        run.pane_flags()] + command
        script = " ".join(shlex.quote(a) for a in pane_command)
        with self.lock:
            pane = self.tmux("new-window", "-d", "-P", "-F", "#{pane_id}", "-t", "soak", script)
        try:
            self.drive(run, meta, pane)
            if run.code is not None:
                self.check(run, meta, cwd, pane)
        finally:
            with self.lock:
                self.tmux("kill-pane", "-t", pane)
            if run.xvfb and run.xvfb.poll() is None:
                run.xvfb.kill()
                run.xvfb.wait()
            shutil.rmtree(cwd, ignore_errors=True)
        if not run.failures:
            shutil.rmtree(meta, ignore_errors=True)
        return run

    def drive(self, run, meta, pane):
        pid = None
        end = time.monotonic() + 20
        while time.monotonic() < end and pid is None:
            try:
                with open(os.path.join(meta, "pid")) as f:
                    pid = int(f.read())
            except (OSError, ValueError):
                time.sleep(0.002)
        if pid is None:
            run.failures.append("the program did not start (pane %s)" % pane)
            return
        started = time.monotonic()
        code_path = os.path.join(meta, "code")

        def ended():
            return os.path.exists(code_path)

        def sleep_until(at):
            while time.monotonic() < started + at and not ended():
                time.sleep(0.001)

        def send(sig):
            # A process of the run not yet reaped is still the program's.
            if ended():
                return False
            try:
                os.kill(pid, sig)
                return True
            except ProcessLookupError:
                return False

        ending = signal_number(run.sig)
        if run.plan not in ("none", "in the way", "linked", "small stack"):
            # A FIFO's recorder waits for its reader from the start.
            sleep_until(max(run.at_s, 0.3) if run.plan == "fifo" else run.at_s)
        sent_at = time.monotonic()
        if run.plan in ("end", "fifo"):
            run.sent = send(ending)
        elif run.plan == "ignored":
            send(ending)
        elif run.plan == "x killed":
            run.xvfb.send_signal(signal_number(run.x_sig))
            run.xvfb.wait()
        elif run.plan == "bg":
            # The pane puts it in the background and back (see pane).
            run.stop_sent = send(signal.SIGTSTP)
        elif run.plan == "twice":
            run.sent = send(ending)
            send(ending)
        elif run.plan in ("suspend", "stop", "held"):
            first = send(signal.SIGSTOP if run.plan == "stop" else signal.SIGTSTP)
            run.stop_sent = first
            if first:
                run.stopped = self.wait_stopped(pid, 2.0)
                if run.plan == "held":
                    run.sent = send(ending)
                time.sleep(run.pause_s)
                if run.stopped and run.sent and ended():
                    run.failures.append("ended while stopped")
            send(signal.SIGCONT)
            # A signal held through a stop comes when the process goes on.
            sent_at = time.monotonic()
            if first and run.stopped is False and not ended():
                run.failures.append("SIG%s did not stop the program"
                                    % ("STOP" if run.plan == "stop" else "TSTP"))
        elif run.plan == "xfsz":
            send(signal.SIGXFSZ)
        elif run.plan == "pipe":
            send(signal.SIGPIPE)

        end = time.monotonic() + RUN_TIMEOUT_S
        while not ended() and time.monotonic() < end:
            time.sleep(0.005)
        if not ended():
            run.failures.append("no end after %d s" % RUN_TIMEOUT_S)
            for target in (pid, -pid):
                try:
                    os.kill(target, signal.SIGKILL)
                except OSError:
                    pass
            return
        ended_at = time.monotonic()
        with open(code_path) as f:
            run.code = int(f.read())
        # A signal that came as the show was ending by itself may find the exit
        # code already given; a recording's, its files being finished once the
        # whole show was recorded (ffmpeg closing its file takes a while).
        window_s = 0.25 if run.host in ("window", "terminal") else 2.0
        run.late = run.sent and run.code == 0 and ended_at - sent_at < window_s

    @staticmethod
    def wait_stopped(pid, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except (OSError, IndexError):
                return None
            if state in ("T", "t"):
                return True
            if state in ("Z", "X"):
                return None
            time.sleep(0.002)
        return False

    def check(self, run, meta, cwd, pane):
        expected = 128 + signal_number(run.sig) if run.sent else 0
        if run.plan == "in the way":
            expected = 5 if run.dos_dir else 0
        if run.plan == "linked":
            expected = 2
        crashed = run.plan == "small stack" and run.code == 128 + signal.SIGSEGV
        if run.code != expected and not (run.late and run.code == 0) and not crashed:
            run.failures.append("exit code %d, not %d" % (run.code, expected))
        if run.plan == "bg":
            log = read_text(os.path.join(meta, "bg.log"))
            if run.stop_sent and "stopped" in log and "stopped again" not in log:
                run.failures.append("in the background it did not wait stopped: %r" % log)
            elif "stopped again" in log and "cpu 0" not in log and "cpu 1" not in log:
                run.failures.append("used the CPU while stopped in the background: %r" % log)
        if run.plan == "x killed":
            out = read_text(os.path.join(meta, "stdout"))
            if "T E L E M E C H A N i C S" not in out:
                run.failures.append("no credits after the X server went: %r" % out[-200:])

        with open(os.path.join(meta, "before")) as f:
            before = f.read()
        with open(os.path.join(meta, "after")) as f:
            after = f.read()
        if before != after:
            run.failures.append("terminal not restored: %s" % diff_words(before, after))
        # tmux reads what the program wrote on its way out at its own pace.
        end = time.monotonic() + 2
        screen = ""
        while time.monotonic() < end:
            screen = self.tmux("display-message", "-p", "-t", pane,
                               "#{alternate_on} #{cursor_flag}")
            if screen == "0 1":
                break
            time.sleep(0.02)
        if screen != "0 1":
            run.failures.append("pane left with alternate screen, cursor = %r" % screen)

        strays = processes_in(cwd)
        if strays:
            run.failures.append("processes left: " + ", ".join(strays))

        allowed = set() if run.host in ("window", "terminal") else {OUTPUT[run.host]}
        if run.plan == "linked":
            allowed = {"b.wav"}
        names = set(os.listdir(cwd))
        whole = run.code == 0
        if run.stood:
            output = os.path.join(cwd, OUTPUT[run.host])
            if not whole:
                if read_bytes(output) != USERS_FILE:
                    run.failures.append("the user's %s changed by a recording that was not whole"
                                        % OUTPUT[run.host])
                names.discard(OUTPUT[run.host])
                allowed = {run.partial_name()}
            elif read_bytes(output) == USERS_FILE:
                run.failures.append("a whole recording did not replace the user's file")
        if run.plan == "linked" and os.readlink(os.path.join(cwd, "b.wav")) != "a.y4m":
            run.failures.append("the link b.wav was changed")
        if run.plan == "fifo":
            if not stat_is_fifo(os.path.join(cwd, OUTPUT[run.host])):
                run.failures.append("the FIFO was replaced")
            names.discard(OUTPUT[run.host])
            allowed = set()
        if run.plan == "in the way":
            with open(os.path.join(cwd, "f.m"), "rb") as f:
                if f.read() != IN_THE_WAY:
                    run.failures.append("the user's f.m changed")
            names.discard("f.m")
        if names - allowed:
            run.failures.append("left behind: " + ", ".join(sorted(names - allowed)))
        if run.code == 0 and allowed and not names & allowed and run.plan != "linked":
            run.failures.append("the show ended by itself and left no recording")
        for name in sorted(names & allowed - {"b.wav"}):
            problem = readable(os.path.join(cwd, name), run.host)
            if problem:
                run.failures.append("%s: %s" % (name, problem))

        with open(os.path.join(meta, "stderr"), errors="replace") as f:
            err = f.read()
        problem = stderr_problem(run, cwd, err)
        if problem:
            run.failures.append(problem)


def stderr_problem(run, cwd, err):
    """What is wrong with the run's standard error, or None."""
    if "Sanitizer" in err:
        return "standard error: " + err.strip()[:300]
    lines = err.splitlines()
    if run.plan == "in the way" and run.dos_dir:
        said = "relief: cannot create f.m in %s: the file is read-only" % cwd
        if said not in lines:
            return "standard error %r, not %r" % (err[:300], said)
        lines.remove(said)
    if run.plan == "linked":
        if len(lines) != 1 or "are one file" not in lines[0]:
            return "standard error %r for two names of one file" % err[:300]
        return None
    if run.plan == "fifo" and run.code != 0:
        if len(lines) != 1 or OUTPUT[run.host] not in lines[0]:
            return "standard error %r for a FIFO nobody read" % err[:300]
        return None
    if run.plan == "small stack" and run.code != 0:
        lines = [line for line in lines if line != "relief: crashed; unfinished files removed"]
    # A recording that was not whole says how far it got and where it is.
    # (A second signal at once may end it before the first's line; one that
    # came before the program's signal handling was set up ended it by its
    # default, before any output was made.)
    made = run.host in OUTPUT and os.path.exists(
        os.path.join(cwd, run.partial_name() if run.stood else OUTPUT[run.host]))
    if (run.host not in ("window", "terminal") and run.code not in (0, None) and
            run.plan != "small stack" and not (run.plan == "twice" and not lines) and
            not (run.plan in ("end", "held") and not lines and not made)):
        kept = run.partial_name() if run.stood else OUTPUT[run.host]
        said = [line for line in lines if line.startswith("relief: ") and " s of the show; what "
                "was recorded is in " in line]
        if len(said) != 1 or not said[0].endswith(kept + ("/" if run.host == "png" else "")):
            return "standard error %r, not one line naming %s" % (err[:300], kept)
        lines.remove(said[0])
    if any("relief:" in line for line in lines):
        return "standard error: " + err.strip()[:300]
    return None


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def stat_is_fifo(path):
    try:
        return stat.S_ISFIFO(os.lstat(path).st_mode)
    except OSError:
        return False


def asan_options():
    # Under AddressSanitizer the system's libraries behind the window keep memory
    # at exit that is theirs to keep; memory errors still end the run with a report.
    options = os.environ.get("ASAN_OPTIONS", "")
    return options + (":" if options else "") + "detect_leaks=0"


def diff_words(before, after):
    a = before.replace(";", " ").split()
    b = after.replace(";", " ").split()
    return "before %s, after %s" % (" ".join(sorted(set(a) - set(b))),
                                    " ".join(sorted(set(b) - set(a))))


def processes_in(directory):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            where = os.readlink("/proc/%s/cwd" % entry)
            with open("/proc/%s/comm" % entry) as f:
                name = f.read().strip()
        except OSError:
            continue
        if where == directory or where.startswith(directory + "/"):
            found.append("%s (%s)" % (entry, name))
    return found


# --- Whether a recording is whole.

def ffprobe(path, *extra):
    result = subprocess.run(["ffprobe", "-v", "error"] + list(extra) + [path],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0 or result.stderr.strip():
        return "ffprobe: " + (result.stderr.strip() or "exit %d" % result.returncode)[:300]
    return None


def readable(path, host):
    if host == "png":
        return png_frames_whole(path)
    problem = ffprobe(path, "-count_frames", "-show_entries", "stream=nb_read_frames",
                      "-of", "csv=p=0")
    if problem:
        return problem
    with open(path, "rb") as f:
        if host == "wav":
            return wav_whole(f, os.path.getsize(path))
        if host == "y4m":
            return y4m_whole(f, os.path.getsize(path))
    return None


def wav_whole(f, size):
    header = f.read(44)
    if len(header) < 44 or header[:4] != b"RIFF" or header[8:12] != b"WAVE":
        return "no RIFF WAVE header"
    riff, = struct.unpack("<I", header[4:8])
    if riff != size - 8:
        return "RIFF size %d for a file of %d bytes" % (riff, size)
    f.seek(12)
    while True:
        chunk = f.read(8)
        if len(chunk) < 8:
            return "no data chunk"
        name, length = chunk[:4], struct.unpack("<I", chunk[4:])[0]
        if name == b"data":
            if f.tell() + length != size:
                return "data chunk of %d bytes in a file of %d" % (length, size)
            return None
        f.seek(length + (length & 1), 1)


def y4m_whole(f, size):
    header = f.readline()
    fields = header.split()
    if not fields or fields[0] != b"YUV4MPEG2":
        return "no YUV4MPEG2 header"
    width = height = 0
    chroma = b"420"
    for field in fields[1:]:
        if field[:1] == b"W":
            width = int(field[1:])
        elif field[:1] == b"H":
            height = int(field[1:])
        elif field[:1] == b"C":
            chroma = field[1:]
    plane = width * height
    frame = {b"444": 3 * plane, b"422": 2 * plane}.get(chroma[:3], plane * 3 // 2)
    offset = len(header)
    while offset < size:
        f.seek(offset)
        line = f.readline()
        if not line.startswith(b"FRAME"):
            return "no FRAME at byte %d" % offset
        offset += len(line) + frame
    if offset != size:
        return "a partial frame at the end (%d bytes short)" % (offset - size)
    return None


def png_frames_whole(directory):
    names = sorted(os.listdir(directory))
    expected = ["%06d.png" % i for i in range(len(names))]
    if names != expected:
        strange = sorted(set(names) - set(expected))
        return "frames not 000000.png on: " + ", ".join(strange[:5])
    for name in names:
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            return name + ": no PNG signature"
        offset = 8
        last = b""
        while offset + 12 <= len(data):
            length, = struct.unpack(">I", data[offset:offset + 4])
            kind = data[offset + 4:offset + 8]
            body = data[offset + 8:offset + 8 + length]
            crc, = struct.unpack(">I", data[offset + 8 + length:offset + 12 + length] or b"\0" * 4)
            if len(body) != length or zlib.crc32(kind + body) != crc:
                return name + ": chunk %r cut or damaged" % kind
            offset += 12 + length
            last = kind
        if last != b"IEND" or offset != len(data):
            return name + ": does not end in IEND"
    for name in names[:1] + names[-1:]:
        problem = ffprobe(os.path.join(directory, name))
        if problem:
            return name + ": " + problem
    return None


# --- A pane of its own.

def pane(meta, stdout, flags, command):
    """Notes the terminal, runs command in a process group of its own in the
    terminal's foreground (as a shell's job: one that a stop signal can stop),
    waits for its end without taking a stop for one, notes the terminal again
    and the exit code, then waits to be killed."""
    def stty(name):
        with open(os.path.join(meta, name), "w") as out:
            subprocess.run(["stty", "-a"], stdout=out, check=False)

    options = dict((flag.split("=") + [""])[:2] for flag in flags.split(",") if flag != "-")
    stty("before")
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        # As nohup, or a shell without job control, leaves a signal ignored.
        if "ignore" in options:
            signal.signal(signal_number(options["ignore"]), signal.SIG_IGN)
        if "stack" in options:
            limit = int(options["stack"]) * 1024
            resource.setrlimit(resource.RLIMIT_STACK, (limit, limit))
        os.chdir(os.path.join(meta, "cwd"))
        err = os.open(os.path.join(meta, "stderr"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(err, 2)
        if stdout == "file":
            out = os.open(os.path.join(meta, "stdout"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC,
                          0o644)
            os.dup2(out, 1)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass
    with open(os.path.join(meta, "pid.tmp"), "w") as f:
        f.write(str(pid))
    os.rename(os.path.join(meta, "pid.tmp"), os.path.join(meta, "pid"))
    if "bg" in options:
        status = background_and_back(meta, pid)
    else:
        _, status = os.waitpid(pid, 0)
    os.tcsetpgrp(0, os.getpgrp())
    code = os.waitstatus_to_exitcode(status)
    stty("after")
    with open(os.path.join(meta, "code.tmp"), "w") as f:
        f.write(str(code if code >= 0 else 128 - code))
    os.rename(os.path.join(meta, "code.tmp"), os.path.join(meta, "code"))
    signal.pause()


def background_and_back(meta, pid):
    """As a shell does with Ctrl-Z, bg and fg: the first stop gives the terminal
    back to the pane and continues the program in the background, where it must
    stop again for want of its terminal, using no CPU; then fg. Gives the wait
    status of the program's end."""
    def cpu_ticks():
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            return 0

    with open(os.path.join(meta, "bg.log"), "w") as log:
        phase = 0
        while True:
            _, status = os.waitpid(pid, os.WUNTRACED)
            if not os.WIFSTOPPED(status):
                return status
            if phase == 0:
                os.tcsetpgrp(0, os.getpgrp())
                log.write("stopped\n")
                os.kill(-pid, signal.SIGCONT)
            elif phase == 1:
                before = cpu_ticks()
                time.sleep(0.5)
                log.write("stopped again, cpu %d\n" % (cpu_ticks() - before))
                log.flush()
                os.tcsetpgrp(0, pid)
                os.kill(-pid, signal.SIGCONT)
            else:
                os.kill(-pid, signal.SIGCONT)
            phase += 1


# --- The soak.

def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        piece = os.read(read_end, 16)
        if not piece:
            break
        number += piece
    os.close(read_end)
    if not number.endswith(b"\n"):
        xvfb.kill()
        sys.exit("soak: Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def main():
    if len(sys.argv) > 4 and sys.argv[1] == "--pane":
        pane(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
        return
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    base = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time()) % 1000000 * 1000
    jobs = int(os.environ.get("SOAK_JOBS", "4"))
    binary = os.path.realpath(os.path.join(build, "src", "relief"))
    if not os.access(binary, os.X_OK):
        sys.exit("soak: no program at %s; build it first" % binary)
    for tool, package in (("Xvfb", "xvfb"), ("tmux", "tmux"), ("ffprobe", "ffmpeg")):
        if not shutil.which(tool):
            print("soak: %s is missing (Debian package %s)" % (tool, package), file=sys.stderr)
            sys.exit(77)

    print("soak: %d runs, seeds %d to %d, %d at once (tools/soak.sh %s 1 SEED repeats one)"
          % (count, base, base + count - 1, jobs, build), flush=True)
    work = tempfile.mkdtemp(prefix="relief-soak-")
    xvfb, display = start_xvfb()
    soak = Soak(binary, work, display)
    soak.start_tmux()
    started = time.monotonic()
    runs = []
    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for run in pool.map(soak.run, [Run(base + n) for n in range(count)]):
                runs.append(run)
                mark = "FAIL" if run.failures else "ok"
                notes = (" (late)" if run.late else "") + (" (stopped)" if run.stopped else "")
                print("%-4s %s -> %s%s" % (mark, run.describe(), run.code, notes), flush=True)
                for failure in run.failures:
                    print("       " + failure, flush=True)
    finally:
        soak.tmux("kill-server")
        xvfb.terminate()
        xvfb.wait()
    elapsed = time.monotonic() - started
    failed = [run for run in runs if run.failures]
    if not failed:
        shutil.rmtree(work, ignore_errors=True)
    summarise(runs, elapsed)
    if failed:
        print("\nfailures (what each left is in %s/run-SEED):" % work)
        for run in failed:
            print("  " + run.describe() + ": " + "; ".join(run.failures))
        sys.exit(1)


def summarise(runs, elapsed):
    print("\n%d runs in %d min %02d s, %d failed" % (len(runs), elapsed // 60, elapsed % 60,
                                                    sum(1 for run in runs if run.failures)))
    print("\n%-9s %5s %7s" % ("host", "runs", "failed"))
    for host in HOSTS:
        mine = [run for run in runs if run.host == host]
        print("%-9s %5d %7d" % (host, len(mine), sum(1 for run in mine if run.failures)))
    plans = collections.Counter(run.plan for run in runs)
    every_plan = PLANS + [plan for extra in HOST_PLANS.values() for plan in extra]
    print("\nplans: " + ", ".join("%s %d" % (plan, plans[plan]) for plan in dict.fromkeys(every_plan)))
    print("recordings over a file of the user's: %d" % sum(1 for run in runs if run.stood))
    used = collections.Counter("SIG" + run.sig for run in runs if run.sent)
    print("ending signals that reached the program (%d): " % sum(used.values()) + ", ".join("%s %d" % item for item in sorted(used.items())))
    codes = collections.Counter(run.code for run in runs if run.code is not None)
    print("exit codes: " + ", ".join("%d x%d" % item for item in sorted(codes.items())))
    late = sum(1 for run in runs if run.late)
    after = sum(1 for run in runs if run.plan in ("end", "twice", "held") and not run.sent)
    print("signals that came after the end: %d; that came as the show ended by itself: %d"
          % (after, late))
    stops = [run for run in runs if run.stop_sent]
    print("stops that reached the program: %d, seen stopped and resumed: %d"
          % (len(stops), sum(1 for run in stops if run.stopped)))


if __name__ == "__main__":
    main()
