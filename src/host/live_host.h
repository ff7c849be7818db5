#pragma once

#include <memory>

#include "host/options.h"
#include "kit/sound_kit.h"
#include "pc/dos_files.h"

namespace host {

class AudioSink;

// Plays the program on the live machine in a window: the program on the show
// thread, SDL's events and the scan-out on this one. Every way out is orderly:
// the program's own exit, a runtime error, the window closed (exit code 0), or
// an ending signal (128 + the signal, see HostContext): the program's exit hooks
// run, what it created on its disk and left is removed, SDL is quit and the
// terminal is left as it was found.
// A text screen left by the program is then printed on standard output. Gives
// the exit code; 2 when no window can be opened.
// When no window can be opened and standard output is a terminal, it says so on
// one line and shows the intro in the terminal instead.
int RunInWindow(const Options& options);

// Plays the program on the live machine in this terminal, with sound: mode 13h
// as coloured half-blocks, text mode as text, keys from the terminal.
int RunInTerminal(const Options& options);

// Records the program on the simulated PC, in virtual time, to the files that
// --record names; the tune goes to the recording, not to a device.
int RunRecording(const Options& options);

// The machine's DOS disk as the command line chose it: a disk of its own in
// memory, or the --dos-dir directory, named in its failures by its absolute path.
std::unique_ptr<pc::DosFiles> DosDiskOf(const Options& options);

// The recording's sound: options for a sound kit that plays on its virtual
// device, every sample into the sink, which must outlive the kit.
kit::SoundOptions RecordingSoundOptions(AudioSink& sound);

}  // namespace host
