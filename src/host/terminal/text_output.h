#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

// The text screen for the host's terminal once the program has ended, so that
// what it left on the screen stays in view: TextScreenLines, unwrapped, in the
// colours the terminal announces (TerminalColours) or, without colour, none.
std::string TextScreenForTerminal(const pc::DisplayState& display, bool colour);

}  // namespace host
