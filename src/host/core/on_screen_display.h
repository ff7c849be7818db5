#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/screen_pixels.h"

// The host's own messages over the machine's picture: what a key changed
// (paused, the volume, muted, where a screenshot went) and the warning of the
// show's flashes as it starts. The live views draw them over their copy of the
// screen, never into the machine's screen, so that recordings and screenshots
// never show them.
namespace host {

// How long a message stays, and how long the warning stays at the start of
// the show, before the first flash.
inline constexpr std::uint64_t kMessageNs = 2'500'000'000;
inline constexpr std::uint64_t kWarningNs = 6'000'000'000;

// The warning of the show's flashes, as lines of at most 38 characters.
const std::vector<std::string>& FlashWarningLines();

// What a live view draws over its picture now: the status at the top left
// (a terminal's bottom line) and the warning in the middle.
struct OnScreenLines {
  std::vector<std::string> status;
  std::vector<std::string> warning;
};

// The warning while the show's first kWarningNs of real time run (show_ns),
// before its first flash; none for the gentle show.
std::vector<std::string> WarningLines(bool gentle, std::uint64_t show_ns);

// The messages a live view shows now. Times are the host's real time, in
// nanoseconds from any start: a message outlasts a pause of the machine.
class OnScreenDisplay {
 public:
  // Shows a message for kMessageNs from now_ns, in place of the one before.
  void Show(std::string message, std::uint64_t now_ns);
  // "paused" stays on the screen for as long as the pause lasts.
  void SetPaused(bool paused) { paused_ = paused; }
  // The lines to draw at now_ns, top first; none when there is nothing to say.
  std::vector<std::string> Lines(std::uint64_t now_ns) const;

 private:
  bool paused_ = false;
  std::string message_;
  std::uint64_t message_until_ns_ = 0;
};

enum class TextBoxPlace {
  kTopLeft,  // a status, out of the way of the picture's middle
  kCentre,   // the warning
};

// A line cut to at most columns characters: its end kept (a file's name),
// its start replaced by "...".
std::string FitLine(std::string_view line, int columns);

// Draws lines of text in a dark box over an image of the machine's screen,
// in the PC's font: 8x8 cells over mode 13h's 320x200 pixels (the height of
// its BIOS font there), 8x16 over text mode's 720x400. Lines too long for the
// image keep their ends. UTF-8 text shows as the font's characters, where it
// has them.
void DrawTextBox(RgbImage& image, const std::vector<std::string>& lines, TextBoxPlace place);

// Both boxes of the lines.
void DrawOnScreen(RgbImage& image, const OnScreenLines& lines);

// The character of the PC's character set that shows c, or '?'.
std::uint8_t Cp437CodeFor(char32_t c);

// Appends c in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The characters of UTF-8 text; a byte that is no part of a character is
// taken for the one of Latin-1 it is.
std::u32string DecodeUtf8(std::string_view text);

}  // namespace host
