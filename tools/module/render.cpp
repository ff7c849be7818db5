// Renders song positions 0..7 of a module (the music before the silent last
// position) at 44.1 kHz, 16-bit stereo, with libxmp or libopenmpt, all channels
// or one alone, into a WAV file; reports its peak, its clipped samples and the
// sample frame where each position begins.
//
//   module-render [--player xmp|openmpt] [--solo CHANNEL] [--sample SLOT] MODULE.s3m OUT.wav
//       --sample plays only that instrument slot's sample (the others silenced)
//   module-render --measure MODULE.s3m
//       the tune's form, mix, held notes and end, as libxmp plays it
//   module-render --recording SOUND.wav
//       a recording's peak, values at a rail and bands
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
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "instruments.h"
#include "spectral_flux.h"

namespace {

constexpr int kRateHz = 44100;
constexpr int kLastMusicPosition = 7;
constexpr int kChannels = 5;

struct Render {
  std::vector<std::int16_t> samples;         // interleaved left, right
  std::vector<std::size_t> position_starts;  // in sample frames
  std::vector<std::size_t> row_starts;       // of position * 64 + row (libxmp)
  long clipped = 0;                          // values at a rail, or past it
};

void NotePosition(Render& out, int position) {
  while (static_cast<int>(out.position_starts.size()) <= position) {
    out.position_starts.push_back(out.samples.size() / 2);
  }
}

void NoteRow(Render& out, int position, int row) {
  while (static_cast<int>(out.row_starts.size()) <= position * 64 + row) {
    out.row_starts.push_back(out.samples.size() / 2);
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
    NoteRow(out, frame.pos, frame.row);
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
    // A muted channel's commands are dropped with its notes (its tempo and
    // speed among them): the others are turned down to nothing instead.
    for (int c = 0; c < kChannels; ++c) {
      interactive.set_channel_volume(ext, c, c == solo ? 1.0 : 0.0);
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

std::vector<std::uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- The measures of the tune (--measure): the form, the mix, the held notes
// and the end.

// One cell of a pattern as the file stores it.
struct Cell {
  int note = -1;  // octave << 4 | semitone; 254 a note cut; -1 none
  int instrument = 0;
  int volume = -1;
  int command = 0;
  int info = 0;
};
using PatternCells = std::vector<std::array<Cell, kChannels>>;  // 64 rows

constexpr int kArpeggio = 10;  // J
constexpr int kExtended = 19;  // S: SDx delays the note by x ticks
constexpr int kKickNote = (module::kKickNote / 12) << 4 | module::kKickNote % 12;

std::size_t U16(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f.at(at) | static_cast<std::size_t>(f.at(at + 1)) << 8;
}

// The patterns of positions 0..kLastMusicPosition, in song order.
std::vector<PatternCells> ReadSong(const std::vector<std::uint8_t>& f) {
  const std::size_t orders = U16(f, 0x20), instruments = U16(f, 0x22);
  std::vector<PatternCells> song;
  for (int position = 0; position <= kLastMusicPosition; ++position) {
    const std::size_t pattern = f.at(0x60 + position);
    std::size_t at = 16 * U16(f, 0x60 + orders + 2 * instruments + 2 * pattern) + 2;
    PatternCells cells(64);
    for (int row = 0; row < 64;) {
      const unsigned mask = f.at(at++);
      if (mask == 0) {
        ++row;
        continue;
      }
      Cell cell;
      if (mask & 0x20) {
        cell.note = f.at(at++);
        cell.instrument = f.at(at++);
      }
      if (mask & 0x40) cell.volume = f.at(at++);
      if (mask & 0x80) {
        cell.command = f.at(at++);
        cell.info = f.at(at++);
      }
      if ((mask & 31) < kChannels) cells[row][mask & 31] = cell;
    }
    song.push_back(cells);
  }
  return song;
}

// The module with every sample but one slot's silenced (128): that
// instrument alone, with every command of the song still played.
std::vector<std::uint8_t> OnlySample(std::vector<std::uint8_t> f, int slot) {
  const std::size_t orders = U16(f, 0x20), instruments = U16(f, 0x22);
  for (std::size_t s = 0; s < instruments; ++s) {
    const std::size_t at = 16 * U16(f, 0x60 + orders + 2 * s);
    if (f.at(at) != 1 || static_cast<int>(s) + 1 == slot) continue;
    const std::size_t data =
        16 * (static_cast<std::size_t>(f.at(at + 0x0D)) << 16 | U16(f, at + 0x0E));
    const std::size_t length = U16(f, at + 0x10) | U16(f, at + 0x12) << 16;
    std::fill(f.begin() + data, f.begin() + data + length, 128);
  }
  return f;
}

std::vector<float> Mono(const std::vector<std::int16_t>& stereo) {
  std::vector<float> mono(stereo.size() / 2);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    mono[i] = static_cast<float>((stereo[2 * i] + stereo[2 * i + 1]) / 65536.0);
  }
  return mono;
}

double Db(double power_ratio) {
  return power_ratio > 0 ? 10.0 * std::log10(power_ratio) : -999.0;
}

// The power spectrum of mono[from, from + length) under a Hann window,
// zero-padded to `size`; bin k is k * kRateHz / size hertz.
std::vector<double> PowerSpectrum(const std::vector<float>& mono, std::size_t from,
                                  std::size_t length, std::size_t size) {
  std::vector<std::complex<double>> x(size);
  for (std::size_t i = 0; i < length && i < size && from + i < mono.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / length);
    x[i] = mono[from + i] * w;
  }
  audio::Fft(x);
  std::vector<double> power(size / 2);
  for (std::size_t k = 0; k < size / 2; ++k) power[k] = std::norm(x[k]);
  return power;
}

double BandPower(const std::vector<double>& power, std::size_t size, double low_hz,
                 double high_hz) {
  double sum = 0.0;
  for (std::size_t k = 0; k < power.size(); ++k) {
    const double hz = static_cast<double>(k) * kRateHz / size;
    if (hz >= low_hz && hz < high_hz) sum += power[k];
  }
  return sum;
}

// The share of the sound's power in 2-6 kHz and in 6-20 kHz, in dB of the
// whole, over 4096-point frames.
void PrintBands(const char* what, const std::vector<float>& mono) {
  constexpr std::size_t kSize = 4096;
  double total = 0.0, presence = 0.0, air = 0.0;
  for (std::size_t from = 0; from + kSize <= mono.size(); from += kSize) {
    const std::vector<double> power = PowerSpectrum(mono, from, kSize, kSize);
    total += BandPower(power, kSize, 20.0, 22050.0);
    presence += BandPower(power, kSize, 2000.0, 6000.0);
    air += BandPower(power, kSize, 6000.0, 20000.0);
  }
  std::printf("%s: 2-6 kHz %.1f dB, 6-20 kHz %.1f dB of the total\n", what, Db(presence / total),
              Db(air / total));
}

// The frames a note starts on: its row's start and the ticks of a note delay.
std::size_t NoteStart(const Render& render, int position, int row, const Cell& cell) {
  const std::size_t at = render.row_starts.at(position * 64 + row);
  if (cell.command != kExtended || (cell.info >> 4) != 0xD) return at;
  const std::size_t next = render.row_starts.at(position * 64 + row + 1);
  return at + (next - at) / 5 * (cell.info & 15);
}

// In the 100 ms after each kick (the kick's note, not the toms), the power
// below 120 Hz of the kick alone over the bass alone.
void PrintKickOverBass(const std::vector<std::uint8_t>& file,
                       const std::vector<PatternCells>& song) {
  Render kick, bass;
  RenderWithXmp(OnlySample(file, module::kKick), -1, kick);
  RenderWithXmp(OnlySample(file, module::kBass), -1, bass);
  const std::vector<float> k = Mono(kick.samples), b = Mono(bass.samples);
  constexpr std::size_t kWindow = kRateHz / 10, kSize = 8192;
  std::vector<double> ratios;
  for (int position = 0; position <= kLastMusicPosition; ++position) {
    for (int row = 0; row < 64; ++row) {
      for (const Cell& cell : song[position][row]) {
        if (cell.instrument != module::kKick || cell.note != kKickNote) continue;
        const std::size_t at = NoteStart(kick, position, row, cell);
        const double kp = BandPower(PowerSpectrum(k, at, kWindow, kSize), kSize, 0.0, 120.0);
        const double bp = BandPower(PowerSpectrum(b, at, kWindow, kSize), kSize, 0.0, 120.0);
        ratios.push_back(Db(kp / std::max(bp, 1e-30)));
        if (ratios.back() < 8.0) {
          std::printf("  position %d, row %d: %.1f dB\n", position, row, ratios.back());
        }
      }
    }
  }
  std::sort(ratios.begin(), ratios.end());
  if (ratios.empty()) return;
  std::printf(
      "kick over bass below 120 Hz in the 100 ms after each of %zu kicks: lowest %.1f dB, "
      "median %.1f dB\n",
      ratios.size(), ratios.front(), ratios[ratios.size() / 2]);
}

// The pitch of a stretch of sound near `hz`, from the peak of its normalised
// autocorrelation within a semitone of the expected period.
double PitchNear(const std::vector<float>& x, std::size_t from, std::size_t length, double hz) {
  const double period = kRateHz / hz;
  const auto low = static_cast<std::size_t>(period / 1.06),
             high = static_cast<std::size_t>(period * 1.06) + 1;
  std::vector<double> r(high + 2, 0.0);
  for (std::size_t lag = low - 1; lag <= high + 1; ++lag) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::size_t i = from; i < from + length && i + lag < x.size(); ++i) {
      xy += x[i] * x[i + lag];
      xx += x[i] * x[i];
      yy += x[i + lag] * x[i + lag];
    }
    r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
  }
  std::size_t best = low;
  for (std::size_t lag = low; lag <= high; ++lag) {
    if (r[lag] > r[best]) best = lag;
  }
  const double a = r[best - 1], b = r[best], c = r[best + 1];
  const double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
  return kRateHz / (static_cast<double>(best) + shift);
}

// Every note of the bass, the lead and the second voice that is held a beat
// (four rows) or longer, and not an arpeggio: its mean pitch, from its own
// channel alone, against the note it is written as.
void PrintHeldNotes(const std::vector<std::uint8_t>& file, const std::vector<PatternCells>& song) {
  int count = 0, out_of_tune = 0;
  double worst = 0.0;
  for (int channel = 2; channel < kChannels; ++channel) {
    Render alone;
    RenderWithXmp(file, channel, alone);
    const std::vector<float> x = Mono(alone.samples);
    // Each note: where it starts and the row where the next event silences it.
    struct Note {
      int position, row, end;  // end in rows of the song
      Cell cell;
      int instrument;
    };
    std::vector<Note> notes;
    int instrument = 0;
    for (int position = 0; position <= kLastMusicPosition; ++position) {
      for (int row = 0; row < 64; ++row) {
        const Cell& cell = song[position][row][channel];
        const bool ends = cell.note >= 0 || cell.volume == 0;
        if (ends && !notes.empty() && notes.back().end < 0) notes.back().end = position * 64 + row;
        if (cell.instrument != 0) instrument = cell.instrument;
        if (cell.note >= 0 && cell.note < 254)
          notes.push_back({position, row, -1, cell, instrument});
        if (cell.command == kArpeggio && !notes.empty()) notes.back().instrument = 0;
      }
    }
    for (const Note& note : notes) {
      const int end = note.end < 0 ? (kLastMusicPosition + 1) * 64 : note.end;
      if (end - (note.position * 64 + note.row) < 4 || note.instrument == 0) continue;
      const int pitch_at_c4 = note.instrument == module::kBass   ? module::kBassPitchAtC4
                              : note.instrument == module::kLead ? module::kLeadPitchAtC4
                                                                 : -1;
      if (pitch_at_c4 < 0) continue;
      const int s3m = (note.cell.note >> 4) * 12 + (note.cell.note & 15);
      const double hz = 440.0 * std::pow(2.0, (s3m - 48 + pitch_at_c4 - 69) / 12.0);
      const std::size_t from = NoteStart(alone, note.position, note.row, note.cell) + kRateHz / 25;
      const std::size_t to =
          end < static_cast<int>(alone.row_starts.size()) ? alone.row_starts[end] : x.size();
      const std::size_t frame =
          std::max<std::size_t>(2048, static_cast<std::size_t>(4 * kRateHz / hz));
      double loudest = 0.0;
      for (std::size_t at = from; at + frame <= to; at += frame / 4) {
        double e = 0.0;
        for (std::size_t i = at; i < at + frame; ++i) e += x[i] * x[i];
        loudest = std::max(loudest, e);
      }
      double cents = 0.0;
      int frames = 0;
      for (std::size_t at = from; at + frame <= to; at += frame / 4) {
        double e = 0.0;
        for (std::size_t i = at; i < at + frame; ++i) e += x[i] * x[i];
        if (e < loudest / 100.0) continue;  // the note has died away
        cents += 1200.0 * std::log2(PitchNear(x, at, frame, hz) / hz);
        ++frames;
      }
      if (frames == 0) continue;
      cents /= frames;
      ++count;
      if (std::fabs(cents) > std::fabs(worst)) worst = cents;
      if (std::fabs(cents) > 10.0) {
        ++out_of_tune;
        std::printf("  channel %d, position %d, row %d: %+.1f cents\n", channel + 1, note.position,
                    note.row, cents);
      }
    }
  }
  std::printf(
      "held notes (a beat or longer): %d, mean pitch at most %+.1f cents off, %d beyond "
      "10 cents\n",
      count, worst, out_of_tune);
}

// The last tick before the silent position, and the pairwise likeness of the
// theme's passes (positions 4..7): the correlation of their onset strength
// (spectral flux) over time from each position's start.
void PrintEndAndForm(const std::vector<std::uint8_t>& file, const std::vector<PatternCells>& song) {
  Render mix;
  RenderWithXmp(file, -1, mix);
  const std::size_t frames = mix.samples.size() / 2;
  const std::size_t tick = (mix.row_starts.back() - mix.row_starts[mix.row_starts.size() - 2]) / 5;
  double peak = 0.0, energy = 0.0;
  for (std::size_t i = 2 * (frames - tick); i < mix.samples.size(); ++i) {
    peak = std::max(peak, std::fabs(mix.samples[i] / 32768.0));
    energy += (mix.samples[i] / 32768.0) * (mix.samples[i] / 32768.0);
  }
  if (peak == 0.0) {
    std::printf("the last tick before position %d: silent, every value 0\n",
                kLastMusicPosition + 1);
  } else {
    std::printf("the last tick before position %d: peak %.1f dBFS, RMS %.1f dBFS\n",
                kLastMusicPosition + 1, 20.0 * std::log10(peak), Db(energy / (2.0 * tick)));
  }

  int same = 0;
  for (int a = 0; a <= kLastMusicPosition; ++a) {
    for (int b = a + 1; b <= kLastMusicPosition; ++b) {
      bool equal = true;
      for (int row = 0; row < 64 && equal; ++row) {
        for (int c = 0; c < kChannels && equal; ++c) {
          const Cell &x = song[a][row][c], &y = song[b][row][c];
          equal = x.note == y.note && x.instrument == y.instrument && x.volume == y.volume &&
                  x.command == y.command && x.info == y.info;
        }
      }
      if (equal) {
        ++same;
        std::printf("  positions %d and %d play the same cells\n", a, b);
      }
    }
  }
  std::printf("positions 0..%d: %d pairs the same\n", kLastMusicPosition, same);

  const std::vector<double> flux = audio::SpectralFlux(Mono(mix.samples));
  const std::size_t length = (mix.position_starts[5] - mix.position_starts[4]) / audio::kFluxHop;
  const auto profile = [&](int position) {
    const std::size_t from = mix.position_starts[position] / audio::kFluxHop;
    return std::vector<double>(flux.begin() + from, flux.begin() + from + length);
  };
  // The Pearson correlation of two passes' profiles over [from, to).
  const auto correlation = [&](int a, int b, std::size_t from, std::size_t to) {
    const std::vector<double> x = profile(a), y = profile(b);
    double mx = 0, my = 0;
    for (std::size_t i = from; i < to; ++i) mx += x[i], my += y[i];
    mx /= static_cast<double>(to - from), my /= static_cast<double>(to - from);
    double xy = 0, xx = 0, yy = 0;
    for (std::size_t i = from; i < to; ++i) {
      xy += (x[i] - mx) * (y[i] - my);
      xx += (x[i] - mx) * (x[i] - mx);
      yy += (y[i] - my) * (y[i] - my);
    }
    return xy / std::sqrt(xx * yy);
  };
  std::printf("onset profiles of the theme's passes (positions 4..7), correlation:");
  double highest = -1.0;
  for (int a = 4; a <= kLastMusicPosition; ++a) {
    for (int b = a + 1; b <= kLastMusicPosition; ++b) {
      const double r = correlation(a, b, 0, length);
      highest = std::max(highest, r);
      std::printf(" %d-%d %.2f", a, b, r);
    }
  }
  std::printf("; highest %.2f\n", highest);
  // Bar by bar, to show where passes are alike.
  for (int bar = 0; bar < 4; ++bar) {
    std::printf("  bar %d:", bar + 1);
    for (int a = 4; a <= kLastMusicPosition; ++a) {
      for (int b = a + 1; b <= kLastMusicPosition; ++b) {
        std::printf(" %d-%d %.2f", a, b,
                    correlation(a, b, length * bar / 4, length * (bar + 1) / 4));
      }
    }
    std::printf("\n");
  }
}

// A recording's sound (16-bit PCM WAV, as relief --record writes it): its
// peak, the values at a rail, and its bands.
int MeasureRecording(const char* path) {
  const std::vector<std::uint8_t> f = ReadFile(path);
  const auto u32 = [&](std::size_t at) { return U16(f, at) | U16(f, at + 2) << 16; };
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 ||
      std::memcmp(&f[8], "WAVE", 4) != 0) {
    std::fprintf(stderr, "module-render: %s is not a WAV file\n", path);
    return 1;
  }
  std::size_t channels = 0, bits = 0, rate = 0;
  std::vector<std::int16_t> samples;
  for (std::size_t at = 12; at + 8 <= f.size();) {
    const std::size_t size = u32(at + 4), body = at + 8;
    if (std::memcmp(&f[at], "fmt ", 4) == 0 && size >= 16) {
      channels = U16(f, body + 2);
      rate = u32(body + 4);
      bits = U16(f, body + 14);
    } else if (std::memcmp(&f[at], "data", 4) == 0) {
      for (std::size_t i = body; i + 1 < body + size && i + 1 < f.size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>(U16(f, i)));
      }
    }
    at = body + size + (size & 1);
  }
  if (channels != 2 || bits != 16 || rate != kRateHz) {
    std::fprintf(stderr, "module-render: %s is not 16-bit stereo at %d Hz\n", path, kRateHz);
    return 1;
  }
  double peak = 0.0;
  long clipped = 0;
  for (std::int16_t v : samples) {
    peak = std::max(peak, std::fabs(v / 32768.0));
    clipped += v == 32767 || v == -32768;
  }
  std::printf("%s: %.2f s, peak %.1f dBFS, %ld values at a rail\n", path,
              samples.size() / 2.0 / kRateHz, peak > 0 ? 20.0 * std::log10(peak) : -999.0, clipped);
  PrintBands("  its bands", Mono(samples));
  return 0;
}

int Measure(const std::vector<std::uint8_t>& file) {
  const std::vector<PatternCells> song = ReadSong(file);
  PrintEndAndForm(file, song);
  Render mix;
  if (!RenderWithXmp(file, -1, mix)) return 1;
  PrintBands("the mix (libxmp)", Mono(mix.samples));
  PrintKickOverBass(file, song);
  PrintHeldNotes(file, song);
  return 0;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: module-render [--player xmp|openmpt] [--solo CHANNEL] [--sample SLOT] MODULE.s3m "
      "OUT.wav\n"
      "       module-render --measure MODULE.s3m\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--separation") == 0) {
    const int kick = std::atoi(argv[2]) - 1, bass = std::atoi(argv[3]) - 1;
    if (kick < 0 || kick >= kChannels || bass < 0 || bass >= kChannels) return Usage();
    return Separation(ReadFile(argv[4]), kick, bass);
  }
  if (argc == 3 && std::strcmp(argv[1], "--samples") == 0) return Samples(ReadFile(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) return Measure(ReadFile(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "--recording") == 0) return MeasureRecording(argv[2]);
  std::string player = "xmp";
  int solo = -1;
  int only_sample = 0;
  int at = 1;
  for (; at + 1 < argc && argv[at][0] == '-'; at += 2) {
    if (std::strcmp(argv[at], "--player") == 0) {
      player = argv[at + 1];
    } else if (std::strcmp(argv[at], "--sample") == 0) {
      only_sample = std::atoi(argv[at + 1]);
      if (only_sample < 1 || only_sample > 99) return Usage();
    } else if (std::strcmp(argv[at], "--solo") == 0) {
      solo = std::atoi(argv[at + 1]) - 1;
      if (solo < 0 || solo >= kChannels) return Usage();
    } else {
      return Usage();
    }
  }
  if (argc - at != 2 || (player != "xmp" && player != "openmpt")) return Usage();
  std::vector<std::uint8_t> file = ReadFile(argv[at]);
  if (only_sample > 0) file = OnlySample(file, only_sample);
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
