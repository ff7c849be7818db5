#include "show/frame_cycle.h"

#include "display/machine_link.h"
#include "display/screen.h"
#include "effect/bump_light.h"
#include "effect/render_light_fast.h"

namespace show {

std::uint8_t CursorA = 0;
std::uint8_t CursorB = 133;
FrameLights FrameLightsRenderer = FrameLights::kFast;

void RunFrame() {
  using display::SourceBuffer;
  using display::WorkBuffer;
  const effect::LightPosition a = effect::LightPath[CursorA];
  const effect::LightPosition b = effect::LightPath[CursorB];
  if (FrameLightsRenderer == FrameLights::kReference) {
    effect::RenderLight(a.x, a.y, SourceBuffer, WorkBuffer);
    effect::RenderLight(b.x, b.y, SourceBuffer, WorkBuffer);
    display::PresentFrame();
    display::ClearFrame(WorkBuffer, display::kFrameBufferBytes);
  } else {
    // The same frame, lit, presented and cleared in one pass.
    display::Pc().WriteVideoFrame([&](std::uint8_t* screen) {
      effect::PresentLitFrame(a, b, SourceBuffer, WorkBuffer, display::kFrameBufferBytes, screen);
    });
  }
  CursorA = static_cast<std::uint8_t>(CursorA + kCursorStep);
  CursorB = static_cast<std::uint8_t>(CursorB + kCursorStep);
}

}  // namespace show
