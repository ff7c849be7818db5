/*
 * Looks up the embedded tune by name among the program's assets.
 */
#include "assets/assets.h"
#include "music/music.h"

namespace music {

std::span<const std::uint8_t> EmbeddedModule() {
  return assets::Find("module.s3m");
}

}  // namespace music
