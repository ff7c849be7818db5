/*
 * Turns a copy of the machine's display into text for a terminal. RenderTerminal fills a grid of
 * cells, each a glyph with two colours, from the pixels or from the text screen; TerminalUpdate
 * compares that grid with an earlier one and writes the escape sequences and UTF-8 for what
 * changed. TextScreenLines skips the grid and writes the text rows as lines. Both writers keep the
 * colours already sent in an SgrState, so the previous frame given to TerminalUpdate must be what
 * the terminal now shows.
 */
#include "host/terminal_render.h"

#include <algorithm>
#include <array>

#include "host/png_image.h"
#include "host/screen_image.h"
#include "host/vga_font.h"

namespace host {
namespace {

bool Blank(std::uint8_t character) {
  return character == 0 || character == ' ' || character == 255;
}

void RenderGraphics(const pc::DisplayState& display, TermFrame& frame) {
  const Palette palette = DacPalette(display);
  // The picture in half cells, 4:3.
  const int half_rows = frame.rows * 2;
  int width, height;
  // The largest 4:3 area that fits, with a half cell taken as square, rounded to the nearest. 80
  // by 24 cells give 48 half rows: 240 > 192, so the height is 48, the width (384 + 3) / 6 = 64
  // and left 8. With 40 rows the width decides: 80 by 60, top 10.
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
  std::vector<int> source_column(frame.columns, -1);
  for (int x = 0; x < width; ++x) {
    // Samples at the middle of each column: 320 pixels shown in 64 columns take pixel 2 for x = 0
    // and 317 for x = 63. Columns beside the picture keep -1.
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
      // Two equal halves become a space, for which SgrState sends no foreground.
      cell =
          upper == lower ? TermCell{U' ', upper, upper} : TermCell{kUpperHalfBlock, upper, lower};
    }
  }
}

// The low byte is the character, the high byte the attribute: 0x9F41 gives 'A' in colour 15 on
// colour 1. A blank takes its background as foreground too, so blanks that differ only in
// foreground compare equal and are not sent again.
TermCell TextCell(const pc::DisplayState& display, int column, int row) {
  const pc::TextCell cell = display.text[row * pc::kTextColumns + column];
  const std::uint8_t character = cell & 0xFF;
  const std::uint8_t attribute = cell >> 8;
  // Bit 7 of the attribute is the blink bit, not a background colour.
  const TermColour background = TextColour(display, attribute >> 4 & 7);
  if (Blank(character)) return {U' ', background, background};
  return {Cp437ToUnicode(character), TextColour(display, attribute & 15), background};
}

void RenderText(const pc::DisplayState& display, TermFrame& frame) {
  // A larger terminal centres the text screen, with default cells around it; a smaller one shows
  // its top left part.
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

// Puts both colours in one sequence. At least one pointer must be set: with neither, the result
// would be ESC[m, which resets all attributes.
void AppendColours(std::string& out, const TermColour* fg, const TermColour* bg) {
  out += "\x1b[";
  bool first = true;
  auto add = [&](const char* kind, const TermColour& c) {
    if (!first) out += ';';
    first = false;
    out += kind;
    AppendNumber(out, c.r);
    out += ';';
    AppendNumber(out, c.g);
    out += ';';
    AppendNumber(out, c.b);
  };
  if (fg) add("38;2;", *fg);
  if (bg) add("48;2;", *bg);
  out += 'm';
}

// The colours the terminal has, so that a cell sets only those it changes. A
// space shows only its background and leaves the foreground as it is.
struct SgrState {
  bool fg_known = false, bg_known = false;
  TermColour fg, bg;
  void Apply(std::string& out, const TermCell& cell) {
    const bool set_fg = cell.glyph != U' ' && (!fg_known || fg != cell.fg);
    const bool set_bg = !bg_known || bg != cell.bg;
    if (set_fg || set_bg) {
      AppendColours(out, set_fg ? &cell.fg : nullptr, set_bg ? &cell.bg : nullptr);
    }
    // A space's foreground was not sent, so it must not be recorded; a later glyph of that colour
    // would otherwise go out in the old one.
    if (set_fg) {
      fg = cell.fg;
      fg_known = true;
    }
    bg = cell.bg;
    bg_known = true;
  }
};

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t c) {
  return kCodePage437[c];
}

// The lead byte tells the length, and each further byte carries six bits: U+2580 becomes E2 96 80.
void AppendUtf8(std::string& out, char32_t c) {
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

TermFrame RenderTerminal(const pc::DisplayState& display, int columns, int rows) {
  TermFrame frame;
  frame.columns = std::max(columns, 0);
  frame.rows = std::max(rows, 0);
  frame.cells.assign(static_cast<std::size_t>(frame.columns) * frame.rows, TermCell{});
  if (frame.cells.empty()) return frame;
  if (display.mode == pc::kModeGraphics) {
    RenderGraphics(display, frame);
  } else {
    RenderText(display, frame);
  }
  return frame;
}

std::string TerminalUpdate(const TermFrame* previous, const TermFrame& next) {
  std::string out;
  // Without a frame of the same size there is nothing to compare with, so the screen is cleared
  // and every cell sent. When full is false, previous is not null.
  const bool full = !previous || previous->columns != next.columns || previous->rows != next.rows;
  if (full) out += "\x1b[0m\x1b[2J";
  SgrState colours;  // unknown at the start: the first cell sets them
  int cursor_column = -1, cursor_row = -1;
  for (int row = 0; row < next.rows; ++row) {
    for (int column = 0; column < next.columns; ++column) {
      const TermCell& cell = next.at(column, row);
      if (!full && previous->at(column, row) == cell) continue;
      // Printing a glyph moves the cursor on, so a run of changed cells needs one move. Positions
      // count from 1: cells 5 and 6 of row 2 take a single ESC[3;6H.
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

std::string TextScreenLines(const pc::DisplayState& display, int columns) {
  // Rows down to the cursor are kept even when blank; a cursor in column 0 has not begun its row,
  // so that one does not count. The loop then looks from the bottom for text below the cursor. A
  // blank screen with the cursor at the top left leaves -1, and so no lines.
  int last_row = display.cursor_column > 0 ? display.cursor_row : display.cursor_row - 1;
  for (int row = pc::kTextRows - 1; row > last_row; --row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      if (!Blank(display.text[row * pc::kTextColumns + column] & 0xFF)) {
        last_row = row;
        break;
      }
    }
  }
  const int width = std::min(std::max(columns, 0), pc::kTextColumns);
  std::string out;
  for (int row = 0; row <= last_row; ++row) {
    int end = width;
    // Trailing blanks go only where their background is the default colour; a coloured bar is kept
    // up to its end.
    while (end > 0) {
      const TermCell cell = TextCell(display, end - 1, row);
      if (cell.glyph != U' ' || cell.bg != TermColour{}) break;
      --end;
    }
    // Starts anew for each row, since the reset that ends a row undoes the colours sent before.
    SgrState colours;
    for (int column = 0; column < end; ++column) {
      const TermCell cell = TextCell(display, column, row);
      colours.Apply(out, cell);
      AppendUtf8(out, cell.glyph);
    }
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace host
