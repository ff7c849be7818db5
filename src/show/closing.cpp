#include "show/closing.h"

#include "display/fades.h"
#include "display/machine_link.h"
#include "display/picture.h"
#include "display/screen.h"
#include "music/music.h"
#include "timing/tick_wait.h"

namespace show {
namespace {

void WriteCredit(std::string_view line) {
  if (const int error = display::Pc().ConsoleWriteLine(line)) {
    display::Pc().RuntimeError(error, "WriteLn");
  }
}

}  // namespace

void RunClosing() {
  pc::Machine& pc = display::Pc();
  // The mode set loads the adapter's default palette: the screen goes black.
  pc.SetVideoMode(pc::kModeGraphics);
  music::ShutDownMusic();
  pc.FreeMem(display::SourceBuffer);
  display::SourceBuffer = nullptr;
  // Shown in the default palette: 0, 31 and 92 are black, white and pale yellow.
  display::DecodePicture(8, display::kTargetScreen);
  timing::WaitTicks(120);
  display::FadeToBlack();
  pc.SetVideoMode(pc::kModeText);
  WriteCredit(kCreditLine1);
  WriteCredit(kCreditLine2);
  // The lines show in the text palette's grey only until entry 7 goes black here.
  for (int level = 0; level <= kCreditsLevel; ++level) {
    const auto l = static_cast<std::uint8_t>(level);
    display::SetColour(7, l, l, l);
    timing::WaitTicks(2);
  }
  pc.ConsoleSetAttribute(0x07);
  pc.Exit(0);
}

}  // namespace show
