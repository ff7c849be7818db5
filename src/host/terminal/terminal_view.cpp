/*
 * Runs the program on its own thread while the calling thread draws the machine's display and
 * passes on the keys typed. The two threads meet in the shared display, an atomic flag and a pipe
 * that wakes the loop's poll when the program ends. The loop sleeps until there is input, a
 * signal, or a draw or Escape deadline. Ctrl-C, signals and a lost terminal only request an exit:
 * the loop goes on until the program has returned, and then the terminal is given back before the
 * last text is printed.
 */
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
#include <system_error>
#include <thread>

#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_render.h"

namespace host {
namespace {

// The alternate screen, the cursor hidden; and back.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// The colours are reset first, because TerminalUpdate leaves those of its last cell set.
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void TerminalSize(int fd, int& columns, int& rows) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  } else {
    // A size with a zero in it is no use for drawing, so both values fall back together.
    columns = 80;
    rows = 24;
  }
}

}  // namespace

bool TerminalViewPossible() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && TerminalViewRefusal().empty();
}

int RunTerminalView(HostContext& context, pc::Machine& machine,
                    const std::function<void()>& program, const TerminalViewOptions& options) {
  std::string error = TerminalViewRefusal();
  // A refusal short-circuits the test, so the terminal is not touched; otherwise TakeTerminal
  // fills in the error.
  if (!error.empty() ||
      !context.TakeTerminal(options.input_fd, options.output_fd, kEnter, kLeave, error)) {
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

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    context.GiveTerminalBack();
    std::fprintf(stderr, "relief: %s\n", std::strerror(errno));
    return 2;
  }
  std::atomic<bool> done{false};
  int code = 0;
  std::exception_ptr failure;
  // This thread draws the display while the program runs on its own.
  machine.ShareDisplay();
  std::thread show;
  try {
    show = std::thread([&] {
      pthread_setname_np(pthread_self(), "relief-show");
      try {
        // An exception leaving a thread's function would end the process with the terminal still
        // raw, so it is kept and thrown again on the calling thread. code and failure need no
        // lock, being read only after the join.
        code = machine.Run(program);
      } catch (...) {
        failure = std::current_exception();
      }
      // The flag is set before the byte is written. If the loop has just found it unset, the byte
      // still ends its poll, and the next test sees the flag.
      done.store(true);
      [[maybe_unused]] const ssize_t written = write(wake[1], "x", 1);
    });
  } catch (const std::system_error& refused) {
    // A tight limit on threads or memory.
    close(wake[0]);
    close(wake[1]);
    context.GiveTerminalBack();
    std::fprintf(stderr, "relief: the show cannot be started: %s\n", refused.what());
    return 2;
  }

  using Clock = std::chrono::steady_clock;
  // The minimum of 1 keeps a rate of 0 from dividing by zero; 30 gives 33333 microseconds.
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
  // The farthest time point stands for no deadline, so the minimum taken in the loop needs no
  // special case.
  auto escape_deadline = Clock::time_point::max();
  auto next_draw = Clock::now();
  int columns = 80, rows = 24;
  const TermColours colours = TerminalColours();
  // Back from a stop, on a screen entered anew: all of it is drawn.
  context.SetSuspendHooks({}, [&] {
    drawn = false;
    next_draw = Clock::now();
  });

  auto request_exit = [&](int exit_code) {
    // The first request decides the exit code; a later signal or Ctrl-C does not replace it.
    if (exit_requested) return;
    exit_requested = true;
    machine.RequestExit(exit_code);
  };
  auto draw = [&] {
    if (!output_open) return;
    TerminalSize(options.output_fd, columns, rows);
    machine.CopyDisplay(*state);
    TermFrame frame = RenderTerminal(*state, columns, rows, colours);
    // Without a previous frame the update clears and draws everything, which is what setting drawn
    // to false asks for.
    const std::string update = TerminalUpdate(drawn ? &previous : nullptr, frame);
    previous = std::move(frame);
    drawn = true;
    if (update.empty()) return;
    // Drawn between the marks of a synchronized update, where the terminal
    // knows them, so that it never shows half a frame.
    if (!WriteAllTo(options.output_fd, "\x1b[?2026h" + update + "\x1b[?2026l")) {
      // A failed write is taken as a hangup: nothing more is drawn, and the program is asked to
      // end with 129.
      output_open = false;
      request_exit(128 + SIGHUP);
    }
  };

  while (!done.load()) {
    const auto now = Clock::now();
    auto until = std::min(next_draw, escape_deadline);
    // Rounded up, since a wait of 0.4 ms cut to 0 would make the loop spin until the deadline.
    const int timeout_ms =
        until <= now
            ? 0
            : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    // poll skips a negative descriptor, so closed input cannot wake it. The zeroed events stay
    // zero when a signal interrupts the call.
    pollfd fds[3] = {{wake[0], POLLIN, 0},
                     {input_open ? options.input_fd : -1, POLLIN, 0},
                     {HostContext::wake_fd(), POLLIN, 0}};
    poll(fds, 3, timeout_ms);
    HostContext::Drain();
    if (const int signal_number = HostContext::EndingSignal()) {
      request_exit(HostContext::ExitCodeFor(signal_number));
    }
    if (HostContext::SuspendRequested()) context.Suspend();
    // Stopped and continued from outside: the shell may have set the terminal
    // its own way meanwhile.
    if (HostContext::TakeContinued() && context.RetakeTerminal()) drawn = false;
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char bytes[256];
      const ssize_t n = read(options.input_fd, bytes, sizeof bytes);
      if (n > 0) {
        decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), keys);
        // Each read that leaves a sequence unfinished starts the wait anew.
        escape_deadline =
            decoder.Pending() ? Clock::now() + escape_timeout : Clock::time_point::max();
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal has gone.
        input_open = false;
        request_exit(128 + SIGHUP);
      }
    }
    // Tested after the read, so bytes that have just arrived can still complete the sequence.
    if (decoder.Pending() && Clock::now() >= escape_deadline) {
      decoder.Timeout(keys);
      escape_deadline = Clock::time_point::max();
    }
    for (const pc::KeyStroke& key : keys) {
      // In raw mode these two arrive as bytes rather than signals, and are kept from the program.
      if (key.ascii == 3) {
        request_exit(HostContext::ExitCodeFor(SIGINT));  // Ctrl-C
      } else if (key.ascii == 26) {
        context.Suspend();  // Ctrl-Z
      } else if (options.press_key) {
        options.press_key(key);
      } else {
        machine.PressKey(key);
      }
    }
    keys.clear();
    if (Clock::now() >= next_draw) {
      draw();
      next_draw += period;
      // Draws that were missed are dropped, not caught up. With a period of 33 ms, a draw due at 0
      // that ends at 50 puts the next at 83.
      if (next_draw < Clock::now()) next_draw = Clock::now() + period;
    }
  }
  show.join();
  close(wake[0]);
  close(wake[1]);
  // The program may have changed the screen after the last draw, so its final state is copied once
  // it has stopped.
  machine.CopyDisplay(*state);
  TerminalSize(options.output_fd, columns, rows);
  // The resume hook refers to variables of this function, so it is removed before they go.
  context.SetSuspendHooks({}, {});
  context.GiveTerminalBack();
  machine.SetStandardOutputSink(nullptr);

  // Written after the alternate screen is left, which would have taken the lines away with it. A
  // graphics screen leaves nothing behind.
  if (output_open && state->mode == pc::kModeText) {
    WriteAllTo(options.output_fd, TextScreenLines(*state, columns, colours));
  }
  {
    std::lock_guard lock(output_mutex);
    std::fwrite(program_output.data(), 1, program_output.size(), stdout);
    std::fflush(stdout);
  }
  // Thrown only now, with the terminal restored and the program's output shown.
  if (failure) std::rethrow_exception(failure);
  return code;
}

}  // namespace host
