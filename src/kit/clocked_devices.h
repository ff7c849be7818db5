#pragma once

#include <memory>

#include "kit/sound_device.h"
#include "pc/machine.h"

// The devices that play on the machine's system timer: each tick is rendered
// when the machine's clock reaches it, so the song keeps its pace in virtual
// time as in real time.
namespace kit {

// Hands every sample to the sink, stamped with the machine's clock: the
// recorder's device.
std::unique_ptr<SoundDevice> MakeVirtualDevice(pc::Machine& machine, SampleSink sink);

// No Sound: renders and drops, so that the song and its place keep their pace
// without an audio output.
std::unique_ptr<SoundDevice> MakeNoSoundDevice(pc::Machine& machine);

}  // namespace kit
