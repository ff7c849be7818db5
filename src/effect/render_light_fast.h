#pragma once

#include <cstdint>
#include <span>

#include "effect/bump_light.h"

// The builds of the fast renderer, one per instruction set, so that tests and
// benchmarks can run each one the processor supports, not only the chosen one.
namespace effect {

struct RenderLightVariant {
  const char* name;
  // Whether this processor (and its operating system) can run the variant.
  bool (*supported)();
  // One light, as RenderLight.
  void (*render)(std::int16_t x, std::int16_t y, const std::uint8_t* source, std::uint8_t* work);
  // Two lights in one pass, as RenderLightPair.
  void (*render_pair)(LightPosition a, LightPosition b, const std::uint8_t* source,
                      std::uint8_t* work);
};

// Widest first; the last one is portable C++ and runs everywhere.
std::span<const RenderLightVariant> RenderLightVariants();

// The first supported variant: the one RenderLightFast and RenderLightPair use.
const RenderLightVariant& ChosenRenderLightVariant();

}  // namespace effect
