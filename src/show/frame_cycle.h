#pragma once

#include <cstdint>

// The frame cycle and the two light cursors that it moves along the light path.
namespace show {

// Cursor B always lies 133 entries ahead of cursor A, so the lights never meet.
extern std::uint8_t CursorA;
extern std::uint8_t CursorB;

inline constexpr std::uint8_t kCursorStep = 3;

// How RunFrame adds its two lights: both in one pass of the fast renderer, or
// one RenderLight call each, the reference that the fast one must match. Both
// give the same bytes; benchmarks compare them.
enum class FrameLights { kFast, kReference };
extern FrameLights FrameLightsRenderer;

// Two lights into the cleared WorkBuffer, the frame to the screen, the
// WorkBuffer cleared, both cursors on by 3.
void RunFrame();

}  // namespace show
