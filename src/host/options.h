#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/scripted_key.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

// The host's command line. The intro reads none; these are the options of the
// PC it runs on and of the window that shows it.
namespace host {

// How the 4:3 picture is scaled to the window.
enum class ScaleMode {
  kSharp,    // nearest-neighbour to the nearest integer multiple, then a smooth fit
  kSmooth,   // one smooth (linear) scaling
  kInteger,  // integer multiples only, as large as fit, nearest-neighbour
};

// Where the live intro is shown.
enum class DisplayKind {
  kWindow,
  kTerminal,
};

struct Options {
  bool help = false;
  bool version = false;
  bool fullscreen = false;
  // The machine's frame time, from --fps; 0 = unlimited.
  std::uint64_t frame_time_ns = pc::kDefaultFrameTimeNs;
  ScaleMode scale = ScaleMode::kSharp;
  std::vector<ScriptedKey> keys;
  // Frame cycles to run before the program ends; -1 = no limit.
  std::int64_t frames = -1;
  // Prints the frame counts and the frame rates at exit, on standard error.
  bool stats = false;
  DisplayKind display = DisplayKind::kWindow;
  // Files to record to, in virtual time, instead of showing the intro live.
  std::vector<std::string> record;
  // The recorded video's size; 0 = the format's own.
  int record_width = 0;
  int record_height = 0;
  // Flashes at half brightness and at most three a second, every step kept.
  bool gentle = false;
  // A directory of the host that is the PC's DOS current directory, from
  // --dos-dir; "" = the machine's own disk in memory.
  std::string dos_dir;
};

// Reads the arguments after the program name. On a bad argument gives false
// with a one-line message in error.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The one line on standard error that warns of the show's flashes as it starts,
// or "" when none is due: a recording shows nothing, and a standard error that
// is not a terminal (a log, a pipe) has no one reading it as the show begins.
std::string PhotosensitivityNotice(const Options& options, bool standard_error_is_terminal);

// The text of --help.
std::string UsageText();
// The program's version, for --version.
const char* Version();

}  // namespace host
