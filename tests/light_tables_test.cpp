/*
 * Builds the light's colour ramp and its path in full, then compares chosen entries with known
 * values and holds the whole path within its bounds.
 */
#include <gtest/gtest.h>

#include "effect/bump_light.h"

namespace {

struct RampCase {
  int i, red, green, blue;
};

TEST(LightTables, RampEntries) {
  effect::LightRamp ramp;
  effect::BuildLightRamp(ramp);
  const RampCase cases[] = {{0, 0, 0, 0},     {1, 0, 0, 1},      {30, 3, 15, 32},  {64, 16, 32, 57},
                            {90, 31, 45, 63}, {126, 62, 63, 51}, {127, 63, 63, 50}};
  for (const RampCase& c : cases) {
    SCOPED_TRACE("ramp entry " + std::to_string(c.i));
    EXPECT_EQ(ramp[c.i * 3], c.red);
    EXPECT_EQ(ramp[c.i * 3 + 1], c.green);
    EXPECT_EQ(ramp[c.i * 3 + 2], c.blue);
  }
}

struct PathCase {
  int i, x, y;
};

TEST(LightTables, PathEntries) {
  effect::LightPath path;
  effect::BuildLightPath(path);
  // The path is an ellipse about (160, 100), 80 wide and 50 high each way, starting at the top and
  // reaching the left at 64: entry 32 is 160 - 56.6, rounded to 103.
  const PathCase cases[] = {{0, 160, 50},    {1, 158, 50},    {32, 103, 65},   {64, 80, 100},
                            {128, 160, 150}, {133, 170, 150}, {192, 240, 100}, {255, 162, 50}};
  for (const PathCase& c : cases) {
    SCOPED_TRACE("path entry " + std::to_string(c.i));
    EXPECT_EQ(path[c.i].x, c.x);
    EXPECT_EQ(path[c.i].y, c.y);
  }
  for (const auto& p : path) {
    EXPECT_GE(p.x, 80);
    EXPECT_LE(p.x, 240);
    EXPECT_GE(p.y, 50);
    EXPECT_LE(p.y, 150);
  }
}

}  // namespace
