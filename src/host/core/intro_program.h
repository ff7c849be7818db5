#pragma once

#include <cstdint>
#include <functional>

#include "kit/sound_kit.h"
#include "pc/machine.h"
#include "show/intro.h"

// The one way every host makes the program it runs: a sound kit on the machine,
// the intro over both, and the intro run.
namespace host {

// Runs the intro: the whole of it, or with a frame_limit of 0 or more (a
// developer's option) its start-up and then its frame cycles until frame_limit
// cycles have run, a key waits in the buffer (looked at, not read) or an exit is
// requested.
void RunIntro(show::Intro& intro, std::int64_t frame_limit = -1);

// Told of the kit once it is made, and given null before it goes (the web page
// reads the song place from it meanwhile).
using KitWatch = std::function<void(kit::SoundKit*)>;

// The program that the host runs on a machine: a sound kit made on the machine
// with the given options, an intro over both with the host's settings, and
// RunIntro.
std::function<void()> IntroProgram(pc::Machine& machine, std::int64_t frame_limit = -1,
                                   kit::SoundOptions sound = {}, show::IntroSettings intro = {},
                                   KitWatch kit_watch = {});

// Runs IntroProgram on the machine and gives the program's exit code.
int RunIntroProgram(pc::Machine& machine, std::int64_t frame_limit = -1,
                    kit::SoundOptions sound = {}, show::IntroSettings intro = {},
                    KitWatch kit_watch = {});

}  // namespace host
