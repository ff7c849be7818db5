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

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  bool record_size_given = false;
  bool display_given = false;
  std::string fps_text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    auto take_value = [&]() -> bool {
      if (value) return true;
      if (i + 1 < args.size()) {
        value = args[++i];
        return true;
      }
      error = name + " needs a value";
      return false;
    };
    auto flag = [&](bool& target) {
      if (value) {
        error = name + " takes no value";
        return false;
      }
      target = true;
      return true;
    };

    if (name == "--help" || name == "-h") {
      if (!flag(options.help)) return false;
    } else if (name == "--version") {
      if (!flag(options.version)) return false;
    } else if (name == "--fullscreen") {
      if (!flag(options.fullscreen)) return false;
    } else if (name == "--stats") {
      if (!flag(options.stats)) return false;
    } else if (name == "--gentle") {
      if (!flag(options.gentle)) return false;
    } else if (name == "--fps") {
      if (!take_value()) return false;
      const auto fps = ParseNumber(*value);
      if (!fps || (*fps > 0 && *fps < 0.01) || *fps > 1e6) {
        error = "--fps: '" + *value + "' is not a frame rate (0 = unlimited, else 0.01 to 1000000)";
        return false;
      }
      options.frame_time_ns = *fps == 0 ? 0 : static_cast<std::uint64_t>(std::llround(1e9 / *fps));
      fps_text = *value;
    } else if (name == "--scale") {
      if (!take_value()) return false;
      if (*value == "sharp") {
        options.scale = ScaleMode::kSharp;
      } else if (*value == "smooth") {
        options.scale = ScaleMode::kSmooth;
      } else if (*value == "integer") {
        options.scale = ScaleMode::kInteger;
      } else {
        error = "--scale: '" + *value + "' is not sharp, smooth or integer";
        return false;
      }
    } else if (name == "--keys") {
      if (!take_value() || !ParseKeys(*value, options.keys, error)) return false;
    } else if (name == "--frames") {
      if (!take_value()) return false;
      std::int64_t frames = 0;
      const char* end = value->data() + value->size();
      const auto [ptr, ec] = std::from_chars(value->data(), end, frames);
      if (value->empty() || ec != std::errc() || ptr != end || frames < 0) {
        error = "--frames: '" + *value + "' is not a whole number of frames";
        return false;
      }
      options.frames = frames;
    } else if (name == "--display") {
      if (!take_value()) return false;
      display_given = true;
      if (*value == "window") {
        options.display = DisplayKind::kWindow;
      } else if (*value == "terminal") {
        options.display = DisplayKind::kTerminal;
      } else {
        error = "--display: '" + *value + "' is not window or terminal";
        return false;
      }
    } else if (name == "--record") {
      if (!take_value()) return false;
      if (!CheckRecordOutput(*value, error)) return false;
      options.record.push_back(*value);
    } else if (name == "--record-size") {
      if (!take_value()) return false;
      record_size_given = true;
      if (!ParseRecordSize(*value, options.record_width, options.record_height, error)) {
        return false;
      }
    } else if (name == "--dos-dir") {
      if (!take_value() || !CheckDosDirectory(*value, error)) return false;
      options.dos_dir = *value;
    } else if (name.starts_with("-")) {
      error = "unknown option '" + name + "'";
      return false;
    } else {
      error = "unexpected argument '" + name + "'";
      return false;
    }
  }
  if (record_size_given && std::ranges::none_of(options.record, IsSizedVideo)) {
    error =
        "--record-size sizes a video --record (.y4m, .mp4, .mkv or .webm); PNG frames keep "
        "the screen's resolution and .wav has no pictures";
    return false;
  }
  if (!options.record.empty()) {
    // A recording shows nothing while it runs.
    if (options.fullscreen) {
      error = "--fullscreen does nothing with --record: a recording opens no window";
      return false;
    }
    if (display_given) {
      error = "--display does nothing with --record: a recording shows nothing while it runs";
      return false;
    }
    // A recording runs on machine time, in which unlimited frames cost nothing:
    // the song would never move on and the recording never end.
    if (options.frame_time_ns == 0) {
      error =
          "--fps 0 cannot be recorded: a recording keeps machine time, in which unlimited "
          "frames take none; give a frame rate (70 by default)";
      return false;
    }
    const double fps = 1e9 / static_cast<double>(options.frame_time_ns);
    if (fps < kRecordFpsLow - 1e-9 || fps > kRecordFpsHigh + 1e-9) {
      error = "--fps " + fps_text +
              " cannot be recorded: recordings take 1 to 10000 frames a second, in which the "
              "show ends after about a minute of machine time";
      return false;
    }
  } else if (options.fullscreen && options.display == DisplayKind::kTerminal) {
    error = "--fullscreen does nothing with --display terminal: the terminal view opens no window";
    return false;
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

std::string UsageText() {
  return "Usage: relief [OPTION]...\n"
         "Plays the intro in a window, with sound.\n"
         "\n"
         "Photosensitivity warning: the show flashes the whole screen white up to four\n"
         "times a second and fades to black about three times a second; --gentle\n"
         "softens both.\n"
         "\n"
         "  --display terminal  show it in this terminal instead (window: the default)\n"
         "  --record FILE     record it instead, in machine time; the ending picks the\n"
         "                    format; may be repeated. For the whole show (60 s) at the\n"
         "                    default sizes, on a 15-core machine, roughly:\n"
         "                      .wav   the sound          11 MB, under a second\n"
         "                      .y4m   raw video, 640x480 3.9 GB, about 5 s\n"
         "                      DIR/   a PNG a frame      70 MB, about 3 s\n"
         "                      .mp4   H.264 (ffmpeg), 1280x960, 70 MB, about 15 s\n"
         "                      .mkv   as .mp4, in Matroska\n"
         "                      .webm  VP9 (ffmpeg), 1280x960, 55 MB, under a minute\n"
         "  --record-size WxH the size of a .y4m, .mp4, .mkv or .webm recording\n"
         "                    (PNG frames keep the screen's resolution)\n"
         "  --gentle          a gentler show: flashes half way to white, at most three\n"
         "                    a second, and fades half way to black; its timing, song\n"
         "                    and pictures unchanged\n"
         "  --fullscreen      start in fullscreen\n"
         "  --fps N           the machine's frame rate cap: 70 by default, 0 = unlimited;\n"
         "                    recordings take 1 to 10000\n"
         "  --scale MODE      sharp (default), smooth or integer (whole multiples near\n"
         "                    4:3, black bars around)\n"
         "  --keys T:KEY,...  keys pressed at T seconds of machine time, e.g. 12.5:Escape\n"
         "                    (KEY: a key name as SDL gives it, e.g. Escape, Space, A,\n"
         "                    Left, F1, Left Ctrl)\n"
         "  --dos-dir DIR     the PC's DOS current directory, where the intro writes and\n"
         "                    erases its scratch file f.m (by default a disk of its own\n"
         "                    in memory: nothing is written anywhere)\n"
         "  --frames N        only the start-up and N frame cycles (for developers)\n"
         "  --help            show this help and exit\n"
         "  --version         show the version and exit\n"
         "\n"
         "Keys the program keeps, in the window and in the terminal view:\n"
         "  Pause, Ctrl+S     pause or resume the picture, the sound and the clock; while\n"
         "                    paused, a key not listed here resumes and does nothing\n"
         "                    more (the terminal view has no Pause key: use Ctrl+S)\n"
         "  Q                 quit at once, exit status 0, as closing the window does\n"
         "  + (or =), -       sound volume up or down by 10 % (also the keypad's + and -\n"
         "                    and the keyboard's volume keys)\n"
         "  M                 mute or unmute the sound\n"
         "  F11, Alt+Enter    toggle fullscreen (window)\n"
         "  F12               save a screenshot in the current directory (window)\n"
         "  Ctrl+C            end at once, exit status 130 (terminal view)\n"
         "  Ctrl+Z            suspend; fg resumes (terminal view)\n"
         "Any other key skips the show to its end: the closing picture and the credits\n"
         "follow, and the program ends by itself 6 to 8 seconds later.\n"
         "The terminal view takes NO_COLOR, and 24-bit colour where COLORTERM is\n"
         "truecolor or 24bit (else 256 colours).\n";
}

}  // namespace host
