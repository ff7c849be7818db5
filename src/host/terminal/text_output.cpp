#include "host/terminal/text_output.h"

#include "host/terminal/terminal_render.h"

namespace host {

std::string TextScreenForTerminal(const pc::DisplayState& display, bool colour) {
  // Not wrapped here: the terminal wraps what is longer than its width.
  return TextScreenLines(display, 0, colour ? TerminalColours() : TermColours::kNone);
}

}  // namespace host
