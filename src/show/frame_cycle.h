#pragma once

#include <cstdint>

// The frame cycle and the two light cursors that it moves along the light path.
namespace show {

// Cursor B always lies 133 entries ahead of cursor A, so the lights never meet.
extern std::uint8_t CursorA;
extern std::uint8_t CursorB;

inline constexpr std::uint8_t kCursorStep = 3;

// Two lights into the cleared WorkBuffer, the frame to the screen, the
// WorkBuffer cleared, both cursors on by 3.
void RunFrame();

}  // namespace show
