#pragma once

#include "kit/sound_kit.h"
#include "pc/machine.h"

// Everything the page asks of the intro and the sound kit, in one place, so
// that the page follows their interfaces in this file alone.
namespace web {

// Runs the whole intro on the machine, its sound through the page's audio
// device, and gives the program's exit code.
int RunIntro(pc::Machine& machine);

// The song place being heard: position 0, row 0 before the music starts.
kit::SongPlace HeardSongPlace();

}  // namespace web
