#pragma once

#include <functional>
#include <memory>

#include "kit/sound_device.h"
#include "kit/sound_kit.h"
#include "pc/machine.h"
#include "show/intro.h"

// The page's intro, made as any host makes it, in one place, so that the page
// follows the intro's and the kit's interfaces in this file alone.
namespace web {

// Runs the whole intro on the machine with its sound through the device: a kit
// over the machine and the device, the intro over both. kit_changed is told of
// the kit once it is made and given null before it goes; settings choose the
// show (the gentle one). Gives the program's exit code.
int RunIntro(pc::Machine& machine, std::unique_ptr<kit::SoundDevice> device,
             const std::function<void(kit::SoundKit*)>& kit_changed,
             const show::IntroSettings& settings = {});

}  // namespace web
