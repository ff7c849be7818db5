#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

// The text screen for the host's terminal once the program has ended, so that
// what it left on the screen stays in view: the rows up to the last one that
// holds a character other than a blank, each without its trailing blanks, in
// UTF-8. With colour, each run of cells is set in the 24-bit colours that its
// attribute and the DAC give it (a black background left as the terminal's own),
// and every line ends with the colours reset.
std::string TextScreenForTerminal(const pc::DisplayState& display, bool colour);

}  // namespace host
