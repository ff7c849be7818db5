// The picture in xterm's 256 colours, dithered: colours the palette has stay
// themselves, others average to what they stand for over the pattern, and over
// the whole show the dithered view is closer to the 24-bit one, as a viewer
// sees neighbouring cells together, than the nearest colours are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/core/intro_program.h"
#include "host/terminal/terminal_dither.h"
#include "host/terminal/terminal_render.h"
#include "pc/sim_machine.h"

namespace {

using host::TermColour;

TermColour Dithered(const TermColour& c, int x, int y) {
  return host::Xterm256Colour(host::DitheredXterm256Index(c, x, y));
}

TermColour Nearest(const TermColour& c) {
  return host::Xterm256Colour(host::Xterm256Index(c));
}

TEST(TerminalDither, ThePalettesOwnColoursAreThemselvesEverywhere) {
  for (int index = 16; index < 256; ++index) {
    const TermColour c = host::Xterm256Colour(index);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        ASSERT_EQ(Dithered(c, x, y), c) << "index " << index << " at " << x << "," << y;
      }
    }
  }
}

// Over one 4x4 pattern each colour averages to itself within a few levels, and
// keeps its hue: its strongest channel stays the strongest, and a grey stays
// grey in every cell.
TEST(TerminalDither, ThePatternAveragesToTheColourAndKeepsItsHue) {
  struct Case {
    const char* name;
    TermColour colour;
  } cases[] = {
      {"the darkest blue of a light", {0, 0, 40}},
      {"a dark blue", {12, 16, 70}},
      {"a blue", {30, 40, 130}},
      {"a pale blue", {120, 140, 220}},
      {"a dark grey", {50, 50, 50}},
      {"a mid grey", {128, 128, 128}},
      {"a dark red", {80, 10, 5}},
      {"a teal", {10, 90, 90}},
      {"a brown", {120, 80, 30}},
      {"a warm white", {250, 245, 230}},
  };
  for (const Case& c : cases) {
    double sum[3] = {0, 0, 0};
    bool grey_everywhere = true;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const TermColour d = Dithered(c.colour, x, y);
        sum[0] += d.r;
        sum[1] += d.g;
        sum[2] += d.b;
        grey_everywhere = grey_everywhere && d.r == d.g && d.g == d.b;
      }
    }
    const double mean[3] = {sum[0] / 16, sum[1] / 16, sum[2] / 16};
    const int wanted[3] = {c.colour.r, c.colour.g, c.colour.b};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(mean[k], wanted[k], 6.5) << c.name << ", channel " << k;
    }
    const int strongest = wanted[2] >= wanted[1] && wanted[2] >= wanted[0] ? 2
                          : wanted[1] >= wanted[0]                         ? 1
                                                                           : 0;
    for (int k = 0; k < 3; ++k) {
      if (wanted[k] < wanted[strongest]) {
        EXPECT_LT(mean[k], mean[strongest]) << c.name << ": the hue is kept";
      }
    }
    if (c.colour.r == c.colour.g && c.colour.g == c.colour.b) {
      EXPECT_TRUE(grey_everywhere) << c.name;
    }
  }
}

// In the 16 colours: each of them is itself everywhere, and a colour between
// two of them is a mix of the two.
TEST(TerminalDither, SixteenColoursMixTheirNeighbours) {
  for (int index = 0; index < 16; ++index) {
    const TermColour c = host::Ansi16Colour(index);
    EXPECT_EQ(host::Ansi16Index(c), index);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        ASSERT_EQ(host::DitheredAnsi16Index(c, x, y), index) << index << " at " << x << "," << y;
      }
    }
  }
  int blue = 0, black = 0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int index = host::DitheredAnsi16Index({0, 0, 85}, x, y);
      blue += index == 4;
      black += index == 0;
    }
  }
  EXPECT_EQ(blue + black, 16) << "half way from black to blue: black and blue only";
  EXPECT_GE(blue, 6);
  EXPECT_GE(black, 6);
}

// The mean colour errors of the 256-colour view against the 24-bit one, over
// the show's frames at one terminal size: cell by cell, and of the mean colours
// of 4x4 blocks of half cells, which a viewer sees mixed.
struct ColourErrors {
  double cells = 0;
  double blocks = 0;
};

template <class Map>
ColourErrors Errors(const std::vector<host::TermFrame>& frames, Map map) {
  double cell_sum = 0, block_sum = 0;
  long cells = 0, blocks = 0;
  for (const host::TermFrame& frame : frames) {
    const int width = frame.columns, height = frame.rows * 2;
    auto half = [&](int x, int y) {
      const host::TermCell& cell = frame.at(x, y / 2);
      return cell.glyph == U' ' || y % 2 ? cell.bg : cell.fg;
    };
    for (int by = 0; by + 4 <= height; by += 4) {
      for (int bx = 0; bx + 4 <= width; bx += 4) {
        double want[3] = {0, 0, 0}, got[3] = {0, 0, 0};
        for (int y = by; y < by + 4; ++y) {
          for (int x = bx; x < bx + 4; ++x) {
            const TermColour c = half(x, y);
            const TermColour m = map(c, x, y);
            want[0] += c.r, want[1] += c.g, want[2] += c.b;
            got[0] += m.r, got[1] += m.g, got[2] += m.b;
            cell_sum += std::sqrt(double((c.r - m.r) * (c.r - m.r) + (c.g - m.g) * (c.g - m.g) +
                                         (c.b - m.b) * (c.b - m.b)));
            ++cells;
          }
        }
        double d = 0;
        for (int k = 0; k < 3; ++k) d += (want[k] - got[k]) * (want[k] - got[k]) / 256;
        block_sum += std::sqrt(d);
        ++blocks;
      }
    }
  }
  return {cell_sum / cells, block_sum / blocks};
}

TEST(TerminalDither, TheWholeShowIsCloserToTheTrueColourViewThanTheNearestColours) {
  pc::SimMachine machine;
  std::vector<host::TermFrame> frames;
  auto lit = std::make_unique<pc::DisplayState>();  // one lit frame, 20 s in
  // A frame each half second of the show, at 160x48 cells.
  machine.SetScanOutHandler([&](std::uint64_t refresh) {
    if (refresh % 35 != 0) return;
    auto display = std::make_unique<pc::DisplayState>();
    machine.CopyDisplay(*display);
    if (display->mode != pc::kModeGraphics) return;
    if (refresh == 20 * 70) *lit = *display;
    frames.push_back(host::RenderTerminal(*display, 160, 48, host::TermColours::kTrue));
  });
  ASSERT_EQ(host::RunIntroProgram(machine), 0);
  ASSERT_GT(frames.size(), 100u);
  const ColourErrors nearest =
      Errors(frames, [](const TermColour& c, int, int) { return Nearest(c); });
  const ColourErrors dithered = Errors(frames, Dithered);
  std::printf(
      "mean colour error against 24-bit over %zu frames at 160x48 (RGB distance):\n"
      "  nearest colours: %.2f per half cell, %.2f per 4x4 block\n"
      "  dithered:        %.2f per half cell, %.2f per 4x4 block\n",
      frames.size(), nearest.cells, nearest.blocks, dithered.cells, dithered.blocks);
  EXPECT_LT(dithered.blocks, nearest.blocks * 0.75);

  // The view in 256 colours is that dithering of the 24-bit one.
  ASSERT_EQ(lit->mode, pc::kModeGraphics);
  const host::TermFrame full = host::RenderTerminal(*lit, 160, 48, host::TermColours::kTrue);
  const host::TermFrame reduced = host::RenderTerminal(*lit, 160, 48, host::TermColours::k256);
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 160; ++x) {
      auto half = [&](const host::TermFrame& frame) {
        const host::TermCell& cell = frame.at(x, y / 2);
        return cell.glyph == U' ' || y % 2 ? cell.bg : cell.fg;
      };
      ASSERT_EQ(half(reduced), Dithered(half(full), x, y)) << x << "," << y;
    }
  }
}

}  // namespace
