#pragma once

#include <string>

#include "host/core/screen_pixels.h"
#include "pc/machine.h"

namespace host {

// The screen as a 4:3 picture, as a monitor shows it: mode 13h at five by six
// times its pixels (1600x1200, every pixel a whole block), text mode's 720x400
// at 1440x1080, twice and three times, then fitted smoothly as the window's
// sharp scaling does.
RgbImage FourByThreeImage(const RgbImage& screen);

// Writes the screen as a PNG at 4:3 (FourByThreeImage) into dir, as the
// first of relief-001.png,
// relief-002.png... that does not exist yet: the file is created only if it
// is new, so no file is ever overwritten. Gives the file's path, or an empty
// string with a message in error.
std::string SaveScreenshot(const pc::DisplayState& display, const std::string& dir,
                           std::string& error);

}  // namespace host
