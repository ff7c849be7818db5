#pragma once

#include <functional>

#include "pc/machine.h"

namespace host {

// Runs the program on the machine; with loop, runs it again from its start
// each time it ends by itself with exit code 0, until an exit is requested
// from outside (Q, Ctrl+C, the window closed) or a pass fails. Before each
// pass after the first the keys left in the keyboard buffer are dropped, as
// the DOS prompt reads them: a key that shortened one pass does not shorten
// the next. Gives the last pass's exit code; passes, when given, counts the
// passes begun.
int RunPasses(pc::Machine& machine, const std::function<void()>& program, bool loop,
              int* passes = nullptr);

}  // namespace host
