#pragma once

#include <string>

#include "pc/machine.h"

namespace host {

// Writes the screen as a PNG at its own resolution (320x200 in mode 13h,
// 720x400 in text mode) into dir, as the first of relief-001.png,
// relief-002.png... that does not exist yet: the file is created only if it
// is new, so no file is ever overwritten. Gives the file's path, or an empty
// string with a message in error.
std::string SaveScreenshot(const pc::DisplayState& display, const std::string& dir,
                           std::string& error);

}  // namespace host
