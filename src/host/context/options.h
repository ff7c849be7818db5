#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/context/scripted_key.h"
#include "pc/dos_files.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "show/intro.h"

// The host's command line. The intro reads none; these are the options of the
// PC it runs on and of the window that shows it.
namespace host {

// How the 4:3 picture is scaled to the window.
enum class ScaleMode {
  kSharp,    // nearest-neighbour to the nearest integer multiple, then a smooth fit
  kSmooth,   // one smooth (linear) scaling
  kInteger,  // integer multiples only, as large as fit, nearest-neighbour
};

// The terminal view's colours, from --color.
enum class ColorMode { kAuto, kTrueColor, k256, k16, kNone };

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
  // The recorded video's frame rate as a fraction, from --record-rate; 0 =
  // the display's refresh.
  std::uint32_t record_rate_numerator = 0;
  std::uint32_t record_rate_denominator = 1;
  // Flashes at half brightness and at most three a second, every step kept.
  bool gentle = false;
  // A directory of the host that is the PC's DOS current directory, from
  // --dos-dir; "" = the machine's own disk in memory.
  std::string dos_dir;
  // Plays the show again after the credits until the user quits, from --loop.
  bool loop = false;
  // The terminal view's colours, from --color.
  ColorMode color = ColorMode::kAuto;
  // The window's size in pixels, from --window-size; 0 = from the screen.
  int window_width = 0;
  int window_height = 0;
};

// The machine's DOS disk as the command line chose it: a disk of its own in
// memory, or the --dos-dir directory, named in its failures by its absolute path.
std::unique_ptr<pc::DosFiles> DosDiskOf(const Options& options);

// The intro's settings that the command line chose.
show::IntroSettings IntroSettingsOf(const Options& options);

}  // namespace host
