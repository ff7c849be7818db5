#pragma once

#include <cstdint>
#include <functional>

#include "pc/machine.h"

namespace host {

// The program that the host runs on a machine, attached to it: the whole intro,
// or with a frame_limit of 0 or more (a developer's option) the intro's start-up
// and then its frame cycles until frame_limit cycles have run, a key waits in
// the buffer (looked at, not read) or an exit is requested.
std::function<void()> IntroProgram(pc::Machine& machine, std::int64_t frame_limit = -1);

// Runs IntroProgram on the machine and gives the program's exit code.
int RunIntroProgram(pc::Machine& machine, std::int64_t frame_limit = -1);

}  // namespace host
