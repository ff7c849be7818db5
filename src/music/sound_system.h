#pragma once

#include "kit/sound_kit.h"

// The sound system as the show sees it: where the song is. The kit's
// QuerySongPlace gives it; the music stages of music.h set the kit up and close it.
namespace music {

using SongPlace = kit::SongPlace;

}  // namespace music
