/*
 * Puts the sound kit's calls in the order it needs; the handle from PrepareMusic is passed to
 * StartMusic and ShutDownMusic.
 */
#include "music/music.h"

namespace music {

kit::ModuleHandle PrepareMusic(pc::Machine& pc, kit::SoundKit& sound,
                               std::span<const std::uint8_t> module) {
  // The file must be complete and closed before LoadModuleFile opens it.
  WriteScratchModule(pc, module);
  sound.SetSoundDefaults();
  sound.StartSoundSystem();
  return sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
}

void StartMusic(kit::SoundKit& sound, kit::ModuleHandle module) {
  sound.StartPlayback(module, 0);
}

void ShutDownMusic(kit::SoundKit& sound, kit::ModuleHandle module) {
  sound.StopPlayback(module);
  sound.ReleaseModule(module);
  sound.StopSoundSystem();
}

}  // namespace music
