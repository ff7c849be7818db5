#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/colour.h"
#include "pc/machine.h"

// The machine's screen as text for a terminal: mode 13h as half-block
// characters, two pixels to a cell, fitted to the terminal's size; text mode as
// its characters in the attribute's colours. In 24-bit colour, in the 256
// colours of xterm's palette, or with no colour at all.
namespace host {

enum class TermColours {
  kTrue,  // 24-bit
  k256,   // xterm's 6x6x6 cube and 24 greys
  kNone,  // characters only; mode 13h's pixels as shades of ASCII
};

// The colours a terminal takes, from the environment: none where NO_COLOR is
// set (and not empty) or TERM is dumb; 24-bit where COLORTERM announces it
// (truecolor or 24bit); else 256.
TermColours TerminalColours();

// Why the terminal view cannot draw on this terminal, or empty: TERM=dumb has
// no way to place the cursor.
std::string TerminalViewRefusal();

using TermColour = Rgb8;

// One character cell: the glyph in fg on bg. A half block's top half is fg and
// its bottom half bg.
struct TermCell {
  char32_t glyph = U' ';
  TermColour fg{};
  TermColour bg{};
  bool operator==(const TermCell&) const = default;
};

inline constexpr char32_t kUpperHalfBlock = U'\u2580';

struct TermFrame {
  int columns = 0;
  int rows = 0;
  std::vector<TermCell> cells;  // row by row
  TermColours colours = TermColours::kTrue;
  const TermCell& at(int column, int row) const { return cells[row * columns + column]; }
};

// The screen on a terminal of columns x rows cells. Mode 13h keeps its 4:3
// shape, taking cells as twice as tall as wide, centred on black; each half
// cell takes the colour of the pixel under its centre, and a cell whose halves
// agree is a space on that colour. Text mode is centred when it fits and shows
// its top left part when it does not. In 256 colours each colour is the
// palette's nearest; with none, a picture cell is a character as dense as its
// two pixels are bright, and text keeps only its characters.
TermFrame RenderTerminal(const pc::DisplayState& display, int columns, int rows,
                         TermColours colours = TermColours::kTrue);

// What to write to a terminal showing previous to make it show next: only the
// cells that changed, or everything after a clear when there is no previous
// frame of the same size. Leaves the colours set; the next update sets its own.
std::string TerminalUpdate(const TermFrame* previous, const TermFrame& next);

// The text screen as lines to leave on a terminal when the program ends, as a
// PC leaves its screen at the DOS prompt: the rows down to the last one written
// or the cursor's, each without its trailing blanks, a row longer than columns
// wrapped onto the next line (columns 0: none is). In colour each run of cells
// is set in its attribute's colours, a black background left as the
// terminal's own, and every line ends with the colours reset.
std::string TextScreenLines(const pc::DisplayState& display, int columns,
                            TermColours colours = TermColours::kTrue);

// The colour of xterm's 256 nearest to c: its index, and the colour it shows.
int Xterm256Index(const TermColour& c);
TermColour Xterm256Colour(int index);

// The character a code page 437 byte shows, as Unicode.
char32_t Cp437ToUnicode(std::uint8_t c);
void AppendUtf8(std::string& out, char32_t c);

}  // namespace host
