#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "display/picture.h"
#include "display/screen.h"
#include "effect/bump_light.h"
#include "effect/render_light_fast.h"
#include "support/intro_rig.h"

namespace {

constexpr int kWidth = 320;
constexpr int kBufferBytes = 65535;
constexpr int kPixels = 64000;

using Buffer = std::vector<std::uint8_t>;
using RenderFunction = void (*)(std::int16_t, std::int16_t, const std::uint8_t*, std::uint8_t*);

// The light path as the start-up builds it.
const effect::LightPath& Path() {
  static const effect::LightPath path = [] {
    effect::LightPath built;
    effect::BuildLightPath(built);
    return built;
  }();
  return path;
}

Buffer Cleared() {
  return Buffer(kBufferBytes, 0);
}

std::uint8_t& At(Buffer& buffer, int column, int row) {
  return buffer[row * kWidth + column];
}

// Every byte drawn at random: the steepest slopes a picture can have.
Buffer RandomPicture(unsigned seed) {
  std::mt19937 random(seed);
  Buffer picture = Cleared();
  for (int i = 0; i < kPixels; ++i) picture[i] = static_cast<std::uint8_t>(random());
  return picture;
}

// Bold shapes at 247 on 0, as the show's pictures are drawn: rectangles of all
// sizes down to single pixels, some touching the picture's edges.
Buffer StepPicture(unsigned seed) {
  std::mt19937 random(seed);
  Buffer picture = Cleared();
  for (int shape = 0; shape < 60; ++shape) {
    const int width = 1 + static_cast<int>(random() % 70);
    const int height = 1 + static_cast<int>(random() % 50);
    const int left = static_cast<int>(random() % kWidth);
    const int top = static_cast<int>(random() % 200);
    for (int row = top; row < std::min(200, top + height); ++row) {
      for (int column = left; column < std::min(kWidth, left + width); ++column) {
        At(picture, column, row) = 247;
      }
    }
  }
  return picture;
}

// Where the two buffers first differ, as work column and row.
testing::AssertionResult SameBytes(const Buffer& expected, const Buffer& actual) {
  const auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin());
  if (e == expected.end()) return testing::AssertionSuccess();
  const auto offset = static_cast<int>(e - expected.begin());
  return testing::AssertionFailure()
         << "byte " << offset << " (column " << offset % kWidth << ", row " << offset / kWidth
         << ") is " << int{*a} << ", not " << int{*e};
}

// --- The renderer's rules, checked on the reference and on every fast build.

struct Renderer {
  std::string name;
  bool (*supported)();
  RenderFunction render;
};

// A renderer by its name in the tests' listings, the same in every build (its
// bytes hold function addresses).
void PrintTo(const Renderer& renderer, std::ostream* out) {
  *out << renderer.name;
}

bool Everywhere() {
  return true;
}

std::vector<Renderer> AllRenderers() {
  std::vector<Renderer> renderers{{"reference", Everywhere, effect::RenderLight}};
  for (const effect::RenderLightVariant& variant : effect::RenderLightVariants()) {
    renderers.push_back({variant.name, variant.supported, variant.render});
  }
  return renderers;
}

class RenderLightRules : public testing::TestWithParam<Renderer> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << "this processor cannot run " << GetParam().name;
  }
  void Render(int x, int y, const Buffer& source, Buffer& work) const {
    GetParam().render(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), source.data(),
                      work.data());
  }
};

struct PixelCase {
  const char* what;
  int column, row, value;
};

TEST_P(RenderLightRules, FlatPictureGivesASquareGlow) {
  const Buffer source = Cleared();
  Buffer work = Cleared();
  Render(160, 50, source, work);
  const PixelCase cases[] = {
      {"brightest, two columns left of the light", 158, 50, 126},
      {"one row below the brightest", 158, 51, 125},
      {"left end of the glow", 69, 50, 1},
      {"right end of the glow", 247, 50, 1},
      {"left of the glow", 68, 50, 0},
      {"right of the glow", 248, 50, 0},
      {"last row of the glow", 158, 139, 1},
      {"first row below the glow", 158, 140, 0},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(At(work, c.column, c.row), c.value);
  }
  for (int i = 140 * kWidth; i < kPixels; ++i) {
    ASSERT_EQ(work[i], 0) << "row " << i / kWidth << " column " << i % kWidth;
  }
}

// A picture of 0 but for one pixel of height h next to source pixel (100, 200),
// lit from where the positional offsets there are 0: the slope alone is the
// offset.
enum class Neighbour { kRight, kLeft, kBelow, kAbove };

struct SlopeCase {
  const char* what;
  Neighbour neighbour;
  int height;
  int value;
};

TEST_P(RenderLightRules, AnOffsetOfExactly90AddsNothing) {
  constexpr int kRow = 100, kColumn = 200;
  const SlopeCase cases[] = {
      {"dx 89", Neighbour::kRight, 89, 1},  {"dx 90", Neighbour::kRight, 90, 0},
      {"dx 91", Neighbour::kRight, 91, 0},  {"dx -89", Neighbour::kLeft, 89, 1},
      {"dx -90", Neighbour::kLeft, 90, 0},  {"dy 89", Neighbour::kBelow, 89, 1},
      {"dy 90", Neighbour::kBelow, 90, 0},  {"dy -89", Neighbour::kAbove, 89, 1},
      {"dy -90", Neighbour::kAbove, 90, 0}, {"dy -247", Neighbour::kAbove, 247, 0},
  };
  for (const SlopeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer source = Cleared();
    switch (c.neighbour) {
      case Neighbour::kRight:
        At(source, kColumn + 1, kRow) = c.height;
        break;
      case Neighbour::kLeft:
        At(source, kColumn - 1, kRow) = c.height;
        break;
      case Neighbour::kBelow:
        At(source, kColumn, kRow + 1) = c.height;
        break;
      case Neighbour::kAbove:
        At(source, kColumn, kRow - 1) = c.height;
        break;
    }
    Buffer work = Cleared();
    Render(kColumn + 1, kRow - 1, source, work);
    EXPECT_EQ(At(work, kColumn - 1, kRow - 1), c.value);
  }
  // The same on a flat picture, from the light's position alone.
  const Buffer flat = Cleared();
  Buffer work = Cleared();
  Render(160, 100, flat, work);
  const PixelCase positional[] = {
      {"dx 90", 68, 100, 0},   {"dx 89", 69, 100, 1},   {"dx -90", 248, 100, 0},
      {"dx -89", 247, 100, 1}, {"dy 90", 158, 10, 0},   {"dy 89", 158, 11, 1},
      {"dy -90", 158, 190, 0}, {"dy -89", 158, 189, 1},
  };
  for (const PixelCase& c : positional) {
    SCOPED_TRACE(std::string("flat, ") + c.what);
    EXPECT_EQ(At(work, c.column, c.row), c.value);
  }
}

TEST_P(RenderLightRules, SumsSaturateAt255) {
  struct Case {
    const char* what;
    int fill, column, row, value;
  };
  const Case cases[] = {
      {"200 + 126", 200, 158, 50, 255}, {"200 + 1", 200, 69, 50, 201},
      {"200 + 0", 200, 68, 50, 200},    {"129 + 126", 129, 158, 50, 255},
      {"128 + 126", 128, 158, 50, 254}, {"255 + 126", 255, 158, 50, 255},
  };
  const Buffer source = Cleared();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buffer work(kBufferBytes, static_cast<std::uint8_t>(c.fill));
    Render(160, 50, source, work);
    EXPECT_EQ(At(work, c.column, c.row), c.value);
  }
}

TEST_P(RenderLightRules, NeverWritesTheLastTwoRowsAndColumns) {
  const Buffer pictures[] = {RandomPicture(1), StepPicture(2), Cleared()};
  for (const Buffer& source : pictures) {
    Buffer work = Cleared();
    std::fill(work.begin() + kPixels, work.end(), 0xA5);
    for (int k = 0; k < 256; k += 5) {
      Render(Path()[k].x, Path()[k].y, source, work);
    }
    for (int row = 0; row < 200; ++row) {
      for (int column = 0; column < kWidth; ++column) {
        if (row < 198 && column < 318) continue;
        ASSERT_EQ(At(work, column, row), 0) << "column " << column << ", row " << row;
      }
    }
    for (int i = kPixels; i < kBufferBytes; ++i) ASSERT_EQ(work[i], 0xA5) << "byte " << i;
  }
}

TEST_P(RenderLightRules, ASteepColumnDisplacesTheGlow) {
  Buffer source = Cleared();
  for (int row = 0; row < 200; ++row) At(source, 250, row) = 247;
  Buffer work = Cleared();
  Render(80, 100, source, work);
  // Source column 249 rises by 247 to its right: lit as the flat pixel 247
  // columns further left would be.
  EXPECT_EQ(At(work, 248, 100), 18);
  for (int row = 0; row < 198; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(At(work, 248, row) != 0, row >= 15 && row <= 185);
    // Source column 251 falls by 247: pushed far out of reach.
    EXPECT_EQ(At(work, 250, row), 0);
    // The flat glow of this light ends at column 167.
    EXPECT_EQ(At(work, 168, row), 0);
    EXPECT_EQ(At(work, 200, row), 0);
  }
}

// The lights of a frame, 133 path entries apart, never add up beyond the ramp.
TEST_P(RenderLightRules, AFramesTwoLightsStayWithin126) {
  for (int k = 0; k < 256; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    const Buffer source = k % 2 ? StepPicture(1000 + k) : RandomPicture(1000 + k);
    Buffer work = Cleared();
    const effect::LightPosition a = Path()[k];
    const effect::LightPosition b = Path()[(k + 133) % 256];
    Render(a.x, a.y, source, work);
    Render(b.x, b.y, source, work);
    const auto brightest = *std::max_element(work.begin(), work.end());
    ASSERT_LE(brightest, 126);
  }
}

INSTANTIATE_TEST_SUITE_P(AllRenderers, RenderLightRules, testing::ValuesIn(AllRenderers()),
                         [](const testing::TestParamInfo<Renderer>& info) {
                           return info.param.name;
                         });

// --- Each fast build against the reference, byte for byte.

struct Build {
  const effect::RenderLightVariant* variant;
};

void PrintTo(const Build& build, std::ostream* out) {
  *out << build.variant->name;
}

class FastRenderLight : public testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    const effect::RenderLightVariant& variant = *GetParam().variant;
    if (!variant.supported()) GTEST_SKIP() << "this processor cannot run " << variant.name;
  }
};

struct Picture {
  const char* name;
  Buffer pixels;
};

std::vector<Picture> ComparisonPictures() {
  return {
      {"random bytes", RandomPicture(7)}, {"steps of 247", StepPicture(8)}, {"flat", Cleared()}};
}

// Every position of the path, the corners and sides of the box it stays in,
// the corners of the screen, the farthest positions the scaled AVX2 form takes
// and the nearest it hands on, and positions where the 16-bit offsets wrap.
std::vector<effect::LightPosition> ComparisonPositions() {
  std::vector<effect::LightPosition> positions(Path().begin(), Path().end());
  const effect::LightPosition extremes[] = {
      {80, 50},         {240, 50},       {80, 150},       {240, 150},  {80, 100},    {240, 100},
      {160, 50},        {160, 150},      {0, 0},          {319, 199},  {-500, -500}, {600, 600},
      {-500, 600},      {600, -500},     {-501, 100},     {601, 100},  {100, -501},  {100, 601},
      {1000, 100},      {100, 1000},     {2100, 100},     {100, 2100}, {-1000, 900}, {32767, 32767},
      {-32768, -32768}, {-32768, 32767}, {32767, -32768},
  };
  positions.insert(positions.end(), std::begin(extremes), std::end(extremes));
  return positions;
}

// A work buffer that already holds light, high enough in places to saturate.
Buffer LitWork(unsigned seed) {
  std::mt19937 random(seed);
  Buffer work(kBufferBytes);
  for (auto& byte : work) byte = static_cast<std::uint8_t>(random());
  return work;
}

TEST_P(FastRenderLight, OneLightMatchesTheReference) {
  const effect::RenderLightVariant& variant = *GetParam().variant;
  const auto positions = ComparisonPositions();
  for (const Picture& picture : ComparisonPictures()) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const effect::LightPosition p = positions[i];
      SCOPED_TRACE(std::string(picture.name) + ", light at (" + std::to_string(p.x) + ", " +
                   std::to_string(p.y) + ")");
      Buffer expected = i % 2 ? LitWork(static_cast<unsigned>(i)) : Cleared();
      Buffer actual = expected;
      effect::RenderLight(p.x, p.y, picture.pixels.data(), expected.data());
      variant.render(p.x, p.y, picture.pixels.data(), actual.data());
      ASSERT_TRUE(SameBytes(expected, actual));
    }
  }
}

// Calls check(picture, a, b, work, i) for every picture and light pair: the
// frame's pairs, 133 entries apart, and the extremes paired with the path, on a
// cleared or an already lit work buffer; stops at the first fatal failure.
template <typename Check>
void ForEachLightPair(const std::vector<Picture>& pictures, Check check) {
  const auto positions = ComparisonPositions();
  for (const Picture& picture : pictures) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const effect::LightPosition a = positions[i];
      const effect::LightPosition b = i < 256 ? Path()[(i + 133) % 256] : Path()[i % 256];
      SCOPED_TRACE(std::string(picture.name) + ", lights at (" + std::to_string(a.x) + ", " +
                   std::to_string(a.y) + ") and (" + std::to_string(b.x) + ", " +
                   std::to_string(b.y) + ")");
      Buffer work = i % 3 == 2 ? LitWork(static_cast<unsigned>(i)) : Cleared();
      check(picture, a, b, work, i);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST_P(FastRenderLight, TwoLightsInOnePassMatchTwoReferenceCalls) {
  const effect::RenderLightVariant& variant = *GetParam().variant;
  ForEachLightPair(ComparisonPictures(), [&](const Picture& picture, effect::LightPosition a,
                                             effect::LightPosition b, Buffer& work, std::size_t) {
    Buffer expected = work;
    effect::RenderLight(a.x, a.y, picture.pixels.data(), expected.data());
    effect::RenderLight(b.x, b.y, picture.pixels.data(), expected.data());
    variant.render_pair(a, b, picture.pixels.data(), work.data());
    ASSERT_TRUE(SameBytes(expected, work));
  });
}

// The show's eight pictures, as the scenes light them.
std::vector<Picture> ShowPictures() {
  std::vector<Picture> pictures;
  for (int n = 1; n <= 8; ++n) {
    static const char* const kNames[] = {"Picture 1", "Picture 2", "Picture 3", "Picture 4",
                                         "Picture 5", "Picture 6", "Picture 7", "Picture 8"};
    Picture picture{kNames[n - 1], Cleared()};
    display::ExpandPicture(display::PictureFile(n), picture.pixels.data());
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// The frame cycle's four steps in one pass: what two RenderLight calls, the
// copy of work's pixels to the screen and the clear of work leave, on every
// picture of the show and the pictures above, for a whole round of the path's
// frame pairs and the extremes, whatever work and the screen held before.
TEST_P(FastRenderLight, ALitFramePresentedInOnePassMatchesTheFrameCycle) {
  const effect::RenderLightVariant& variant = *GetParam().variant;
  std::vector<Picture> pictures = ShowPictures();
  for (Picture& picture : ComparisonPictures()) pictures.push_back(std::move(picture));
  ForEachLightPair(pictures, [&](const Picture& picture, effect::LightPosition a,
                                 effect::LightPosition b, Buffer& work, std::size_t i) {
    Buffer expected = work;
    effect::RenderLight(a.x, a.y, picture.pixels.data(), expected.data());
    effect::RenderLight(b.x, b.y, picture.pixels.data(), expected.data());
    expected.resize(kPixels);
    Buffer screen = LitWork(static_cast<unsigned>(i + 1000));
    screen.resize(kPixels);
    variant.present_pair(a, b, picture.pixels.data(), work.data(), work.size(), screen.data());
    ASSERT_TRUE(SameBytes(expected, screen)) << "on the screen";
    ASSERT_TRUE(SameBytes(Cleared(), work)) << "in work";
  });
}

// Work is cleared as far as it is asked to be, and no further.
TEST_P(FastRenderLight, ALitFramePresentedInOnePassClearsTheBytesItIsGiven) {
  const effect::RenderLightVariant& variant = *GetParam().variant;
  const Buffer source = StepPicture(3);
  for (const std::size_t bytes : {std::size_t{kPixels}, std::size_t{kPixels + 1}}) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    Buffer work(kBufferBytes, 9);
    Buffer screen(kPixels);
    variant.present_pair(Path()[0], Path()[133], source.data(), work.data(), bytes, screen.data());
    Buffer expected(kBufferBytes, 9);
    std::fill_n(expected.begin(), bytes, 0);
    EXPECT_TRUE(SameBytes(expected, work));
  }
}

std::vector<Build> Builds() {
  std::vector<Build> builds;
  for (const auto& variant : effect::RenderLightVariants()) builds.push_back({&variant});
  return builds;
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, FastRenderLight, testing::ValuesIn(Builds()),
                         [](const testing::TestParamInfo<Build>& info) {
                           return std::string(info.param.variant->name);
                         });

TEST(FastRenderLightChoice, PicksASupportedBuildAndKeepsTheBytes) {
  const effect::RenderLightVariant& chosen = effect::ChosenRenderLightVariant();
  EXPECT_TRUE(chosen.supported()) << chosen.name;
  // The widest supported build is the one chosen.
  for (const auto& variant : effect::RenderLightVariants()) {
    if (variant.supported()) {
      EXPECT_EQ(&variant, &chosen) << variant.name << " is supported and comes first";
      break;
    }
  }
  const Buffer source = StepPicture(11);
  Buffer expected = Cleared();
  Buffer one = Cleared();
  Buffer pair = Cleared();
  const effect::LightPosition a = Path()[40];
  const effect::LightPosition b = Path()[173];
  effect::RenderLight(a.x, a.y, source.data(), expected.data());
  effect::RenderLight(b.x, b.y, source.data(), expected.data());
  effect::RenderLightFast(a.x, a.y, source.data(), one.data());
  effect::RenderLightFast(b.x, b.y, source.data(), one.data());
  effect::RenderLightPair(a, b, source.data(), pair.data());
  Buffer presented = Cleared();
  Buffer screen(kPixels);
  effect::PresentLitFrame(a, b, source.data(), presented.data(), presented.size(), screen.data());
  EXPECT_TRUE(SameBytes(expected, one));
  EXPECT_TRUE(SameBytes(expected, pair));
  EXPECT_TRUE(SameBytes(Buffer(expected.begin(), expected.begin() + kPixels), screen));
}

// --- The frame cycle shows the same frames with either renderer.

struct FramesRun {
  pc::DisplayState screen;
  Buffer work;
  pc::Record record;
};

FramesRun RunFrames(show::FrameLights lights, const Buffer& picture, int frames) {
  support::IntroRig rig;
  rig.intro.frame_lights = lights;
  FramesRun run;
  rig.Run([&] {
    rig.intro.StartUp();
    std::copy(picture.begin(), picture.begin() + kPixels, rig.intro.source_buffer);
    for (int i = 0; i < frames; ++i) rig.intro.RunFrame();
    rig.machine.CopyDisplay(run.screen);
    run.work.assign(rig.intro.work_buffer, rig.intro.work_buffer + kBufferBytes);
  });
  run.record = rig.machine.record();
  return run;
}

// The same screen, the same cleared work buffer and the same record of frames
// and their times, whichever way the frame is lit and presented.
TEST(FrameLights, FastAndReferenceFramesAreTheSame) {
  const Buffer picture = StepPicture(21);
  for (int frames : {1, 2, 87}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    const FramesRun fast = RunFrames(show::FrameLights::kFast, picture, frames);
    const FramesRun reference = RunFrames(show::FrameLights::kReference, picture, frames);
    EXPECT_EQ(fast.screen.frames, static_cast<std::uint64_t>(frames));
    EXPECT_TRUE(SameBytes(Buffer(reference.screen.video.begin(), reference.screen.video.end()),
                          Buffer(fast.screen.video.begin(), fast.screen.video.end())));
    EXPECT_TRUE(SameBytes(reference.work, fast.work)) << "in the work buffer";
    EXPECT_EQ(fast.record.frames, reference.record.frames);
    ASSERT_EQ(fast.record.events.size(), reference.record.events.size());
    for (std::size_t i = 0; i < fast.record.events.size(); ++i) {
      EXPECT_EQ(fast.record.events[i].time_ns, reference.record.events[i].time_ns) << "event " << i;
      EXPECT_EQ(fast.record.events[i].kind, reference.record.events[i].kind) << "event " << i;
    }
  }
}

}  // namespace
