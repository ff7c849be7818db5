// Runs the intro's start-up and N frame cycles on the simulated PC, then writes
// the screen as a PNG through the DAC's colours. With a picture number, that
// picture is decoded into the SourceBuffer after start-up, so the frames show it
// lit; picture 8 with "screen" is decoded straight to the screen instead, in the
// adapter's default colours, as the closing shows it.
//
//   relief-shot FRAMES OUT.png [PICTURE [screen]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/picture.h"
#include "host/core/png_image.h"
#include "kit/sound_kit.h"
#include "pc/sim_machine.h"
#include "show/intro.h"

namespace {

void Usage() {
  std::fprintf(stderr, "usage: relief-shot FRAMES OUT.png [PICTURE [screen]]\n");
}

bool ParseWhole(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    Usage();
    return 2;
  }
  long frames = 0;
  if (!ParseWhole(argv[1], frames) || frames < 0) {
    std::fprintf(stderr, "relief-shot: FRAMES must be a whole number, not '%s'\n", argv[1]);
    return 2;
  }
  long picture = 0;
  if (argc >= 4 &&
      (!ParseWhole(argv[3], picture) || picture < 1 || picture > display::kPictureCount)) {
    std::fprintf(stderr, "relief-shot: PICTURE must be 1 to %d, not '%s'\n", display::kPictureCount,
                 argv[3]);
    return 2;
  }
  const bool to_screen = argc == 5;
  if (to_screen && std::strcmp(argv[4], "screen") != 0) {
    Usage();
    return 2;
  }
  pc::SimMachine machine;
  kit::SoundKit sound(machine);
  show::Intro intro(machine, sound);
  const int code = machine.Run([&] {
    intro.StartUp();
    if (to_screen) {
      // As the closing does: mode 13h again, which loads the default colours.
      machine.SetVideoMode(pc::kModeGraphics);
      display::DecodePicture(machine, intro.source_buffer, static_cast<int>(picture),
                             display::kTargetScreen);
    } else {
      if (picture) intro.LoadPicture(static_cast<int>(picture));
      for (long i = 0; i < frames; ++i) intro.RunFrame();
    }
    pc::DisplayState screen;
    machine.CopyDisplay(screen);
    std::string error;
    if (!host::WritePng(argv[2], host::GraphicsImage(screen), error)) {
      std::fprintf(stderr, "relief-shot: %s\n", error.c_str());
      machine.Exit(1);
    }
  });
  std::fputs(machine.standard_output().c_str(), stdout);
  return code;
}
