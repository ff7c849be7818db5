#pragma once

#include "host/context/options.h"
#include "pc/machine.h"

// What the live hosts (the window, the terminal view) share in running the
// show on the live machine.
namespace host {

// The live machine at the options' speed. Its record keeps counts, not a list
// of events, which would grow with every frame of a show at an unlimited rate.
pc::MachineSettings LiveSettings(const Options& options);

}  // namespace host
