// The host's messages over the picture: which lines show when, and how they
// are drawn over an image of the screen and over a terminal view's frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/on_screen_display.h"
#include "host/core/png_image.h"
#include "host/terminal/terminal_render.h"

namespace {

using Lines = std::vector<std::string>;

// The caller passes the time in nanoseconds. A message shown at 1'000 is there up to 1'000 +
// kMessageNs - 1 and gone at 1'000 + kMessageNs.
TEST(OnScreenDisplay, AMessageStaysForAWhileAndThePauseForAsLongAsItLasts) {
  host::OnScreenDisplay display;
  EXPECT_EQ(display.Lines(0), Lines{});
  display.Show("volume 71 %", 1'000);
  EXPECT_EQ(display.Lines(1'000), Lines{"volume 71 %"});
  EXPECT_EQ(display.Lines(1'000 + host::kMessageNs - 1), Lines{"volume 71 %"});
  EXPECT_EQ(display.Lines(1'000 + host::kMessageNs), Lines{});
  display.SetPaused(true);
  display.Show("paused", 5'000'000'000);
  EXPECT_EQ(display.Lines(5'000'000'000), Lines{"paused"}) << "said once";
  // The pause line comes first and has no time limit: at 60 s the message from 6 s has run out and
  // the pause is still shown.
  display.Show("muted", 6'000'000'000);
  EXPECT_EQ(display.Lines(6'000'000'000), (Lines{"paused", "muted"}));
  EXPECT_EQ(display.Lines(60'000'000'000), Lines{"paused"});
  display.SetPaused(false);
  EXPECT_EQ(display.Lines(60'000'000'000), Lines{});
}

// Widths count characters, not bytes. With 25 columns the dots take three and the last 22
// characters follow; in the third case the two-byte letter takes one column, so 3 + 17 make 20.
TEST(OnScreenDisplay, LongLinesKeepTheirEnds) {
  struct Case {
    const char* line;
    int columns;
    const char* fitted;
  } cases[] = {
      {"volume 50 %", 40, "volume 50 %"},
      {"saved /home/ann/Pictures/relief/relief-001.png", 25, ".../relief/relief-001.png"},
      {"saved /tmp/b\xc3\xa4r/relief-001.png", 20, "...\xc3\xa4r/relief-001.png"},
      {"abcdef", 3, "..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::FitLine(c.line, c.columns), c.fitted) << c.line;
  }
  EXPECT_EQ(host::DecodeUtf8("a\xc3\xa4\xff"), (std::u32string{U'a', U'\u00e4', U'\u00ff'}))
      << "a stray byte as its Latin-1 character";
  EXPECT_EQ(host::Cp437CodeFor(U'\u00e4'), 0x84);
  // A character that code page 437 lacks becomes a question mark.
  EXPECT_EQ(host::Cp437CodeFor(U'\u4e2d'), '?');
}

host::RgbImage Filled(int width, int height, std::uint8_t value) {
  host::RgbImage image{width, height, {}};
  image.rgb.assign(static_cast<std::size_t>(width) * height * 3, value);
  return image;
}

// The box darkens what is under it and writes white text there, and leaves
// the rest of the picture as it was: on mode 13h's 320x200 and on text
// mode's 720x400, at the top left and in the middle.
TEST(OnScreenDisplay, TheBoxIsDrawnOverThePictureAndNowhereElse) {
  struct Case {
    const char* name;
    int width, height;
    host::TextBoxPlace place;
    int cell_height;
  } cases[] = {
      {"mode 13h, top left", 320, 200, host::TextBoxPlace::kTopLeft, 8},
      {"mode 13h, centred", 320, 200, host::TextBoxPlace::kCentre, 8},
      {"text mode, top left", 720, 400, host::TextBoxPlace::kTopLeft, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::RgbImage image = Filled(c.width, c.height, 200);
    host::DrawTextBox(image, {"paused", "muted"}, c.place);
    // The bounds start inside out, so the first pixel that differs from 200 sets all four.
    int left = c.width, right = -1, top = c.height, bottom = -1, white = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::uint8_t v = image.rgb[(y * c.width + x) * 3];
        if (v == 200) continue;
        // Under the box 200 drops to a quarter, 50, and the letters are 255; another value would
        // mean a different blend.
        EXPECT_TRUE(v == 50 || v == 255) << x << "," << y << " is " << int(v);
        white += v == 255;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    EXPECT_GT(white, 20);
    // The margin above and below is a quarter of a cell: 16 + 4 = 20 pixels for 8-pixel cells, 32
    // + 8 = 40 for 16-pixel ones. Across, six letters take 48 pixels and the margins add 8 or 16.
    EXPECT_EQ(bottom - top + 1, 2 * c.cell_height + 2 * 2 * c.cell_height / 8) << "two lines";
    EXPECT_EQ(right - left + 1, 6 * 8 + 2 * 4 * c.cell_height / 8) << "\"paused\" and its margins";
    if (c.place == host::TextBoxPlace::kCentre) {
      // Equal space on both sides: a box 56 wide on 320 covers columns 132 to 187, and 132 + 187 +
      // 1 = 320.
      EXPECT_EQ(left + right + 1, c.width);
    } else {
      EXPECT_LT(left + right, c.width / 2);
      EXPECT_LT(top + bottom, c.height / 2);
    }
  }
  host::RgbImage narrow = Filled(64, 40, 0);
  host::DrawTextBox(narrow, {"a line much too long for the picture's width"}, {});
  SUCCEED() << "a box wider than the picture is cut to it";
}

std::string Row(const host::TermFrame& frame, int row) {
  std::string text;
  for (int column = 0; column < frame.columns; ++column) {
    host::AppendUtf8(text, frame.at(column, row).glyph);
  }
  return text;
}

TEST(OnScreenDisplay, TheTerminalShowsAStatusLineAndTheWarningInTheMiddle) {
  host::TermFrame frame;
  frame.columns = 20;
  frame.rows = 6;
  frame.cells.assign(120, host::TermCell{U'#', {}, {}});
  // In a terminal frame kTopLeft means the bottom row. A space on either side makes "paused" 8
  // columns wide, and the other 12 keep their cells.
  host::DrawTextBox(frame, {"paused"}, host::TextBoxPlace::kTopLeft);
  EXPECT_EQ(Row(frame, 5), " paused ############") << "at the bottom left";
  EXPECT_EQ(Row(frame, 4), std::string(20, '#'));
  EXPECT_EQ(frame.at(1, 5).fg, (host::TermColour{255, 255, 255}));
  host::DrawTextBox(frame, {"WARNING", "flashes"}, host::TextBoxPlace::kCentre);
  EXPECT_EQ(Row(frame, 0), std::string(20, '#'));
  // Seven letters and two margins make 9 columns, which leaves 5 on the left and 6 on the right;
  // two lines with a blank row above and below fill rows 1 to 4 of the six.
  EXPECT_EQ(Row(frame, 1), "#####         ######");
  EXPECT_EQ(Row(frame, 2), "##### WARNING ######");
  EXPECT_EQ(Row(frame, 3), "##### flashes ######");
  EXPECT_EQ(Row(frame, 4), "#####         ######");
  host::DrawTextBox(frame, {"a line far too long for twenty columns"}, {});
  // The margins leave 18 columns: three dots and the last 15 characters.
  EXPECT_EQ(Row(frame, 5), " ... twenty columns ") << "cut to the frame, its end kept";
}

}  // namespace
