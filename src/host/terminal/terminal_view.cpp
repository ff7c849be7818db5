#include "host/terminal/terminal_view.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "host/core/show_passes.h"
#include "host/live/show_thread.h"
#include "host/terminal/terminal_background.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_render.h"

namespace host {
namespace {

// The alternate screen, the cursor hidden; and back.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void TerminalSize(int fd, int& columns, int& rows) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  } else {
    columns = 80;
    rows = 24;
  }
}

// One run of the view: the terminal taken, the show's thread, and what the
// loop of input and drawing keeps from one round to the next.
class TerminalSession {
 public:
  TerminalSession(HostContext& context, pc::Machine& machine, const TerminalViewOptions& options)
      : context_(context),
        machine_(machine),
        options_(options),
        colours_(TerminalColours(options.color)),
        period_(std::chrono::microseconds(1'000'000 / std::max(1, options.redraw_hz))),
        state_(std::make_unique<pc::DisplayState>()) {}
  ~TerminalSession() {
    for (const int fd : wake_) {
      if (fd >= 0) close(fd);
    }
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool Open();
  bool StartShow(const std::function<void()>& program);
  bool finished() const { return show_.finished(); }
  void PumpInput();
  void DrawWhenDue();
  int Finish();

 private:
  using Clock = std::chrono::steady_clock;
  void LearnBackground();
  void ReadKeys();
  void PassOnKeys();
  void Draw();
  void RequestExit(int exit_code) {
    if (exit_requested_) return;
    exit_requested_ = true;
    machine_.RequestExit(exit_code);
  }

  HostContext& context_;
  pc::Machine& machine_;
  const TerminalViewOptions& options_;
  const TermColours colours_;
  const std::chrono::microseconds period_;
  TermBackground background_ = TermBackground::kUnknown;
  int wake_[2] = {-1, -1};
  ShowThread show_;
  // The program's standard output would break into the picture: it is kept
  // and shown once the terminal is back.
  std::mutex output_mutex_;
  std::string program_output_;
  std::unique_ptr<pc::DisplayState> state_;
  TermFrame previous_;
  bool drawn_ = false;
  bool input_open_ = true;
  bool output_open_ = true;
  bool exit_requested_ = false;
  TerminalKeyDecoder decoder_;
  std::string typed_;
  std::vector<pc::KeyStroke> keys_;
  Clock::time_point escape_deadline_ = Clock::time_point::max();
  Clock::time_point next_draw_ = Clock::now();
  int columns_ = 80, rows_ = 24;
};

// Takes the terminal and the program's standard output; false, said on
// standard error, when there is no terminal to take.
bool TerminalSession::Open() {
  std::string error = TerminalViewRefusal();
  if (!error.empty() ||
      !context_.TakeTerminal(options_.input_fd, options_.output_fd, kEnter, kLeave, error)) {
    std::fprintf(stderr, "relief: %s\n", error.c_str());
    return false;
  }
  machine_.SetStandardOutputSink([this](std::string_view text) {
    std::lock_guard lock(output_mutex_);
    program_output_.append(text);
  });
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int failure = errno;
    machine_.SetStandardOutputSink(nullptr);
    context_.GiveTerminalBack();
    std::fprintf(stderr, "relief: %s\n", std::strerror(failure));
    return false;
  }
  if (colours_ == TermColours::kNone) LearnBackground();
  // Back from a stop, on a screen entered anew: all of it is drawn.
  context_.SetSuspendHooks({}, [this] {
    drawn_ = false;
    next_draw_ = Clock::now();
  });
  return true;
}

// Whether the terminal's background is light: from COLORFGBG, else from the
// terminal's own answer, waited for a short while. What is typed meanwhile
// stays for the keys.
void TerminalSession::LearnBackground() {
  background_ = BackgroundFromColorFgBg(std::getenv("COLORFGBG"));
  if (background_ != TermBackground::kUnknown) return;
  if (!WriteAllTo(options_.output_fd, kBackgroundQuery)) return;
  const auto deadline = Clock::now() + std::chrono::milliseconds(200);
  for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
    pollfd fd = {options_.input_fd, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char bytes[256];
    const ssize_t n = read(options_.input_fd, bytes, sizeof bytes);
    if (n <= 0) break;
    typed_.append(bytes, static_cast<std::size_t>(n));
    const BackgroundReply reply = TakeBackgroundReply(typed_);
    if (reply.background != TermBackground::kUnknown) background_ = reply.background;
    if (reply.complete) break;
  }
}

// The program's passes on a thread of their own, which wake the loop as they
// end; this thread draws the display meanwhile.
bool TerminalSession::StartShow(const std::function<void()>& program) {
  machine_.ShareDisplay();
  std::string error;
  const bool started = show_.Start(
      [this, &program] { return RunPasses(machine_, program, options_.loop); },
      [this] { [[maybe_unused]] const ssize_t written = write(wake_[1], "x", 1); }, error);
  if (!started) {
    machine_.SetStandardOutputSink(nullptr);
    context_.GiveTerminalBack();
    std::fprintf(stderr, "relief: %s\n", error.c_str());
  }
  return started;
}

// Waits for a key, a signal, the show's end or the next frame, and acts on
// what came.
void TerminalSession::PumpInput() {
  const auto now = Clock::now();
  const auto until = std::min(next_draw_, escape_deadline_);
  const int timeout_ms =
      until <= now
          ? 0
          : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
  pollfd fds[3] = {{wake_[0], POLLIN, 0},
                   {input_open_ ? options_.input_fd : -1, POLLIN, 0},
                   {HostContext::wake_fd(), POLLIN, 0}};
  if (typed_.empty()) poll(fds, 3, timeout_ms);
  HostContext::Drain();
  if (const int signal_number = HostContext::EndingSignal()) {
    RequestExit(HostContext::ExitCodeFor(signal_number));
  }
  if (HostContext::SuspendRequested()) context_.Suspend();
  // Stopped and continued from outside: the shell may have set the terminal
  // its own way meanwhile.
  if (HostContext::TakeContinued() && context_.RetakeTerminal()) drawn_ = false;
  if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) ReadKeys();
  if (!typed_.empty()) {
    decoder_.Feed(typed_, keys_);
    typed_.clear();
    escape_deadline_ = decoder_.Pending()
                           ? Clock::now() + std::chrono::milliseconds(options_.escape_timeout_ms)
                           : Clock::time_point::max();
  }
  if (decoder_.Pending() && Clock::now() >= escape_deadline_) {
    decoder_.Timeout(keys_);
    escape_deadline_ = Clock::time_point::max();
  }
  PassOnKeys();
}

void TerminalSession::ReadKeys() {
  char bytes[256];
  const ssize_t n = read(options_.input_fd, bytes, sizeof bytes);
  if (n > 0) {
    typed_.append(bytes, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // The terminal has gone.
    input_open_ = false;
    RequestExit(128 + SIGHUP);
  }
}

void TerminalSession::PassOnKeys() {
  for (const pc::KeyStroke& key : keys_) {
    if (key.ascii == 3) {
      RequestExit(HostContext::ExitCodeFor(SIGINT));  // Ctrl-C
    } else if (key.ascii == 26) {
      context_.Suspend();  // Ctrl-Z
    } else if (options_.press_key) {
      options_.press_key(key);
    } else {
      machine_.PressKey(key);
    }
  }
  keys_.clear();
}

void TerminalSession::DrawWhenDue() {
  if (Clock::now() < next_draw_) return;
  Draw();
  next_draw_ += period_;
  if (next_draw_ < Clock::now()) next_draw_ = Clock::now() + period_;
}

void TerminalSession::Draw() {
  if (!output_open_) return;
  TerminalSize(options_.output_fd, columns_, rows_);
  machine_.CopyDisplay(*state_);
  TermFrame frame = RenderTerminal(*state_, columns_, rows_, colours_, background_);
  if (options_.on_screen) DrawOnScreen(frame, options_.on_screen());
  const std::string update = TerminalUpdate(drawn_ ? &previous_ : nullptr, frame);
  previous_ = std::move(frame);
  drawn_ = true;
  if (update.empty()) return;
  // Drawn between the marks of a synchronized update, where the terminal
  // knows them, so that it never shows half a frame.
  if (!WriteAllTo(options_.output_fd, "\x1b[?2026h" + update + "\x1b[?2026l")) {
    output_open_ = false;
    RequestExit(128 + SIGHUP);
  }
}

// The terminal given back, the text screen the program left on it and what
// the program wrote after it; the program's exit code.
int TerminalSession::Finish() {
  show_.Join();
  machine_.CopyDisplay(*state_);
  TerminalSize(options_.output_fd, columns_, rows_);
  context_.SetSuspendHooks({}, {});
  context_.GiveTerminalBack();
  machine_.SetStandardOutputSink(nullptr);
  if (output_open_ && state_->mode == pc::kModeText) {
    WriteAllTo(options_.output_fd, TextScreenLines(*state_, columns_, colours_));
  }
  {
    std::lock_guard lock(output_mutex_);
    std::fwrite(program_output_.data(), 1, program_output_.size(), stdout);
    std::fflush(stdout);
  }
  std::string failure;
  const int code = show_.Result(failure);
  if (!failure.empty()) throw std::runtime_error(failure);
  return code;
}

}  // namespace

std::string TerminalViewRefusalHere() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    return "the terminal view needs a terminal on standard input and output";
  }
  return TerminalViewRefusal();
}

bool TerminalViewPossible() {
  return TerminalViewRefusalHere().empty();
}

int RunTerminalView(HostContext& context, pc::Machine& machine,
                    const std::function<void()>& program, const TerminalViewOptions& options) {
  TerminalSession session(context, machine, options);
  if (!session.Open() || !session.StartShow(program)) return 2;
  while (!session.finished()) {
    session.PumpInput();
    session.DrawWhenDue();
  }
  return session.Finish();
}

}  // namespace host
