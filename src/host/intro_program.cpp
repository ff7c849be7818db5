#include "host/intro_program.h"

#include <utility>

namespace host {

void RunIntro(show::Intro& intro, std::int64_t frame_limit) {
  // The whole intro ends the program itself.
  if (frame_limit < 0) intro.ProgramEntry();
  intro.StartUp();
  for (std::int64_t frame = 0; frame < frame_limit; ++frame) {
    intro.RunFrame();
    if (intro.machine.KeyWaiting()) break;
  }
}

std::function<void()> IntroProgram(pc::Machine& machine, std::int64_t frame_limit,
                                   kit::SoundOptions sound, show::IntroSettings settings) {
  return [&machine, frame_limit, sound = std::move(sound), settings] {
    kit::SoundKit kit(machine, sound);
    show::Intro intro(machine, kit, settings);
    RunIntro(intro, frame_limit);
    // The program's end, with the kit still there for the exit hooks that close
    // it down, as at the end of any program the machine runs.
    machine.Exit(0);
  };
}

int RunIntroProgram(pc::Machine& machine, std::int64_t frame_limit, kit::SoundOptions sound,
                    show::IntroSettings settings) {
  return machine.Run(IntroProgram(machine, frame_limit, std::move(sound), settings));
}

show::IntroSettings IntroSettingsOf(const Options& options) {
  return {.gentle = options.gentle};
}

}  // namespace host
