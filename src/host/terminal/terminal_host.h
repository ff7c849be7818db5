#pragma once

#include "host/context/options.h"

namespace host {

// Plays the program on the live machine in this terminal, with sound: mode 13h
// as coloured half-blocks, text mode as text, keys from the terminal.
int RunInTerminal(const Options& options);

}  // namespace host
