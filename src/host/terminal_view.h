#pragma once

#include <unistd.h>

#include <functional>
#include <string>

#include "pc/machine.h"

// The terminal view: the machine's screen drawn in the terminal the program was
// started from, and the terminal's keys sent to the machine's keyboard.
namespace host {

// Whether the terminal view can run: standard input and output are terminals.
bool TerminalViewPossible();

// The terminal in raw mode, on its alternate screen with the cursor hidden, for
// the life of the session. The terminal's own state comes back when the session
// ends, on the program's exit, and on the signals that end it.
class TerminalSession {
 public:
  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession() { End(); }

  // False with a message when input_fd is not a terminal or a session runs.
  bool Begin(int input_fd, int output_fd, std::string& error);
  void End();
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Gives the terminal of the running session its state back: attributes, cursor,
// main screen. Safe in a signal handler; does nothing when no session runs.
void RestoreTerminalNow();

struct TerminalViewOptions {
  int input_fd = STDIN_FILENO;
  int output_fd = STDOUT_FILENO;
  // How often the screen is drawn, a second.
  int redraw_hz = 30;
  // How long after an Escape byte the next byte still belongs to its sequence.
  int escape_timeout_ms = 50;
  // Where the keys typed go (but Ctrl-C), when not to the machine's keyboard:
  // the host's own keys.
  std::function<void(pc::KeyStroke)> press_key;
};

// Runs the program on the machine on a thread of its own and shows it in the
// terminal until it ends: the screen at redraw_hz, fitted to the terminal's size
// as it changes, and keys to the machine's keyboard. Ctrl-C, and SIGINT, SIGTERM
// or SIGHUP, ask the program to end (exit code 130, or 128 + the signal).
// When the program ends on a text screen, its lines stay on the terminal as
// they would at the DOS prompt; what the program wrote to standard output
// follows. Gives the program's exit code, or 2 when there is no terminal.
int RunTerminalView(pc::Machine& machine, const std::function<void()>& program,
                    const TerminalViewOptions& options = {});

}  // namespace host
