#include "host/live_host.h"

#include <SDL.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

#include "host/intro_program.h"
#include "host/keyboard_map.h"
#include "host/screenshot.h"
#include "host/sound_device.h"
#include "host/terminal_view.h"
#include "host/text_output.h"
#include "host/window.h"
#include "music/music.h"
#include "pc/live_machine.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The signal that asked the program to end; a second one ends it at once.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The terminal's settings as found, for the way out; written before the signals
// are caught and only read after.
termios found_terminal{};
bool terminal_found = false;

// unlink() takes the name as it stands in the program, zero byte and all.
static_assert(music::kScratchFileName.data()[music::kScratchFileName.size()] == '\0');

extern "C" void OnSignal(int signal) {
  if (caught_signal.exchange(signal) == 0) return;
  // A second signal while the first one's orderly way out runs: the program ends
  // now, giving back first what would outlive it, with calls that are safe here.
  if (music::ScratchModuleHeld()) unlink(music::kScratchFileName.data());
  if (terminal_found) tcsetattr(STDIN_FILENO, TCSANOW, &found_terminal);
  _exit(128 + signal);
}

void CatchSignals() {
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The terminal's settings as found, given back on the way out.
class TerminalState {
 public:
  TerminalState() {
    terminal_found = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &found_terminal) == 0;
  }
  ~TerminalState() {
    if (terminal_found) tcsetattr(STDIN_FILENO, TCSANOW, &found_terminal);
  }
};

// When the program was ended from outside (the window closed, a signal) while
// it held its scratch file, the file goes too. The program's own failures leave
// what they leave: a partly written file after a full disk stays for the user
// to see.
void RemoveHeldScratchFile(const pc::Machine& machine) {
  if (!machine.ExitWasRequested() || !music::ScratchModuleHeld()) return;
  std::error_code error;
  fs::remove(std::string(music::kScratchFileName), error);
}

// Frames presented by the machine as the scan-out saw them, in real time.
class FrameRateProbe {
 public:
  void Sample(std::uint64_t frames, Clock::time_point now) {
    if (frames == 0) return;
    if (first_frames_ == 0) {
      first_frames_ = frames;
      first_time_ = now;
    }
    if (frames != last_frames_) {
      last_frames_ = frames;
      last_time_ = now;
    }
  }
  double Seconds() const { return std::chrono::duration<double>(last_time_ - first_time_).count(); }
  double PerSecond() const {
    const double seconds = Seconds();
    return seconds > 0 ? static_cast<double>(last_frames_ - first_frames_) / seconds : 0.0;
  }

 private:
  std::uint64_t first_frames_ = 0;
  std::uint64_t last_frames_ = 0;
  Clock::time_point first_time_{};
  Clock::time_point last_time_{};
};

// The live machine at the options' speed. Its record keeps counts, not a list
// of events, which would grow with every frame of a show at an unlimited rate.
pc::MachineSettings LiveSettings(const Options& options) {
  pc::MachineSettings settings;
  settings.frame_time_ns = options.frame_time_ns;
  settings.record_events = false;
  return settings;
}

// lead_ns: how far the machine clock was ahead of real time when the program
// ended.
void PrintStats(pc::LiveMachine& machine, const FrameRateProbe& probe, double lead_ns) {
  const pc::Record& record = machine.record();
  const double machine_seconds = (record.last_frame_ns - record.first_frame_ns) / 1e9;
  const double machine_rate =
      machine_seconds > 0 ? static_cast<double>(record.frames - 1) / machine_seconds : 0.0;
  const double lead_ms = lead_ns / 1e6;
  std::fprintf(stderr,
               "relief: stats: frames=%llu machine_fps=%.2f machine_seconds=%.3f real_fps=%.2f "
               "real_seconds=%.3f clock_lead_ms=%.3f\n",
               static_cast<unsigned long long>(record.frames), machine_rate, machine_seconds,
               probe.PerSecond(), probe.Seconds(), lead_ms);
}

void SaveScreenshotOf(const pc::Machine& machine) {
  pc::DisplayState display;
  machine.CopyDisplay(display);
  std::string error;
  const std::string path = SaveScreenshot(display, ".", error);
  if (path.empty()) {
    std::fprintf(stderr, "relief: no screenshot: %s\n", error.c_str());
  } else {
    std::fprintf(stderr, "relief: screenshot saved as %s\n", path.c_str());
  }
}

void HandleEvent(const SDL_Event& event, Window& window, pc::Machine& machine) {
  switch (event.type) {
    case SDL_QUIT:
      machine.RequestExit(0);
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      if (IsFullscreenToggle(key.scancode, key.mod)) {
        if (!event.key.repeat) window.ToggleFullscreen();
        break;
      }
      // F12 belongs to the host too: a PNG of the screen at its own resolution.
      if (key.scancode == SDL_SCANCODE_F12) {
        if (!event.key.repeat) SaveScreenshotOf(machine);
        break;
      }
      // A key held down repeats, as the PC keyboard's typematic does; a full
      // buffer drops it.
      if (const auto stroke = KeyStrokeFor(key.scancode, key.sym, key.mod)) {
        machine.PressKey(*stroke);
      }
      break;
    }
    default:
      break;
  }
}

// SDL's video and the window; false with the reason when there is no display.
bool OpenWindow(const Options& options, Window& window, std::string& error) {
  const bool named_display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  // Wayland's library complains on standard error when it has nowhere to look
  // for a display; then only X and the console are tried.
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("WAYLAND_DISPLAY") &&
      !std::getenv("XDG_RUNTIME_DIR")) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    if (!named_display) {
      error = "no display found";
    } else if (const char* display = std::getenv("DISPLAY")) {
      error = std::string("display ") + display + " cannot be reached: " + SDL_GetError();
    } else {
      error = SDL_GetError();
    }
    return false;
  }
  // Without a display SDL falls back on drivers that show nothing; those count
  // only when asked for by name.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
    error = "no display found";
  } else if (window.Open(options, error)) {
    return true;
  }
  SDL_Quit();
  return false;
}

}  // namespace

int RunInWindow(const Options& options) {
  TerminalState terminal;
  CatchSignals();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  std::string error;
  Window window;
  if (!OpenWindow(options, window, error)) {
    if (TerminalViewPossible()) {
      std::fprintf(stderr,
                   "relief: no window can be opened (%s); showing the intro in this terminal\n",
                   error.c_str());
      return RunInTerminal(options);
    }
    std::fprintf(stderr,
                 "relief: no window can be opened (%s); without a display, use the terminal view "
                 "(--display terminal) or the recorder (--record FILE)\n",
                 error.c_str());
    return 2;
  }
  SDL_StopTextInput();
  kit::SoundOptions sound = PlayThrough(OpenLiveSoundDevice());
  const Uint32 program_ended = SDL_RegisterEvents(1);

  pc::LiveMachine machine(LiveSettings(options));
  machine.SetStandardOutputSink([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
  for (const ScriptedKey& key : options.keys) machine.ScriptKey(key.time_ns, key.key);

  std::atomic<bool> finished{false};
  int code = 0;
  double lead_ns = 0;
  std::thread show([&] {
    pthread_setname_np(pthread_self(), "relief-show");
    try {
      code = RunIntroProgram(machine, options.frames, std::move(sound));
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "relief: %s\n", failure.what());
      code = 1;
    }
    lead_ns = static_cast<double>(machine.Now()) - static_cast<double>(machine.RealNs());
    finished = true;
    SDL_Event event = {};
    event.type = program_ended;
    SDL_PushEvent(&event);
  });

  const auto period = std::chrono::nanoseconds(1'000'000'000 / window.RefreshHz());
  auto next_present = Clock::now();
  FrameRateProbe probe;
  pc::DisplayState display;
  int signal_passed_on = 0;
  while (!finished) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_present - Clock::now());
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<std::int64_t>(0, wait.count())))) {
      do {
        HandleEvent(event, window, machine);
      } while (SDL_PollEvent(&event));
    }
    if (const int signal = caught_signal.load(); signal != 0 && signal != signal_passed_on) {
      signal_passed_on = signal;
      machine.RequestExit(128 + signal);
    }
    const auto now = Clock::now();
    if (now < next_present) continue;
    machine.CopyDisplay(display);
    probe.Sample(display.frames, now);
    window.Present(display, machine.RealNs() / pc::kFramePeriodNs);
    // Vsync paces the loop where the display has it; this, where it has not.
    next_present += period;
    if (next_present < now) next_present = now + period;
  }
  show.join();

  machine.CopyDisplay(display);
  window.Close();
  SDL_Quit();
  RemoveHeldScratchFile(machine);
  if (display.mode == pc::kModeText) {
    const bool colour = isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR");
    const std::string text = TextScreenForTerminal(display, colour);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  if (options.stats) PrintStats(machine, probe, lead_ns);
  return code;
}

int RunInTerminal(const Options& options) {
  // Any word on the sound device comes before the view takes the terminal.
  kit::SoundOptions sound = PlayThrough(OpenLiveSoundDevice());
  pc::LiveMachine machine(LiveSettings(options));
  for (const ScriptedKey& key : options.keys) machine.ScriptKey(key.time_ns, key.key);
  const int code =
      RunTerminalView(machine, IntroProgram(machine, options.frames, std::move(sound)));
  RemoveHeldScratchFile(machine);
  return code;
}

}  // namespace host
