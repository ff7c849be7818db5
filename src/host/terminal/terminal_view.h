#pragma once

#include <unistd.h>

#include <functional>
#include <string>

#include "host/context/host_context.h"
#include "pc/machine.h"

// The terminal view: the machine's screen drawn in the terminal the program was
// started from, and the terminal's keys sent to the machine's keyboard.
namespace host {

// Whether the terminal view can run: standard input and output are terminals.
bool TerminalViewPossible();

struct TerminalViewOptions {
  int input_fd = STDIN_FILENO;
  int output_fd = STDOUT_FILENO;
  // How often the screen is drawn, a second.
  int redraw_hz = 30;
  // How long after an Escape byte the next byte still belongs to its sequence.
  int escape_timeout_ms = 50;
  // Where the keys typed go (but Ctrl-C and Ctrl-Z), when not to the machine's keyboard:
  // the host's own keys.
  std::function<void(pc::KeyStroke)> press_key;
};

// Runs the program on the machine on a thread of its own and shows it in the
// terminal until it ends: the terminal raw, on its alternate screen with the
// cursor hidden, the screen drawn at redraw_hz and fitted to the terminal's size
// as it changes, and keys to the machine's keyboard. Ctrl-C asks the program to
// end (exit code 130), as the context's ending signals do (128 + the signal);
// Ctrl-Z suspends as SIGTSTP does, and the screen is drawn anew on the way back.
// When the program ends on a text screen, its lines stay on the terminal as
// they would at the DOS prompt; what the program wrote to standard output
// follows. Gives the program's exit code, or 2 when there is no terminal.
int RunTerminalView(HostContext& context, pc::Machine& machine,
                    const std::function<void()>& program, const TerminalViewOptions& options = {});

}  // namespace host
