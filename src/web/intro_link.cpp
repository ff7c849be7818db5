#include "web/intro_link.h"

#include "host/intro_program.h"
#include "music/sound_system.h"

namespace web {

int RunIntro(pc::Machine& machine) {
  kit::SoundOptions options;
  // The kit's audio device; in the page it opens the page's Web Audio output.
  options.device = kit::SoundDevice::kAudio;
  music::UseSoundOptions(options);
  return host::RunIntroProgram(machine);
}

kit::SongPlace HeardSongPlace() {
  return music::QuerySongPlace();
}

}  // namespace web
