#include "host/window/window_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>

#include "host/context/host_context.h"
#include "host/core/host_keys.h"
#include "host/core/intro_program.h"
#include "host/core/on_screen_display.h"
#include "host/core/play_through.h"
#include "host/core/show_passes.h"
#include "host/live/live_show.h"
#include "host/live/live_sound.h"
#include "host/live/show_thread.h"
#include "host/live/window_keys.h"
#include "host/terminal/terminal_host.h"
#include "host/terminal/terminal_view.h"
#include "host/terminal/text_output.h"
#include "host/window/pictures_directory.h"
#include "host/window/screenshot.h"
#include "host/window/window.h"
#include "pc/live_machine.h"
#include "show/closing.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// The window's orderly way out after an ending signal takes well under a second.
constexpr unsigned kWindowEndingGraceS = 3;

// The X display lost under the window: another client destroyed the window, or
// the connection went. Either is taken for the window closed. On the main thread.
std::atomic<bool> display_lost{false};
std::function<void()> end_without_display;
// The X window under the SDL window.
::Window watched_window = 0;

// An error about the window itself that says it is gone; any other error of a
// request is the request's alone, and the show goes on.
extern "C" int OnDisplayError(Display*, XErrorEvent* error) {
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
      error->resourceid == watched_window) {
    display_lost = true;
  }
  return 0;
}

// Xlib ends the process when this returns: the program is ended as for a closed
// window first, without another word to the display. Any thread may meet the
// loss (the show's thread does, waking the loop after its program): the first
// to meet it ends the process, and any other waits here for that end.
extern "C" int OnDisplayConnectionLost(Display*) {
  display_lost = true;
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  if (end_without_display) end_without_display();
  _exit(0);
}

// A window closed (or its display lost) before the credits' text screen: the
// credit lines on the terminal all the same, as the show's end would leave them.
void PrintCreditsOfAClosedShow() {
  std::printf("%.*s\n%.*s\n", static_cast<int>(show::kCreditLine1.size()),
              show::kCreditLine1.data(), static_cast<int>(show::kCreditLine2.size()),
              show::kCreditLine2.data());
  std::fflush(stdout);
}

// Until the show's thread has ended its program; it is waited for, not
// joined, since it may be the thread that waits.
void WaitForTheProgram(const ShowThread& show) {
  while (!show.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Xlib's own handlers end the process at the first error of the display, with
// exit code 1; these end the show as a closed window does. The library is the
// one SDL has loaded; SDL sets handlers of its own around some of its calls, so
// these are set again before each round of events.
class DisplayWatch {
 public:
  explicit DisplayWatch(SDL_Window* window) {
    display_lost = false;
    if (std::string_view(SDL_GetCurrentVideoDriver()) != "x11") return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    display_ = info.info.x11.display;
    window_ = info.info.x11.window;
    watched_window = window_;
    library_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!library_) return;
    set_error_ = reinterpret_cast<SetError>(dlsym(library_, "XSetErrorHandler"));
    set_connection_ = reinterpret_cast<SetConnection>(dlsym(library_, "XSetIOErrorHandler"));
    attributes_ = reinterpret_cast<GetAttributes>(dlsym(library_, "XGetWindowAttributes"));
    Renew();
    // The window's own X events, to see it destroyed.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  ~DisplayWatch() {
    if (library_) dlclose(library_);
  }
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  void Renew() {
    if (set_error_) set_error_(OnDisplayError);
    if (set_connection_) set_connection_(OnDisplayConnectionLost);
  }
  void See(const SDL_Event& event) {
    if (event.type == SDL_SYSWMEVENT && event.syswm.msg->subsystem == SDL_SYSWM_X11 &&
        event.syswm.msg->msg.x11.event.type == DestroyNotify &&
        event.syswm.msg->msg.x11.event.xdestroywindow.window == window_) {
      display_lost = true;
    }
  }
  // Whether the window is still there to be drawn: a GL driver asked to draw
  // into a window destroyed meanwhile may crash instead of failing.
  bool WindowThere() {
    if (display_lost) return false;
    XWindowAttributes attributes;
    if (attributes_ && !attributes_(display_, window_, &attributes)) display_lost = true;
    return !display_lost;
  }

 private:
  using ErrorHandler = int (*)(Display*, XErrorEvent*);
  using ConnectionHandler = int (*)(Display*);
  using SetError = ErrorHandler (*)(ErrorHandler);
  using SetConnection = ConnectionHandler (*)(ConnectionHandler);
  using GetAttributes = int (*)(Display*, ::Window, XWindowAttributes*);
  void* library_ = nullptr;
  Display* display_ = nullptr;
  ::Window window_ = 0;
  SetError set_error_ = nullptr;
  SetConnection set_connection_ = nullptr;
  GetAttributes attributes_ = nullptr;
};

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

// lead_ns: how far the machine clock was ahead of real time when the program
// ended.
// passes: the show's passes begun.
void PrintStats(pc::LiveMachine& machine, const FrameRateProbe& probe, double lead_ns, int passes) {
  const pc::Record& record = machine.record();
  const double machine_seconds = (record.last_frame_ns - record.first_frame_ns) / 1e9;
  const double machine_rate =
      machine_seconds > 0 ? static_cast<double>(record.frames - 1) / machine_seconds : 0.0;
  const double lead_ms = lead_ns / 1e6;
  std::fprintf(stderr,
               "relief: stats: frames=%llu machine_fps=%.2f machine_seconds=%.3f real_fps=%.2f "
               "real_seconds=%.3f clock_lead_ms=%.3f passes=%d\n",
               static_cast<unsigned long long>(record.frames), machine_rate, machine_seconds,
               probe.PerSecond(), probe.Seconds(), lead_ms, passes);
}

void HandleEvent(const SDL_Event& event, HostKeys& keys, pc::Machine& machine) {
  switch (event.type) {
    case SDL_QUIT:
      machine.RequestExit(0);
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      PressInWindow(keys, key.scancode, key.sym, key.mod, event.key.repeat);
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

// Everything a show in the window has, made in this order and gone in the
// reverse one: the window, the machine, its sound, the keys and the show's
// thread. Used from the main thread, but for what the show's thread writes
// before it ends (code, passes, lead_ns).
struct WindowShow {
  WindowShow(const Options& chosen, HostContext& host_context, Window& opened,
             std::unique_ptr<kit::SoundDevice> device)
      : options(chosen),
        context(host_context),
        window(opened),
        machine(LiveSettings(chosen)),
        output(device ? device->controls() : nullptr),
        program(IntroProgram(machine, chosen.frames,
                             PlayThrough(std::move(device), DeviceUse::kLendToEachKit),
                             IntroSettingsOf(chosen))),
        keys(machine, output, Actions()) {}

  ViewActions Actions() {
    return {.toggle_fullscreen = [this] { window.ToggleFullscreen(); },
            .save_screenshot = [this] { SaveScreenshotOf(); },
            // In the title of the window the key was pressed in.
            .show_status =
                [](const std::string& status) {
                  const std::string title = status.empty() ? "relief" : "relief (" + status + ")";
                  if (SDL_Window* focused = SDL_GetKeyboardFocus()) {
                    SDL_SetWindowTitle(focused, title.c_str());
                  }
                },
            .show_message =
                [this](const std::string& message) {
                  on_screen.SetPaused(keys.paused());
                  on_screen.Show(message, RealNs());
                }};
  }

  // The host's real time for the on-screen messages.
  static std::uint64_t RealNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
  }

  void SaveScreenshotOf() {
    pc::DisplayState screen;
    machine.CopyDisplay(screen);
    std::string error;
    const std::string path = SaveScreenshot(screen, ScreenshotDirectory(), error);
    if (path.empty()) {
      std::fprintf(stderr, "relief: no screenshot: %s\n", error.c_str());
      on_screen.Show("no screenshot: " + error, RealNs());
    } else {
      std::fprintf(stderr, "relief: screenshot saved as %s\n", path.c_str());
      on_screen.Show("saved " + ShortPath(path), RealNs());
    }
  }

  const Options& options;
  HostContext& context;
  Window& window;
  DisplayWatch display_watch{window.sdl_window()};
  pc::LiveMachine machine;
  std::shared_ptr<kit::OutputControls> output;
  std::function<void()> program;
  OnScreenDisplay on_screen;
  HostKeys keys;
  ShowThread show;
  Uint32 program_ended = 0;
  int passes = 0;
  double lead_ns = 0;
  FrameRateProbe probe;
  pc::DisplayState display;
};

// Opens the window, or says why not; where there is none, the intro goes to
// the terminal when it can. False with the exit code when the window is not
// to be used.
bool OpenOrFallBack(const Options& options, Window& window, int& code) {
  std::string error;
  if (OpenWindow(options, window, error)) return true;
  if (TerminalViewPossible()) {
    std::fprintf(stderr,
                 "relief: no window can be opened (%s); showing the intro in this terminal\n",
                 error.c_str());
    code = RunInTerminal(options);
    return false;
  }
  std::fprintf(stderr,
               "relief: no window can be opened (%s); without a display, use the terminal view "
               "(--display terminal) or the recorder (--record FILE)\n",
               error.c_str());
  code = 2;
  return false;
}

// The show's passes on a thread of their own; once they end, an event wakes
// the loop of events.
bool StartShow(WindowShow& w) {
  w.program_ended = SDL_RegisterEvents(1);
  std::string error;
  const bool started = w.show.Start(
      [&w] {
        const int code = RunPasses(w.machine, w.program, w.options.loop, &w.passes);
        w.lead_ns = static_cast<double>(w.machine.Now()) - static_cast<double>(w.machine.RealNs());
        return code;
      },
      [&w] {
        SDL_Event event = {};
        event.type = w.program_ended;
        SDL_PushEvent(&event);
      },
      error);
  if (!started) std::fprintf(stderr, "relief: %s\n", error.c_str());
  return started;
}

// Waits for SDL's events until the next refresh is due and acts on them, and
// on the signals the context caught.
void PumpEvents(WindowShow& w, Clock::time_point next_present, int& signal_passed_on) {
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_present - Clock::now());
  SDL_Event event;
  w.display_watch.Renew();
  if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<std::int64_t>(0, wait.count())))) {
    do {
      w.display_watch.See(event);
      HandleEvent(event, w.keys, w.machine);
    } while (SDL_PollEvent(&event));
  }
  if (display_lost) {
    w.machine.RequestExit(0);
    return;
  }
  HostContext::Drain();
  if (const int signal = HostContext::EndingSignal(); signal != 0 && signal != signal_passed_on) {
    signal_passed_on = signal;
    w.machine.RequestExit(HostContext::ExitCodeFor(signal));
  }
  // The window stays as it is while the process is stopped; the next refresh
  // after it draws it anew.
  if (HostContext::SuspendRequested()) w.context.Suspend();
}

// The screen as it is now, with the host's lines over it.
void PresentScreen(WindowShow& w, Clock::time_point now) {
  w.machine.CopyDisplay(w.display);
  w.probe.Sample(w.display.frames, now);
  if (!w.display_watch.WindowThere()) return;
  w.on_screen.SetPaused(w.keys.paused());
  const OnScreenLines lines = {w.on_screen.Lines(WindowShow::RealNs()),
                               WarningLines(w.options.gentle, w.machine.RealNs())};
  w.window.Present(w.display, w.machine.RealNs() / pc::kFramePeriodNs, lines);
}

// After the program: a text screen it left goes to standard output.
int FinishShow(WindowShow& w) {
  w.machine.CopyDisplay(w.display);
  std::string failure;
  int code = w.show.Result(failure);
  if (!failure.empty()) std::fprintf(stderr, "relief: %s\n", failure.c_str());
  code = w.context.Finish(code);
  if (w.display.mode == pc::kModeText) {
    const bool colour = isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR");
    const std::string text = TextScreenForTerminal(w.display, colour);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  } else if (w.machine.ExitWasRequested() && HostContext::EndingSignal() == 0) {
    PrintCreditsOfAClosedShow();
  }
  if (w.options.stats) PrintStats(w.machine, w.probe, w.lead_ns, w.passes);
  return code;
}

// The window and SDL given back, or, where the display lost the window, left
// to the server.
void CloseWindow(WindowShow& w) {
  if (display_lost) {
    w.window.Abandon();
  } else {
    w.window.Close();
    SDL_Quit();
  }
}

}  // namespace

int RunInWindow(const Options& options) {
  HostContext context;
  // A stopped X server holds the window's calls: the way out then ends anyway.
  HostContext::SetEndingGrace(kWindowEndingGraceS);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  Window window;
  int code = 0;
  if (!OpenOrFallBack(options, window, code)) return code;
  SDL_StopTextInput();
  WindowShow w(options, context, window, OpenLiveSoundDevice());
  w.machine.SetFiles(DosDiskOf(options));
  context.Attach(w.machine, options.keys);
  context.PassStandardOutput();
  if (!StartShow(w)) {
    w.program = nullptr;
    w.window.Close();
    SDL_Quit();
    return 2;
  }
  end_without_display = [&w] {
    w.machine.RequestExit(0);
    WaitForTheProgram(w.show);
    const int exit_code = FinishShow(w);
    HostContext::ForcedCleanUp();
    _exit(exit_code);
  };

  const auto period = std::chrono::nanoseconds(1'000'000'000 / w.window.RefreshHz());
  auto next_present = Clock::now();
  int signal_passed_on = 0;
  while (!w.show.finished()) {
    PumpEvents(w, next_present, signal_passed_on);
    const auto now = Clock::now();
    if (display_lost || now < next_present) continue;
    PresentScreen(w, now);
    // Vsync paces the loop where the display has it; this, where it has not.
    next_present += period;
    if (next_present < now) next_present = now + period;
  }
  w.show.Join();
  end_without_display = nullptr;
  // The sound device, lent to each pass, closes before SDL goes.
  w.program = nullptr;
  CloseWindow(w);
  return FinishShow(w);
}

}  // namespace host
