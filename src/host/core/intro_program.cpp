#include "host/core/intro_program.h"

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
                                   kit::SoundOptions sound, show::IntroSettings settings,
                                   KitWatch kit_watch) {
  return [&machine, frame_limit, sound = std::move(sound), settings,
          kit_watch = std::move(kit_watch)] {
    kit::SoundKit kit(machine, sound);
    show::Intro intro(machine, kit, settings);
    // The program ends by unwinding from its exit: the watch hears of the
    // kit's end before the kit goes.
    struct KitGoes {
      const KitWatch& watch;
      ~KitGoes() {
        if (watch) watch(nullptr);
      }
    } kit_goes{kit_watch};
    if (kit_watch) kit_watch(&kit);
    RunIntro(intro, frame_limit);
    // The program's end, with the kit still there for the exit hooks that close
    // it down, as at the end of any program the machine runs.
    machine.Exit(0);
  };
}

int RunIntroProgram(pc::Machine& machine, std::int64_t frame_limit, kit::SoundOptions sound,
                    show::IntroSettings settings, KitWatch kit_watch) {
  return machine.Run(
      IntroProgram(machine, frame_limit, std::move(sound), settings, std::move(kit_watch)));
}

}  // namespace host
