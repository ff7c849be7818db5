/*
 * Decides whether the terminal's background is light or dark, from the COLORFGBG variable's text
 * or from the terminal's reply to a query. Malformed values give kUnknown. Replies are cut out of
 * the input buffer in place, so that typed keys around them survive.
 */
#include "host/terminal/terminal_background.h"

#include <cstdlib>

namespace host {
namespace {

// One hexadecimal component of 1 to 4 digits as a fraction of its largest.
bool Component(std::string_view digits, double& value) {
  if (digits.empty() || digits.size() > 4) return false;
  unsigned number = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    number = number * 16 + static_cast<unsigned>(digit);
  }
  // The divisor follows the digit count, so f, ff and ffff all give 1, while 80 gives 128 / 255,
  // about 0.502.
  value = number / static_cast<double>((1u << (4 * digits.size())) - 1);
  return true;
}

// A colour as the terminal reports it, "rgb:RRRR/GGGG/BBBB": light or dark by
// its luminance.
TermBackground FromRgbColour(std::string_view colour) {
  if (!colour.starts_with("rgb:")) return TermBackground::kUnknown;
  colour.remove_prefix(4);
  double rgb[3];
  for (int k = 0; k < 3; ++k) {
    // The last component takes all that is left, so trailing text makes Component fail.
    const std::size_t slash = k < 2 ? colour.find('/') : colour.size();
    if (slash == std::string_view::npos || !Component(colour.substr(0, slash), rgb[k])) {
      return TermBackground::kUnknown;
    }
    colour.remove_prefix(k < 2 ? slash + 1 : slash);
  }
  // The weights add up to 1: pure green, at 0.7152, counts as light, pure red as dark.
  const double luminance = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  return luminance > 0.5 ? TermBackground::kLight : TermBackground::kDark;
}

}  // namespace

TermBackground BackgroundFromColorFgBg(const char* value) {
  if (!value) return TermBackground::kUnknown;
  const std::string_view text(value);
  const std::size_t last = text.rfind(';');
  if (last == std::string_view::npos) return TermBackground::kUnknown;
  const std::string_view field = text.substr(last + 1);
  // Words such as "default" are refused here, and two digits at most keep atoi in range.
  if (field.empty() || field.size() > 2 || field.find_first_not_of("0123456789") != field.npos) {
    return TermBackground::kUnknown;
  }
  const int colour = std::atoi(std::string(field).c_str());
  if (colour > 15) return TermBackground::kUnknown;
  return colour == 7 || colour >= 9 ? TermBackground::kLight : TermBackground::kDark;
}

BackgroundReply TakeBackgroundReply(std::string& input) {
  // Each call starts afresh: a colour found in one call is not repeated in the later call that
  // reports complete, so the caller must keep it.
  BackgroundReply reply;
  const std::size_t colour = input.find("\x1b]11;");
  if (colour != std::string::npos) {
    const std::size_t bell = input.find('\a', colour);
    const std::size_t st = input.find("\x1b\\", colour);
    // npos is the largest value, so the minimum is whichever terminator comes first, and npos only
    // when both are absent. An unfinished reply then stays in input for a later call.
    const std::size_t end = std::min(bell, st);
    if (end != std::string::npos) {
      reply.background =
          FromRgbColour(std::string_view(input).substr(colour + 5, end - colour - 5));
      input.erase(colour, end - colour + (end == st ? 2 : 1));
    }
  }
  const std::size_t attributes = input.find("\x1b[?");
  if (attributes != std::string::npos) {
    const std::size_t end = input.find('c', attributes);
    if (end != std::string::npos) {
      reply.complete = true;
      input.erase(attributes, end - attributes + 1);
    }
  }
  return reply;
}

}  // namespace host
