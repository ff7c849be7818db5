#include "host/program/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "host/live/window_keys.h"
#include "host/record/recorder.h"

namespace host {
namespace {

// A decimal number such as "70", "0.5" or "12.25", not negative.
std::optional<double> ParseNumber(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0) {
    return std::nullopt;
  }
  return value;
}

bool ParseKeys(std::string_view text, std::vector<ScriptedKey>& keys, std::string& error) {
  const bool text_was_empty = text.empty();
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t colon = item.find(':');
    const auto seconds = ParseNumber(item.substr(0, colon));
    if (colon == std::string_view::npos || !seconds) {
      error = "--keys: '" + std::string(item) + "' is not SECONDS:KEY";
      return false;
    }
    const std::string_view name = item.substr(colon + 1);
    if (!IsKeyName(name)) {
      error = "--keys: unknown key '" + std::string(name) +
              "' (key names are SDL's, e.g. Escape, Space, A, Left, F1, Left Ctrl)";
      return false;
    }
    // A key that puts nothing in the PC's keyboard buffer (Ctrl or Shift
    // alone, Pause) is pressed to no effect, as on the PC.
    if (const auto key = KeyStrokeForName(name)) {
      keys.push_back({static_cast<std::uint64_t>(std::llround(*seconds * 1e9)), *key});
    }
  }
  if (text_was_empty) {
    error = "--keys: no keys given";
    return false;
  }
  return true;
}

// Whether a --record output has pictures that --record-size sizes: PNG frames
// keep the screen's resolution and .wav has none.
bool IsSizedVideo(const std::string& path) {
  std::string ending = std::filesystem::path(path).extension().string();
  std::ranges::transform(ending, ending.begin(), [](unsigned char c) { return std::tolower(c); });
  return !path.ends_with('/') &&
         (ending == ".y4m" || ending == ".mp4" || ending == ".mkv" || ending == ".webm");
}

// Whether DIR can be the PC's current directory: a directory that exists. Its
// files' faults (read-only, full, ...) are the program's to meet.
bool CheckDosDirectory(const std::string& dir, std::string& error) {
  struct stat st {};
  if (dir.empty()) {
    error = "--dos-dir: give a directory";
  } else if (::stat(dir.c_str(), &st) != 0) {
    error = "--dos-dir: '" + dir + "'" +
            (errno == ENOENT ? std::string(" does not exist")
                             : ": " + std::string(std::strerror(errno)));
  } else if (!S_ISDIR(st.st_mode)) {
    error = "--dos-dir: '" + dir + "' is not a directory";
  } else if (st.st_nlink == 0) {
    // The current directory of a shell whose directory was removed under it.
    error = "--dos-dir: '" + dir + "' has been removed";
  } else {
    return true;
  }
  return false;
}

// The frame rates a recording can keep: below, the show's fades take a frame
// each and stretch it without end (0.2 gives over three minutes of machine
// time, 0.01 over two hours); above, the frames cost the host more than the
// recording is worth.
constexpr double kRecordFpsLow = 1;
constexpr double kRecordFpsHigh = 10000;

// --window-size's bounds, each side.
constexpr int kWindowSideLow = 64;
constexpr int kWindowSideHigh = 16384;

// A choice among words: the value's index in words, else a message that names
// them all ("sharp, smooth or integer").
bool ReadChoice(const std::string& value, std::string_view option,
                std::initializer_list<std::string_view> words, int& choice, std::string& error) {
  int index = 0;
  std::string named;
  for (std::string_view word : words) {
    if (value == word) {
      choice = index;
      return true;
    }
    named += index == 0 ? "" : (index + 1 == static_cast<int>(words.size()) ? " or " : ", ");
    named += word;
    ++index;
  }
  error = std::string(option) + ": '" + value + "' is not " + named;
  return false;
}

}  // namespace

struct CommandLine {
  Options& options;
  // --fps as given, for its messages.
  std::string fps_text;
  // The options given, by their names.
  std::vector<std::string_view> given;
  bool Given(std::string_view name) const { return std::ranges::find(given, name) != given.end(); }
};

namespace {

// A flag's reading: it only sets its field.
template <bool Options::*field>
bool SetFlag(const std::string&, CommandLine& line, std::string&) {
  line.options.*field = true;
  return true;
}

bool ReadFps(const std::string& value, CommandLine& line, std::string& error) {
  const auto fps = ParseNumber(value);
  if (!fps || (*fps > 0 && *fps < 0.01) || *fps > 1e6) {
    error = "--fps: '" + value + "' is not a frame rate (0 = unlimited, else 0.01 to 1000000)";
    return false;
  }
  line.options.frame_time_ns = *fps == 0 ? 0 : static_cast<std::uint64_t>(std::llround(1e9 / *fps));
  line.fps_text = value;
  return true;
}

bool ReadScale(const std::string& value, CommandLine& line, std::string& error) {
  int choice = 0;
  if (!ReadChoice(value, "--scale", {"sharp", "smooth", "integer"}, choice, error)) return false;
  line.options.scale = static_cast<ScaleMode>(choice);
  return true;
}

bool ReadDisplay(const std::string& value, CommandLine& line, std::string& error) {
  int choice = 0;
  if (!ReadChoice(value, "--display", {"window", "terminal"}, choice, error)) return false;
  line.options.display = static_cast<DisplayKind>(choice);
  return true;
}

bool ReadColor(const std::string& value, CommandLine& line, std::string& error) {
  int choice = 0;
  if (!ReadChoice(value, "--color", {"auto", "truecolor", "256", "16", "none"}, choice, error)) {
    return false;
  }
  line.options.color = static_cast<ColorMode>(choice);
  return true;
}

bool ReadKeys(const std::string& value, CommandLine& line, std::string& error) {
  return ParseKeys(value, line.options.keys, error);
}

bool ReadFrames(const std::string& value, CommandLine& line, std::string& error) {
  std::int64_t frames = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, frames);
  if (value.empty() || ec != std::errc() || ptr != end || frames < 0) {
    error = "--frames: '" + value + "' is not a whole number of frames";
    return false;
  }
  line.options.frames = frames;
  return true;
}

bool ReadRecord(const std::string& value, CommandLine& line, std::string& error) {
  if (!CheckRecordOutput(value, error)) return false;
  line.options.record.push_back(value);
  return true;
}

bool ReadRecordSize(const std::string& value, CommandLine& line, std::string& error) {
  return ParseRecordSize(value, line.options.record_width, line.options.record_height, error);
}

bool ReadRecordRate(const std::string& value, CommandLine& line, std::string& error) {
  FrameRate rate;
  if (!ParseRecordRate(value, rate, error)) return false;
  line.options.record_rate_numerator = rate.numerator;
  line.options.record_rate_denominator = rate.denominator;
  return true;
}

bool ReadWindowSize(const std::string& value, CommandLine& line, std::string& error) {
  int sides[2] = {0, 0};
  const std::size_t x = value.find_first_of("xX");
  bool ok = x != std::string::npos && x > 0 && x + 1 < value.size();
  for (int i = 0; ok && i < 2; ++i) {
    const std::string_view digits =
        i == 0 ? std::string_view(value).substr(0, x) : std::string_view(value).substr(x + 1);
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), sides[i]);
    ok = ec == std::errc() && ptr == digits.data() + digits.size() &&
         std::isdigit(static_cast<unsigned char>(digits[0]));
  }
  if (!ok) {
    error = "--window-size: give WIDTHxHEIGHT in pixels, such as 1280x960, not '" + value + "'";
    return false;
  }
  if (std::ranges::any_of(
          sides, [](int side) { return side < kWindowSideLow || side > kWindowSideHigh; })) {
    error = "--window-size: width and height must be from " + std::to_string(kWindowSideLow) +
            " to " + std::to_string(kWindowSideHigh) + " pixels";
    return false;
  }
  line.options.window_width = sides[0];
  line.options.window_height = sides[1];
  return true;
}

bool ReadDosDir(const std::string& value, CommandLine& line, std::string& error) {
  if (!CheckDosDirectory(value, error)) return false;
  line.options.dos_dir = value;
  return true;
}

// Whether an option can act where the others send the program: the *Acts
// functions of the table.
bool Recording(const CommandLine& line) {
  return !line.options.record.empty();
}

// An option of what is shown live: a recording shows nothing while it runs.
bool ShownOnlyLive(const CommandLine& line, std::string_view option, std::string_view why,
                   std::string& error) {
  if (!Recording(line)) return true;
  error = std::string(option) + " does nothing with --record: " + std::string(why);
  return false;
}

bool DisplayActs(const CommandLine& line, std::string& error) {
  return ShownOnlyLive(line, "--display", "a recording shows nothing while it runs", error);
}

// An option of a video --record's pictures acts only with one; message says
// what it does and why the other outputs take nothing from it.
bool VideoOptionActs(const CommandLine& line, const char* message, std::string& error) {
  if (std::ranges::any_of(line.options.record, IsSizedVideo)) return true;
  error = message;
  return false;
}

bool RecordSizeActs(const CommandLine& line, std::string& error) {
  return VideoOptionActs(line,
                         "--record-size sizes a video --record (.y4m, .mp4, .mkv or .webm); PNG "
                         "frames keep the screen's resolution and .wav has no pictures",
                         error);
}

bool RecordRateActs(const CommandLine& line, std::string& error) {
  return VideoOptionActs(line,
                         "--record-rate sets a video --record's frame rate (.y4m, .mp4, .mkv or "
                         ".webm); PNG frames are one a refresh and .wav has no pictures",
                         error);
}

bool LoopActs(const CommandLine& line, std::string& error) {
  return ShownOnlyLive(line, "--loop", "a recording holds the show once", error);
}

// The window's own options act only where a window opens.
bool WindowOptionActs(const CommandLine& line, std::string_view option, std::string& error) {
  if (!ShownOnlyLive(line, option, "a recording opens no window", error)) return false;
  if (line.options.display != DisplayKind::kTerminal) return true;
  error = std::string(option) +
          " does nothing with --display terminal: the terminal view opens no window";
  return false;
}

bool FullscreenActs(const CommandLine& line, std::string& error) {
  return WindowOptionActs(line, "--fullscreen", error);
}

bool WindowSizeActs(const CommandLine& line, std::string& error) {
  return WindowOptionActs(line, "--window-size", error);
}

bool ScaleActs(const CommandLine& line, std::string& error) {
  return WindowOptionActs(line, "--scale", error);
}

// The counts are the window's: a recording reports its progress as it goes.
bool StatsActs(const CommandLine& line, std::string& error) {
  return WindowOptionActs(line, "--stats", error);
}

bool ColorActs(const CommandLine& line, std::string& error) {
  return ShownOnlyLive(line, "--color", "a recording keeps the screen's own colours", error);
}

// A recording runs on machine time, in which unlimited frames cost nothing: the
// song would never move on and the recording never end.
bool FpsActs(const CommandLine& line, std::string& error) {
  if (!Recording(line)) return true;
  if (line.options.frame_time_ns == 0) {
    error =
        "--fps 0 cannot be recorded: a recording keeps machine time, in which unlimited "
        "frames take none; give a frame rate (70 by default)";
    return false;
  }
  const double fps = 1e9 / static_cast<double>(line.options.frame_time_ns);
  if (fps < kRecordFpsLow - 1e-9 || fps > kRecordFpsHigh + 1e-9) {
    error = "--fps " + line.fps_text +
            " cannot be recorded: a recording takes 1 to 10000 frames a second";
    return false;
  }
  return true;
}

constexpr OptionEntry kOptions[] = {
    {"--display", "", "KIND",
     "where the show is seen: window (the default) or terminal; the terminal view is "
     "used by itself when no window can be opened and standard input and output are a "
     "terminal",
     ReadDisplay, DisplayActs},
    {"--record", "", "FILE",
     "record the show instead, in machine time, to FILE, whose ending picks the format "
     "(see Recording); may be repeated",
     ReadRecord, nullptr},
    {"--record-size", "", "WxH",
     "the size of a .y4m, .mp4, .mkv or .webm recording, both even, 2 to 8192 (640x480 for "
     ".y4m, 1280x960 for the others); PNG frames keep the screen's resolution. 1600x1200 "
     "makes every 320x200 pixel 5x6 (text's 3 high, 2 or 3 wide), where 1280x960 makes "
     "them 4 wide and 4 or 5 high",
     ReadRecordSize, RecordSizeActs},
    {"--record-rate", "", "N",
     "the frame rate of a .y4m, .mp4, .mkv or .webm recording, 1 to 70.086 (the display's "
     "refresh, the default), such as 30, 29.97 or 30000/1001: each frame shows the screen "
     "as it stood at its moment, the sound unchanged; PNG frames are one a refresh",
     ReadRecordRate, RecordRateActs},
    {"--gentle", "", "",
     "a gentler show: flashes half way to white, at most three a second, and fades half "
     "way to black; its timing, song and pictures unchanged",
     SetFlag<&Options::gentle>, nullptr},
    {"--loop", "", "",
     "play the show again after the credits, until Q, Ctrl+C or the window is closed "
     "(window and terminal view)",
     SetFlag<&Options::loop>, LoopActs},
    {"--fullscreen", "", "", "start the window in fullscreen", SetFlag<&Options::fullscreen>,
     FullscreenActs},
    {"--window-size", "", "WxH",
     "the window's size in pixels, 64 to 16384 each (by default, from the screen's)",
     ReadWindowSize, WindowSizeActs},
    {"--scale", "", "MODE",
     "how the 4:3 picture fills the window: sharp (the default: nearest-neighbour to whole "
     "multiples, then a smooth fit), smooth (one smooth scaling) or integer (whole multiples "
     "nearest to 4:3, such as 5x by 6x for 320x200, black bars around)",
     ReadScale, ScaleActs},
    {"--color", "", "MODE",
     "the terminal view's colours: auto (the default, from NO_COLOR and COLORTERM), "
     "truecolor, 256, 16 or none",
     ReadColor, ColorActs},
    {"--fps", "", "N",
     "the machine's frame rate cap: 70 by default, 0 for unlimited; recordings take 1 to "
     "10000. It sets the show's pace, not a recording's frame rate (see --record-rate)",
     ReadFps, FpsActs},
    {"--keys", "", "T:KEY,...",
     "keys pressed at T seconds of machine time, such as 12.5:Escape; KEY is a key name as "
     "SDL gives it (Escape, Space, A, Left, F1, Left Ctrl...)",
     ReadKeys, nullptr},
    {"--dos-dir", "", "DIR",
     "the PC's DOS current directory, where the intro writes and erases its scratch file "
     "f.m (by default a disk of its own in memory: nothing is written anywhere)",
     ReadDosDir, nullptr},
    {"--frames", "", "N", "only the start-up and N frame cycles (for developers)", ReadFrames,
     nullptr},
    {"--stats", "", "",
     "print at exit, on standard error, how many whole frames the show wrote to the screen "
     "and at what rate, in machine and real time (window)",
     SetFlag<&Options::stats>, StatsActs},
    {"--help", "-h", "", "show this help and exit", SetFlag<&Options::help>, nullptr},
    {"--version", "", "", "show the version and exit", SetFlag<&Options::version>, nullptr},
};

const OptionEntry* FindOption(std::string_view name) {
  for (const OptionEntry& option : kOptions) {
    if (name == option.name || (!option.alias.empty() && name == option.alias)) return &option;
  }
  return nullptr;
}

// The argument at i (and its value, when the option takes one) read into the
// command line; i moves past what was read.
bool ReadArgument(const std::vector<std::string>& args, std::size_t& i, CommandLine& line,
                  std::string& error) {
  std::string name = args[i];
  std::optional<std::string> value;
  if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
  }
  const OptionEntry* option = FindOption(name);
  if (!option) {
    error = name.starts_with("-") ? "unknown option '" + name + "'"
                                  : "unexpected argument '" + name + "'";
    return false;
  }
  if (option->value.empty() && value) {
    error = name + " takes no value";
    return false;
  }
  if (!option->value.empty() && !value) {
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return false;
    }
    value = args[++i];
  }
  line.given.push_back(option->name);
  return option->read(value.value_or(""), line, error);
}

// The whole show recorded to each format at its default size, the encoded
// videos with their 2 s hold: one run of bench/record.sh on a 15-core machine
// shared with other work (load average 3.62 at its start, 3.28 at its end).
constexpr RecordingFormat kRecordingFormats[] = {
    {".wav", "the sound, 16-bit stereo at 44.1 kHz", "10.5 MB, 0.12 s"},
    {".y4m", "raw video (YUV4MPEG2, 4:4:4), 640x480", "3.86 GB, 7.04 s"},
    {"DIR/", "a paletted PNG a frame, at the screen's resolution", "58.9 MB, 2.33 s"},
    {".mp4", "H.264 and AAC through ffmpeg, 1280x960", "69.6 MB, 7.29 s"},
    {".mkv", "H.264 and FLAC through ffmpeg, in Matroska, 1280x960", ""},
    {".webm", "VP9 and Opus through ffmpeg, 1280x960", "56.7 MB, 25.09 s"},
};

// Keys pressed at moments 2.5 s apart through the show, each in a recording of
// its own (bench/key_ends.sh): the time from the key to the program's end.
constexpr std::string_view kKeyEffect =
    "Any other key skips the show to its end, and the credits follow: pressed "
    "during the pictures (0.5 to 45.5 s into the show, as measured), Escape ends the "
    "program 6.2 to 7.8 s later, without the closing picture's wait; Space, Enter, a "
    "letter or an arrow ends it 12.9 to 14.3 s later, with the closing picture shown; "
    "pressed during the closing picture, sooner.";

}  // namespace

std::span<const RecordingFormat> RecordingFormats() {
  return kRecordingFormats;
}

std::string_view KeyEffect() {
  return kKeyEffect;
}

std::span<const OptionEntry> OptionTable() {
  return kOptions;
}

std::string OptionSynopsis(const OptionEntry& option) {
  // Appended piece by piece: GCC 12 at -O3 takes a literal added to a
  // temporary string for an overlapping copy (-Wrestrict).
  std::string text;
  if (!option.alias.empty()) text.append(option.alias).append(", ");
  text.append(option.name);
  if (!option.value.empty()) text.append(" ").append(option.value);
  return text;
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  CommandLine line{options, {}, {}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!ReadArgument(args, i, line, error)) return false;
  }
  for (const OptionEntry& option : kOptions) {
    if (option.acts && line.Given(option.name) && !option.acts(line, error)) return false;
  }
  return true;
}

const char* Version() {
  return RELIEF_VERSION;
}

std::string PhotosensitivityNotice(const Options& options, bool standard_error_is_terminal) {
  if (!options.record.empty() || !standard_error_is_terminal) return "";
  if (options.gentle)
    return "relief: gentle show: flashes and fades half way, at most 3 flashes a second\n";
  return "relief: photosensitivity warning: white flashes up to 4 a second (see --gentle)\n";
}

namespace {

// The help's lines are at most this wide; an option's text starts at kHelpIndent.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kHelpIndent = 22;

// Text wrapped at word boundaries into lines at most kHelpWidth wide, each
// line after the first starting at column indent; the first continues line.
std::string Wrapped(std::string line, std::string_view words, std::size_t indent) {
  std::string out;
  while (!words.empty()) {
    const std::size_t space = words.find(' ');
    const std::string_view word = words.substr(0, space);
    words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    if (line.size() > indent && line.size() + 1 + word.size() > kHelpWidth) {
      out += line + "\n";
      line.clear();
    }
    if (line.size() < indent) {
      line.resize(indent, ' ');
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
    line += word;
  }
  return out + line + "\n";
}

// The options' list for --help: each option's synopsis, then its text, the
// text's lines indented alike; a synopsis as wide as the indent has its text
// on the next line.
std::string OptionsHelp() {
  std::string out;
  for (const OptionEntry& option : OptionTable()) {
    std::string line = "  " + OptionSynopsis(option);
    if (line.size() + 2 > kHelpIndent) {
      out += line + "\n";
      line.clear();
    }
    out += Wrapped(line, option.help, kHelpIndent);
  }
  return out;
}

// The formats for --help, with what each costs.
std::string FormatsHelp() {
  std::string out;
  for (const RecordingFormat& format : RecordingFormats()) {
    std::string text(format.what);
    if (!format.cost.empty()) text += ": " + std::string(format.cost);
    std::string line = "  " + std::string(format.ending);
    line.resize(9, ' ');
    out += Wrapped(line, text, 9);
  }
  return out;
}

}  // namespace

std::string UsageText() {
  return "Usage: relief [OPTION]...\n"
         "Plays the intro in a window, with sound.\n"
         "\n"
         "Photosensitivity warning: the show flashes the whole screen white up to four\n"
         "times a second and fades to black about three times a second; --gentle\n"
         "softens both.\n"
         "\n" +
         OptionsHelp() +
         "\n"
         "Recording: the ending of FILE picks the format. The whole show at the default\n"
         "sizes (.mp4 and .webm with their 2 s hold), as bench/record.sh measured it on\n"
         "a 15-core machine at load average 3.28 to 3.62:\n" +
         FormatsHelp() +
         "\n"
         "Keys the program keeps, in the window and in the terminal view:\n"
         "  Pause, Ctrl+S     pause or resume the picture, the sound and the clock; while\n"
         "                    paused, a key not listed here resumes and does nothing\n"
         "                    more (the terminal view has no Pause key: use Ctrl+S)\n"
         "  Q                 quit at once, exit status 0, as closing the window does\n"
         "  + (or =), -       sound volume up or down by 3 dB, shown as a percentage\n"
         "                    (also the keypad's + and - and the keyboard's volume keys)\n"
         "  M                 mute or unmute the sound\n"
         "  F11, Alt+Enter    toggle fullscreen (window)\n"
         "  F12               save a 4:3 screenshot in the pictures directory's relief/\n"
         "                    (else the current directory) (window)\n"
         "  Ctrl+C            end at once, exit status 130 (terminal view)\n"
         "  Ctrl+Z            suspend; fg resumes (terminal view)\n" +
         Wrapped("", KeyEffect(), 0) +
         "The terminal view takes --color; by default NO_COLOR, 24-bit colour where\n"
         "COLORTERM is truecolor or 24bit, else 256 colours (16 where TERM has no more).\n"
         "Pause, the volume, mute and screenshots are shown over the picture.\n";
}

}  // namespace host
