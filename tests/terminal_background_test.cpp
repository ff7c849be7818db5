// Whether the terminal's background is light or dark: from COLORFGBG, and from
// the terminal's own answer, taken out of what was typed meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "host/terminal/terminal_background.h"

namespace {

using host::TermBackground;

// The last field decides, whether there are two or three: "15;0" is dark because of the 0.
// Lightness does not simply rise with the number, as 7 counts as light but 8 as dark. A single
// field, "default" in last place, a number beyond the sixteen colours, an empty string and null
// all give kUnknown.
TEST(TerminalBackground, ColorFgBgNamesTheBackgroundLast) {
  struct Case {
    const char* value;
    TermBackground background;
  } cases[] = {
      {"15;0", TermBackground::kDark},
      {"0;15", TermBackground::kLight},
      {"0;7", TermBackground::kLight},
      {"7;8", TermBackground::kDark},
      {"default;default;0", TermBackground::kDark},
      {"12;default;11", TermBackground::kLight},
      {"15;default", TermBackground::kUnknown},
      {"15", TermBackground::kUnknown},
      {"0;99", TermBackground::kUnknown},
      {"", TermBackground::kUnknown},
      {nullptr, TermBackground::kUnknown},
  };
  for (const Case& c : cases) {
    // Streaming a null char pointer is undefined, so the unset case gets a label.
    EXPECT_EQ(host::BackgroundFromColorFgBg(c.value), c.background)
        << (c.value ? c.value : "(unset)");
  }
}

// The device attributes reply, ESC [ ? up to c, marks the end: once it is in, the result is
// complete even if no colour came or its form was not understood. Both replies are cut out and
// typed keys keep their order, so q, x and a space around them leave "qx ". Without that end the
// input stays untouched, ready for more bytes to be appended.
TEST(TerminalBackground, TheTerminalsAnswerIsTakenOutOfTheKeys) {
  struct Case {
    const char* name;
    std::string read;
    TermBackground background;
    bool complete;
    std::string left;
  } cases[] = {
      {"white, ended by ESC \\", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?62;22c",
       TermBackground::kLight, true, ""},
      {"black, ended by BEL", "\x1b]11;rgb:0000/0000/0000\a\x1b[?1;2c", TermBackground::kDark, true,
       ""},
      {"two digits a component, a pale yellow", "\x1b]11;rgb:fd/f6/e3\a\x1b[?6c",
       TermBackground::kLight, true, ""},
      {"a dark blue", "\x1b]11;rgb:1e1e/1e1e/2e2e\x1b\\\x1b[?65;1c", TermBackground::kDark, true,
       ""},
      {"no colour answered", "\x1b[?1;2c", TermBackground::kUnknown, true, ""},
      {"keys typed around it", "q\x1b]11;rgb:ffff/ffff/ffff\ax\x1b[?1;2c ", TermBackground::kLight,
       true, "qx "},
      {"the answer not in yet", "\x1b]11;rgb:ffff/ff", TermBackground::kUnknown, false,
       "\x1b]11;rgb:ffff/ff"},
      {"a colour of another form", "\x1b]11;#ffffff\a\x1b[?1c", TermBackground::kUnknown, true, ""},
  };
  for (const Case& c : cases) {
    // TakeBackgroundReply edits the string it is given, so each case passes a copy.
    std::string input = c.read;
    const host::BackgroundReply reply = host::TakeBackgroundReply(input);
    EXPECT_EQ(reply.background, c.background) << c.name;
    EXPECT_EQ(reply.complete, c.complete) << c.name;
    EXPECT_EQ(input, c.left) << c.name;
  }
}

}  // namespace
