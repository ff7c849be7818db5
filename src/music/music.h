#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kit/sound_kit.h"
#include "pc/machine.h"

// The music stages of start-up and shut-down, the embedded tune and its scratch
// file. The sound system loads modules only from files, so the tune is written to
// "f.m", loaded from there, and the file is cut to nothing and erased before the
// show begins.
namespace music {

// The embedded tune, a complete S3M file: the bytes of assets/module.s3m.
std::span<const std::uint8_t> EmbeddedModule();

inline constexpr std::string_view kScratchFileName = "f.m";

// Creates "f.m" (an existing one is replaced), writes the whole module in one
// request and closes it. Each step is tested at once: a failure ends the
// program with the runtime's error report, the DOS error code or 101 for a
// short write.
void WriteScratchModule(pc::Machine& pc, std::span<const std::uint8_t> module);
// Creates "f.m" again, which cuts it to length 0, closes it and erases it, each
// step tested at once.
void EraseScratchModule(pc::Machine& pc);

// The start-up's first music step: WriteScratchModule, then the sound system set
// up and started, and the module loaded from "f.m". Gives the module handle.
kit::ModuleHandle PrepareMusic(pc::Machine& pc, kit::SoundKit& sound,
                               std::span<const std::uint8_t> module);
// Playback from the song's start, in the background, once the screen is ready.
void StartMusic(kit::SoundKit& sound, kit::ModuleHandle module);
// At the closing: playback stopped, the module freed, the sound system closed.
void ShutDownMusic(kit::SoundKit& sound, kit::ModuleHandle module);

}  // namespace music
