#pragma once

#include <string>
#include <string_view>

// Whether the terminal draws on a light or a dark background: the view
// without colour shades its picture with as much ink as light on a dark one,
// and with as much ink as shadow on a light one, so that it never reads as a
// negative.
namespace host {

enum class TermBackground { kUnknown, kDark, kLight };

// From COLORFGBG, as rxvt and Konsole set it ("15;0", "0;15",
// "default;default;0"): its last field is the background's colour number;
// 7 and 9 to 15 are light, the others dark.
TermBackground BackgroundFromColorFgBg(const char* value);

// Asks the terminal for its background colour (OSC 11), then for its device
// attributes, which every terminal answers: when that answer is in, no
// answer about the colour will come.
inline constexpr char kBackgroundQuery[] = "\x1b]11;?\x1b\\\x1b[c";

// What the terminal answered, taken out of the bytes read from it; the bytes
// typed meanwhile are left in input.
struct BackgroundReply {
  TermBackground background = TermBackground::kUnknown;
  // Whether the answer to the device attributes has come.
  bool complete = false;
};
// Reads the answers to kBackgroundQuery out of input (the colour as
// "ESC ] 11 ; rgb:RRRR/GGGG/BBBB" ended by BEL or ESC \, the attributes as
// "ESC [ ? ... c"), leaving whatever else was typed. A colour whose luminance
// is above half is light.
BackgroundReply TakeBackgroundReply(std::string& input);

}  // namespace host
