/*
 * Composes and shows one frame lit from two places on the light path, then advances both cursors.
 * Either branch leaves the work buffer cleared, because the next frame adds its lights onto it.
 */
#include "display/screen.h"
#include "effect/bump_light.h"
#include "effect/render_light_fast.h"
#include "show/intro.h"

namespace show {

void Intro::RunFrame() {
  const effect::LightPosition a = light_path[cursor_a];
  const effect::LightPosition b = light_path[cursor_b];
  if (frame_lights == FrameLights::kReference) {
    effect::RenderLight(a.x, a.y, source_buffer, work_buffer);
    effect::RenderLight(b.x, b.y, source_buffer, work_buffer);
    display::PresentFrame(machine, work_buffer);
    display::ClearFrame(work_buffer, display::kFrameBufferBytes);
  } else {
    // The same frame, lit, presented and cleared in one pass.
    machine.WriteVideoFrame([&](std::uint8_t* screen) {
      effect::PresentLitFrame(a, b, source_buffer, work_buffer, display::kFrameBufferBytes, screen);
    });
  }
  // The cursors wrap as bytes, so 254 steps to 1 and their distance round the 256 values stays the
  // same.
  cursor_a = static_cast<std::uint8_t>(cursor_a + kCursorStep);
  cursor_b = static_cast<std::uint8_t>(cursor_b + kCursorStep);
}

}  // namespace show
