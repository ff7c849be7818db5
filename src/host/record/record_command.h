#pragma once

#include <memory>

#include "host/context/options.h"
#include "kit/sound_device.h"
#include "kit/sound_kit.h"
#include "pc/machine.h"

// The recorder as the command line starts it.
namespace host {

class AudioSink;

// Records the program on the simulated PC, in virtual time, to the files that
// --record names; the tune goes to the recording, not to a device.
int RunRecording(const Options& options);

// The recorder's sound device: the virtual device on the simulated machine's
// clock, every sample into the sink.
std::unique_ptr<kit::SoundDevice> RecordingSoundDevice(pc::Machine& machine, AudioSink& sink);

// The recording's sound: options for a sound kit that plays on its virtual
// device, every sample into the sink, which must outlive the kit.
kit::SoundOptions RecordingSoundOptions(AudioSink& sound);

}  // namespace host
