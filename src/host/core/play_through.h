#pragma once

#include <memory>

#include "kit/sound_device.h"
#include "kit/sound_kit.h"

namespace host {

// The kit settings for a program that makes its kit itself: it plays through
// this device (handed over once; null, or a second kit, plays No Sound).
kit::SoundOptions PlayThrough(std::unique_ptr<kit::SoundDevice> device);

}  // namespace host
