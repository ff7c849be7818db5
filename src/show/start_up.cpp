#include "show/start_up.h"

#include "display/machine_link.h"
#include "display/screen.h"
#include "effect/bump_light.h"
#include "music/music.h"
#include "show/frame_cycle.h"

namespace show {

void StartUp() {
  using display::Pc;
  // Stage 0: the console takes its attribute from the screen.
  Pc().ConsoleSetUp();

  // Stage 1: the scratch file written, the sound kit started, the module loaded.
  music::PrepareMusic();

  // Stage 2: the text screen cleared in that attribute, the cursor home.
  if (const int error = Pc().ConsoleClear()) Pc().RuntimeError(error, "ClrScr");

  // Stage 3.
  Pc().SetVideoMode(pc::kModeGraphics);

  // Stage 4: the scratch file cut to nothing and erased.
  music::EraseScratchModule();

  // Stage 5: SourceBuffer first, then WorkBuffer.
  display::SourceBuffer = Pc().GetMem(display::kFrameBufferBytes, "GetMem(SourceBuffer)");
  display::WorkBuffer = Pc().GetMem(display::kFrameBufferBytes, "GetMem(WorkBuffer)");

  // Stage 6.
  display::ClearFrame(display::SourceBuffer, display::kFrameBufferBytes);
  display::ClearFrame(display::WorkBuffer, display::kFrameBufferBytes);

  // Stage 7: every colour black, so the screen stays black until the first frame.
  display::ClearPalette();

  // Stage 8.
  effect::BuildLightRamp();
  display::UploadPalette(effect::LightRamp.data(), 128);

  // Stage 9: the tune starts.
  music::StartMusic();

  // Stage 10.
  effect::BuildLightPath();

  // Stage 11.
  CursorA = 0;
  CursorB = 133;
}

}  // namespace show
