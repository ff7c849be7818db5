// The machine's screen as the display shows it: mode 13h and text mode through
// the DAC, the text screen for the terminal after exit, and the 4:3 scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "host/core/screen_pixels.h"
#include "host/core/vga_font.h"
#include "host/terminal/text_output.h"
#include "host/window/scaling.h"
#include "pc/vga.h"

namespace {

// A text screen as the BIOS leaves it after a mode set to 03h, cursor home.
pc::DisplayState TextScreen() {
  // Only the mode, the cells and the colour tables are copied; the cursor keeps DisplayState's
  // default, so a test of glyphs in the top left cell first moves it away.
  pc::Vga vga;
  pc::VgaSetMode(vga, pc::kModeText);
  pc::DisplayState display;
  display.mode = vga.mode;
  display.text = vga.text;
  display.dac = vga.dac.rgb;
  display.attribute_map = vga.attribute_map;
  return display;
}

// Writes one cell per byte, character in the low half and attribute in the high: 'A' with 0x1E
// becomes 0x1E41. The cast to uint8_t has to come before the OR, since where char is signed 0xDB
// would extend to a negative int and overwrite the attribute with ones. The index is linear and
// unchecked: text past the last column runs on into the next row, so callers keep within the
// screen.
void Put(pc::DisplayState& display, int row, int column, std::string_view text,
         std::uint8_t attribute) {
  for (char c : text) {
    display.text[row * pc::kTextColumns + column++] =
        static_cast<pc::TextCell>(static_cast<std::uint8_t>(c) | attribute << 8);
  }
}

// Rows follow one another without padding, three bytes a pixel, so (319, 199) of a 320-pixel-wide
// image starts at byte 191997. The coordinates are not checked.
host::Rgb8 PixelAt(const host::RgbImage& image, int x, int y) {
  const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

// Whether glyph line `line` of `character` has pixel x (0..7) set.
bool GlyphBit(std::uint8_t character, int line, int x) {
  // The font holds 16 bytes a glyph, one for each line, with bit 7 leftmost. An x of 8 would shift
  // by a negative count, so callers deal with the ninth column themselves.
  return host::kVgaFont[character * 16 + line] >> (7 - x) & 1;
}

TEST(HostScreen, GraphicsPixelsShowTheirDacEntries) {
  pc::DisplayState display;
  display.mode = pc::kModeGraphics;
  // The first and the last pixel are set, so that a wrong row length or a picture cut short shows
  // up in the corners.
  display.video[0] = 5;
  display.video[320 * 199 + 319] = 255;
  display.dac[5 * 3] = 63;
  display.dac[5 * 3 + 1] = 32;
  display.dac[5 * 3 + 2] = 1;
  display.dac[255 * 3 + 2] = 21;
  const host::RgbImage image = host::GraphicsImage(display);
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 200);
  // DAC levels run from 0 to 63 and have to reach the full 0 to 255: 32 becomes 32 * 4 + 32 / 16 =
  // 130, where a bare shift by two would give 128 and leave 63 at 252.
  EXPECT_EQ(PixelAt(image, 0, 0), (host::Rgb8{255, 130, 4}));
  EXPECT_EQ(PixelAt(image, 319, 199), (host::Rgb8{0, 0, 85}));
  EXPECT_EQ(PixelAt(image, 1, 0), (host::Rgb8{0, 0, 0}));
}

TEST(HostScreen, TextCellsShowGlyphsInTheirAttributesColours) {
  pc::DisplayState display = TextScreen();
  display.cursor_row = 24;        // out of the way
  Put(display, 0, 0, "A", 0x1E);  // yellow on blue
  const host::RgbImage image = host::TextImage(display, 0);
  // 80 columns of 9 pixels and 25 rows of 16 lines.
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 400);
  const host::Rgb8 yellow = host::TextColour(display, 14);
  const host::Rgb8 blue = host::TextColour(display, 1);
  // The colours are pinned to literal values first; the pixel loop below compares with
  // TextColour's own answers and could not tell if those were wrong.
  EXPECT_EQ(yellow, (host::Rgb8{255, 255, 85}));
  EXPECT_EQ(blue, (host::Rgb8{0, 0, 170}));
  for (int line = 0; line < 16; ++line) {
    for (int x = 0; x < 9; ++x) {
      SCOPED_TRACE("line " + std::to_string(line) + " x " + std::to_string(x));
      // The ninth column of an 'A' is background. The test of x also has to stand first, because
      // GlyphBit takes only 0 to 7.
      const bool set = x < 8 && GlyphBit('A', line, x);
      EXPECT_EQ(PixelAt(image, x, line), set ? yellow : blue);
    }
  }
}

TEST(HostScreen, TextColoursFollowTheDacAsEntrySevenFades) {
  pc::DisplayState display = TextScreen();
  display.cursor_row = 24;
  Put(display, 0, 0, "\xDB", 0x07);  // a full block in light grey
  // The same cell is drawn again at each level with only DAC entry 7 changed, so the colour must
  // be looked up on every call. Level 47, for one, comes out as 47 * 4 + 2 = 190.
  for (int level : {0, 20, 47}) {
    SCOPED_TRACE(level);
    for (int k = 0; k < 3; ++k) display.dac[7 * 3 + k] = static_cast<std::uint8_t>(level);
    const std::uint8_t v = host::Expand6To8(static_cast<std::uint8_t>(level));
    EXPECT_EQ(PixelAt(host::TextImage(display, 0), 4, 8), (host::Rgb8{v, v, v}));
  }
}

TEST(HostScreen, NinthColumnRepeatsOnlyLineDrawingCharacters) {
  pc::DisplayState display = TextScreen();
  display.cursor_row = 24;
  Put(display, 0, 0, "\xC4\xB2", 0x07);  // a horizontal line, a dark shade
  const host::RgbImage image = host::TextImage(display, 0);
  const host::Rgb8 grey = host::TextColour(display, 7);
  const host::Rgb8 black = host::TextColour(display, 0);
  // Finds a line whose eighth pixel is lit, as that is the pixel the ninth column would repeat.
  // The search has no bound and relies on the glyph having such a line.
  int line = 0;
  while (!GlyphBit(0xC4, line, 7)) ++line;
  EXPECT_EQ(PixelAt(image, 8, line), grey) << "C4h joins its neighbour";
  line = 0;
  while (!GlyphBit(0xB2, line, 7)) ++line;
  // The second cell starts at x = 9, so its eighth pixel is at 16 and its ninth at 17. Seeing 16
  // lit proves that the black at 17 is not just an empty line of the glyph.
  EXPECT_EQ(PixelAt(image, 9 + 7, line), grey);
  EXPECT_EQ(PixelAt(image, 9 + 8, line), black) << "B2h does not";
}

TEST(HostScreen, BlinkAndCursorFollowTheRefreshCount) {
  pc::DisplayState display = TextScreen();
  Put(display, 1, 0, "\xDB", 0x87);  // blinking block
  display.cursor_row = 0;
  display.cursor_column = 0;
  const host::Rgb8 grey = host::TextColour(display, 7);
  const host::Rgb8 black = host::TextColour(display, 0);
  struct Case {
    std::uint64_t refresh;
    bool block_shown;
    bool cursor_shown;
  };
  // The cursor changes every 8 refreshes and blinking text every 16, so four steps of 8 pass
  // through each combination of the two, and refresh 32 is back at the start.
  for (const Case& c : {Case{0, true, true}, Case{8, true, false}, Case{16, false, true},
                        Case{24, false, false}, Case{32, true, true}}) {
    SCOPED_TRACE("refresh " + std::to_string(c.refresh));
    const host::RgbImage image = host::TextImage(display, c.refresh);
    EXPECT_EQ(PixelAt(image, 4, 16 + 8), c.block_shown ? grey : black);
    EXPECT_EQ(PixelAt(image, 4, 13), c.cursor_shown ? grey : black) << "cursor line 13";
    EXPECT_EQ(PixelAt(image, 4, 12), black) << "above the cursor";
  }
}

TEST(HostScreen, TerminalGetsTheRowsThatHoldText) {
  pc::DisplayState display = TextScreen();
  Put(display, 0, 0, "   K o L T", 0x07);
  // Bytes of code page 437, which must come out as UTF-8: C9h and CDh are double-line box
  // characters and 82h is an accented e. Row 1 stays empty to show that a gap between rows is kept
  // as a blank line, while blanks at the end of a row and below the last text are dropped.
  Put(display, 2, 4, "\xC9\xCD caf\x82", 0x07);
  EXPECT_EQ(host::TextScreenForTerminal(display, false),
            "   K o L T\n"
            "\n"
            "    \u2554\u2550 caf\u00e9\n");
}

TEST(HostScreen, TerminalColoursComeFromTheAttributeAndTheDac) {
  pc::DisplayState display = TextScreen();
  for (int k = 0; k < 3; ++k) display.dac[7 * 3 + k] = 47;  // the credits' grey
  Put(display, 0, 0, "ab", 0x07);
  Put(display, 0, 2, "c", 0x4F);  // bright white on red
  // A terminal that announces 24-bit colour. The credits' grey keeps the
  // screen's own black under it, so that it reads on a light terminal too.
  unsetenv("NO_COLOR");
  // Set here so that the result does not depend on the terminal the tests are run from.
  setenv("TERM", "xterm-256color", 1);
  setenv("COLORTERM", "truecolor", 1);
  // One escape sequence covers a run of cells with equal colours, so "ab" shares one and 'c'
  // starts another. The reset comes before the newline.
  EXPECT_EQ(host::TextScreenForTerminal(display, true),
            "\x1b[38;2;190;190;190;48;2;0;0;0mab"
            "\x1b[38;2;255;255;255;48;2;170;0;0mc\x1b[0m\n");
  EXPECT_EQ(host::TextScreenForTerminal(TextScreen(), true), "") << "a blank screen prints nothing";
}

TEST(HostScaling, PicturesFillTheLargest4By3RectangleCentred) {
  struct Case {
    const char* name;
    host::ScaleMode mode;
    int source_width, source_height, output_width, output_height;
    int prescale_x, prescale_y;
    host::Rect target;
    bool smooth;
  };
  using host::ScaleMode;
  // Targets are x, y, width, height. Sharp mode rounds target over source to the nearest whole
  // factor, halves upwards: at 1080p the target is 1440x1080, and 1440 / 320 = 4.5 gives 5 while
  // 1080 / 200 = 5.4 gives 5. Integer mode has no final fitting, so its target is exactly source
  // times factors. Its distance from 4:3 is a ratio, not a difference: for text at 1280x1000, 1.8
  // is off by 1.35 times and 0.9 by 1.48, so 1x by 1x wins. When not even 1x fits, the picture is
  // shrunk smoothly.
  const Case cases[] = {
      {"sharp, 4:3 window", ScaleMode::kSharp, 320, 200, 960, 720, 3, 4, {0, 0, 960, 720}, true},
      {"sharp, wide window",
       ScaleMode::kSharp,
       320,
       200,
       1200,
       720,
       3,
       4,
       {120, 0, 960, 720},
       true},
      {"sharp, tall window",
       ScaleMode::kSharp,
       320,
       200,
       640,
       1000,
       2,
       2,
       {0, 260, 640, 480},
       true},
      {"sharp, 1080p", ScaleMode::kSharp, 320, 200, 1920, 1080, 5, 5, {240, 0, 1440, 1080}, true},
      {"sharp, text", ScaleMode::kSharp, 720, 400, 960, 720, 1, 2, {0, 0, 960, 720}, true},
      {"smooth", ScaleMode::kSmooth, 320, 200, 1200, 720, 1, 1, {120, 0, 960, 720}, true},
      {"integer, 1600x1200",
       ScaleMode::kInteger,
       320,
       200,
       1600,
       1200,
       5,
       6,
       {0, 0, 1600, 1200},
       false},
      {"integer, 1080p",
       ScaleMode::kInteger,
       320,
       200,
       1920,
       1080,
       4,
       5,
       {320, 40, 1280, 1000},
       false},
      {"integer, text",
       ScaleMode::kInteger,
       720,
       400,
       1920,
       1080,
       2,
       2,
       {240, 140, 1440, 800},
       false},
      {"integer, 1280x1000",
       ScaleMode::kInteger,
       320,
       200,
       1280,
       1000,
       4,
       5,
       {0, 0, 1280, 1000},
       false},
      // No whole factors near 4:3 fit: the closest shape, 16:10 before 16:15.
      {"integer, 960x720", ScaleMode::kInteger, 320, 200, 960, 720, 3, 3, {0, 60, 960, 600}, false},
      {"integer, text, 1600x1200",
       ScaleMode::kInteger,
       720,
       400,
       1600,
       1200,
       2,
       3,
       {80, 0, 1440, 1200},
       false},
      // 1x by 2x would fit but is further from 4:3 than 1x.
      {"integer, text, 1280x1000",
       ScaleMode::kInteger,
       720,
       400,
       1280,
       1000,
       1,
       1,
       {280, 300, 720, 400},
       false},
      {"integer, too small", ScaleMode::kInteger, 320, 200, 200, 150, 1, 1, {0, 0, 200, 150}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const host::ScalePlan plan =
        host::PlanScaling(c.mode, c.source_width, c.source_height, c.output_width, c.output_height);
    EXPECT_EQ(plan.prescale_x, c.prescale_x);
    EXPECT_EQ(plan.prescale_y, c.prescale_y);
    EXPECT_EQ(plan.target, c.target);
    EXPECT_EQ(plan.smooth, c.smooth);
  }
}

// The window takes about two thirds of the desktop, at a whole multiple.
TEST(HostScaling, WindowOpensAtTheLargestWholeMultipleInTwoThirdsOfTheDesktop) {
  struct Case {
    const char* name;
    host::ScaleMode mode;
    int desktop_width, desktop_height, usable_width, usable_height;
    int width, height;
  };
  using host::ScaleMode;
  // The two thirds are taken of the whole desktop, not of the usable part: 1080 gives 720 and so 3
  // x 240, where 1050 would give 700 and only 2 x 240. The usable size is a limit of its own, and
  // lets 800x600 have 640x480 although two thirds would allow just 320x240. Integer mode
  // multiplies 320x200 by separate factors and falls back to the sharp size when no shape near 4:3
  // fits.
  const Case cases[] = {
      {"1080p, a panel", ScaleMode::kSharp, 1920, 1080, 1920, 1050, 960, 720},
      {"4K", ScaleMode::kSharp, 3840, 2160, 3840, 2120, 1920, 1440},
      {"1440p", ScaleMode::kSmooth, 2560, 1440, 2560, 1400, 1280, 960},
      {"1280x1024", ScaleMode::kSharp, 1280, 1024, 1280, 1024, 640, 480},
      {"a laptop's 1366x768", ScaleMode::kSharp, 1366, 768, 1366, 740, 640, 480},
      {"800x600: 640x480 still fits", ScaleMode::kSharp, 800, 600, 800, 600, 640, 480},
      {"no room at all", ScaleMode::kSharp, 400, 300, 400, 300, 320, 240},
      {"integer, 4K: 6x by 7x", ScaleMode::kInteger, 3840, 2160, 3840, 2120, 1920, 1400},
      {"integer, 1600p: 4x by 5x", ScaleMode::kInteger, 2560, 1600, 2560, 1560, 1280, 1000},
      {"integer, 1440p: 3x by 4x", ScaleMode::kInteger, 2560, 1440, 2560, 1400, 960, 800},
      {"integer, 1080p: none fits, as sharp", ScaleMode::kInteger, 1920, 1080, 1920, 1050, 960,
       720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const host::Rect size = host::OpeningWindowSize(c.mode, c.desktop_width, c.desktop_height,
                                                    c.usable_width, c.usable_height);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

// The sharp picture made on the CPU against the two passes it stands for,
// computed the plain way: nearest-neighbour to the whole multiples, then a
// linear sample at each output pixel's centre, clamped at the edges.
TEST(HostScaling, SharpPictureIsTheWholeMultiplesFittedLinearly) {
  struct Case {
    const char* name;
    int source_width, source_height, output_width, output_height;
  };
  const Case cases[] = {
      {"graphics, 960x720", 320, 200, 960, 720},
      {"graphics, 1080p", 320, 200, 1920, 1080},
      {"graphics, odd window", 320, 200, 1001, 777},
      {"text, 960x720", 720, 400, 960, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::RgbImage image;
    image.width = c.source_width;
    image.height = c.source_height;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
      // Bytes that vary from pixel to pixel but are the same on every run, so that a sample taken
      // one pixel off changes the result.
      image.rgb[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    const host::ScalePlan plan = host::PlanScaling(host::ScaleMode::kSharp, image.width,
                                                   image.height, c.output_width, c.output_height);
    const int width = plan.target.width;
    const int height = plan.target.height;
    // Each row is three pixels longer than the picture, so a scaler that took the width for the
    // pitch would slant it. The buffer covers the target alone, without the borders around it.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width + 3) * height * 4);
    host::SharpScaler scaler;
    scaler.Scale(image, plan, out.data(), (width + 3) * 4);

    const int prescaled_width = image.width * plan.prescale_x;
    const int prescaled_height = image.height * plan.prescale_y;
    // The first pass, worked out on demand instead of stored: with a factor of 3, columns 3, 4 and
    // 5 all read source column 1.
    auto prescaled = [&](int x, int y, int channel) {
      const int sx = x / plan.prescale_x;
      const int sy = y / plan.prescale_y;
      return image.rgb[(static_cast<std::size_t>(sy) * image.width + sx) * 3 + channel];
    };
    auto sample_at = [](double centre, int size) {
      const double u = std::clamp(centre - 0.5, 0.0, size - 1.0);
      const int i0 = static_cast<int>(u);
      return std::tuple{i0, std::min(i0 + 1, size - 1), u - i0};
    };
    int worst = 0;
    for (int y = 0; y < height; ++y) {
      const auto [y0, y1, fy] = sample_at((y + 0.5) * prescaled_height / height, prescaled_height);
      for (int x = 0; x < width; ++x) {
        const auto [x0, x1, fx] = sample_at((x + 0.5) * prescaled_width / width, prescaled_width);
        // The bytes lie in memory as blue, green, red; put together they form a word with red on
        // top, which is why channel 0 is shifted down by 16 below. The fourth byte is not looked
        // at here.
        const std::uint32_t word =
            out[(static_cast<std::size_t>(y) * (width + 3) + x) * 4] |
            out[(static_cast<std::size_t>(y) * (width + 3) + x) * 4 + 1] << 8 |
            out[(static_cast<std::size_t>(y) * (width + 3) + x) * 4 + 2] << 16;
        for (int channel = 0; channel < 3; ++channel) {
          const double top =
              prescaled(x0, y0, channel) * (1 - fx) + prescaled(x1, y0, channel) * fx;
          const double bottom =
              prescaled(x0, y1, channel) * (1 - fx) + prescaled(x1, y1, channel) * fx;
          const double expected = top * (1 - fy) + bottom * fy;
          const int got = static_cast<int>(word >> (16 - 8 * channel) & 0xFF);
          // Adding a half before the cut to int rounds the error to the nearest whole level.
          worst = std::max(worst, static_cast<int>(std::abs(got - expected) + 0.5));
        }
      }
    }
    // Weights of 1/256 and one rounding a pass, as a GPU's filter has.
    EXPECT_LE(worst, 2);

    // The same picture as a canvas's R, G, B, A bytes: the words' channels,
    // opaque.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    // The same scaler object is used again with another layout and a pitch without spare pixels,
    // so nothing kept from the first call may show in the second.
    scaler.Scale(image, plan, bytes.data(), width * 4, host::SharpScaler::Layout::kRgbaBytes);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* word = &out[(static_cast<std::size_t>(y) * (width + 3) + x) * 4];
        const std::uint8_t* rgba = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
        const std::uint8_t expected[4] = {word[2], word[1], word[0], 255};
        // Differing pixels are counted and checked once, so a wrong layout gives one failure
        // instead of one for each pixel.
        if (!std::equal(expected, expected + 4, rgba)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
