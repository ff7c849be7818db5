/*
 * Renders PC display states into grids of terminal cells and checks glyphs and colours, then
 * checks the escape bytes that carry a grid to a terminal. RenderTerminal makes a TermFrame from a
 * DisplayState, and TerminalUpdate turns a previous and a next frame into bytes. A small terminal
 * model replays those bytes in order, keeping its cells, cursor and colours between writes, so a
 * partial update is judged by the screen it leaves. Other tests cover the printed text screen and
 * the choice and mapping of colours from the environment.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "host/core/screen_pixels.h"
#include "host/terminal/terminal_render.h"
#include "pc/sim_machine.h"

namespace {

using host::TermCell;
using host::TermColour;
using host::TermFrame;

// Sets only the mode; each test fills in its own palette and pixels.
std::unique_ptr<pc::DisplayState> Graphics() {
  auto display = std::make_unique<pc::DisplayState>();
  display->mode = pc::kModeGraphics;
  return display;
}

TermColour Entry(const pc::DisplayState& display, int entry) {
  return host::DacColour(display, entry);
}

// Whether half cell (x, y) of the frame is lit: the top half of a cell is its
// foreground under a half block, the bottom half its background.
TermColour Half(const TermFrame& frame, int x, int y) {
  const TermCell& cell = frame.at(x, y / 2);
  // A space shows nothing but background, so both halves have that colour.
  if (cell.glyph == U' ') return cell.bg;
  // Any other glyph is recorded as a failure, but the caller still gets a colour and goes on.
  EXPECT_EQ(cell.glyph, host::kUpperHalfBlock);
  return y % 2 ? cell.bg : cell.fg;
}

TEST(TerminalRender, GraphicsKeepsFourByThreeCentredInAnyTerminal) {
  auto display = Graphics();
  // Each DAC entry takes three bytes, red, green and blue, so index 3 is entry 1's red. Its 63 is
  // full brightness and must come out as 255.
  display->dac[3] = 63;  // entry 1 red, every pixel entry 1
  display->video.fill(1);
  const TermColour red{255, 0, 0};
  // A cell is two half cells high. At 81x25 there are 50 half rows, so the width is 50 * 4 / 3,
  // rounded to 67, and the left bar is (81 - 67) / 2 = 7. At 80x50 the width is the limit: 60 of
  // 100 half rows are used, with 20 above.
  const struct {
    int columns, rows;
    int left, top, width, height;  // the picture, in half cells
  } cases[] = {
      {80, 30, 0, 0, 80, 60},     {100, 30, 10, 0, 80, 60}, {80, 50, 0, 20, 80, 60},
      {81, 25, 7, 0, 67, 50},     {40, 11, 5, 0, 29, 22},   {1, 1, 0, 0, 1, 1},
      {200, 60, 20, 0, 160, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    const TermFrame frame = host::RenderTerminal(*display, c.columns, c.rows);
    ASSERT_EQ(frame.columns, c.columns);
    ASSERT_EQ(frame.rows, c.rows);
    // Mismatches are counted, so a shifted picture gives one failure per size and not thousands.
    int wrong = 0;
    for (int y = 0; y < 2 * c.rows; ++y) {
      for (int x = 0; x < c.columns; ++x) {
        const bool inside =
            x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
        wrong += Half(frame, x, y) != (inside ? red : TermColour{});
      }
    }
    EXPECT_EQ(wrong, 0);
    // One half row more or less changes height * 4 by 4, which is the rounding allowed here.
    EXPECT_LE(std::abs(c.width * 3 - c.height * 4), 4) << "4:3 within a half cell";
  }
  // A terminal of no size gives a frame without cells, not an error.
  EXPECT_TRUE(host::RenderTerminal(*display, 0, 0).cells.empty());
}

TEST(TerminalRender, EachHalfCellTakesThePixelUnderItsCentre) {
  // An 8x8 grid of blocks, each its own DAC entry and colour.
  auto display = Graphics();
  // Blocks are 40 pixels wide and 25 high, numbered along the rows: pixel (40, 25) gets 1 + 8 * 1
  // = 9.
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      display->video[y * pc::kScreenWidth + x] =
          static_cast<std::uint8_t>(x * 8 / 320 + 8 * (y * 8 / 200));
    }
  }
  // Red rises as blue falls, so no two entries share a colour and a wrong block cannot pass for
  // the right one.
  for (int i = 0; i < 64; ++i) {
    display->dac[i * 3] = static_cast<std::uint8_t>(i);
    display->dac[i * 3 + 2] = static_cast<std::uint8_t>(63 - i);
  }
  // At 80x30 the picture is 80x60 half cells: half cell x lies over source
  // column (2x + 1) * 2, block (2x + 1) / 20; half row y over block row (2y + 1) / 15.
  const TermFrame frame = host::RenderTerminal(*display, 80, 30);
  // Cell (45, 18) lies in block column 91 / 20 = 4. Its half rows 36 and 37 give block rows 73 /
  // 15 = 4 and 75 / 15 = 5, hence blocks 36 and 44. Where both halves fall in one block the glyph
  // is a space, and its foreground is expected to be that same colour.
  const struct {
    int column, row;
    char32_t glyph;
    int fg_block, bg_block;
  } cells[] = {
      {0, 0, U' ', 0, 0},
      {9, 0, U' ', 0, 0},
      {10, 0, U' ', 1, 1},
      {0, 3, host::kUpperHalfBlock, 0, 8},  // half rows 6 and 7: the block row changes
      {79, 29, U' ', 63, 63},
      {45, 14, U' ', 28, 28},
      {45, 18, host::kUpperHalfBlock, 36, 44},  // half rows 36 and 37
  };
  for (const auto& c : cells) {
    SCOPED_TRACE("cell " + std::to_string(c.column) + "," + std::to_string(c.row));
    const TermCell& cell = frame.at(c.column, c.row);
    EXPECT_EQ(cell.glyph, c.glyph);
    EXPECT_EQ(cell.fg, Entry(*display, c.fg_block));
    EXPECT_EQ(cell.bg, Entry(*display, c.bg_block));
  }
}

TEST(TerminalRender, TextCellsShowTheirCharacterInTheAttributesColours) {
  pc::SimMachine machine;
  auto display = std::make_unique<pc::DisplayState>();
  machine.CopyDisplay(*display);  // text mode with the BIOS palette
  // A text colour passes through the attribute map before the DAC, so colour 14 now shows entry
  // 20, which the next lines set.
  display->attribute_map[14] = 20;
  display->dac[20 * 3] = 63;
  display->dac[20 * 3 + 1] = 0;
  display->dac[20 * 3 + 2] = 32;
  // Stores a text cell as the PC does: the character in the low byte, the attribute in the high
  // byte. In the attribute the low four bits are the foreground and the next three the background,
  // so 0x1E is 14 on 1, and 0x9E gives the same colours with the top bit set.
  auto put = [&](int column, int row, std::uint8_t character, std::uint8_t attribute) {
    display->text[row * pc::kTextColumns + column] =
        static_cast<pc::TextCell>(character | attribute << 8);
  };
  put(0, 0, 'A', 0x1E);     // yellow (remapped) on blue
  put(1, 0, 'B', 0x9E);     // the blink bit is not a background colour
  put(79, 24, 0xDB, 0x07);  // a full block, bottom right
  put(2, 0, 0x01, 0x07);
  put(3, 0, 0x00, 0x70);  // NUL shows as a space on light grey

  // At 100x30 the 80x25 screen starts at column (100 - 80) / 2 = 10 and row (30 - 25) / 2 = 2. A
  // terminal smaller than the screen keeps the top left corner instead of centring.
  const struct {
    const char* name;
    int columns, rows;
    int column, row;  // the terminal cell
    char32_t glyph;
    int fg, bg;  // text colours
  } cases[] = {
      {"top left at 80x25", 80, 25, 0, 0, U'A', 14, 1},
      {"blink bit", 80, 25, 1, 0, U'B', 14, 1},
      {"code page 437", 80, 25, 2, 0, U'☺', 7, 0},
      {"NUL", 80, 25, 3, 0, U' ', 7, 7},
      {"bottom right", 80, 25, 79, 24, U'█', 7, 0},
      {"centred at 100x30", 100, 30, 10, 2, U'A', 14, 1},
      {"clipped at 60x20 to the top left", 60, 20, 0, 0, U'A', 14, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TermFrame frame = host::RenderTerminal(*display, c.columns, c.rows);
    const TermCell& cell = frame.at(c.column, c.row);
    EXPECT_EQ(cell.glyph, c.glyph);
    EXPECT_EQ(cell.bg, host::TextColour(*display, c.bg));
    // The foreground of a space is not compared, so the value in the NUL row has no effect.
    if (c.glyph != U' ') {
      EXPECT_EQ(cell.fg, host::TextColour(*display, c.fg));
    }
  }
  // The remapped entry's components 63, 0 and 32 come out as 255, 0 and 130.
  EXPECT_EQ(host::TextColour(*display, 14), (host::Rgb8{255, 0, 130}));
  // Around a centred screen, black.
  EXPECT_EQ(host::RenderTerminal(*display, 100, 30).at(5, 1), TermCell{});
}

// Just enough of a terminal to replay what TerminalUpdate writes: cursor
// position, 24-bit colours, reset, clear and UTF-8 characters.
class ScreenModel {
 public:
  ScreenModel(int columns, int rows) : columns_(columns), rows_(rows), cells_(columns * rows) {}
  // Applies the bytes to the state left by earlier calls, so updates must be written in the order
  // they were made. A failed ASSERT only leaves this function; the test that called it goes on.
  void Write(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_EQ(bytes[i + 1], '[');
        // Parameters run from after the bracket to the first letter, which names the command.
        std::size_t end = i + 2;
        while (!std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
        continue;
      }
      // The cast keeps bytes above 0x7F positive where char is signed; otherwise the range tests
      // below would misread them.
      char32_t c = static_cast<unsigned char>(bytes[i]);
      int extra = 0;
      // The largest lead byte is tested first, since each lower bound also admits the longer
      // forms. The mask strips the length bits.
      if (c >= 0xF0) {
        c &= 0x07, extra = 3;
      } else if (c >= 0xE0) {
        c &= 0x0F, extra = 2;
      } else if (c >= 0xC0) {
        c &= 0x1F, extra = 1;
      }
      // Each following byte adds six bits: 0xC3 0xA9 gives 3 << 6 | 0x29 = 0xE9, the letter é.
      for (int k = 1; k <= extra; ++k) c = c << 6 | (bytes[i + k] & 0x3F);
      i += 1 + extra;
      // The model does not wrap. Filling the last column is fine, but another character before a
      // cursor move fails here.
      ASSERT_LT(column_, columns_);
      cells_[row_ * columns_ + column_] = {c, fg_, bg_};
      ++column_;
    }
  }
  TermCell at(int column, int row) const { return cells_[row * columns_ + column]; }

 private:
  void Control(const std::string& parameters, char final) {
    std::vector<int> numbers;
    std::stringstream in(parameters);
    // An empty parameter between semicolons would make stoi throw, so the model accepts only
    // numbers written out.
    for (std::string part; std::getline(in, part, ';');) numbers.push_back(std::stoi(part));
    if (final == 'H') {
      // Terminals count rows and columns from 1, the cells here from 0.
      row_ = numbers.at(0) - 1;
      column_ = numbers.at(1) - 1;
    } else if (final == 'J') {
      // Clearing uses the current colours and leaves the cursor where it was.
      std::fill(cells_.begin(), cells_.end(), TermCell{U' ', fg_, bg_});
    } else if (final == 'm') {
      for (std::size_t k = 0; k < numbers.size(); ++k) {
        if (numbers[k] == 0) fg_ = bg_ = {};
        // Both codes are read as the 24-bit form: the code, a 2, then red, green and blue. With
        // too few numbers at() throws.
        if (numbers[k] == 38 || numbers[k] == 48) {
          const TermColour c{static_cast<std::uint8_t>(numbers.at(k + 2)),
                             static_cast<std::uint8_t>(numbers.at(k + 3)),
                             static_cast<std::uint8_t>(numbers.at(k + 4))};
          (numbers[k] == 38 ? fg_ : bg_) = c;
          // Skips the colour's own numbers. In 38;2;1;2;3;48;2;0;0;0 the zeros would otherwise be
          // taken as resets.
          k += 4;
        }
      }
    }
  }
  int columns_, rows_;
  std::vector<TermCell> cells_;
  int column_ = 0, row_ = 0;
  TermColour fg_, bg_;
};

// What a cell looks like: a space's foreground cannot be seen.
bool LooksAlike(const TermCell& a, const TermCell& b) {
  return a.glyph == b.glyph && a.bg == b.bg && (a.glyph == U' ' || a.fg == b.fg);
}

TEST(TerminalUpdate, ReplayedUpdatesShowEachFrameAndSendOnlyWhatChanged) {
  auto display = Graphics();
  // The palette and pixel patterns vary from pixel to pixel, and each row starts 320 - 251 = 69
  // values further on, so the frame has few plain areas.
  for (int i = 0; i < 768; ++i) display->dac[i] = static_cast<std::uint8_t>((i * 7) % 64);
  for (int i = 0; i < pc::kScreenBytes; ++i) display->video[i] = static_cast<std::uint8_t>(i % 251);
  ScreenModel screen(40, 15);
  const TermFrame first = host::RenderTerminal(*display, 40, 15);
  const std::string full = host::TerminalUpdate(nullptr, first);
  // Searching backwards from position 0 can match only there, so this tests for a prefix.
  EXPECT_EQ(full.rfind("\x1b[0m\x1b[2J", 0), 0u) << "a first frame starts from a cleared screen";
  screen.Write(full);
  EXPECT_EQ(host::TerminalUpdate(&first, first), "") << "nothing changed, nothing sent";

  // A light moves: a patch of pixels changes.
  for (int y = 60; y < 100; ++y) {
    // On 40x15 cells a half cell covers 8 source columns, so these 40 columns reach 5 cells across
    // and 4 down: 20 of 600 cells.
    for (int x = 100; x < 140; ++x) display->video[y * pc::kScreenWidth + x] = 200;
  }
  const TermFrame second = host::RenderTerminal(*display, 40, 15);
  const std::string diff = host::TerminalUpdate(&first, second);
  EXPECT_LT(diff.size(), full.size() / 4) << "only the changed cells";
  // Written over the first frame, so cells the diff leaves out must still be right from before.
  screen.Write(diff);
  int wrong = 0;
  for (int row = 0; row < 15; ++row) {
    for (int column = 0; column < 40; ++column) {
      wrong += !LooksAlike(screen.at(column, row), second.at(column, row));
    }
  }
  EXPECT_EQ(wrong, 0) << "cells that differ from the frame after replaying both updates";

  // A new size is drawn whole.
  const TermFrame resized = host::RenderTerminal(*display, 30, 10);
  // Cells of a frame with another width have other positions, so nothing of the old frame can be
  // reused.
  EXPECT_EQ(host::TerminalUpdate(&second, resized).rfind("\x1b[0m\x1b[2J", 0), 0u);
}

TEST(TerminalUpdate, OneChangedCellIsOneMoveOneColourAndItsCharacter) {
  TermFrame a{4, 3, std::vector<TermCell>(12)};
  TermFrame b = a;
  // Row 1, column 2 of a frame 4 wide, which the terminal addresses as 2;3.
  b.cells[1 * 4 + 2] = {U'x', {1, 2, 3}, {0, 0, 0}};
  EXPECT_EQ(host::TerminalUpdate(&a, b), "\x1b[2;3H\x1b[38;2;1;2;3;48;2;0;0;0mx");
  // The next cell in the row follows without a move, and with no colours
  // when they are the same.
  b.cells[1 * 4 + 3] = {U'é', {1, 2, 3}, {0, 0, 0}};
  EXPECT_EQ(host::TerminalUpdate(&a, b), "\x1b[2;3H\x1b[38;2;1;2;3;48;2;0;0;0mx\xc3\xa9");
}

TEST(TextScreenLines, LeaveTheWrittenRowsWithoutTrailingBlanks) {
  pc::SimMachine machine;
  machine.ConsoleSetUp();
  machine.ConsoleClear();
  machine.ConsoleWriteLine("  first");
  machine.ConsoleSetAttribute(0x0C);
  machine.ConsoleWriteLine("second");
  auto display = std::make_unique<pc::DisplayState>();
  machine.CopyDisplay(*display);
  // The width of 80 is enough for both lines, so neither wraps. The leading blanks stay and come
  // before any foreground code, since they need none.
  const std::string lines = host::TextScreenLines(*display, 80);
  const host::Rgb8 grey = host::TextColour(*display, 7);
  const host::Rgb8 red = host::TextColour(*display, 12);
  auto sgr = [](const host::Rgb8& c) {
    return std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
  };
  // A black background is the terminal's own.
  EXPECT_EQ(lines, "\x1b[49m  \x1b[38;2;" + sgr(grey) + "mfirst\x1b[0m\n\x1b[38;2;" + sgr(red) +
                       ";49msecond\x1b[0m\n");
  // Wrapped, not cut, at the terminal's width; each line sets its colours.
  EXPECT_EQ(host::TextScreenLines(*display, 3),
            "\x1b[49m  \x1b[38;2;" + sgr(grey) + "mf\x1b[0m\n\x1b[38;2;" + sgr(grey) +
                ";49mirs\x1b[0m\n\x1b[38;2;" + sgr(grey) + ";49mt\x1b[0m\n\x1b[38;2;" + sgr(red) +
                ";49msec\x1b[0m\n\x1b[38;2;" + sgr(red) + ";49mond\x1b[0m\n");
  // At width 4 the first line breaks after its two blanks and "fi", and no escape codes are
  // written.
  EXPECT_EQ(host::TextScreenLines(*display, 4, host::TermColours::kNone), "  fi\nrst\nseco\nnd\n")
      << "no colour";
  // A width of 0 means no wrapping. The colours become indexes into the 256: a grey and a light
  // red.
  EXPECT_EQ(host::TextScreenLines(*display, 0, host::TermColours::k256),
            "\x1b[49m  \x1b[38;5;248mfirst\x1b[0m\n\x1b[38;5;203;49msecond\x1b[0m\n");
}

// The environment a test sets, put back as it was.
class ScopedEnvironment {
 public:
  // Saves a variable only the first time it is set here, so a second call cannot replace the
  // original with a test value. A null value removes the variable.
  void Set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      // The text is copied because setenv may invalidate what getenv returned. An empty optional
      // records that the variable did not exist, which differs from an empty string.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Runs also when a failed ASSERT leaves the test early, so later tests see the old environment.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(TerminalColours, FollowWhatTheTerminalAnnounces) {
  struct Case {
    const char* no_color;
    const char* term;
    const char* colorterm;
    host::TermColours colours;
  };
  using host::TermColours;
  // NO_COLOR with a value and a dumb terminal each win over COLORTERM. A COLORTERM other than the
  // two known words, like "yes", falls back to 256 colours.
  const Case cases[] = {
      {nullptr, "xterm-256color", "truecolor", TermColours::kTrue},
      {nullptr, "xterm-256color", "24bit", TermColours::kTrue},
      {nullptr, "xterm-256color", nullptr, TermColours::k256},
      {nullptr, "screen", "yes", TermColours::k256},
      {nullptr, nullptr, nullptr, TermColours::k256},
      {"1", "xterm-256color", "truecolor", TermColours::kNone},
      {"", "xterm-256color", "truecolor", TermColours::kTrue},  // NO_COLOR empty: not set
      {nullptr, "dumb", "truecolor", TermColours::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("NO_COLOR=") + (c.no_color ? c.no_color : "(unset)") +
                 " TERM=" + (c.term ? c.term : "(unset)") +
                 " COLORTERM=" + (c.colorterm ? c.colorterm : "(unset)"));
    // Lives for one pass of the loop, so each case starts from the original environment.
    ScopedEnvironment environment;
    environment.Set("NO_COLOR", c.no_color);
    environment.Set("TERM", c.term);
    environment.Set("COLORTERM", c.colorterm);
    EXPECT_EQ(host::TerminalColours(), c.colours);
    // Only a dumb terminal is refused the view; NO_COLOR takes the colours away but still allows
    // it.
    EXPECT_EQ(host::TerminalViewRefusal().empty(),
              std::string_view(c.term ? c.term : "") != "dumb");
  }
}

TEST(TerminalColours, The256AreXtermsCubeAndGreys) {
  // Starts at 16 because terminals let users redefine the first sixteen. The round trip can be
  // exact since cube levels (0, 95, 135, 175, 215, 255) and greys (8, 18 and so on to 238) never
  // coincide.
  for (int index = 16; index < 256; ++index) {
    EXPECT_EQ(host::Xterm256Index(host::Xterm256Colour(index)), index) << index;
  }
  EXPECT_EQ(host::Xterm256Index({0, 0, 0}), 16);
  EXPECT_EQ(host::Xterm256Index({255, 255, 255}), 231);
  // 170 is nearest the cube level 175, the fourth, so the index is 16 + 3 * 36 = 124.
  EXPECT_EQ(host::Xterm256Index({170, 0, 0}), 124);
  // Grey 128 is 8 + 10 * 12, so the index is 232 + 12 = 244.
  EXPECT_EQ(host::Xterm256Index({128, 128, 128}), 244);
  EXPECT_EQ(host::Xterm256Index({0, 0, 100}), 17) << "dark blue: the cube's 95";
}

// The same picture drawn with fewer colours: every colour code of the
// terminal's kind, or none at all and the picture in shades of ASCII.
TEST(TerminalColours, FramesUseOnlyTheColoursTheTerminalTakes) {
  auto display = Graphics();
  // A ramp from entry 0 in the first column to 319 * 63 / 319 = 63 in the last, the same in every
  // row.
  for (int i = 0; i < 64000; ++i) display->video[i] = static_cast<std::uint8_t>(i % 320 * 63 / 319);
  for (int i = 0; i < 64; ++i) {
    // Equal components make each entry a grey as bright as its number.
    for (int k = 0; k < 3; ++k) display->dac[i * 3 + k] = static_cast<std::uint8_t>(i);
  }
  // Counts the escape sequences by kind. A colour sequence is filed under its first four
  // characters, so 38;5;203 counts as 38;5; others go under their final letter.
  auto codes = [](const std::string& update) {
    std::map<std::string, int> kinds;
    for (std::size_t at = update.find("\x1b["); at != std::string::npos;
         at = update.find("\x1b[", at + 1)) {
      std::size_t end = at + 2;
      while (end < update.size() && !std::isalpha(static_cast<unsigned char>(update[end]))) ++end;
      const std::string params = update.substr(at + 2, end - at - 2);
      const char final = update[end];
      if (final == 'm') {
        kinds[params.substr(0, 4)]++;
      } else {
        kinds[std::string(1, final)]++;
      }
    }
    return kinds;
  };
  const TermFrame full = host::RenderTerminal(*display, 40, 15, host::TermColours::kTrue);
  const TermFrame reduced = host::RenderTerminal(*display, 40, 15, host::TermColours::k256);
  for (const auto& [kind, count] : codes(host::TerminalUpdate(nullptr, reduced))) {
    EXPECT_TRUE(kind == "38;5" || kind == "48;5" || kind == "0" || kind == "J" || kind == "H")
        << kind << " x" << count;
  }
  // Each column has one colour from top to bottom, so its cells are spaces and may need only a new
  // background; such sequences begin with 48;2.
  EXPECT_GT(codes(host::TerminalUpdate(nullptr, full))["48;2"], 0);

  // 60x15 cells: the picture in columns 10 to 49, black bars either side.
  const TermFrame plain = host::RenderTerminal(*display, 60, 15, host::TermColours::kNone);
  const std::string update = host::TerminalUpdate(nullptr, plain);
  for (const auto& [kind, count] : codes(update)) {
    EXPECT_TRUE(kind == "0" || kind == "J" || kind == "H") << kind << " x" << count;
  }
  // Black at the left edge, white at the right: from blank to the densest.
  const int row = 7;
  EXPECT_EQ(plain.at(10, row).glyph, U' ');
  EXPECT_EQ(plain.at(49, row).glyph, U'@');
  EXPECT_EQ(plain.at(0, row).glyph, U' ') << "the side bars are black";
  int lighter = 0;
  const std::string_view shades = " .:-=+*#%@";
  for (int x = 11; x < 50; ++x) {
    // A glyph's place in the string is its brightness. Ten shades cover forty columns, so
    // neighbours may be equal, and all 39 pairs must not fall.
    lighter += shades.find(static_cast<char>(plain.at(x, row).glyph)) >=
               shades.find(static_cast<char>(plain.at(x - 1, row).glyph));
  }
  EXPECT_EQ(lighter, 39) << "shades grow brighter to the right";
}

}  // namespace
