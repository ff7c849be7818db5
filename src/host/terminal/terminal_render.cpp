/*
 * Turns a snapshot of the machine's display into a grid of coloured character cells, and turns
 * such grids into the escape sequences and UTF-8 that draw them. RenderTerminal fills a grid from
 * pixels or text cells and then reduces its colours; TerminalUpdate writes the difference between
 * two grids. Since the reduction comes before the comparison, colours that fall on the same
 * palette entry count as no change. TextScreenLines goes straight from the text screen to plain
 * lines, without cursor moves. Nothing is kept between calls: the caller holds the previous frame.
 */
#include "host/terminal/terminal_render.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "host/core/screen_pixels.h"
#include "host/core/vga_font.h"

namespace host {
namespace {

// Bytes 0 and 255 show as empty cells in code page 437, so they are folded into the space that the
// colour and trimming code tests for.
bool Blank(std::uint8_t character) {
  return character == 0 || character == ' ' || character == 255;
}

void RenderGraphics(const pc::DisplayState& display, TermFrame& frame) {
  const RgbPalette palette = DacPalette(display);
  // The picture in half cells, 4:3.
  const int half_rows = frame.rows * 2;
  int width, height;
  // The limiting side fills the terminal and the other is rounded to 4:3. 80x24 cells are 80x48
  // half cells: 240 > 192, so the height is 48 and the width 387 / 6 = 64, with 8 black columns on
  // each side. 40x24 is limited by its width and gives 40x30.
  if (frame.columns * 3 <= half_rows * 4) {
    width = frame.columns;
    height = std::min(half_rows, (6 * frame.columns + 4) / 8);
  } else {
    height = half_rows;
    width = std::min(frame.columns, (8 * half_rows + 3) / 6);
  }
  width = std::max(width, 1);
  height = std::max(height, 1);
  const int left = (frame.columns - width) / 2;
  const int top = (half_rows - height) / 2;
  // -1 marks the columns beside the picture, which come out black.
  std::vector<int> source_column(frame.columns, -1);
  for (int x = 0; x < width; ++x) {
    // Samples under the centre of the cell: at width 64, x = 0 takes pixel 320 / 128 = 2 and x =
    // 63 takes 317. As 2x + 1 stays below 2 * width, the result stays below the screen's width.
    source_column[left + x] = static_cast<int>((2ll * x + 1) * pc::kScreenWidth / (2ll * width));
  }
  auto colour = [&](int x, int y) {
    const int picture_y = y - top;
    if (source_column[x] < 0 || picture_y < 0 || picture_y >= height) return TermColour{};
    const int source_row =
        static_cast<int>((2ll * picture_y + 1) * pc::kScreenHeight / (2ll * height));
    return palette[display.video[source_row * pc::kScreenWidth + source_column[x]]];
  };
  for (int row = 0; row < frame.rows; ++row) {
    for (int x = 0; x < frame.columns; ++x) {
      const TermColour upper = colour(x, 2 * row);
      const TermColour lower = colour(x, 2 * row + 1);
      TermCell& cell = frame.cells[row * frame.columns + x];
      // Equal halves become a space, for which SgrState needs no foreground.
      cell =
          upper == lower ? TermCell{U' ', upper, upper} : TermCell{kUpperHalfBlock, upper, lower};
    }
  }
}

TermCell TextCell(const pc::DisplayState& display, int column, int row) {
  // The low byte is the character, the high byte its attribute: 1F41h is an 'A' in colour 15 on
  // colour 1.
  const pc::TextCell cell = display.text[row * pc::kTextColumns + column];
  const std::uint8_t character = cell & 0xFF;
  const std::uint8_t attribute = cell >> 8;
  // Bit 7 of the attribute is the blink bit, not a background colour.
  const TermColour background = TextColour(display, attribute >> 4 & 7);
  // A blank takes its background as foreground too, so that a change of the unseen foreground does
  // not make TerminalUpdate redraw it.
  if (Blank(character)) return {U' ', background, background};
  return {Cp437ToUnicode(character), TextColour(display, attribute & 15), background};
}

// Cells around a centred screen keep the black spaces RenderTerminal filled the frame with. On a
// smaller terminal the offsets are 0 and the minimums below cut the right and bottom off.
void RenderText(const pc::DisplayState& display, TermFrame& frame) {
  const int left = std::max(0, (frame.columns - pc::kTextColumns) / 2);
  const int top = std::max(0, (frame.rows - pc::kTextRows) / 2);
  const int columns = std::min(frame.columns, pc::kTextColumns);
  const int rows = std::min(frame.rows, pc::kTextRows);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      frame.cells[(top + row) * frame.columns + left + column] = TextCell(display, column, row);
    }
  }
}

void AppendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

// A foreground (38) or background (48) colour's parameters.
void AppendColour(std::string& out, int layer, const TermColour& c, TermColours colours,
                  bool black_is_default) {
  if (layer == 48 && black_is_default && c == TermColour{}) {
    out += "49";
    return;
  }
  // Only the parameters are written; Apply adds the introducer and the final m. Pure red as a
  // foreground is 38;2;255;0;0 in 24-bit colour and 38;5;196 in 256.
  AppendNumber(out, layer);
  if (colours == TermColours::k256) {
    out += ";5;";
    AppendNumber(out, Xterm256Index(c));
    return;
  }
  out += ";2;";
  AppendNumber(out, c.r);
  out += ';';
  AppendNumber(out, c.g);
  out += ';';
  AppendNumber(out, c.b);
}

// The colours the terminal has, so that a cell sets only those it changes. A
// space shows only its background and leaves the foreground as it is. With
// black_is_default a black background is the terminal's own.
struct SgrState {
  explicit SgrState(TermColours kind, bool black_default = false)
      : colours(kind), black_is_default(black_default) {}
  TermColours colours;
  bool black_is_default;
  // Until a colour is known it is set even if it equals the default value of fg or bg.
  bool fg_known = false, bg_known = false;
  TermColour fg, bg;
  void Apply(std::string& out, const TermCell& cell) {
    if (colours == TermColours::kNone) return;
    const bool set_fg = cell.glyph != U' ' && (!fg_known || fg != cell.fg);
    const bool set_bg = !bg_known || bg != cell.bg;
    if (set_fg || set_bg) {
      out += "\x1b[";
      if (set_fg) AppendColour(out, 38, cell.fg, colours, black_is_default);
      if (set_fg && set_bg) out += ';';
      if (set_bg) AppendColour(out, 48, cell.bg, colours, black_is_default);
      out += 'm';
    }
    // The foreground is recorded only when it was sent. Recording a space's would make a later
    // glyph of that colour skip a setting the terminal never got.
    if (set_fg) {
      fg = cell.fg;
      fg_known = true;
    }
    bg = cell.bg;
    bg_known = true;
  }
};

// A frame's colours as a terminal of fewer colours shows them.
void ReduceColours(TermFrame& frame, bool graphics) {
  // Each colour is replaced by the one the palette shows for it. Taking the index again when
  // writing gives that same colour, so the rounding does not drift.
  if (frame.colours == TermColours::k256) {
    auto nearest = [](const TermColour& c) { return Xterm256Colour(Xterm256Index(c)); };
    for (TermCell& cell : frame.cells) {
      cell.fg = nearest(cell.fg);
      cell.bg = nearest(cell.bg);
      // Halves that differed may have been rounded to one colour. Text is left out, as it can hold
      // this block as a character of its own.
      if (cell.glyph == kUpperHalfBlock && graphics && cell.fg == cell.bg) cell.glyph = U' ';
    }
  } else if (frame.colours == TermColours::kNone) {
    // From dark to bright, as much ink as light.
    constexpr std::string_view kShades = " .:-=+*#%@";
    auto brightness = [](const TermColour& c) { return 299 * c.r + 587 * c.g + 114 * c.b; };
    for (TermCell& cell : frame.cells) {
      if (graphics) {
        const int light = (brightness(cell.fg) + brightness(cell.bg)) / 2;  // 0..255000
        // The weights add up to 1000, so white is 255000 and 2550000 / 255001 = 9 picks the last
        // shade; dividing by 255000 would give 10, past the end. A grey of 128 gives 5, a plus
        // sign.
        cell.glyph = static_cast<char32_t>(kShades[light * kShades.size() / 255001]);
      }
      // With the colours cleared, frames differ only where their glyphs do.
      cell.fg = cell.bg = TermColour{};
    }
  }
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t c) {
  return kCodePage437[c];
}

void AppendUtf8(std::string& out, char32_t c) {
  // The lead byte tells the length and each later byte carries six bits: U+2580 becomes E2 96 80.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The refusals of colour are tested first, so NO_COLOR wins over a COLORTERM that announces
// 24-bit.
TermColours TerminalColours() {
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour && *no_colour) return TermColours::kNone;
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return TermColours::kNone;
  const char* announced = std::getenv("COLORTERM");
  if (announced &&
      (std::string_view(announced) == "truecolor" || std::string_view(announced) == "24bit")) {
    return TermColours::kTrue;
  }
  return TermColours::k256;
}

std::string TerminalViewRefusal() {
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") {
    return "the terminal view needs a terminal that can place its cursor, and TERM=dumb cannot; "
           "use the window, or --record FILE";
  }
  return {};
}

// The nearest level per channel gives the nearest cube colour, as squared distances add up by
// channel. The nearest grey replaces it only when strictly closer: 128,128,128 is 147 from the
// cube's 135s but exactly grey 12, index 244, while black stays at the cube's 16.
int Xterm256Index(const TermColour& c) {
  constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  auto level = [&](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    }
    return best;
  };
  auto distance = [&](int r, int g, int b) {
    return (r - c.r) * (r - c.r) + (g - c.g) * (g - c.g) + (b - c.b) * (b - c.b);
  };
  const int r = level(c.r), g = level(c.g), b = level(c.b);
  const int cube = distance(kLevels[r], kLevels[g], kLevels[b]);
  // The greys run from 8 to 238 in steps of 10; the 5 rounds to the nearest step and the clamp
  // holds both ends.
  const int grey = std::clamp(((c.r + c.g + c.b) / 3 - 8 + 5) / 10, 0, 23);
  const int grey_value = 8 + 10 * grey;
  if (distance(grey_value, grey_value, grey_value) < cube) return 232 + grey;
  return 16 + 36 * r + 6 * g + b;
}

TermColour Xterm256Colour(int index) {
  constexpr std::uint8_t kLevels[] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {v, v, v};
  }
  // Indexes below 16 are taken as 16; Xterm256Index does not return them. 196 gives 180, so levels
  // 5, 0, 0: pure red.
  const int i = std::max(index, 16) - 16;
  return {kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]};
}

TermFrame RenderTerminal(const pc::DisplayState& display, int columns, int rows,
                         TermColours colours) {
  TermFrame frame;
  frame.colours = colours;
  frame.columns = std::max(columns, 0);
  frame.rows = std::max(rows, 0);
  frame.cells.assign(static_cast<std::size_t>(frame.columns) * frame.rows, TermCell{});
  // An empty frame has no cells to fit a picture into, so it ends here.
  if (frame.cells.empty()) return frame;
  const bool graphics = display.mode == pc::kModeGraphics;
  if (graphics) {
    RenderGraphics(display, frame);
  } else {
    RenderText(display, frame);
  }
  ReduceColours(frame, graphics);
  return frame;
}

std::string TerminalUpdate(const TermFrame* previous, const TermFrame& next) {
  std::string out;
  // Frames of different sizes cannot be compared cell by cell.
  const bool full = !previous || previous->columns != next.columns || previous->rows != next.rows;
  if (full) out += "\x1b[0m\x1b[2J";
  SgrState colours(next.colours);  // unknown at the start: the first cell sets them
  int cursor_column = -1, cursor_row = -1;
  for (int row = 0; row < next.rows; ++row) {
    for (int column = 0; column < next.columns; ++column) {
      const TermCell& cell = next.at(column, row);
      if (!full && previous->at(column, row) == cell) continue;
      // Writing a glyph moves the cursor on one column, so a run of changed neighbours needs one
      // move. Positions on the terminal count from 1.
      if (cursor_row != row || cursor_column != column) {
        out += "\x1b[";
        AppendNumber(out, row + 1);
        out += ';';
        AppendNumber(out, column + 1);
        out += 'H';
      }
      colours.Apply(out, cell);
      AppendUtf8(out, cell.glyph);
      cursor_row = row;
      // After the last column the cursor waits to wrap: place it again.
      cursor_column = column + 1 < next.columns ? column + 1 : -1;
    }
  }
  return out;
}

std::string TextScreenLines(const pc::DisplayState& display, int columns, TermColours colours) {
  // A cursor at column 0 has written nothing on its row, so that row does not count; at the top
  // left this gives -1 and perhaps no lines at all.
  int last_row = display.cursor_column > 0 ? display.cursor_row : display.cursor_row - 1;
  // Searches upwards from the bottom. The first row with a character becomes last_row, which also
  // ends the outer loop.
  for (int row = pc::kTextRows - 1; row > last_row; --row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      if (!Blank(display.text[row * pc::kTextColumns + column] & 0xFF)) {
        last_row = row;
        break;
      }
    }
  }
  const bool colour = colours != TermColours::kNone;
  const int width = std::max(columns, 0);
  std::string out;
  for (int row = 0; row <= last_row; ++row) {
    int end = pc::kTextColumns;
    while (end > 0) {
      const TermCell cell = TextCell(display, end - 1, row);
      // In colour a space on a background other than black is visible and ends the trimming.
      if (cell.glyph != U' ' || (colour && cell.bg != TermColour{})) break;
      --end;
    }
    // Each line ends with a reset, so the next starts with nothing known about the colours.
    SgrState state(colours, true);
    for (int column = 0; column < end; ++column) {
      if (width > 0 && column > 0 && column % width == 0) {
        // The row goes on on the next line, its colours set again there.
        out += colour ? "\x1b[0m\n" : "\n";
        state = SgrState(colours, true);
      }
      TermCell cell = TextCell(display, column, row);
      // Reduced before Apply, so that neighbours that look the same share one setting and a near
      // black becomes the terminal's own background.
      if (colours == TermColours::k256) {
        cell.fg = Xterm256Colour(Xterm256Index(cell.fg));
        cell.bg = Xterm256Colour(Xterm256Index(cell.bg));
      }
      state.Apply(out, cell);
      AppendUtf8(out, cell.glyph);
    }
    // An empty row has set no colours and needs no reset.
    out += colour && end > 0 ? "\x1b[0m\n" : "\n";
  }
  return out;
}

}  // namespace host
