#pragma once

#include "pc/machine.h"

// The PC the intro runs on. The intro is one program over module-level state;
// the host attaches the machine before it starts.
namespace display {

pc::Machine& Pc();
void AttachMachine(pc::Machine* machine);

}  // namespace display
