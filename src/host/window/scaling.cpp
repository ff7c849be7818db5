#include "host/window/scaling.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// Whole factors whose shape comes closest to 4:3, that is whose ratio comes
// closest to the pixels' own (mode 13h's are 5:6, text mode's 20:27): the
// largest of those within about 12 percent of it, else the closest at the
// largest size. False when the picture does not fit at all.
bool ChooseWholeFactors(int source_width, int source_height, int output_width, int output_height,
                        ScalePlan& plan) {
  const double wanted = 4.0 / 3.0;
  constexpr double kShapeError = 0.12;  // |log(shape / wanted)|
  bool found = false;
  double found_error = 0;
  for (int y = output_height / source_height; y >= 1; --y) {
    // The two whole x factors round this y's exact one.
    const double exact = wanted * y * source_height / source_width;
    for (int x : {static_cast<int>(std::floor(exact)), static_cast<int>(std::ceil(exact))}) {
      if (x < 1 || x * source_width > output_width) continue;
      const double shape = static_cast<double>(x * source_width) / (y * source_height);
      const double error = std::abs(std::log(shape / wanted));
      // Sizes come largest first: a later one wins only by a better shape,
      // where the best so far is not good enough.
      const bool better = !found || (found_error > kShapeError && error < found_error - 1e-9) ||
                          (found_error <= kShapeError && error <= kShapeError &&
                           x * y > plan.prescale_x * plan.prescale_y);
      if (better) {
        found = true;
        found_error = error;
        plan.prescale_x = x;
        plan.prescale_y = y;
      }
    }
  }
  if (!found) return false;
  const int width = plan.prescale_x * source_width;
  const int height = plan.prescale_y * source_height;
  plan.target = {(output_width - width) / 2, (output_height - height) / 2, width, height};
  plan.smooth = false;
  return true;
}

}  // namespace

Rect OpeningWindowSize(ScaleMode mode, int desktop_width, int desktop_height, int usable_width,
                       int usable_height) {
  const int room_width = std::min(usable_width, (2 * desktop_width + 2) / 3);
  const int room_height = std::min(usable_height, (2 * desktop_height + 2) / 3);
  if (mode == ScaleMode::kInteger) {
    // 320x200 is 4:3 at 1.2 times as many rows as columns; 3x by 4x is the
    // first pair near enough to it.
    for (int across = 16; across >= 3; --across) {
      const int down = (12 * across + 5) / 10;
      if (320 * across <= room_width && 200 * down <= room_height) {
        return {0, 0, 320 * across, 200 * down};
      }
    }
  }
  int factor = std::min(room_width / 320, room_height / 240);
  if (factor < 2 && usable_width >= 640 && usable_height >= 480) factor = 2;
  factor = std::max(factor, 1);
  return {0, 0, 320 * factor, 240 * factor};
}

ScalePlan PlanScaling(ScaleMode mode, int source_width, int source_height, int output_width,
                      int output_height) {
  const ScalePlan sharp =
      PlanSharpScaling(source_width, source_height, output_width, output_height);
  if (mode == ScaleMode::kSmooth) return {.target = sharp.target};
  if (mode == ScaleMode::kInteger) {
    ScalePlan whole = {.target = sharp.target};
    if (ChooseWholeFactors(source_width, source_height, output_width, output_height, whole)) {
      return whole;
    }
  }
  return sharp;
}

}  // namespace host
