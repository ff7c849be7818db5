#include "host/scaling.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// Whole factors as large as fit whose shape comes within about 12 percent of
// 4:3; where none does (text mode's cells are tall), the nearest shape at the
// largest size. False when the picture does not fit at all.
bool ChooseWholeFactors(int source_width, int source_height, int output_width, int output_height,
                        ScalePlan& plan) {
  const double wanted = 4.0 / 3.0;
  constexpr double kShapeError = 0.12;  // |log(shape / wanted)|
  bool found = false;
  for (int y = output_height / source_height; y >= 1; --y) {
    // The better of the two whole x factors round this y's exact one.
    const double exact = wanted * y * source_height / source_width;
    int best_x = 0;
    double best_error = 0;
    for (int x : {static_cast<int>(std::floor(exact)), static_cast<int>(std::ceil(exact))}) {
      if (x < 1 || x * source_width > output_width) continue;
      const double shape = static_cast<double>(x * source_width) / (y * source_height);
      const double error = std::abs(std::log(shape / wanted));
      if (best_x == 0 || error < best_error) {
        best_x = x;
        best_error = error;
      }
    }
    if (best_x == 0) continue;
    // The largest size is kept in case no smaller one has a good shape.
    if (!found || best_error <= kShapeError) {
      found = true;
      plan.prescale_x = best_x;
      plan.prescale_y = y;
    }
    if (best_error <= kShapeError) break;
  }
  if (!found) return false;
  const int width = plan.prescale_x * source_width;
  const int height = plan.prescale_y * source_height;
  plan.target = {(output_width - width) / 2, (output_height - height) / 2, width, height};
  plan.smooth = false;
  return true;
}

}  // namespace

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

  if (mode == ScaleMode::kInteger &&
      ChooseWholeFactors(source_width, source_height, output_width, output_height, plan)) {
    return plan;
  }
  plan.prescale_x = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(plan.target.width) / source_width)));
  plan.prescale_y = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(plan.target.height) / source_height)));
  return plan;
}

}  // namespace host
