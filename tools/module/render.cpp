// Renders song positions 0..7 of a module (the music before the silent last
// position) at 44.1 kHz, 16-bit stereo, with libxmp or libopenmpt, all channels
// or one alone, into a WAV file; reports its peak, its clipped samples and the
// sample frame where each position begins.
//
//   module-render [--player xmp|openmpt] [--solo CHANNEL] MODULE.s3m OUT.wav
//   module-render --separation KICK_CHANNEL BASS_CHANNEL MODULE.s3m
//       how far the kick's low end and the bass's keep apart (libxmp)
//   module-render --samples MODULE.s3m
//       each sample's DC offset and last value
//
// CHANNEL counts from 1. render.sh measures the loudness of what this writes.
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRateHz = 44100;
constexpr int kLastMusicPosition = 7;
constexpr int kChannels = 5;

struct Render {
  std::vector<std::int16_t> samples;         // interleaved left, right
  std::vector<std::size_t> position_starts;  // in sample frames
  long clipped = 0;                          // values at a rail, or past it
};

void NotePosition(Render& out, int position) {
  while (static_cast<int>(out.position_starts.size()) <= position) {
    out.position_starts.push_back(out.samples.size() / 2);
  }
}

// Plays the module from its start until it reaches a position after
// kLastMusicPosition or ends. With solo >= 0, every other channel is muted.
bool RenderWithXmp(const std::vector<std::uint8_t>& file, int solo, Render& out) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, file.data(), static_cast<long>(file.size())) != 0 ||
      xmp_start_player(ctx, kRateHz, 0) != 0) {
    xmp_free_context(ctx);
    return false;
  }
  if (solo >= 0) {
    for (int c = 0; c < kChannels; ++c) xmp_channel_mute(ctx, c, c == solo ? 0 : 1);
  }
  xmp_frame_info frame;
  while (xmp_play_frame(ctx) == 0) {
    xmp_get_frame_info(ctx, &frame);
    if (frame.loop_count > 0 || frame.pos > kLastMusicPosition) break;
    NotePosition(out, frame.pos);
    const auto* pcm = static_cast<const std::int16_t*>(frame.buffer);
    for (int i = 0; i < frame.buffer_size / 2; ++i) {
      out.clipped += pcm[i] == 32767 || pcm[i] == -32768;
      out.samples.push_back(pcm[i]);
    }
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return true;
}

bool RenderWithOpenmpt(const std::vector<std::uint8_t>& file, int solo, Render& out) {
  openmpt_module_ext* ext =
      openmpt_module_ext_create_from_memory(file.data(), file.size(), openmpt_log_func_silent,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (ext == nullptr) return false;
  openmpt_module* mod = openmpt_module_ext_get_module(ext);
  if (solo >= 0) {
    openmpt_module_ext_interface_interactive interactive;
    if (openmpt_module_ext_get_interface(ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                         sizeof interactive) == 0) {
      openmpt_module_ext_destroy(ext);
      return false;
    }
    for (int c = 0; c < kChannels; ++c) {
      interactive.set_channel_mute_status(ext, c, c == solo ? 0 : 1);
    }
  }
  // Short reads, so that each position's start is found within 64 frames.
  constexpr std::size_t kChunk = 64;
  float buffer[2 * kChunk];
  while (true) {
    const int position = openmpt_module_get_current_order(mod);
    if (position > kLastMusicPosition) break;
    if (!out.position_starts.empty() &&
        position < static_cast<int>(out.position_starts.size()) - 1) {
      break;  // past the end the player starts the song again
    }
    const std::size_t got =
        openmpt_module_read_interleaved_float_stereo(mod, kRateHz, kChunk, buffer);
    if (got == 0) break;
    NotePosition(out, position);
    for (std::size_t i = 0; i < 2 * got; ++i) {
      const double v = std::round(buffer[i] * 32768.0);
      out.clipped += v >= 32767.0 || v <= -32768.0;
      out.samples.push_back(static_cast<std::int16_t>(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
  }
  openmpt_module_ext_destroy(ext);
  return true;
}

void PutU32(std::ofstream& out, std::uint32_t v) {
  const char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
  out.write(b, 4);
}

void PutU16(std::ofstream& out, std::uint16_t v) {
  const char b[2] = {char(v & 0xFF), char(v >> 8)};
  out.write(b, 2);
}

bool WriteWav(const char* path, const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  PutU32(out, 36 + data_bytes);
  out.write("WAVEfmt ", 8);
  PutU32(out, 16);
  PutU16(out, 1);  // PCM
  PutU16(out, 2);  // stereo
  PutU32(out, kRateHz);
  PutU32(out, kRateHz * 4);
  PutU16(out, 4);
  PutU16(out, 16);
  out.write("data", 4);
  PutU32(out, data_bytes);
  for (std::int16_t s : samples) PutU16(out, static_cast<std::uint16_t>(s));
  out.close();
  return static_cast<bool>(out);
}

// The part of a channel's sound below 100 Hz (four one-pole low-passes), as
// energy in 10 ms frames of the mono mix.
std::vector<double> LowBandFrames(const Render& render) {
  constexpr std::size_t kFrame = kRateHz / 100;
  const double a = 1.0 - std::exp(-2.0 * M_PI * 100.0 / kRateHz);
  double y[4] = {0.0, 0.0, 0.0, 0.0};
  std::vector<double> frames(render.samples.size() / 2 / kFrame + 1, 0.0);
  for (std::size_t i = 0; i + 1 < render.samples.size(); i += 2) {
    const double mono = (render.samples[i] + render.samples[i + 1]) / 65536.0;
    double in = mono;
    for (double& stage : y) {
      stage += a * (in - stage);
      in = stage;
    }
    frames[i / 2 / kFrame] += in * in;
  }
  return frames;
}

// Renders the two channels alone and compares their sound below 100 Hz, where
// a kick's body and a bass's fundamentals meet: the share of the kick's low
// energy that falls in 10 ms frames where the bass's is no more than 6 dB
// under it (where the two mask each other), and how long the kick's low end
// takes to fall 20 dB from each of its peaks (the median over its hits).
int Separation(const std::vector<std::uint8_t>& file, int kick, int bass) {
  Render kick_render, bass_render;
  if (!RenderWithXmp(file, kick, kick_render) || !RenderWithXmp(file, bass, bass_render)) {
    std::fprintf(stderr, "module-render: libxmp cannot play the module\n");
    return 1;
  }
  const std::vector<double> k = LowBandFrames(kick_render);
  const std::vector<double> b = LowBandFrames(bass_render);
  double total = 0.0, masked = 0.0;
  for (std::size_t i = 0; i < k.size() && i < b.size(); ++i) {
    total += k[i];
    if (b[i] >= k[i] / 3.98) masked += k[i];
  }
  std::vector<int> decays;
  for (std::size_t i = 1; i + 1 < k.size(); ++i) {
    const bool peak = k[i] > k[i - 1] && k[i] >= k[i + 1] && k[i] > 1e-4 * 441;
    if (!peak) continue;
    std::size_t j = i;
    while (j < k.size() && k[j] > k[i] / 100.0) ++j;
    decays.push_back(static_cast<int>(j - i) * 10);
  }
  std::sort(decays.begin(), decays.end());
  std::printf(
      "below 100 Hz: %.0f %% of channel %d's energy where channel %d's is within 6 dB; "
      "its low end falls 20 dB in %d ms (median of %zu hits)\n",
      total > 0 ? 100.0 * masked / total : 0.0, kick + 1, bass + 1,
      decays.empty() ? 0 : decays[decays.size() / 2], decays.size());
  return 0;
}

// Reads each instrument's header and sample straight from the file.
int Samples(const std::vector<std::uint8_t>& f) {
  const auto u16 = [&](std::size_t at) { return f.at(at) | f.at(at + 1) << 8; };
  const std::size_t orders = u16(0x20), instruments = u16(0x22);
  std::printf("slot  length  DC offset  last value\n");
  for (std::size_t slot = 0; slot < instruments; ++slot) {
    const std::size_t at = 16 * static_cast<std::size_t>(u16(0x60 + orders + 2 * slot));
    if (f.at(at) != 1) continue;
    const std::size_t data =
        16 * (static_cast<std::size_t>(f.at(at + 0x0D)) << 16 | u16(at + 0x0E));
    const std::size_t length = u16(at + 0x10) | static_cast<std::size_t>(u16(at + 0x12)) << 16;
    double sum = 0.0;
    for (std::size_t i = 0; i < length; ++i) sum += f.at(data + i) - 128.0;
    std::printf("%4zu  %6zu  %+9.4f  %10d\n", slot + 1, length, sum / length / 128.0,
                f.at(data + length - 1) - 128);
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: module-render [--player xmp|openmpt] [--solo CHANNEL] MODULE.s3m OUT.wav\n");
  return 2;
}

std::vector<std::uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--separation") == 0) {
    const int kick = std::atoi(argv[2]) - 1, bass = std::atoi(argv[3]) - 1;
    if (kick < 0 || kick >= kChannels || bass < 0 || bass >= kChannels) return Usage();
    return Separation(ReadFile(argv[4]), kick, bass);
  }
  if (argc == 3 && std::strcmp(argv[1], "--samples") == 0) return Samples(ReadFile(argv[2]));
  std::string player = "xmp";
  int solo = -1;
  int at = 1;
  for (; at + 1 < argc && argv[at][0] == '-'; at += 2) {
    if (std::strcmp(argv[at], "--player") == 0) {
      player = argv[at + 1];
    } else if (std::strcmp(argv[at], "--solo") == 0) {
      solo = std::atoi(argv[at + 1]) - 1;
      if (solo < 0 || solo >= kChannels) return Usage();
    } else {
      return Usage();
    }
  }
  if (argc - at != 2 || (player != "xmp" && player != "openmpt")) return Usage();
  const std::vector<std::uint8_t> file = ReadFile(argv[at]);
  Render render;
  const bool ok =
      player == "xmp" ? RenderWithXmp(file, solo, render) : RenderWithOpenmpt(file, solo, render);
  if (!ok || render.samples.empty()) {
    std::fprintf(stderr, "module-render: lib%s cannot play %s\n", player.c_str(), argv[at]);
    return 1;
  }
  if (!WriteWav(argv[at + 1], render.samples)) {
    std::fprintf(stderr, "module-render: cannot write %s\n", argv[at + 1]);
    return 1;
  }
  double peak = 0.0;
  for (std::int16_t s : render.samples) peak = std::fmax(peak, std::fabs(s / 32768.0));
  std::printf("wrote %s: %.2f s, peak %.1f dBFS, %ld clipped samples; positions start at",
              argv[at + 1], render.samples.size() / 2.0 / kRateHz,
              peak > 0 ? 20.0 * std::log10(peak) : -999.0, render.clipped);
  for (std::size_t start : render.position_starts) std::printf(" %zu", start);
  std::printf("\n");
  return 0;
}
