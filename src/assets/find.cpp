/*
 * Scans the built-in assets in order; the first exact match wins.
 */
#include "assets/assets.h"

namespace assets {

std::span<const std::uint8_t> Find(std::string_view name) {
  for (const Asset& asset : All()) {
    if (asset.name == name) return asset.bytes;
  }
  return {};
}

}  // namespace assets
