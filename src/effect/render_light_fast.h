#pragma once

#include <cstddef>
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
  // Two lights on their way to the screen, as PresentLitFrame.
  void (*present_pair)(LightPosition a, LightPosition b, const std::uint8_t* source,
                       std::uint8_t* work, std::size_t work_bytes, std::uint8_t* screen);
};

// Widest first; the last one is portable C++ and runs everywhere.
std::span<const RenderLightVariant> RenderLightVariants();

// The first supported variant: the one RenderLightFast, RenderLightPair and
// PresentLitFrame use.
const RenderLightVariant& ChosenRenderLightVariant();

// The pixels of a frame: 320x200.
inline constexpr int kFramePixels = 64000;

// A lit frame in one pass over the picture: the lights at a and b added to the
// frame in work, the 64000 sums written to screen, and work's first work_bytes
// bytes (at least the 64000 pixels) cleared. screen then holds what
// RenderLight(a), RenderLight(b) and a copy of work's pixels would put there,
// and work what ClearFrame(work, work_bytes) leaves, for any work, with one
// read and one write of each byte instead of four passes. screen must not
// overlap work or source.
void PresentLitFrame(LightPosition a, LightPosition b, const std::uint8_t* source,
                     std::uint8_t* work, std::size_t work_bytes, std::uint8_t* screen);

}  // namespace effect
