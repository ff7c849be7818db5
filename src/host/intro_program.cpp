#include "host/intro_program.h"

#include "display/machine_link.h"
#include "show/entry.h"
#include "show/frame_cycle.h"
#include "show/start_up.h"

namespace host {

std::function<void()> IntroProgram(pc::Machine& machine, std::int64_t frame_limit) {
  return [&machine, frame_limit] {
    display::AttachMachine(&machine);
    if (frame_limit < 0) {
      show::ProgramEntry();
      return;
    }
    show::StartUp();
    for (std::int64_t frame = 0; frame < frame_limit; ++frame) {
      show::RunFrame();
      if (machine.KeyWaiting()) break;
    }
  };
}

int RunIntroProgram(pc::Machine& machine, std::int64_t frame_limit) {
  return machine.Run(IntroProgram(machine, frame_limit));
}

}  // namespace host
