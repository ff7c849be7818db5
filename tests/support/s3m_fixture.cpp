/*
 * Builds S3M modules byte by byte in one growing vector. BuildS3m writes the header, the order
 * list and zeroed pointer tables, then appends instrument headers, patterns and samples, going
 * back to fill in each pointer once its target's offset is known. Those pointers count 16-byte
 * paragraphs, so what they point to has to start on a multiple of 16. PackPattern supplies the
 * pattern data, and TheTune chooses between the built-in asset and the fixture.
 */
#include "support/s3m_fixture.h"

#include "assets/assets.h"

#include <cmath>
#include <cstring>

namespace support {
namespace {

constexpr int kHeaderBytes = 0x60;
constexpr int kInstrumentBytes = 0x50;
constexpr int kRows = 64;
constexpr std::uint8_t kEffectSpeed = 1;   // A
constexpr std::uint8_t kEffectTempo = 20;  // T

void Put16(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
  Put16(out, at, value & 0xFFFF);
  Put16(out, at + 2, value >> 16);
}

void PadToParagraph(std::vector<std::uint8_t>& out) {
  while (out.size() % 16) out.push_back(0);
}

// One pattern, packed: a note every eight rows on channel 1 and every sixteen on
// channel 2 unless silent; the first row carries the speed (and the tempo).
std::vector<std::uint8_t> PackPattern(int speed, int tempo, bool silent) {
  std::vector<std::uint8_t> rows;
  for (int row = 0; row < kRows; ++row) {
    const bool note1 = !silent && row % 8 == 0;
    // Rows 4, 20, 36 and 52, so the two channels never have a note on the same row.
    const bool note2 = !silent && row % 16 == 4;
    if (note1 || row == 0) {
      // The low five bits are the channel; 0x20 announces note and instrument bytes, 0x40 a
      // volume, 0x80 an effect and its value, in that order. Row 8 of a pattern with notes gives
      // E0 47 01 30 00 00.
      std::uint8_t what = 0x00 | 0x80;
      if (note1) what |= 0x20 | 0x40;
      rows.push_back(what);
      if (note1) {
        rows.push_back(row % 16 ? 0x47 : 0x40);  // G-4 or C-4
        rows.push_back(1);
        rows.push_back(48);
      }
      rows.push_back(row == 0 ? kEffectSpeed : 0);
      rows.push_back(row == 0 ? static_cast<std::uint8_t>(speed) : 0);
    }
    // The tempo goes on channel 3, because channel 1's only effect on this row is already the
    // speed. A tempo of 0 writes no command.
    if (row == 0 && tempo) {
      rows.push_back(0x02 | 0x80);
      rows.push_back(kEffectTempo);
      rows.push_back(static_cast<std::uint8_t>(tempo));
    }
    if (note2) {
      rows.push_back(0x01 | 0x20);
      rows.push_back(0x30);  // C-3
      rows.push_back(3);
    }
    // A zero byte ends every row, even an empty one, so a reader still counts 64 rows.
    rows.push_back(0);
  }
  std::vector<std::uint8_t> packed(2);
  // The length word counts its own two bytes.
  Put16(packed, 0, static_cast<unsigned>(rows.size() + 2));
  packed.insert(packed.end(), rows.begin(), rows.end());
  return packed;
}

}  // namespace

std::vector<std::uint8_t> BuildS3m(const FixtureLayout& layout) {
  const int orders = static_cast<int>(layout.orders.size());
  const int patterns = static_cast<int>(layout.pattern_speeds.size());
  const int instruments = 3;
  std::vector<std::uint8_t> out(kHeaderBytes, 0);
  // Exactly 16 characters, copied without the terminator; the rest of the title field is already
  // zero.
  std::memcpy(out.data(), "relief test song", 16);
  out[0x1C] = 0x1A;
  out[0x1D] = 16;
  Put16(out, 0x20, orders);
  Put16(out, 0x22, instruments);
  Put16(out, 0x24, patterns);
  Put16(out, 0x26, 0);
  Put16(out, 0x28, 0x1320);
  // Declares the samples unsigned, which the bytes centred on 128 below rely on.
  Put16(out, 0x2A, 2);
  std::memcpy(out.data() + 0x2C, "SCRM", 4);
  out[0x30] = 64;   // global volume
  out[0x31] = 4;    // initial speed
  out[0x32] = 129;  // initial tempo
  out[0x33] = 48;   // master volume, mono
  out[0x34] = 16;   // click removal
  // Announces the 32 panning bytes that follow the pointer tables.
  out[0x35] = 0xFC;
  const std::uint8_t channels[5] = {0, 8, 1, 9, 2};
  for (int c = 0; c < 32; ++c) out[0x40 + c] = c < 5 ? channels[c] : 255;
  out.insert(out.end(), layout.orders.begin(), layout.orders.end());
  const std::size_t instrument_pointers = out.size();
  out.resize(out.size() + 2 * instruments);
  const std::size_t pattern_pointers = out.size();
  out.resize(out.size() + 2 * patterns);
  for (int c = 0; c < 32; ++c) out.push_back(c < 5 ? 0x27 : 0);
  PadToParagraph(out);

  std::vector<std::size_t> headers;
  for (int i = 0; i < instruments; ++i) {
    headers.push_back(out.size());
    Put16(out, instrument_pointers + 2 * i, static_cast<unsigned>(out.size() / 16));
    // 0x50 bytes are five whole paragraphs, so the next header is aligned without padding.
    out.resize(out.size() + kInstrumentBytes, 0);
    std::memcpy(out.data() + headers.back() + 0x4C, "SCRS", 4);
  }
  for (int p = 0; p < patterns; ++p) {
    PadToParagraph(out);
    Put16(out, pattern_pointers + 2 * p, static_cast<unsigned>(out.size() / 16));
    // A layout with a single pattern gets a silent one that still carries speed and tempo.
    const bool last = p == patterns - 1;
    const auto packed = PackPattern(layout.pattern_speeds[p], p == 0 ? layout.tempo : 0, last);
    out.insert(out.end(), packed.begin(), packed.end());
  }
  // Slots 1 and 3 hold samples, slot 2 stays empty.
  for (int slot : {0, 2}) {
    PadToParagraph(out);
    const std::size_t h = headers[slot];
    // With the default 1500 bytes, slot index 0 gets 1500 and index 2 gets 1700.
    const unsigned length = static_cast<unsigned>(layout.sample_bytes + slot * 100);
    const unsigned segment = static_cast<unsigned>(out.size() / 16);
    out[h] = 1;
    std::memcpy(out.data() + h + 1, slot ? "snare.raw" : "tone.raw", slot ? 9 : 8);
    // The paragraph number is split: bits 16 to 23 here, the low word after it.
    out[h + 0x0D] = static_cast<std::uint8_t>(segment >> 16);
    Put16(out, h + 0x0E, segment & 0xFFFF);
    Put32(out, h + 0x10, length);
    out[h + 0x1C] = slot ? 50 : 64;
    Put32(out, h + 0x20, 8363);
    for (unsigned i = 0; i < length; ++i) {
      // A decaying tone, or noise-like bytes, unsigned around 128.
      const double decay = 1.0 - static_cast<double>(i) / length;
      const double wave = slot ? std::sin(i * 1.7) * std::sin(i * 0.31) : std::sin(i * 0.2);
      // The swing is at most 90 either way, so values stay within 38 to 218 and cannot wrap.
      out.push_back(static_cast<std::uint8_t>(128 + std::lround(90 * decay * wave)));
    }
  }
  return out;
}

std::vector<std::uint8_t> SongFixture() {
  return BuildS3m({{0, 0, 1, 1, 2, 2, 2, 2, 3, 255}, {5, 5, 5, 9}});
}

std::span<const std::uint8_t> TheTune() {
  // Static, because the returned span may point into it after the call.
  static const std::vector<std::uint8_t> fixture = SongFixture();
  const auto asset = assets::Find("module.s3m");
  return asset.empty() ? std::span<const std::uint8_t>(fixture) : asset;
}

}  // namespace support
