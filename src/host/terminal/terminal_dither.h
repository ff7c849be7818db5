#pragma once

#include "host/terminal/terminal_render.h"

// A picture's colours in the 256 of xterm's palette, ordered-dithered: the
// colours a few neighbouring half cells show average to the colour they
// stand for, where the nearest colour alone turns dark blues grey or teal and
// bands the light's smooth ramps.
namespace host {

// The index of xterm's palette for colour c at half cell (x, y) of a picture.
// A colour with some hue is mixed on each channel from the two levels of the
// 6x6x6 cube around it, every channel at the same threshold of a 4x4 Bayer
// pattern, so that its hue stays; a grey, from the two greys around it of all
// the palette's greys (the cube's six and the ramp's 24). A colour that is in
// the palette is itself everywhere. The pattern is fixed to the position, so a
// still picture stays still.
int DitheredXterm256Index(const TermColour& c, int x, int y);

// The 16 colours of a terminal's basic palette (SGR 30-37 and 90-97), in
// their order, as the PC's text mode shows them, which most terminals'
// defaults are near.
TermColour Ansi16Colour(int index);
// The one of the 16 nearest to c.
int Ansi16Index(const TermColour& c);
// The one for c at half cell (x, y), dithered: c moved by the 4x4 Bayer
// pattern's threshold, up to half a step of the palette either way, then the
// nearest.
int DitheredAnsi16Index(const TermColour& c, int x, int y);

}  // namespace host
