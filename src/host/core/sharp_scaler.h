#pragma once

#include <cstdint>
#include <vector>

#include "host/core/screen_pixels.h"

// The sharp scale of a picture, which every host that shows one shares: whole
// multiples nearest-neighbour, then a smooth fit into the largest 4:3
// rectangle of the output, as on a PC monitor (mode 13h's 320x200 pixels are
// taller than wide, text mode's 720x400 more so).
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

// The sharp plan: the largest 4:3 rectangle, and the whole factors nearest
// the picture's size in it, each at least 1.
ScalePlan PlanSharpScaling(int source_width, int source_height, int output_width,
                           int output_height);

// The sharp picture made on the CPU: the plan's whole multiples
// nearest-neighbour, then a linear fit into its target, sampled as a GPU's
// linear filter samples a texture (at texel centres, clamped at the edges).
// Shown as it is, the picture needs no filtering where it is drawn.
class SharpScaler {
 public:
  // How the pixels are written: as 32-bit words 0x00RRGGBB (an SDL texture's
  // RGB888), or as the bytes R, G, B, 255 (a web canvas's RGBA).
  enum class Layout { kXrgbWords, kRgbaBytes };

  // Writes the target's plan.target.width x plan.target.height pixels, row by
  // row pitch bytes apart (a multiple of 4), laid out as layout says.
  void Scale(const RgbImage& image, const ScalePlan& plan, std::uint8_t* out, int pitch,
             Layout layout = Layout::kXrgbWords);

 private:
  // An output pixel between two source pixels: weight (of 256) is the second's.
  struct Tap {
    int first = 0;
    int second = 0;
    int weight = 0;
  };
  static void MakeTaps(int source, int factor, int target, std::vector<Tap>& taps);

  int source_width_ = 0, source_height_ = 0;
  ScalePlan plan_;
  std::vector<Tap> columns_, rows_;
  std::vector<std::uint32_t> wide_;    // each source row at the target's width
  std::vector<std::uint32_t> pixels_;  // one source row
};

}  // namespace host
