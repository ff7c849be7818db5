#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace host {

// The program that the host runs on its machine, on the show thread: the whole
// intro, or with a frame_limit of 0 or more (a developer's option) the intro's
// start-up and then its frame cycles until frame_limit cycles have run, a key
// waits in the buffer (looked at, not read) or an exit is requested. Gives the
// program's exit code.
int RunIntroProgram(pc::Machine& machine, std::int64_t frame_limit = -1);

}  // namespace host
