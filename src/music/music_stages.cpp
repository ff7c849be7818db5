#include <memory>

#include "display/machine_link.h"
#include "music/music.h"
#include "music/sound_system.h"

namespace music {
namespace {

kit::SoundOptions options;
std::unique_ptr<kit::SoundKit> sound;
kit::ModuleHandle module = nullptr;

}  // namespace

void UseSoundOptions(kit::SoundOptions new_options) {
  options = std::move(new_options);
}

kit::SoundKit* SoundSystem() {
  return sound.get();
}

void PrepareMusic() {
  sound.reset();
  module = nullptr;
  WriteScratchModule();
  sound = std::make_unique<kit::SoundKit>(display::Pc(), options);
  sound->SetSoundDefaults();
  sound->StartSoundSystem();
  module = sound->LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
}

void StartMusic() {
  sound->StartPlayback(module, 0);
}

void ShutDownMusic() {
  sound->StopPlayback(module);
  sound->ReleaseModule(module);
  module = nullptr;
  sound->StopSoundSystem();
}

SongPlace QuerySongPlace() {
  return sound ? sound->QuerySongPlace() : SongPlace{};
}

}  // namespace music
