#pragma once

#include "host/context/options.h"

namespace host {

// Plays the program on the live machine in a window: the program on the show
// thread, SDL's events and the scan-out on this one. Every way out is orderly:
// the program's own exit, a runtime error, the window closed (exit code 0), or
// an ending signal (128 + the signal, see HostContext): the program's exit hooks
// run, what it created on its disk and left is removed, SDL is quit and the
// terminal is left as it was found.
// A text screen left by the program is then printed on standard output. Gives
// the exit code; 2 when no window can be opened.
// When no window can be opened and standard output is a terminal, it says so on
// one line and shows the intro in the terminal instead.
int RunInWindow(const Options& options);

}  // namespace host
