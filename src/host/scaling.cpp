#include "host/scaling.h"

#include <algorithm>
#include <cmath>

namespace host {

Rect FitFourByThree(int output_width, int output_height) {
  int width = output_width;
  int height = output_width * 3 / 4;
  if (height > output_height) {
    height = output_height;
    width = output_height * 4 / 3;
  }
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

ScalePlan PlanScaling(ScaleMode mode, int source_width, int source_height, int output_width,
                      int output_height) {
  ScalePlan plan;
  plan.target = FitFourByThree(output_width, output_height);
  if (mode == ScaleMode::kSmooth) return plan;

  if (mode == ScaleMode::kInteger) {
    // Whole factors whose ratio comes nearest to the 4:3 shape, as large as fit.
    const double ratio = 4.0 / 3.0 * source_height / source_width;  // x factor per y factor
    for (int y = output_height / source_height; y >= 1; --y) {
      const int x = std::max(1, static_cast<int>(std::lround(y * ratio)));
      if (x * source_width > output_width) continue;
      const int width = x * source_width;
      const int height = y * source_height;
      plan.prescale_x = x;
      plan.prescale_y = y;
      plan.target = {(output_width - width) / 2, (output_height - height) / 2, width, height};
      plan.smooth = false;
      return plan;
    }
    // An output smaller than the picture: as sharp does.
  }
  plan.prescale_x = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(plan.target.width) / source_width)));
  plan.prescale_y = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(plan.target.height) / source_height)));
  return plan;
}

}  // namespace host
