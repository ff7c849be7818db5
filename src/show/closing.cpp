#include "show/closing.h"

#include "display/fades.h"
#include "display/picture.h"
#include "display/screen.h"
#include "music/music.h"
#include "show/intro.h"
#include "timing/tick_wait.h"

namespace show {
namespace {

void WriteCredit(pc::Machine& pc, std::string_view line) {
  if (const int error = pc.ConsoleWriteLine(line)) pc.RuntimeError(error, "WriteLn");
}

}  // namespace

void Intro::RunClosing() {
  pc::Machine& pc = machine;
  // The mode set loads the adapter's default palette: the screen goes black.
  pc.SetVideoMode(pc::kModeGraphics);
  music::ShutDownMusic(sound, module);
  module = nullptr;
  pc.FreeMem(source_buffer);
  source_buffer = nullptr;
  // Shown in the default palette: 0, 31 and 92 are black, white and pale yellow.
  display::DecodePicture(pc, source_buffer, 8, display::kTargetScreen);
  timing::WaitTicks(pc, 120);
  display::FadeToBlack(pc);
  pc.SetVideoMode(pc::kModeText);
  WriteCredit(pc, kCreditLine1);
  WriteCredit(pc, kCreditLine2);
  // The lines show in the text palette's grey only until entry 7 goes black here.
  for (int level = 0; level <= kCreditsLevel; ++level) {
    const auto l = static_cast<std::uint8_t>(level);
    display::SetColour(pc, 7, l, l, l);
    timing::WaitTicks(pc, 2);
  }
  pc.ConsoleSetAttribute(0x07);
  pc.Exit(0);
}

}  // namespace show
