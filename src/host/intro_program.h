#pragma once

#include <cstdint>
#include <functional>

#include "host/options.h"
#include "kit/sound_kit.h"
#include "pc/machine.h"
#include "show/intro.h"

namespace host {

// Runs the intro: the whole of it, or with a frame_limit of 0 or more (a
// developer's option) its start-up and then its frame cycles until frame_limit
// cycles have run, a key waits in the buffer (looked at, not read) or an exit is
// requested.
void RunIntro(show::Intro& intro, std::int64_t frame_limit = -1);

// The program that the host runs on a machine: a sound kit made on the machine
// with the given options, an intro over both with the host's settings, and
// RunIntro.
std::function<void()> IntroProgram(pc::Machine& machine, std::int64_t frame_limit = -1,
                                   kit::SoundOptions sound = {}, show::IntroSettings intro = {});

// Runs IntroProgram on the machine and gives the program's exit code.
int RunIntroProgram(pc::Machine& machine, std::int64_t frame_limit = -1,
                    kit::SoundOptions sound = {}, show::IntroSettings intro = {});

// The intro's settings that the command line chose.
show::IntroSettings IntroSettingsOf(const Options& options);

}  // namespace host
