// The committed module, read with a small S3M reader of this file's own: it
// keeps what the show depends on (its size, with the last sample ending at the
// last byte; the header values; the channels; nine positions played once each,
// the music at tempo 136 and speed 5 from the first row, the last one silent at
// speed 9; no jump, break or delay), and the generator in tools/module makes it
// again byte for byte.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr std::size_t kModuleSize = 18544;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> CommittedModule() {
  return ReadFile(std::filesystem::path(RELIEF_SOURCE_DIR) / "assets" / "module.s3m");
}

unsigned U8(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f.at(at);
}
unsigned U16(const std::vector<std::uint8_t>& f, std::size_t at) {
  return U8(f, at) | U8(f, at + 1) << 8;
}
std::uint32_t U32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return U16(f, at) | static_cast<std::uint32_t>(U16(f, at + 2)) << 16;
}

// Where the header's variable part puts things.
struct Offsets {
  std::size_t orders, instrument_pointers, pattern_pointers, pan;
};

Offsets HeaderOffsets(const std::vector<std::uint8_t>& f) {
  Offsets o;
  o.orders = 0x60;
  o.instrument_pointers = o.orders + U16(f, 0x20);
  o.pattern_pointers = o.instrument_pointers + 2 * U16(f, 0x22);
  o.pan = o.pattern_pointers + 2 * U16(f, 0x24);
  return o;
}

struct Sample {
  unsigned type = 0;
  std::size_t data_at = 0;
  std::uint32_t length = 0, loop_begin = 0, loop_end = 0, c4_rate = 0;
  unsigned volume = 0, pack = 0, flags = 0;
  std::string signature;
};

Sample ReadInstrument(const std::vector<std::uint8_t>& f, int slot) {
  const std::size_t at = 16 * U16(f, HeaderOffsets(f).instrument_pointers + 2 * (slot - 1));
  Sample s;
  s.type = U8(f, at);
  s.data_at = 16 * (static_cast<std::size_t>(U8(f, at + 0x0D)) << 16 | U16(f, at + 0x0E));
  s.length = U32(f, at + 0x10);
  s.loop_begin = U32(f, at + 0x14);
  s.loop_end = U32(f, at + 0x18);
  s.volume = U8(f, at + 0x1C);
  s.pack = U8(f, at + 0x1E);
  s.flags = U8(f, at + 0x1F);
  s.c4_rate = U32(f, at + 0x20);
  s.signature.assign(f.begin() + at + 0x4C, f.begin() + at + 0x50);
  return s;
}

struct Event {
  int row, channel;
  int note = -1, instrument = 0, volume = -1, command = 0, info = 0;
};

struct PatternData {
  std::vector<Event> events;
  int rows = 0;
  std::size_t packed_size = 0;  // bytes read, with the length word
  unsigned length_word = 0;
};

// Unpacks 64 rows: a mask byte per used channel, then its note and instrument,
// volume, and command and info as the mask says; a zero ends the row.
PatternData ReadPattern(const std::vector<std::uint8_t>& f, int pattern) {
  std::size_t at = 16 * U16(f, HeaderOffsets(f).pattern_pointers + 2 * pattern);
  const std::size_t start = at;
  PatternData p;
  p.length_word = U16(f, at);
  at += 2;
  while (p.rows < 64) {
    const unsigned mask = U8(f, at++);
    if (mask == 0) {
      ++p.rows;
      continue;
    }
    Event e{p.rows, static_cast<int>(mask & 31)};
    if (mask & 0x20) {
      e.note = static_cast<int>(U8(f, at++));
      e.instrument = static_cast<int>(U8(f, at++));
    }
    if (mask & 0x40) e.volume = static_cast<int>(U8(f, at++));
    if (mask & 0x80) {
      e.command = static_cast<int>(U8(f, at++));
      e.info = static_cast<int>(U8(f, at++));
    }
    p.events.push_back(e);
  }
  p.packed_size = at - start;
  return p;
}

constexpr int kSetSpeed = 1;      // A
constexpr int kPositionJump = 2;  // B
constexpr int kPatternBreak = 3;  // C
constexpr int kExtended = 19;     // S; SEx is the pattern delay
constexpr int kSetTempo = 20;     // T

struct FieldCase {
  const char* name;
  std::size_t offset;
  int width;  // bytes
  unsigned expected;
};

TEST(ModuleFile, SizeAndHeaderFields) {
  const auto f = CommittedModule();
  ASSERT_EQ(f.size(), kModuleSize);
  const FieldCase cases[] = {
      {"end-of-title marker", 0x1C, 1, 0x1A}, {"file type", 0x1D, 1, 16},
      {"order count", 0x20, 2, 10},           {"instrument count", 0x22, 2, 9},
      {"pattern count", 0x24, 2, 9},          {"flags", 0x26, 2, 0},
      {"tracker version", 0x28, 2, 0x1320},   {"sample format (unsigned)", 0x2A, 2, 2},
      {"global volume", 0x30, 1, 64},         {"initial speed", 0x31, 1, 4},
      {"initial tempo", 0x32, 1, 129},        {"master volume, stereo bit clear", 0x33, 1, 48},
      {"click removal", 0x34, 1, 16},         {"default-panning marker", 0x35, 1, 0xFC},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.width == 1 ? U8(f, c.offset) : U16(f, c.offset), c.expected);
  }
  EXPECT_EQ(std::string(f.begin() + 0x2C, f.begin() + 0x30), "SCRM");
  EXPECT_NE(std::find(f.begin(), f.begin() + 28, 0), f.begin() + 28) << "title not terminated";
}

TEST(ModuleFile, ChannelsPanningAndOrders) {
  const auto f = CommittedModule();
  ASSERT_EQ(f.size(), kModuleSize);
  const Offsets o = HeaderOffsets(f);
  const unsigned settings[] = {0, 8, 1, 9, 2};
  for (int c = 0; c < 32; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c + 1));
    EXPECT_EQ(U8(f, 0x40 + c), c < 5 ? settings[c] : 255u);
    EXPECT_EQ(U8(f, o.pan + c), c < 5 ? 0x27u : 0u);
  }
  // Each position its own pattern, the silent one last.
  const unsigned orders[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 255};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("order " + std::to_string(i));
    EXPECT_EQ(U8(f, o.orders + i), orders[i]);
  }
}

// Slots 2, 3, 4, 7 and 9 hold the five samples, whose lengths and volumes are
// the tune's own; the others are empty.
TEST(ModuleFile, InstrumentSlots) {
  const auto f = CommittedModule();
  ASSERT_EQ(f.size(), kModuleSize);
  for (int slot = 1; slot <= 9; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const Sample s = ReadInstrument(f, slot);
    if (slot != 2 && slot != 3 && slot != 4 && slot != 7 && slot != 9) {
      EXPECT_TRUE(s.type == 0 || s.length == 0) << "type " << s.type << ", length " << s.length;
      continue;
    }
    EXPECT_EQ(s.type, 1u);
    EXPECT_EQ(s.signature, "SCRS");
    EXPECT_GT(s.length, 0u);
    EXPECT_GT(s.volume, 0u);
    EXPECT_LE(s.volume, 64u);
    EXPECT_EQ(s.c4_rate, 8363u);
    EXPECT_EQ(s.flags & ~1u, 0u) << "stereo or 16-bit";
    EXPECT_EQ(s.pack, 0u);
    ASSERT_LE(s.data_at + s.length, f.size());
    const auto at = [&](std::size_t i) { return static_cast<int>(f[s.data_at + i]); };
    if (s.flags & 1) {
      // A sustain loop to the sample's end, joining its start without a step
      // larger than any between two neighbours inside it: no click each turn.
      EXPECT_LT(s.loop_begin, s.loop_end);
      EXPECT_EQ(s.loop_end, s.length);
      int largest = 0;
      for (std::uint32_t i = s.loop_begin + 1; i < s.loop_end; ++i) {
        largest = std::max(largest, std::abs(at(i) - at(i - 1)));
      }
      EXPECT_LE(std::abs(at(s.loop_begin) - at(s.loop_end - 1)), largest);
    } else {
      EXPECT_EQ(s.loop_begin, 0u);
      EXPECT_EQ(s.loop_end, 0u);
    }
    // An unsigned sample that never touches 0 or 255 was not clipped when it was
    // made, and one that ends at 128 ends in silence, without a click.
    const auto begin = f.begin() + static_cast<std::ptrdiff_t>(s.data_at);
    const auto [low, high] = std::minmax_element(begin, begin + s.length);
    EXPECT_GT(*low, 0);
    EXPECT_LT(*high, 255);
    EXPECT_EQ(f[s.data_at + s.length - 1], 128);
  }
}

TEST(ModuleFile, LastSampleEndsAtLastByte) {
  const auto f = CommittedModule();
  ASSERT_EQ(f.size(), kModuleSize);
  std::size_t end = 0;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (int slot = 1; slot <= 9; ++slot) {
    const Sample s = ReadInstrument(f, slot);
    if (s.type != 1 || s.length == 0) continue;
    end = std::max<std::size_t>(end, s.data_at + s.length);
    spans.push_back({s.data_at, s.data_at + s.length});
  }
  EXPECT_EQ(end, f.size());
  // Every pattern lies before the samples, and no two samples share a byte.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);
  for (int p = 0; p < 9; ++p) {
    SCOPED_TRACE("pattern " + std::to_string(p));
    const std::size_t at = 16 * U16(f, HeaderOffsets(f).pattern_pointers + 2 * p);
    EXPECT_LE(at + ReadPattern(f, p).packed_size, spans.front().first);
  }
}

TEST(ModuleFile, Patterns) {
  const auto f = CommittedModule();
  ASSERT_EQ(f.size(), kModuleSize);
  for (int p = 0; p < 9; ++p) {
    SCOPED_TRACE("pattern " + std::to_string(p));
    const PatternData data = ReadPattern(f, p);
    EXPECT_EQ(data.rows, 64);
    EXPECT_GE(data.length_word, data.packed_size - 2);
    EXPECT_LE(data.length_word, data.packed_size);
    int notes = 0;
    int speed = -1, tempo = -1;
    for (const Event& e : data.events) {
      SCOPED_TRACE("row " + std::to_string(e.row) + ", channel " + std::to_string(e.channel + 1));
      EXPECT_LT(e.channel, 5);
      if (e.note >= 0) {
        ++notes;
        EXPECT_LT(e.note & 0x0F, 12);
        EXPECT_LE(e.note >> 4, 7);
        if (e.instrument != 0) {
          const Sample s = ReadInstrument(f, e.instrument);
          EXPECT_EQ(s.type, 1u) << "note on empty slot " << e.instrument;
        }
      }
      EXPECT_NE(e.command, kPositionJump);
      EXPECT_NE(e.command, kPatternBreak);
      EXPECT_FALSE(e.command == kExtended && (e.info >> 4) == 0xE) << "pattern delay";
      if (e.row == 0 && e.command == kSetSpeed) speed = e.info;
      if (e.row == 0 && e.command == kSetTempo) tempo = e.info;
    }
    EXPECT_EQ(speed, p == 8 ? 9 : 5);
    if (p == 0) {
      EXPECT_EQ(tempo, 136);
    }
    if (p == 8) {
      EXPECT_EQ(notes, 0);
    } else {
      EXPECT_GT(notes, 0);
    }
  }
}

// The song's eight positions of music each play something of their own.
TEST(ModuleFile, NoTwoPatternsAreTheSame) {
  const auto f = CommittedModule();
  ASSERT_EQ(f.size(), kModuleSize);
  std::vector<std::vector<std::uint8_t>> packed;
  for (int p = 0; p < 9; ++p) {
    const std::size_t at = 16 * U16(f, HeaderOffsets(f).pattern_pointers + 2 * p);
    packed.emplace_back(
        f.begin() + static_cast<std::ptrdiff_t>(at),
        f.begin() + static_cast<std::ptrdiff_t>(at + ReadPattern(f, p).packed_size));
  }
  for (int a = 0; a < 9; ++a) {
    for (int b = a + 1; b < 9; ++b) {
      EXPECT_NE(packed[a], packed[b]) << "patterns " << a << " and " << b;
    }
  }
}

// The generator is built beside the tests when the tools are (RELIEF_TOOLS).
#ifdef RELIEF_MAKE_MODULE
TEST(ModuleFile, GeneratorReproducesTheCommittedFile) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("relief-module-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "module.s3m").string();
  std::string tool = RELIEF_MAKE_MODULE;
  char* argv[] = {tool.data(), const_cast<char*>(out.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ), 0) << tool;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto made = ReadFile(out);
  std::filesystem::remove_all(dir);
  const auto committed = CommittedModule();
  ASSERT_EQ(made.size(), committed.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    ASSERT_EQ(made[i], committed[i]) << "first difference at byte " << i;
  }
}
#endif

}  // namespace
