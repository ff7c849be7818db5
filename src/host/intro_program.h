#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace host {

// The program that the host runs on its machine, on the show thread: the
// intro's start-up and then its frame cycles, until frame_limit cycles have run
// (-1: no limit), a key waits in the buffer (looked at, not read) or an exit is
// requested. Gives the program's exit code.
int RunIntroProgram(pc::Machine& machine, std::int64_t frame_limit = -1);

}  // namespace host
