#include "s3m_file.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "instruments.h"
#include "score.h"

namespace module {
namespace {

constexpr std::size_t kHeaderSize = 0x60;
constexpr std::size_t kInstrumentHeaderSize = 0x50;
constexpr std::size_t kParagraph = 16;
constexpr int kChannelSettings = 32;

// The song: each position its own pattern, then the silence.
constexpr std::array<std::uint8_t, 10> kOrders = {0, 1, 2, 3, 4, 5, 6, 7, 8, 255};
// Left 1, right 1, left 2, right 2, left 3; the rest unused.
constexpr std::array<std::uint8_t, 5> kChannelMap = {0, 8, 1, 9, 2};
// Pan 7 with the bit that marks the entry as set.
constexpr std::uint8_t kChannelPan = 0x20 | 7;

constexpr std::string_view kTitle = "two lights";

std::size_t RoundUp(std::size_t n) {
  return (n + kParagraph - 1) / kParagraph * kParagraph;
}

class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
  void U8(std::size_t at, unsigned v) { out_.at(at) = static_cast<std::uint8_t>(v); }
  void U16(std::size_t at, unsigned v) {
    U8(at, v & 0xFF);
    U8(at + 1, (v >> 8) & 0xFF);
  }
  void U32(std::size_t at, std::uint32_t v) {
    U16(at, v & 0xFFFF);
    U16(at + 2, v >> 16);
  }
  void Text(std::size_t at, std::string_view text, std::size_t field) {
    if (text.size() > field) throw std::logic_error("text too long for its field");
    for (std::size_t i = 0; i < text.size(); ++i) U8(at + i, static_cast<unsigned char>(text[i]));
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// One pattern packed as S3M stores it: a length word counting itself, then per row
// each used channel's mask byte and fields, and a zero ending the row.
std::vector<std::uint8_t> Pack(const Pattern& pattern) {
  std::vector<std::uint8_t> packed = {0, 0};
  for (const auto& row : pattern) {
    for (int channel = 0; channel < kChannels; ++channel) {
      const Cell& cell = row[channel];
      if (cell.empty()) continue;
      unsigned mask = static_cast<unsigned>(channel);
      if (cell.note >= 0) mask |= 0x20;
      if (cell.volume >= 0) mask |= 0x40;
      if (cell.command != 0) mask |= 0x80;
      packed.push_back(static_cast<std::uint8_t>(mask));
      if (cell.note >= 0) {
        packed.push_back(static_cast<std::uint8_t>((cell.note / 12) << 4 | cell.note % 12));
        packed.push_back(static_cast<std::uint8_t>(cell.instrument));
      }
      if (cell.volume >= 0) packed.push_back(static_cast<std::uint8_t>(cell.volume));
      if (cell.command != 0) {
        packed.push_back(static_cast<std::uint8_t>(cell.command));
        packed.push_back(static_cast<std::uint8_t>(cell.info));
      }
    }
    packed.push_back(0);
  }
  packed[0] = static_cast<std::uint8_t>(packed.size() & 0xFF);
  packed[1] = static_cast<std::uint8_t>(packed.size() >> 8);
  return packed;
}

struct Layout {
  std::vector<std::uint8_t> bytes;
  std::size_t slack = 0;
};

Layout Build() {
  const auto instruments = MakeInstruments();
  const auto patterns = ComposePatterns();

  Layout layout;
  std::vector<std::uint8_t>& out = layout.bytes;
  out.assign(kModuleSize, 0);
  Writer w(out);

  // Samples from the end backwards, each on a paragraph, the last one ending at
  // the file's last byte.
  std::array<std::size_t, kSlotCount> sample_at{};
  std::size_t end = kModuleSize;
  for (int slot = kSlotCount - 1; slot >= 0; --slot) {
    const auto& sample = instruments[slot].sample;
    if (sample.empty()) continue;
    if (end < sample.size()) throw std::logic_error("samples do not fit");
    const std::size_t at = (end - sample.size()) / kParagraph * kParagraph;
    if (slot == kLead - 1 && at + sample.size() != kModuleSize) {
      throw std::logic_error("the last sample must end at the last byte");
    }
    sample_at[slot] = at;
    end = at;
  }
  const std::size_t samples_start = end;

  // Header, orders, parapointers and pan table.
  const std::size_t orders_at = kHeaderSize;
  const std::size_t instrument_pointers_at = orders_at + kOrders.size();
  const std::size_t pattern_pointers_at = instrument_pointers_at + 2 * kSlotCount;
  const std::size_t pan_at = pattern_pointers_at + 2 * kPatterns;
  std::size_t next = RoundUp(pan_at + kChannelSettings);

  w.Text(0x00, kTitle, 27);
  w.U8(0x1C, 0x1A);
  w.U8(0x1D, 16);
  w.U16(0x20, kOrders.size());
  w.U16(0x22, kSlotCount);
  w.U16(0x24, kPatterns);
  w.U16(0x26, 0);
  w.U16(0x28, 0x1320);
  w.U16(0x2A, 2);
  w.Text(0x2C, "SCRM", 4);
  w.U8(0x30, 64);    // global volume
  w.U8(0x31, 4);     // initial speed
  w.U8(0x32, 129);   // initial tempo
  w.U8(0x33, 48);    // master volume, mono
  w.U8(0x34, 16);    // click removal
  w.U8(0x35, 0xFC);  // the pan table is present
  for (int c = 0; c < kChannelSettings; ++c) {
    w.U8(0x40 + c, c < static_cast<int>(kChannelMap.size()) ? kChannelMap[c] : 255);
  }
  for (std::size_t i = 0; i < kOrders.size(); ++i) w.U8(orders_at + i, kOrders[i]);
  for (int c = 0; c < kChannelSettings; ++c) {
    w.U8(pan_at + c, c < static_cast<int>(kChannelMap.size()) ? kChannelPan : 0);
  }

  // Patterns, each on a paragraph, after the headers of the five instruments.
  std::size_t count_with_samples = 0;
  for (const Instrument& instrument : instruments) count_with_samples += !instrument.sample.empty();
  const std::size_t headers_at = next;
  next += count_with_samples * kInstrumentHeaderSize;
  std::array<std::vector<std::uint8_t>, kPatterns> packed_patterns;
  std::array<std::size_t, kPatterns> pattern_at{};
  for (int p = 0; p < kPatterns; ++p) {
    packed_patterns[p] = Pack(patterns[p]);
    pattern_at[p] = next;
    next = RoundUp(next + packed_patterns[p].size());
  }
  // The empty slots share one header of 80 zero bytes. The last pattern's rows
  // end in a long run of zeros, so the header starts inside them, on the first
  // paragraph after its last non-zero byte: 64 bytes fewer than a header of its
  // own, left to the patterns.
  const auto& last = packed_patterns[kPatterns - 1];
  std::size_t last_nonzero = 0;
  for (std::size_t i = 0; i < last.size(); ++i) {
    if (last[i] != 0) last_nonzero = i;
  }
  const std::size_t empty_at = RoundUp(pattern_at[kPatterns - 1] + last_nonzero + 1);
  next = std::max(next, empty_at + kInstrumentHeaderSize);
  if (next > samples_start) {
    std::string sizes;
    // Appended a piece at a time: GCC 12 at -O3 takes " " + a string for an
    // overlapping copy (-Wrestrict) where there is none.
    for (const auto& packed : packed_patterns) {
      sizes += ' ';
      sizes += std::to_string(packed.size());
    }
    throw std::logic_error("patterns of" + sizes + " bytes overrun the samples by " +
                           std::to_string(next - samples_start) + " bytes");
  }
  for (int p = 0; p < kPatterns; ++p) {
    const auto& packed = packed_patterns[p];
    w.U16(pattern_pointers_at + 2 * p, pattern_at[p] / kParagraph);
    for (std::size_t i = 0; i < packed.size(); ++i) out[pattern_at[p] + i] = packed[i];
  }

  // Instrument headers.
  std::size_t header_at = headers_at;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const Instrument& instrument = instruments[slot];
    std::size_t at = empty_at;
    if (!instrument.sample.empty()) {
      at = header_at;
      header_at += kInstrumentHeaderSize;
      const std::size_t sample_pointer = sample_at[slot] / kParagraph;
      w.U8(at + 0x00, 1);  // a sample
      w.Text(at + 0x01, instrument.file_name, 12);
      w.U8(at + 0x0D, (sample_pointer >> 16) & 0xFF);
      w.U16(at + 0x0E, sample_pointer & 0xFFFF);
      w.U32(at + 0x10, static_cast<std::uint32_t>(instrument.sample.size()));
      if (instrument.loop_end > 0) {
        w.U32(at + 0x14, static_cast<std::uint32_t>(instrument.loop_begin));
        w.U32(at + 0x18, static_cast<std::uint32_t>(instrument.loop_end));
        w.U8(at + 0x1F, 1);  // looped
      }
      w.U8(at + 0x1C, static_cast<unsigned>(instrument.volume));
      w.U32(at + 0x20, kC4RateHz);
      w.Text(at + 0x30, instrument.name, 27);
      w.Text(at + 0x4C, "SCRS", 4);
      for (std::size_t i = 0; i < instrument.sample.size(); ++i) {
        out[sample_at[slot] + i] = instrument.sample[i];
      }
    }
    w.U16(instrument_pointers_at + 2 * slot, at / kParagraph);
  }
  layout.slack = samples_start - next;
  return layout;
}

}  // namespace

std::vector<std::uint8_t> MakeModule() {
  return Build().bytes;
}

std::size_t PatternSlack() {
  return Build().slack;
}

}  // namespace module
