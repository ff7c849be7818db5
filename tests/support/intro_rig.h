#pragma once

#include <functional>
#include <span>
#include <utility>

#include "kit/sound_kit.h"
#include "music/music.h"
#include "pc/sim_machine.h"
#include "show/intro.h"

namespace support {

// A simulated PC, a sound kit on it and an intro over both: what a host makes
// before it runs the show, in one line.
struct IntroRig {
  explicit IntroRig(pc::MachineSettings settings = {}, kit::SoundOptions sound_options = {},
                    std::span<const std::uint8_t> module = music::EmbeddedModule(),
                    show::IntroSettings intro_settings = {})
      : machine(settings),
        sound(machine, std::move(sound_options)),
        intro(machine, sound, intro_settings, module) {}

  int Run(const std::function<void()>& program) { return machine.Run(program); }

  pc::SimMachine machine;
  kit::SoundKit sound;
  show::Intro intro;
};

// Settings for a machine whose frames cost no time.
inline pc::MachineSettings FastSettings() {
  pc::MachineSettings settings;
  settings.frame_time_ns = 0;
  return settings;
}

}  // namespace support
