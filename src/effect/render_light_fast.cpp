#include "effect/render_light_fast.h"

#include <cstring>
#include <iterator>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RELIEF_X86_KERNELS 1
#define RELIEF_AVX2_KERNELS 1
#include <immintrin.h>
constexpr const char* kSse2Name = "sse2";
#elif defined(__EMSCRIPTEN__) && defined(__wasm_simd128__) && defined(__SSE2__)
// WebAssembly SIMD: built with -msse2 -msimd128, emscripten gives the SSE2
// intrinsics as its 128-bit operations, so the SSE2 build runs unchanged.
#define RELIEF_X86_KERNELS 1
#include <emmintrin.h>
constexpr const char* kSse2Name = "simd128";
#endif

// The fast renderer. Every pixel gets the reference's value in a form without
// branches:
//
//   v = (max(0, 90 - |dx|) * max(0, 90 - |dy|)) >> 6
//
// which is the reference's rule, since a factor of 0 (an offset of 90 or more)
// makes the whole product 0. The vector builds keep one pixel in each 16-bit
// lane and work along a row in blocks; the block at the end of a row starts
// early, overlapping the one before it, and adds 0 in the lanes already done.
//
// Each build has two targets. Adding into work is RenderLight's; presenting
// (the frame cycle's lit frame in one pass) sends each block's sum with work
// to the screen instead, and clears a row of work once all of its blocks have
// read it. There the end block needs no mask: its lanes that overlap the
// block before it write the same sums again.
namespace effect {
namespace {

constexpr int kWidth = 320;
// Source rows 1..198 and columns 1..318 are lit; source pixel (r, c) lands on
// work pixel (r - 1, c - 1).
constexpr int kFirstRow = 1;
constexpr int kLastRow = 198;
constexpr int kFirstColumn = 1;
constexpr int kLastColumn = 318;
// Each loop over the lights (one or two) is unrolled, "#pragma GCC unroll 2",
// so that every light's offsets stay in registers.

// Where a build's sums go: added into work, or with work to the screen.
enum class Target { kWork, kScreen };

// A presented row of work: its two columns that no light reaches go to the
// screen as they are.
void KeepUnlitColumns(const std::uint8_t* work_row, std::uint8_t* screen_row) {
  screen_row[kLastColumn] = work_row[kLastColumn];
  screen_row[kLastColumn + 1] = work_row[kLastColumn + 1];
}

// --- Portable C++, for any processor.

unsigned Falloff(std::int16_t d) {
  const int magnitude = d < 0 ? -d : d;
  return magnitude < kLightReach ? static_cast<unsigned>(kLightReach - magnitude) : 0u;
}

struct Portable {
  template <int kLights, Target kTarget>
  static void Render(const LightPosition* lights, const std::uint8_t* source, std::uint8_t* work,
                     std::uint8_t* screen) {
    for (int r = kFirstRow; r <= kLastRow; ++r) {
      const std::uint8_t* s = source + r * kWidth;
      std::uint8_t* w = work + (r - 1) * kWidth;
      std::uint8_t* out = kTarget == Target::kWork ? w : screen + (r - 1) * kWidth;
      for (int c = kFirstColumn; c <= kLastColumn; ++c) {
        const int gx = s[c + 1] - s[c - 1];
        const int gy = s[c + kWidth] - s[c - kWidth];
        unsigned sum = w[c - 1];
#pragma GCC unroll 2
        for (int i = 0; i < kLights; ++i) {
          const auto dx = static_cast<std::int16_t>(gx - (c + 1 - lights[i].x));
          const auto dy = static_cast<std::int16_t>(gy - (r - 1 - lights[i].y));
          sum += (Falloff(dx) * Falloff(dy)) >> 6;
        }
        out[c - 1] = static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
      }
      if constexpr (kTarget == Target::kScreen) {
        KeepUnlitColumns(w, out);
        std::memset(w, 0, kWidth);
      }
    }
  }
};

#if RELIEF_X86_KERNELS

constexpr int kColumns = kLastColumn - kFirstColumn + 1;

// Where block b of a row starts, for blocks of n columns: whole blocks from
// column 1, then one that ends at the last column.
constexpr int BlockStart(int b, int n) {
  return b < kColumns / n ? kFirstColumn + b * n : kLastColumn - n + 1;
}
constexpr int BlockCount(int n) {
  return kColumns / n + (kColumns % n ? 1 : 0);
}
// The columns of the last block that the block before it has already lit.
constexpr int TailOverlap(int n) {
  return (kColumns / n) * n - (BlockStart(BlockCount(n) - 1, n) - 1);
}

// The per-lane steps of the SSE2 build (the AVX2 one scales them, below):
//   d = g + offset      16-bit adds wrap exactly as the reference's int16 offsets do;
//   f = 90 -sat |d|     an unsigned saturating subtract is max(0, 90 - |d|): 0 at
//                       the reach and beyond (|-32768| reads as 32768, out of reach);
//   v = (fx * fy) >> 6  fx * fy <= 8100 fits the lane: a low-half multiply, then a
//                       logical shift. The two lights' v (<= 126 each) add in the
//                       lane, pack to bytes without clipping and saturate onto work.
// The column offset x - 1 - c of each lane is worked out once per call, for each
// block, and the row offset y + 1 - r once per row.

// --- SSE2, the x86-64 baseline: blocks of 16 pixels as two halves of 8 lanes.
struct Sse2 {
  static constexpr int kBlock = 16;
  static constexpr int kBlocks = BlockCount(kBlock);

  static __m128i Falloff(__m128i g, __m128i offset) {
    const __m128i d = _mm_add_epi16(g, offset);
    // SSE2 has no 16-bit absolute value: max(d, -d).
    const __m128i magnitude = _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
    return _mm_subs_epu16(_mm_set1_epi16(kLightReach), magnitude);
  }

  static __m128i Light(__m128i gx, __m128i gy, __m128i x_offset, __m128i y_offset) {
    return _mm_srli_epi16(_mm_mullo_epi16(Falloff(gx, x_offset), Falloff(gy, y_offset)), 6);
  }

  template <int kLights, Target kTarget>
  static void Render(const LightPosition* lights, const std::uint8_t* source, std::uint8_t* work,
                     std::uint8_t* screen) {
    // Lane i of block b is column BlockStart(b) + i.
    alignas(16) std::int16_t x_offsets[kLights][kBlocks][kBlock];
    for (int l = 0; l < kLights; ++l) {
      for (int b = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kBlock; ++i) {
          x_offsets[l][b][i] =
              static_cast<std::int16_t>(lights[l].x - 1 - BlockStart(b, kBlock) - i);
        }
      }
    }
    alignas(16) std::uint8_t tail_mask[kBlock];
    for (int i = 0; i < kBlock; ++i) tail_mask[i] = i < TailOverlap(kBlock) ? 0x00 : 0xFF;
    const __m128i tail = _mm_load_si128(reinterpret_cast<const __m128i*>(tail_mask));
    const __m128i zero = _mm_setzero_si128();

    for (int r = kFirstRow; r <= kLastRow; ++r) {
      const std::uint8_t* s = source + r * kWidth;
      std::uint8_t* w = work + (r - 1) * kWidth;
      __m128i y_offset[kLights];
#pragma GCC unroll 2
      for (int l = 0; l < kLights; ++l) {
        y_offset[l] = _mm_set1_epi16(static_cast<std::int16_t>(lights[l].y + 1 - r));
      }
      auto block_light = [&](int b) {
        const int c = BlockStart(b, kBlock);
        auto load = [](const std::uint8_t* p) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        const __m128i left = load(s + c - 1);
        const __m128i right = load(s + c + 1);
        const __m128i up = load(s + c - kWidth);
        const __m128i down = load(s + c + kWidth);
        const __m128i gx_lo =
            _mm_sub_epi16(_mm_unpacklo_epi8(right, zero), _mm_unpacklo_epi8(left, zero));
        const __m128i gx_hi =
            _mm_sub_epi16(_mm_unpackhi_epi8(right, zero), _mm_unpackhi_epi8(left, zero));
        const __m128i gy_lo =
            _mm_sub_epi16(_mm_unpacklo_epi8(down, zero), _mm_unpacklo_epi8(up, zero));
        const __m128i gy_hi =
            _mm_sub_epi16(_mm_unpackhi_epi8(down, zero), _mm_unpackhi_epi8(up, zero));
        __m128i sum_lo = zero;
        __m128i sum_hi = zero;
#pragma GCC unroll 2
        for (int l = 0; l < kLights; ++l) {
          const auto* xo = reinterpret_cast<const __m128i*>(x_offsets[l][b]);
          sum_lo = _mm_add_epi16(sum_lo, Light(gx_lo, gy_lo, _mm_load_si128(xo), y_offset[l]));
          sum_hi = _mm_add_epi16(sum_hi, Light(gx_hi, gy_hi, _mm_load_si128(xo + 1), y_offset[l]));
        }
        return _mm_packus_epi16(sum_lo, sum_hi);
      };
      // The block of work at column c - 1 with its light added, to out.
      auto add_light = [&](int b, std::uint8_t* out, __m128i light) {
        const int c = BlockStart(b, kBlock);
        const __m128i sum = _mm_adds_epu8(Load(w + c - 1), light);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c - 1), sum);
      };
      if constexpr (kTarget == Target::kWork) {
        for (int b = 0; b < kBlocks - 1; ++b) add_light(b, w, block_light(b));
        add_light(kBlocks - 1, w, _mm_and_si128(block_light(kBlocks - 1), tail));
      } else {
        // As in the AVX2 build: the end block first, then the others, each
        // clearing work behind it.
        std::uint8_t* screen_row = screen + (r - 1) * kWidth;
        add_light(kBlocks - 1, screen_row, block_light(kBlocks - 1));
        KeepUnlitColumns(w, screen_row);
        for (int b = 0; b < kBlocks - 1; ++b) {
          add_light(b, screen_row, block_light(b));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(w + b * kBlock), zero);
        }
        static_assert(kWidth - (kBlocks - 1) * kBlock == kBlock);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + kWidth - kBlock), zero);
      }
    }
  }

  static __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
};

#if RELIEF_AVX2_KERNELS

// --- AVX2: blocks of 32 pixels as two halves of 16 lanes, in a scaled form.
// On the Zen-class processors it was tuned on, absolute values, saturating
// adds and subtracts and multiplies issue on fewer vector pipes than plain adds
// and min/max, so each lane takes as few of the first kind as it can:
//   g = 32 (a - b)        one multiply-add of the interleaved neighbour bytes
//                         (a, b) with (+32, -32): zero extension, subtraction
//                         and scaling at once;
//   p = g + 32 (o + 90)   = 32 (d + 90), the offset o and the reach from a table;
//   s = 5760 -sat p       32 (90 - d) while 0 <= p <= 5760, else 0 (a negative p
//                         reads as a large unsigned one);
//   f = min(p, s)         unsigned: 32 max(0, 90 - |d|), with no absolute value;
//   v = (fx * fy) >> 16   the high-half multiply: (1024 fx fy) >> 16 is
//                         (fx fy) >> 6, the shift folded in.
// p stays within 16 bits for lights within kNearest..kFarthest on both axes,
// with room to spare; a light beyond, which the show never has, goes to the
// portable build. The byte unpacks work within each 128-bit lane, so the low
// half holds columns 0-7 and 16-23 of the block and the high half 8-15 and
// 24-31; the pack at the end undoes exactly that interleave.
#define RELIEF_AVX2 __attribute__((target("avx2")))

struct Avx2 {
  static constexpr int kBlock = 32;
  static constexpr int kBlocks = BlockCount(kBlock);
  static constexpr int kScale = 32;
  static constexpr int kNearest = -500;
  static constexpr int kFarthest = 600;

  static constexpr int LaneColumn(int half, int lane) {
    return (lane < 8 ? lane : lane + 8) + (half ? 8 : 0);
  }

  // The scaled offset plus reach, 32 (o + 90), of a lane whose offset is o.
  static std::int16_t Reach(int offset) {
    return static_cast<std::int16_t>(kScale * (offset + kLightReach));
  }

  RELIEF_AVX2 static __m256i Falloff(__m256i g, __m256i reach) {
    const __m256i p = _mm256_add_epi16(g, reach);
    const __m256i s = _mm256_subs_epu16(_mm256_set1_epi16(2 * kLightReach * kScale), p);
    return _mm256_min_epu16(p, s);
  }

  RELIEF_AVX2 static __m256i Light(__m256i gx, __m256i gy, __m256i x_reach, __m256i y_reach) {
    return _mm256_mulhi_epu16(Falloff(gx, x_reach), Falloff(gy, y_reach));
  }

  RELIEF_AVX2 static __m256i Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }

  static bool NearTheScreen(const LightPosition* lights, int count) {
    for (int l = 0; l < count; ++l) {
      if (lights[l].x < kNearest || lights[l].x > kFarthest || lights[l].y < kNearest ||
          lights[l].y > kFarthest) {
        return false;
      }
    }
    return true;
  }

  template <int kLights, Target kTarget>
  RELIEF_AVX2 static void Render(const LightPosition* lights, const std::uint8_t* source,
                                 std::uint8_t* work, std::uint8_t* screen) {
    if (!NearTheScreen(lights, kLights)) {
      return Portable::Render<kLights, kTarget>(lights, source, work, screen);
    }
    alignas(32) std::int16_t x_offsets[kLights][kBlocks][2][16];
    for (int l = 0; l < kLights; ++l) {
      for (int b = 0; b < kBlocks; ++b) {
        for (int half = 0; half < 2; ++half) {
          for (int i = 0; i < 16; ++i) {
            const int c = BlockStart(b, kBlock) + LaneColumn(half, i);
            x_offsets[l][b][half][i] = Reach(lights[l].x - 1 - c);
          }
        }
      }
    }
    alignas(32) std::uint8_t tail_mask[kBlock];
    for (int i = 0; i < kBlock; ++i) tail_mask[i] = i < TailOverlap(kBlock) ? 0x00 : 0xFF;
    const __m256i tail = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail_mask));

    for (int r = kFirstRow; r <= kLastRow; ++r) {
      const std::uint8_t* p = source + r * kWidth + kFirstColumn;
      std::uint8_t* const work_row = work + (r - 1) * kWidth;
      __m256i y_offset[kLights];
#pragma GCC unroll 2
      for (int l = 0; l < kLights; ++l) {
        y_offset[l] = _mm256_set1_epi16(Reach(lights[l].y + 1 - r));
      }
      constexpr int kEnd = BlockStart(kBlocks - 1, kBlock);
      const std::uint8_t* end_source = source + r * kWidth + kEnd;
      if constexpr (kTarget == Target::kWork) {
        for (int b = 0; b < kBlocks - 1; ++b, p += kBlock) {
          AddLight(work_row + b * kBlock, work_row + b * kBlock,
                   BlockLight<kLights>(p, x_offsets, b, y_offset));
        }
        const __m256i light = BlockLight<kLights>(end_source, x_offsets, kBlocks - 1, y_offset);
        AddLight(work_row + kEnd - 1, work_row + kEnd - 1, _mm256_and_si256(light, tail));
      } else {
        // The end block first, while work still holds the columns it shares
        // with the block before it; every other block clears work behind it.
        std::uint8_t* const screen_row = screen + (r - 1) * kWidth;
        AddLight(work_row + kEnd - 1, screen_row + kEnd - 1,
                 BlockLight<kLights>(end_source, x_offsets, kBlocks - 1, y_offset));
        KeepUnlitColumns(work_row, screen_row);
        for (int b = 0; b < kBlocks - 1; ++b, p += kBlock) {
          AddLight(work_row + b * kBlock, screen_row + b * kBlock,
                   BlockLight<kLights>(p, x_offsets, b, y_offset));
          Store(work_row + b * kBlock, _mm256_setzero_si256());
        }
        static_assert(kWidth - (kBlocks - 1) * kBlock == kBlock);
        Store(work_row + kWidth - kBlock, _mm256_setzero_si256());
      }
    }
  }

  // The light of the block whose first source pixel is at p, as bytes.
  template <int kLights>
  RELIEF_AVX2 __attribute__((always_inline)) static __m256i BlockLight(
      const std::uint8_t* p, const std::int16_t (*x_offsets)[kBlocks][2][16], int b,
      const __m256i* y_offset) {
    // The byte pair (+32, -32) in every 16-bit lane.
    const __m256i slope = _mm256_set1_epi16(static_cast<std::int16_t>(0xE020));
    const __m256i left = Load(p - 1);
    const __m256i right = Load(p + 1);
    const __m256i up = Load(p - kWidth);
    const __m256i down = Load(p + kWidth);
    const __m256i gx_lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(right, left), slope);
    const __m256i gx_hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(right, left), slope);
    const __m256i gy_lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(down, up), slope);
    const __m256i gy_hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(down, up), slope);
    __m256i sum_lo = _mm256_setzero_si256();
    __m256i sum_hi = _mm256_setzero_si256();
#pragma GCC unroll 2
    for (int l = 0; l < kLights; ++l) {
      const auto* xo = reinterpret_cast<const __m256i*>(x_offsets[l][b]);
      sum_lo = _mm256_add_epi16(sum_lo, Light(gx_lo, gy_lo, _mm256_load_si256(xo), y_offset[l]));
      sum_hi =
          _mm256_add_epi16(sum_hi, Light(gx_hi, gy_hi, _mm256_load_si256(xo + 1), y_offset[l]));
    }
    return _mm256_packus_epi16(sum_lo, sum_hi);
  }

  RELIEF_AVX2 static void Store(std::uint8_t* p, __m256i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes);
  }

  // The block of work at q with its light added, to out (q itself or the screen).
  RELIEF_AVX2 static void AddLight(const std::uint8_t* q, std::uint8_t* out, __m256i light) {
    Store(out, _mm256_adds_epu8(Load(q), light));
  }
};

#undef RELIEF_AVX2

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

#endif  // RELIEF_AVX2_KERNELS

#endif  // RELIEF_X86_KERNELS

bool Everywhere() {
  return true;
}

template <class Isa>
void RenderOne(std::int16_t x, std::int16_t y, const std::uint8_t* source, std::uint8_t* work) {
  const LightPosition lights[] = {{x, y}};
  Isa::template Render<1, Target::kWork>(lights, source, work, nullptr);
}

template <class Isa>
void RenderTwo(LightPosition a, LightPosition b, const std::uint8_t* source, std::uint8_t* work) {
  const LightPosition lights[] = {a, b};
  Isa::template Render<2, Target::kWork>(lights, source, work, nullptr);
}

template <class Isa>
void PresentTwo(LightPosition a, LightPosition b, const std::uint8_t* source, std::uint8_t* work,
                std::size_t work_bytes, std::uint8_t* screen) {
  const LightPosition lights[] = {a, b};
  Isa::template Render<2, Target::kScreen>(lights, source, work, screen);
  // Work rows 198 and 199, which no light reaches, and the bytes past the pixels.
  constexpr int kUnlit = kLastRow * kWidth;
  std::memcpy(screen + kUnlit, work + kUnlit, kFramePixels - kUnlit);
  std::memset(work + kUnlit, 0, work_bytes - kUnlit);
}

constexpr RenderLightVariant kVariants[] = {
#if RELIEF_AVX2_KERNELS
    {"avx2", HasAvx2, RenderOne<Avx2>, RenderTwo<Avx2>, PresentTwo<Avx2>},
#endif
#if RELIEF_X86_KERNELS
    {kSse2Name, Everywhere, RenderOne<Sse2>, RenderTwo<Sse2>, PresentTwo<Sse2>},
#endif
    {"portable", Everywhere, RenderOne<Portable>, RenderTwo<Portable>, PresentTwo<Portable>},
};

}  // namespace

std::span<const RenderLightVariant> RenderLightVariants() {
  return kVariants;
}

const RenderLightVariant& ChosenRenderLightVariant() {
  static const RenderLightVariant& chosen = []() -> const RenderLightVariant& {
    for (const RenderLightVariant& variant : kVariants) {
      if (variant.supported()) return variant;
    }
    return kVariants[std::size(kVariants) - 1];
  }();
  return chosen;
}

void RenderLightFast(std::int16_t x, std::int16_t y, const std::uint8_t* source,
                     std::uint8_t* work) {
  ChosenRenderLightVariant().render(x, y, source, work);
}

void RenderLightPair(LightPosition a, LightPosition b, const std::uint8_t* source,
                     std::uint8_t* work) {
  ChosenRenderLightVariant().render_pair(a, b, source, work);
}

void PresentLitFrame(LightPosition a, LightPosition b, const std::uint8_t* source,
                     std::uint8_t* work, std::size_t work_bytes, std::uint8_t* screen) {
  ChosenRenderLightVariant().present_pair(a, b, source, work, work_bytes, screen);
}

}  // namespace effect
