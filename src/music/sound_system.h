#pragma once

#include "kit/sound_kit.h"

// The sound system as the show sees it: where the song is. The music stages of
// music.h set it up and close it.
namespace music {

using SongPlace = kit::SongPlace;

// The position and row being heard, one consistent pair; position 0, row 0
// until the first row starts. Valid between StartMusic and ShutDownMusic.
SongPlace QuerySongPlace();

// The host's choice of output device and sample sink, taken by the next
// PrepareMusic.
void UseSoundOptions(kit::SoundOptions options);

// The kit PrepareMusic made, for the host's recorder and the tests; null before.
kit::SoundKit* SoundSystem();

}  // namespace music
