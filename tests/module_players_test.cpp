// The committed module in two independent S3M players, libxmp and libopenmpt,
// rendered at 44.1 kHz: the song order, rows and timing the show's scene script
// follows, and a clean, even mix in which every channel plays.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRateHz = 44100;
constexpr int kPositions = 9;
constexpr int kSilentPosition = 8;
constexpr int kChannels = 5;

std::vector<std::uint8_t> CommittedModule() {
  std::ifstream in(std::filesystem::path(RELIEF_SOURCE_DIR) / "assets" / "module.s3m",
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One pass through the song in one player.
struct Playback {
  bool loaded = false;
  // (position, row) of every row in the order the player started them.
  std::vector<std::pair<int, int>> places;
  // Where in the rendered sound position 8 begins; -1 if it never does.
  double silent_position_start_s = -1.0;
  // Positions 0..7, interleaved stereo, full scale at ±1.
  std::vector<float> music;
  // The most any rendered value reached, full scale 1; libxmp's 16-bit output
  // counts a value at either rail as 1.
  double peak = 0.0;
};

void Note(Playback& out, int position, int row, std::size_t frames_so_far) {
  if (out.places.empty() || out.places.back() != std::make_pair(position, row)) {
    out.places.push_back({position, row});
  }
  if (position == kSilentPosition && out.silent_position_start_s < 0) {
    out.silent_position_start_s = static_cast<double>(frames_so_far) / kRateHz;
  }
}

// Plays the module once with libxmp, all channels or only `solo`.
Playback PlayWithXmp(const std::vector<std::uint8_t>& file, int solo = -1) {
  Playback out;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, file.data(), static_cast<long>(file.size())) != 0) {
    xmp_free_context(ctx);
    return out;
  }
  out.loaded = true;
  xmp_start_player(ctx, kRateHz, 0);
  if (solo >= 0) {
    for (int c = 0; c < kChannels; ++c) xmp_channel_mute(ctx, c, c == solo ? 0 : 1);
  }
  std::size_t frames = 0;
  xmp_frame_info info;
  while (xmp_play_frame(ctx) == 0) {
    xmp_get_frame_info(ctx, &info);
    if (info.loop_count > 0) break;  // the song has ended and starts again
    Note(out, info.pos, info.row, frames);
    const auto* pcm = static_cast<const std::int16_t*>(info.buffer);
    const int count = info.buffer_size / 2;
    for (int i = 0; i < count; ++i) {
      const bool rail = pcm[i] == 32767 || pcm[i] == -32768;
      const double v = pcm[i] / 32768.0;
      out.peak = std::fmax(out.peak, rail ? 1.0 : std::fabs(v));
      if (info.pos < kSilentPosition) out.music.push_back(static_cast<float>(v));
    }
    frames += static_cast<std::size_t>(count / 2);
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return out;
}

// Plays the module once with libopenmpt, all channels or only `solo`.
Playback PlayWithOpenmpt(const std::vector<std::uint8_t>& file, int solo = -1) {
  Playback out;
  openmpt_module_ext* ext =
      openmpt_module_ext_create_from_memory(file.data(), file.size(), openmpt_log_func_silent,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (ext == nullptr) return out;
  out.loaded = true;
  openmpt_module* mod = openmpt_module_ext_get_module(ext);
  if (solo >= 0) {
    openmpt_module_ext_interface_interactive interactive;
    if (openmpt_module_ext_get_interface(ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                         sizeof interactive) == 0) {
      openmpt_module_ext_destroy(ext);
      return Playback{};
    }
    // Muting a channel would drop its tempo and speed commands with its notes:
    // the others are turned down to nothing instead.
    for (int c = 0; c < kChannels; ++c)
      interactive.set_channel_volume(ext, c, c == solo ? 1.0 : 0.0);
  }
  // Short reads, so that no row of about 4000 frames passes unseen.
  constexpr std::size_t kChunk = 64;
  float buffer[2 * kChunk];
  std::size_t frames = 0;
  while (true) {
    // The row about to be rendered. Past the song's end the player renders a
    // short fade while it reports the song's start again: that is not played.
    const int position = openmpt_module_get_current_order(mod);
    const int row = openmpt_module_get_current_row(mod);
    if (!out.places.empty() && std::make_pair(position, row) < out.places.back()) break;
    const std::size_t got =
        openmpt_module_read_interleaved_float_stereo(mod, kRateHz, kChunk, buffer);
    if (got == 0) break;  // the song has ended
    Note(out, position, row, frames);
    for (std::size_t i = 0; i < 2 * got; ++i) {
      out.peak = std::fmax(out.peak, std::fabs(buffer[i]));
      if (position < kSilentPosition) out.music.push_back(buffer[i]);
    }
    frames += got;
  }
  openmpt_module_ext_destroy(ext);
  return out;
}

// Integrated loudness in LUFS of interleaved stereo, as ITU-R BS.1770-4 defines
// it: K-weighting, 400 ms blocks every 100 ms, the absolute gate at -70 LUFS and
// the relative gate 10 LU below the level of the blocks that pass it.
double IntegratedLoudness(const std::vector<float>& stereo, double rate_hz) {
  struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    double Step(double in) {
      const double out = b0 * in + z1;
      z1 = b1 * in - a1 * out + z2;
      z2 = b2 * in - a2 * out;
      return out;
    }
  };
  const double shelf_k = std::tan(M_PI * 1681.974450955533 / rate_hz);
  const double shelf_q = 0.7071752369554196;
  const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double shelf_a0 = 1.0 + shelf_k / shelf_q + shelf_k * shelf_k;
  const Biquad shelf{(vh + vb * shelf_k / shelf_q + shelf_k * shelf_k) / shelf_a0,
                     2.0 * (shelf_k * shelf_k - vh) / shelf_a0,
                     (vh - vb * shelf_k / shelf_q + shelf_k * shelf_k) / shelf_a0,
                     2.0 * (shelf_k * shelf_k - 1.0) / shelf_a0,
                     (1.0 - shelf_k / shelf_q + shelf_k * shelf_k) / shelf_a0};
  const double hp_k = std::tan(M_PI * 38.13547087602444 / rate_hz);
  const double hp_q = 0.5003270373238773;
  const double hp_a0 = 1.0 + hp_k / hp_q + hp_k * hp_k;
  const Biquad high_pass{1.0, -2.0, 1.0, 2.0 * (hp_k * hp_k - 1.0) / hp_a0,
                         (1.0 - hp_k / hp_q + hp_k * hp_k) / hp_a0};
  Biquad filters[2][2] = {{shelf, high_pass}, {shelf, high_pass}};

  const std::size_t frames = stereo.size() / 2;
  const auto step = static_cast<std::size_t>(rate_hz / 10);
  std::vector<double> energy(frames / step + 1, 0.0);
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const double y = filters[c][1].Step(filters[c][0].Step(stereo[2 * i + c]));
      energy[i / step] += y * y;
    }
  }
  std::vector<double> blocks;
  for (std::size_t b = 0; b + 4 <= frames / step; ++b) {
    blocks.push_back((energy[b] + energy[b + 1] + energy[b + 2] + energy[b + 3]) / (4.0 * step));
  }
  const auto lufs = [](double z) { return -0.691 + 10.0 * std::log10(z); };
  const auto gated_mean = [&](double gate) {
    double sum = 0.0;
    int n = 0;
    for (double z : blocks) {
      if (z > 0 && lufs(z) > gate) {
        sum += z;
        ++n;
      }
    }
    return n == 0 ? 0.0 : sum / n;
  };
  const double ungated = gated_mean(-70.0);
  if (ungated == 0.0) return -INFINITY;
  const double gated = gated_mean(std::fmax(-70.0, lufs(ungated) - 10.0));
  return lufs(gated);
}

struct PlayerCase {
  const char* name;
  Playback (*play)(const std::vector<std::uint8_t>&, int);
};

const PlayerCase kPlayers[] = {{"libxmp", PlayWithXmp}, {"libopenmpt", PlayWithOpenmpt}};

TEST(ModulePlayers, BothSeeNinePositionsInTheSameOrder) {
  const auto file = CommittedModule();
  const int patterns[kPositions] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

  xmp_context ctx = xmp_create_context();
  ASSERT_EQ(xmp_load_module_from_memory(ctx, file.data(), static_cast<long>(file.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(ctx, &info);
  // libxmp keeps the order list's end marker, 255, as its last entry.
  int positions = 0;
  while (positions < info.mod->len && info.mod->xxo[positions] != 0xFF) ++positions;
  EXPECT_EQ(positions, kPositions);
  EXPECT_EQ(info.mod->pat, kPositions);
  EXPECT_EQ(info.mod->chn, kChannels);
  for (int i = 0; i < kPositions && i < positions; ++i) {
    EXPECT_EQ(info.mod->xxo[i], patterns[i]) << "libxmp position " << i;
  }
  xmp_release_module(ctx);
  xmp_free_context(ctx);

  openmpt_module* mod =
      openmpt_module_create_from_memory2(file.data(), file.size(), openmpt_log_func_silent, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(openmpt_module_get_num_orders(mod), kPositions);
  EXPECT_EQ(openmpt_module_get_num_patterns(mod), kPositions);
  EXPECT_EQ(openmpt_module_get_num_channels(mod), kChannels);
  for (int i = 0; i < kPositions; ++i) {
    EXPECT_EQ(openmpt_module_get_order_pattern(mod, i), patterns[i]) << "libopenmpt position " << i;
  }
  openmpt_module_destroy(mod);
}

TEST(ModulePlayers, PlayEveryRowOfPositionsZeroToEightOnceInOrder) {
  std::vector<std::pair<int, int>> expected;
  for (int position = 0; position < kPositions; ++position) {
    for (int row = 0; row < 64; ++row) expected.push_back({position, row});
  }
  const auto file = CommittedModule();
  for (const PlayerCase& player : kPlayers) {
    SCOPED_TRACE(player.name);
    const Playback run = player.play(file, -1);
    ASSERT_TRUE(run.loaded);
    ASSERT_EQ(run.places.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(run.places[i], expected[i]) << "row " << i << " of the song";
    }
  }
}

// 8 patterns of 64 rows at speed 5 and tempo 136 (2.5 / 136 s a tick), with
// every channel or any one alone: a channel played alone keeps the song's
// timing, whichever channel holds the tempo and speed commands.
TEST(ModulePlayers, SilentPositionStartsAfterAbout47Seconds) {
  const auto file = CommittedModule();
  for (const PlayerCase& player : kPlayers) {
    for (int solo = -1; solo < kChannels; ++solo) {
      SCOPED_TRACE(std::string(player.name) +
                   (solo < 0 ? ", all channels" : ", channel " + std::to_string(solo + 1)));
      const Playback run = player.play(file, solo);
      ASSERT_TRUE(run.loaded);
      EXPECT_NEAR(run.silent_position_start_s, 47.1, 0.1);
    }
  }
}

// The kit plays the module with libxmp: there positions 0..7 sit between -16
// and -11 LUFS. libopenmpt renders this mono module, at master volume 48, a
// steady 5.1 dB quieter than libxmp does (the earlier tune too), so its window
// is the same one 5 dB lower.
struct LoudnessCase {
  const PlayerCase& player;
  double lowest_lufs, highest_lufs;
};

TEST(ModulePlayers, MixDoesNotClipAndSitsInItsPlayersLoudnessWindow) {
  const auto file = CommittedModule();
  const LoudnessCase cases[] = {{kPlayers[0], -16.0, -11.0}, {kPlayers[1], -21.0, -16.0}};
  for (const LoudnessCase& c : cases) {
    SCOPED_TRACE(c.player.name);
    const Playback run = c.player.play(file, -1);
    ASSERT_TRUE(run.loaded);
    EXPECT_LT(run.peak, 1.0);
    const double loudness = IntegratedLoudness(run.music, kRateHz);
    std::printf("[ measured ] %s: positions 0..7 at %.1f LUFS, peak %.1f dBFS\n", c.player.name,
                loudness, 20.0 * std::log10(run.peak));
    EXPECT_GE(loudness, c.lowest_lufs);
    EXPECT_LE(loudness, c.highest_lufs);
  }
}

// The song ends as music, not cut off: in the last tick before the silent
// position (2.5 / 136 s) the sound has died away below -50 dBFS.
TEST(ModulePlayers, SoundHasDiedAwayBeforeTheSilentPosition) {
  const auto file = CommittedModule();
  const auto tick_values = static_cast<std::size_t>(2 * kRateHz * 2.5 / 136);
  for (const PlayerCase& player : kPlayers) {
    SCOPED_TRACE(player.name);
    const Playback run = player.play(file, -1);
    ASSERT_TRUE(run.loaded);
    ASSERT_GT(run.music.size(), tick_values);
    double peak = 0.0;
    for (std::size_t i = run.music.size() - tick_values; i < run.music.size(); ++i) {
      peak = std::fmax(peak, std::fabs(run.music[i]));
    }
    EXPECT_LT(peak, std::pow(10.0, -50.0 / 20.0));
  }
}

// Each channel played alone is no more than 12 LU quieter than the whole mix:
// the hats, the echo and the stabs are heard, not just there.
TEST(ModulePlayers, EveryChannelPlaysAnAudiblePart) {
  const auto file = CommittedModule();
  for (const PlayerCase& player : kPlayers) {
    const double mix = IntegratedLoudness(player.play(file, -1).music, kRateHz);
    for (int channel = 0; channel < kChannels; ++channel) {
      SCOPED_TRACE(std::string(player.name) + ", channel " + std::to_string(channel + 1));
      const Playback solo = player.play(file, channel);
      ASSERT_TRUE(solo.loaded);
      EXPECT_GT(IntegratedLoudness(solo.music, kRateHz), mix - 12.0);
      EXPECT_LT(solo.peak, 1.0);
    }
  }
}

}  // namespace
