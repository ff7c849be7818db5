#pragma once

#include "host/context/options.h"
#include "host/core/sharp_scaler.h"

// Where the machine's picture goes in the window and how it gets there. Both
// modes fill a 4:3 screen, as on a PC monitor: mode 13h's 320x200 pixels are
// taller than wide, text mode's 720x400 more so.
namespace host {

ScalePlan PlanScaling(ScaleMode mode, int source_width, int source_height, int output_width,
                      int output_height);

// The window's size when it opens on a desktop of this size with this much
// room for windows: the largest whole multiple of 320x240 (4:3 at mode 13h's
// width) that fits about two thirds of the desktop, and at least 640x480
// where the room has it; for integer scaling, mode 13h's picture at the
// largest whole factors near 4:3 that fit so (3x by 4x, 4x by 5x, 5x by 6x,
// 6x by 7x...), or as sharp where none does.
Rect OpeningWindowSize(ScaleMode mode, int desktop_width, int desktop_height, int usable_width,
                       int usable_height);

}  // namespace host
