#pragma once

#include "host/options.h"

// Where the machine's picture goes in the window and how it gets there. Both
// modes fill a 4:3 screen, as on a PC monitor: mode 13h's 320x200 pixels are
// taller than wide, text mode's 720x400 more so.
namespace host {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct ScalePlan {
  // The picture is first scaled by these whole factors, nearest-neighbour...
  int prescale_x = 1;
  int prescale_y = 1;
  // ...then into this rectangle of the output, centred with black bars,
  // smoothly or nearest-neighbour.
  Rect target;
  bool smooth = true;
};

// The largest 4:3 rectangle centred in an output of this size.
Rect FitFourByThree(int output_width, int output_height);

ScalePlan PlanScaling(ScaleMode mode, int source_width, int source_height, int output_width,
                      int output_height);

}  // namespace host
