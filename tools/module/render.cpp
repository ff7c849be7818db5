// Renders song positions 0..7 of a module (the music before the silent last
// position) with libxmp at 44.1 kHz, 16-bit stereo, and reports its level.
//
//   module-render MODULE.s3m OUT.wav   the mix as a WAV file, with its peak and RMS
//   module-render --channels MODULE.s3m
//                                      peak and RMS of each channel played alone
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRateHz = 44100;
constexpr int kLastMusicPosition = 7;

struct Render {
  std::vector<std::int16_t> samples;  // interleaved left, right
  int channels = 0;
};

// Plays the module from its start until it reaches a position after
// kLastMusicPosition or ends. With solo >= 0, every other channel is muted.
bool RenderModule(const char* path, int solo, Render& out, std::string& error) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module(ctx, path) != 0) {
    error = std::string("libxmp cannot load ") + path;
    xmp_free_context(ctx);
    return false;
  }
  xmp_module_info info;
  xmp_get_module_info(ctx, &info);
  out.channels = info.mod->chn;
  if (xmp_start_player(ctx, kRateHz, 0) != 0) {
    error = "libxmp cannot start its player";
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return false;
  }
  if (solo >= 0) {
    for (int c = 0; c < out.channels; ++c) xmp_channel_mute(ctx, c, c == solo ? 0 : 1);
  }
  xmp_frame_info frame;
  while (xmp_play_frame(ctx) == 0) {
    xmp_get_frame_info(ctx, &frame);
    if (frame.loop_count > 0 || frame.pos > kLastMusicPosition) break;
    const auto* pcm = static_cast<const std::int16_t*>(frame.buffer);
    out.samples.insert(out.samples.end(), pcm, pcm + frame.buffer_size / 2);
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return true;
}

double Decibels(double amplitude) {
  return amplitude > 0 ? 20.0 * std::log10(amplitude) : -999.0;
}

struct Level {
  double peak_dbfs, rms_dbfs;
  long clipped;
};

Level Measure(const std::vector<std::int16_t>& samples) {
  double peak = 0.0;
  double sum = 0.0;
  long clipped = 0;
  for (std::int16_t s : samples) {
    const double v = s / 32768.0;
    peak = std::fmax(peak, std::fabs(v));
    sum += v * v;
    if (s == 32767 || s == -32768) ++clipped;
  }
  const double rms = samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
  return {Decibels(peak), Decibels(rms), clipped};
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

int Usage() {
  std::fprintf(
      stderr,
      "usage: module-render MODULE.s3m OUT.wav\n       module-render --channels MODULE.s3m\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  std::string error;
  if (std::strcmp(argv[1], "--channels") == 0) {
    Render probe;
    if (!RenderModule(argv[2], 0, probe, error)) {
      std::fprintf(stderr, "module-render: %s\n", error.c_str());
      return 1;
    }
    std::printf("channel  peak dBFS  RMS dBFS\n");
    for (int c = 0; c < probe.channels; ++c) {
      Render solo;
      if (!RenderModule(argv[2], c, solo, error)) {
        std::fprintf(stderr, "module-render: %s\n", error.c_str());
        return 1;
      }
      const Level level = Measure(solo.samples);
      std::printf("%7d  %9.1f  %8.1f\n", c + 1, level.peak_dbfs, level.rms_dbfs);
    }
    return 0;
  }
  Render mix;
  if (!RenderModule(argv[1], -1, mix, error)) {
    std::fprintf(stderr, "module-render: %s\n", error.c_str());
    return 1;
  }
  if (!WriteWav(argv[2], mix.samples)) {
    std::fprintf(stderr, "module-render: cannot write %s\n", argv[2]);
    return 1;
  }
  const Level level = Measure(mix.samples);
  std::printf("wrote %s: %.2f s at %d Hz, peak %.1f dBFS, RMS %.1f dBFS, %ld clipped samples\n",
              argv[2], mix.samples.size() / 2.0 / kRateHz, kRateHz, level.peak_dbfs, level.rms_dbfs,
              level.clipped);
  return 0;
}
