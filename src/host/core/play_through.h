#pragma once

#include <memory>

#include "kit/sound_device.h"
#include "kit/sound_kit.h"

namespace host {

// The kit settings for a program that makes its kit itself: it plays through
// this device (null: No Sound). Handed over once, a second kit plays No Sound;
// lent to each kit, as for a show played again, every kit plays through it,
// the kit's shut-down stops it, and it closes when the settings are gone.
enum class DeviceUse { kHandOver, kLendToEachKit };
kit::SoundOptions PlayThrough(std::unique_ptr<kit::SoundDevice> device,
                              DeviceUse use = DeviceUse::kHandOver);

}  // namespace host
