#pragma once

#include "host/context/options.h"
#include "host/core/sharp_scaler.h"

// Where the machine's picture goes in the window and how it gets there. Both
// modes fill a 4:3 screen, as on a PC monitor: mode 13h's 320x200 pixels are
// taller than wide, text mode's 720x400 more so.
namespace host {

ScalePlan PlanScaling(ScaleMode mode, int source_width, int source_height, int output_width,
                      int output_height);

// The window's size when it opens on a desktop with this much room: 4:3 at
// three or two times mode 13h's width; for integer scaling, the size of mode
// 13h's picture at the largest whole factors near 4:3 that fit (5x by 6x,
// 4x by 5x, 3x by 4x), where there is room for one.
Rect OpeningWindowSize(ScaleMode mode, int usable_width, int usable_height);

}  // namespace host
