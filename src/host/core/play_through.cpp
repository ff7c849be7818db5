#include "host/core/play_through.h"

#include <utility>

namespace host {

kit::SoundOptions PlayThrough(std::unique_ptr<kit::SoundDevice> device) {
  kit::SoundOptions options;
  if (device) {
    // Handed over once: a second kit plays No Sound.
    auto held = std::make_shared<std::unique_ptr<kit::SoundDevice>>(std::move(device));
    options.make_device = [held](pc::Machine&) { return std::move(*held); };
  }
  return options;
}

}  // namespace host
