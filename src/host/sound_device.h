#pragma once

#include <memory>

#include "kit/sound_device.h"
#include "kit/sound_kit.h"
#include "pc/machine.h"

// The sound device each host plays the intro's tune through, picked for the
// machine the host made.
namespace host {

class AudioSink;

// The live machine's: the host's audio output, else null, which the kit plays
// as No Sound on the machine's clock. When no audio device can be opened, one
// line on standard error says that the intro plays silently; the sound
// libraries' own messages never reach the terminal. A host calls it before its
// terminal view starts, so that the line comes before the show and never into
// its picture.
std::unique_ptr<kit::SoundDevice> OpenLiveSoundDevice();

// The recorder's: the virtual device on the simulated machine's clock, every
// sample into the sink.
std::unique_ptr<kit::SoundDevice> RecordingSoundDevice(pc::Machine& machine, AudioSink& sink);

// The kit settings for a program that makes its kit itself: it plays through
// this device (handed over once; null, or a second kit, plays No Sound).
kit::SoundOptions PlayThrough(std::unique_ptr<kit::SoundDevice> device);

}  // namespace host
