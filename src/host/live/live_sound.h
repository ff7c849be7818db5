#pragma once

#include <memory>

#include "kit/sound_device.h"

// The sound device the live hosts (the window, the terminal view) play the
// intro's tune through.
namespace host {

// The host's audio output, else null, which the kit plays as No Sound on the
// machine's clock. When no audio device can be opened, one line on standard
// error says that the intro plays silently; the sound libraries' own messages
// never reach the terminal. A host calls it before its terminal view starts,
// so that the line comes before the show and never into its picture.
std::unique_ptr<kit::SoundDevice> OpenLiveSoundDevice();

}  // namespace host
