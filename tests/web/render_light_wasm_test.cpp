// The fast renderer as built for WebAssembly gives the reference's bytes on
// every frame of a light round, on every picture: each build it has (WebAssembly
// SIMD, portable), one light at a time and both in one pass. Run under node;
// exits 0 when every frame matches, 1 naming the first frame that does not.
// With --ramp it prints the light ramp's colours instead, 8 bits a component,
// one "r g b" line each, for the page's tests.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "display/picture.h"
#include "effect/bump_light.h"
#include "effect/render_light_fast.h"
#include "host/png_image.h"
#include "show/frame_cycle.h"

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
    effect::BuildLightRamp();
    for (int i = 0; i < 128; ++i) {
      std::printf("%d %d %d\n", host::Expand6To8(effect::LightRamp[i * 3]),
                  host::Expand6To8(effect::LightRamp[i * 3 + 1]),
                  host::Expand6To8(effect::LightRamp[i * 3 + 2]));
    }
    return 0;
  }
  effect::BuildLightPath();
  const auto variants = effect::RenderLightVariants();
  std::printf("builds:");
  for (const auto& variant : variants) std::printf(" %s", variant.name);
  std::printf("; chosen: %s\n", effect::ChosenRenderLightVariant().name);

  std::vector<std::uint8_t> source(kPixels);
  std::vector<std::uint8_t> expected(kPixels);
  std::vector<std::uint8_t> one(kPixels);
  std::vector<std::uint8_t> pair(kPixels);
  int frames_checked = 0;
  for (int picture = 1; picture <= display::kPictureCount; ++picture) {
    std::fill(source.begin(), source.end(), 0);
    display::ExpandPicture(display::PictureFile(picture), source.data());
    // A round: the cursor steps by kCursorStep, which is odd, so it meets
    // every one of the 256 places before it comes back.
    std::uint8_t cursor_a = 0;
    std::uint8_t cursor_b = 133;
    for (int frame = 0; frame < 256; ++frame) {
      const effect::LightPosition a = effect::LightPath[cursor_a];
      const effect::LightPosition b = effect::LightPath[cursor_b];
      std::fill(expected.begin(), expected.end(), 0);
      effect::RenderLight(a.x, a.y, source.data(), expected.data());
      effect::RenderLight(b.x, b.y, source.data(), expected.data());
      for (const auto& variant : variants) {
        if (!variant.supported()) continue;
        std::fill(one.begin(), one.end(), 0);
        std::fill(pair.begin(), pair.end(), 0);
        variant.render(a.x, a.y, source.data(), one.data());
        variant.render(b.x, b.y, source.data(), one.data());
        variant.render_pair(a, b, source.data(), pair.data());
        const int one_at = FirstDifference(expected, one);
        const int pair_at = FirstDifference(expected, pair);
        if (one_at >= 0 || pair_at >= 0) {
          std::printf("FAIL: picture %d, frame %d, build %s (%s): first differing pixel %d\n",
                      picture, frame, variant.name, one_at >= 0 ? "one light" : "pair",
                      one_at >= 0 ? one_at : pair_at);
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
