#include "display/screen.h"
#include "effect/bump_light.h"
#include "music/music.h"
#include "show/intro.h"

namespace show {

void Intro::StartUp() {
  pc::Machine& pc = machine;
  // The console takes its attribute from the screen.
  pc.ConsoleSetUp();

  // The scratch file written, the sound kit started, the module loaded.
  module = music::PrepareMusic(pc, sound, module_asset);

  // The text screen cleared in that attribute, the cursor home.
  if (const int error = pc.ConsoleClear()) pc.RuntimeError(error, "ClrScr");

  pc.SetVideoMode(pc::kModeGraphics);

  // The scratch file cut to nothing and erased.
  music::EraseScratchModule(pc);

  // The source buffer first, then the work buffer.
  source_buffer = pc.GetMem(display::kFrameBufferBytes, "GetMem(SourceBuffer)");
  work_buffer = pc.GetMem(display::kFrameBufferBytes, "GetMem(WorkBuffer)");
  display::ClearFrame(source_buffer, display::kFrameBufferBytes);
  display::ClearFrame(work_buffer, display::kFrameBufferBytes);

  // Every colour black, so the screen stays black until the first frame.
  display::ClearPalette(pc);

  effect::BuildLightRamp(light_ramp);
  display::UploadPalette(pc, light_ramp.data(), 128);

  // The tune starts.
  music::StartMusic(sound, module);

  effect::BuildLightPath(light_path);
  cursor_a = 0;
  cursor_b = kCursorBStart;
}

}  // namespace show
