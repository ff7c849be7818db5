/*
 * Runs a program on the machine while its screen and keys go through a terminal. TerminalSession
 * saves the terminal's state, makes it raw and installs signal handlers; RunTerminalView runs the
 * program on a second thread and, on the caller's, loops over input, signals and redraws until
 * that thread sets done. An ending signal is only noted in stop_signal, which the loop turns into
 * a request to exit. The restore can come from End, from exit or from a handler, and
 * session_running lets just one of them do it.
 */
#include "host/terminal_view.h"

#include <fcntl.h>
#include <poll.h>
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
#include <thread>

#include "host/terminal_keys.h"
#include "host/terminal_render.h"
#include "music/music.h"

namespace host {
namespace {

// The alternate screen, the cursor hidden; and back.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// The running session's terminal, for the restore that a signal handler makes.
int saved_input_fd = -1;
int saved_output_fd = -1;
termios saved_attributes{};
// Guards the three variables above: they are filled before it turns true, and a handler reads them
// only after finding it true.
std::atomic<bool> session_running{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The first ending signal asks the program to end; a second ends it at once.
// Set in a handler on whichever thread takes the signal.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Holds the ending signals first, then the fatal ones; InstallSignals and RestoreSignals must walk
// the lists in the same order.
struct sigaction previous_actions[std::size(kEndingSignals) + std::size(kFatalSignals)];

// unlink() takes the name as it stands in the program, zero byte and all.
static_assert(music::kScratchFileName.data()[music::kScratchFileName.size()] == '\0');

// Ends the process by the signal itself, so that its parent sees the true cause. The signal is
// blocked while its handler runs, so the raised one takes effect when the handler returns.
void DieOf(int signal_number) {
  RestoreTerminalNow();
  // The scratch file outlives the process unless it goes now.
  if (music::ScratchModuleHeld()) unlink(music::kScratchFileName.data());
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void OnEndingSignal(int signal_number) {
  // The exchange gives 0 for the first signal, which is only noted; a second, of the same kind or
  // another, finds it set and dies here.
  if (stop_signal.exchange(signal_number)) DieOf(signal_number);
}

void OnFatalSignal(int signal_number) {
  DieOf(signal_number);
}

void InstallSignals() {
  std::size_t i = 0;
  for (int s : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, &previous_actions[i++]);
  }
  for (int s : kFatalSignals) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, &previous_actions[i++]);
  }
}

void RestoreSignals() {
  std::size_t i = 0;
  for (int s : kEndingSignals) sigaction(s, &previous_actions[i++], nullptr);
  for (int s : kFatalSignals) sigaction(s, &previous_actions[i++], nullptr);
}

// Goes on after short writes and interruptions. When a non-blocking descriptor is full, it waits
// up to 100 ms for room and tries again; other errors give false.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, 100);
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void TerminalSize(int fd, int& columns, int& rows) {
  winsize size{};
  // A terminal may report a size of zero; that counts as unknown, so callers get positive numbers.
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  } else {
    columns = 80;
    rows = 24;
  }
}

}  // namespace

bool TerminalViewPossible() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && TerminalViewRefusal().empty();
}

void RestoreTerminalNow() {
  // The exchange lets one caller through, so End, exit and a signal handler may all call this.
  // What follows uses only calls that POSIX allows in a signal handler.
  if (!session_running.exchange(false)) return;
  tcsetattr(saved_input_fd, TCSANOW, &saved_attributes);
  [[maybe_unused]] const ssize_t written = write(saved_output_fd, kLeave, sizeof kLeave - 1);
}

bool TerminalSession::Begin(int input_fd, int output_fd, std::string& error) {
  if (session_running.load()) {
    error = "the terminal is already in use";
    return false;
  }
  if (error = TerminalViewRefusal(); !error.empty()) return false;
  termios attributes{};
  if (!isatty(input_fd) || !isatty(output_fd) || tcgetattr(input_fd, &attributes) != 0) {
    error = "the terminal view needs a terminal on standard input and output";
    return false;
  }
  saved_input_fd = input_fd;
  saved_output_fd = output_fd;
  saved_attributes = attributes;
  // Raw: every byte as it comes, no echo, no signals from Ctrl-C (the view
  // reads it as a key), no output processing.
  termios raw = attributes;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Cleared before the handlers go in, so that a signal from an earlier session does not count and
  // a new one is not lost.
  stop_signal.store(0);
  InstallSignals();
  // A static, so that the exit handler is registered once however many sessions begin.
  static const bool registered = std::atexit(RestoreTerminalNow) == 0;
  (void)registered;
  // Set before the mode changes: a signal just after tcsetattr must already find a session to
  // restore, and End below needs active_ to do its work.
  session_running.store(true);
  active_ = true;
  if (tcsetattr(input_fd, TCSANOW, &raw) != 0) {
    // The message is made before End, whose calls may change errno.
    error = std::string("cannot set the terminal's mode: ") + std::strerror(errno);
    End();
    return false;
  }
  WriteAll(output_fd, kEnter);
  return true;
}

void TerminalSession::End() {
  if (!active_) return;
  // The terminal goes first, so that a signal in between still meets the handlers.
  RestoreTerminalNow();
  RestoreSignals();
  active_ = false;
}

int RunTerminalView(pc::Machine& machine, const std::function<void()>& program,
                    const TerminalViewOptions& options) {
  TerminalSession session;
  std::string error;
  if (!session.Begin(options.input_fd, options.output_fd, error)) {
    std::fprintf(stderr, "relief: %s\n", error.c_str());
    return 2;
  }
  // The program's standard output would break into the picture: it is kept
  // and shown once the terminal is back.
  std::mutex output_mutex;
  std::string program_output;
  machine.SetStandardOutputSink([&](std::string_view text) {
    std::lock_guard lock(output_mutex);
    program_output.append(text);
  });

  // The program's thread writes a byte here at its end, which wakes poll before the next redraw is
  // due.
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    session.End();
    std::fprintf(stderr, "relief: %s\n", std::strerror(errno));
    return 2;
  }
  std::atomic<bool> done{false};
  int code = 0;
  std::exception_ptr failure;
  // This thread draws the display while the program runs on its own.
  machine.ShareDisplay();
  std::thread show([&] {
    try {
      code = machine.Run(program);
    } catch (...) {
      // An exception that left the thread would end the process; it is kept and thrown again on
      // the caller's thread once the terminal is back.
      failure = std::current_exception();
    }
    // Set before the byte is written, so that the loop, once woken, sees it.
    done.store(true);
    [[maybe_unused]] const ssize_t written = write(wake[1], "x", 1);
  });

  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::microseconds(1'000'000 / std::max(1, options.redraw_hz));
  const auto escape_timeout = std::chrono::milliseconds(options.escape_timeout_ms);
  auto state = std::make_unique<pc::DisplayState>();
  TermFrame previous;
  bool drawn = false;
  bool input_open = true;
  bool output_open = true;
  bool exit_requested = false;
  TerminalKeyDecoder decoder;
  std::vector<pc::KeyStroke> keys;
  auto escape_deadline = Clock::time_point::max();
  auto next_draw = Clock::now();
  int columns = 80, rows = 24;
  const TermColours colours = TerminalColours();

  auto request_exit = [&](int exit_code) {
    // The first reason decides the exit code: Ctrl-C followed by SIGTERM stays 130.
    if (exit_requested) return;
    exit_requested = true;
    machine.RequestExit(exit_code);
  };
  auto draw = [&] {
    if (!output_open) return;
    TerminalSize(options.output_fd, columns, rows);
    machine.CopyDisplay(*state);
    TermFrame frame = RenderTerminal(*state, columns, rows, colours);
    const std::string update = TerminalUpdate(drawn ? &previous : nullptr, frame);
    previous = std::move(frame);
    drawn = true;
    if (update.empty()) return;
    // Drawn between the marks of a synchronized update, where the terminal
    // knows them, so that it never shows half a frame.
    if (!WriteAll(options.output_fd, "\x1b[?2026h" + update + "\x1b[?2026l")) {
      output_open = false;
      request_exit(128 + SIGHUP);
    }
  };

  while (!done.load()) {
    const auto now = Clock::now();
    auto until = std::min(next_draw, escape_deadline);
    // Rounded up: with 0.4 ms left, a timeout of 0 would have the loop spin until the deadline.
    const int timeout_ms =
        until <= now
            ? 0
            : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    // poll skips a negative descriptor, so closed input no longer wakes the loop.
    pollfd fds[2] = {{wake[0], POLLIN, 0}, {input_open ? options.input_fd : -1, POLLIN, 0}};
    poll(fds, 2, timeout_ms);
    if (const int signal_number = stop_signal.load()) request_exit(128 + signal_number);
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char bytes[256];
      const ssize_t n = read(options.input_fd, bytes, sizeof bytes);
      if (n > 0) {
        decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), keys);
        escape_deadline =
            decoder.Pending() ? Clock::now() + escape_timeout : Clock::time_point::max();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal has gone.
        input_open = false;
        request_exit(128 + SIGHUP);
      }
    }
    // No byte followed in time, so what the decoder holds, such as a lone Escape, is not the start
    // of a longer sequence.
    if (decoder.Pending() && Clock::now() >= escape_deadline) {
      decoder.Timeout(keys);
      escape_deadline = Clock::time_point::max();
    }
    for (const pc::KeyStroke& key : keys) {
      if (key.ascii == 3) {
        request_exit(130);  // Ctrl-C
      } else {
        machine.PressKey(key);
      }
    }
    keys.clear();
    if (Clock::now() >= next_draw) {
      draw();
      next_draw += period;
      // After a slow draw the missed frames are dropped instead of being drawn in a burst.
      if (next_draw < Clock::now()) next_draw = Clock::now() + period;
    }
  }
  // Must come before the pipe is closed, as the thread may still be about to write to it, and
  // before code and failure are read.
  show.join();
  close(wake[0]);
  close(wake[1]);
  machine.CopyDisplay(*state);
  TerminalSize(options.output_fd, columns, rows);
  // Ends before the lines are written: they belong on the main screen, and their bare newlines
  // need the output processing that raw mode turned off.
  session.End();
  // The sink refers to this function's locals, so it must go before they do.
  machine.SetStandardOutputSink(nullptr);

  if (output_open && state->mode == pc::kModeText) {
    WriteAll(options.output_fd, TextScreenLines(*state, columns, colours));
  }
  {
    std::lock_guard lock(output_mutex);
    std::fwrite(program_output.data(), 1, program_output.size(), stdout);
    std::fflush(stdout);
  }
  if (failure) std::rethrow_exception(failure);
  return code;
}

}  // namespace host
