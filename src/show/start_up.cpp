#include "display/screen.h"
#include "effect/bump_light.h"
#include "music/music.h"
#include "show/intro.h"

namespace show {

void Intro::StartUp() {
  pc::Machine& pc = machine;
  // Stage 0: the console takes its attribute from the screen.
  pc.ConsoleSetUp();

  // Stage 1: the scratch file written, the sound kit started, the module loaded.
  module = music::PrepareMusic(pc, sound, module_asset);

  // Stage 2: the text screen cleared in that attribute, the cursor home.
  if (const int error = pc.ConsoleClear()) pc.RuntimeError(error, "ClrScr");

  // Stage 3.
  pc.SetVideoMode(pc::kModeGraphics);

  // Stage 4: the scratch file cut to nothing and erased.
  music::EraseScratchModule(pc);

  // Stage 5: the source buffer first, then the work buffer.
  source_buffer = pc.GetMem(display::kFrameBufferBytes, "GetMem(SourceBuffer)");
  work_buffer = pc.GetMem(display::kFrameBufferBytes, "GetMem(WorkBuffer)");

  // Stage 6.
  display::ClearFrame(source_buffer, display::kFrameBufferBytes);
  display::ClearFrame(work_buffer, display::kFrameBufferBytes);

  // Stage 7: every colour black, so the screen stays black until the first frame.
  display::ClearPalette(pc);

  // Stage 8.
  effect::BuildLightRamp(light_ramp);
  display::UploadPalette(pc, light_ramp.data(), 128);

  // Stage 9: the tune starts.
  music::StartMusic(sound, module);

  // Stage 10.
  effect::BuildLightPath(light_path);

  // Stage 11.
  cursor_a = 0;
  cursor_b = kCursorBStart;
}

}  // namespace show
