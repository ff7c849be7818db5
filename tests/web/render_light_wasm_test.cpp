// The fast renderer as built for WebAssembly gives the reference's bytes on
// every frame of a light round, on every picture: each build it has (WebAssembly
// SIMD, portable), one light at a time, both in one pass, and the lit frame
// presented in one pass (onto the screen, work cleared). Run under node;
// exits 0 when every frame matches, 1 naming the first frame that does not.
// With --ramp it prints the light ramp's colours instead, 8 bits a component,
// one "r g b" line each, for the page's tests.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "display/picture.h"
#include "effect/bump_light.h"
#include "effect/render_light_fast.h"
#include "host/core/colour.h"
#include "show/intro.h"

namespace {

constexpr std::size_t kPixels = 320 * 200;

int FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--ramp") {
    effect::LightRamp ramp;
    effect::BuildLightRamp(ramp);
    for (int i = 0; i < 128; ++i) {
      std::printf("%d %d %d\n", host::Expand6To8(ramp[i * 3]), host::Expand6To8(ramp[i * 3 + 1]),
                  host::Expand6To8(ramp[i * 3 + 2]));
    }
    return 0;
  }
  effect::LightPath path;
  effect::BuildLightPath(path);
  const auto variants = effect::RenderLightVariants();
  std::printf("builds:");
  for (const auto& variant : variants) std::printf(" %s", variant.name);
  std::printf("; chosen: %s\n", effect::ChosenRenderLightVariant().name);

  std::vector<std::uint8_t> source(kPixels);
  std::vector<std::uint8_t> expected(kPixels);
  std::vector<std::uint8_t> one(kPixels);
  std::vector<std::uint8_t> pair(kPixels);
  // The frame presented: work holds a frame already (as the frame cycle's may)
  // and a few bytes beyond its pixels, which are cleared too; the screen holds
  // the last frame.
  constexpr std::size_t kWorkBytes = kPixels + 16;
  std::vector<std::uint8_t> work_before(kWorkBytes);
  std::vector<std::uint8_t> lit_expected(kPixels);
  const std::vector<std::uint8_t> cleared(kWorkBytes, 0);
  std::vector<std::uint8_t> work(kWorkBytes);
  std::vector<std::uint8_t> screen(kPixels);
  int frames_checked = 0;
  for (int picture = 1; picture <= display::kPictureCount; ++picture) {
    std::fill(source.begin(), source.end(), 0);
    display::ExpandPicture(display::PictureFile(picture), source.data());
    // A round: the cursor steps by kCursorStep, which is odd, so it meets
    // every one of the 256 places before it comes back.
    std::uint8_t cursor_a = 0;
    std::uint8_t cursor_b = show::kCursorBStart;
    for (int frame = 0; frame < 256; ++frame) {
      const effect::LightPosition a = path[cursor_a];
      const effect::LightPosition b = path[cursor_b];
      std::fill(expected.begin(), expected.end(), 0);
      effect::RenderLight(a.x, a.y, source.data(), expected.data());
      effect::RenderLight(b.x, b.y, source.data(), expected.data());
      for (std::size_t i = 0; i < kWorkBytes; ++i) {
        work_before[i] = static_cast<std::uint8_t>((i * 7 + frame) % 61);
      }
      std::copy_n(work_before.begin(), kPixels, lit_expected.begin());
      effect::RenderLight(a.x, a.y, source.data(), lit_expected.data());
      effect::RenderLight(b.x, b.y, source.data(), lit_expected.data());
      for (const auto& variant : variants) {
        if (!variant.supported()) continue;
        std::fill(one.begin(), one.end(), 0);
        std::fill(pair.begin(), pair.end(), 0);
        variant.render(a.x, a.y, source.data(), one.data());
        variant.render(b.x, b.y, source.data(), one.data());
        variant.render_pair(a, b, source.data(), pair.data());
        work = work_before;
        std::fill(screen.begin(), screen.end(), 0xA5);
        variant.present_pair(a, b, source.data(), work.data(), kWorkBytes, screen.data());
        struct Check {
          const char* what;
          int at;
        };
        const Check checks[] = {
            {"one light", FirstDifference(expected, one)},
            {"pair", FirstDifference(expected, pair)},
            {"presented frame", FirstDifference(lit_expected, screen)},
            {"work after presenting", FirstDifference(cleared, work)},
        };
        for (const Check& check : checks) {
          if (check.at < 0) continue;
          std::printf("FAIL: picture %d, frame %d, build %s (%s): first differing byte %d\n",
                      picture, frame, variant.name, check.what, check.at);
          return 1;
        }
      }
      ++frames_checked;
      cursor_a = static_cast<std::uint8_t>(cursor_a + show::kCursorStep);
      cursor_b = static_cast<std::uint8_t>(cursor_b + show::kCursorStep);
    }
  }
  std::printf("ok: %d frames on %d pictures match the reference\n", frames_checked,
              display::kPictureCount);
  return 0;
}
