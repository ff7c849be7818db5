// Runs the intro's start-up and N frame cycles on the simulated PC, then writes
// the screen as a PNG through the DAC's colours.
//
//   relief-shot FRAMES OUT.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/machine_link.h"
#include "host/png_image.h"
#include "pc/sim_machine.h"
#include "show/frame_cycle.h"
#include "show/start_up.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: relief-shot FRAMES OUT.png\n");
    return 2;
  }
  char* end = nullptr;
  const long frames = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || frames < 0) {
    std::fprintf(stderr, "relief-shot: FRAMES must be a whole number, not '%s'\n", argv[1]);
    return 2;
  }
  pc::SimMachine machine;
  display::AttachMachine(&machine);
  const int code = machine.Run([&] {
    show::StartUp();
    for (long i = 0; i < frames; ++i) show::RunFrame();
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
