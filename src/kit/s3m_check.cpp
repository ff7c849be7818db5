// What the kit reads of an S3M file's header itself: the length the file
// promises, for the loader (libxmp accepts a file cut short and plays silence
// where the bytes are missing, so the kit compares the file's length with its
// header before handing it over), and whether it asks for stereo.
//
//   00h  title, 1Ah, type 16        20h  orders, instruments, patterns (words)
//   2Ch  "SCRM"                     33h  master volume (bit 7 set: stereo, clear: mono)
//                                   35h  default-panning marker (FCh: a table follows)
//   60h  order list, instrument and pattern parapointers (16-byte units), pan table
//   instrument: 00h type (1 = sample), 0Dh data parapointer (3 bytes), 10h length,
//               1Fh flags (2 stereo, 4 16-bit)
//   pattern:    a word with its packed length, then the rows
#include <algorithm>

#include "kit/s3m_check.h"

namespace kit {
namespace {

constexpr std::size_t kHeaderBytes = 0x60;
constexpr std::size_t kInstrumentBytes = 0x50;
constexpr std::size_t kMasterVolume = 0x33;  // bit 7: stereo

unsigned Word(std::span<const std::uint8_t> file, std::size_t at) {
  return file[at] | file[at + 1] << 8;
}

std::uint32_t Long(std::span<const std::uint8_t> file, std::size_t at) {
  return Word(file, at) | static_cast<std::uint32_t>(Word(file, at + 2)) << 16;
}

}  // namespace

std::uint64_t S3mPromisedBytes(std::span<const std::uint8_t> file) {
  if (file.size() < kHeaderBytes || file[0x1D] != 16 ||
      !std::equal(file.begin() + 0x2C, file.begin() + 0x30, "SCRM")) {
    return 0;
  }
  const unsigned orders = Word(file, 0x20);
  const unsigned instruments = Word(file, 0x22);
  const unsigned patterns = Word(file, 0x24);
  const std::size_t instrument_table = kHeaderBytes + orders;
  const std::size_t pattern_table = instrument_table + 2 * instruments;
  std::uint64_t promised = pattern_table + 2 * patterns + (file[0x35] == 0xFC ? 32 : 0);
  if (promised > file.size()) return promised;

  for (unsigned i = 0; i < instruments; ++i) {
    const std::uint64_t header = std::uint64_t{Word(file, instrument_table + 2 * i)} * 16;
    if (header == 0) continue;
    if (header + kInstrumentBytes > file.size()) {
      promised = std::max(promised, header + kInstrumentBytes);
      continue;
    }
    promised = std::max(promised, header + kInstrumentBytes);
    if (file[header] != 1) continue;  // empty or AdLib: no sample data
    const std::uint64_t data =
        (std::uint64_t{file[header + 0x0D]} << 16 | Word(file, header + 0x0E)) * 16;
    const std::uint8_t flags = file[header + 0x1F];
    std::uint64_t length = Long(file, header + 0x10);
    if (flags & 2) length *= 2;
    if (flags & 4) length *= 2;
    if (length) promised = std::max(promised, data + length);
  }
  for (unsigned p = 0; p < patterns; ++p) {
    const std::uint64_t at = std::uint64_t{Word(file, pattern_table + 2 * p)} * 16;
    if (at == 0) continue;
    if (at + 2 > file.size()) {
      promised = std::max(promised, at + 2);
      continue;
    }
    // The packed length counts its own word.
    promised = std::max<std::uint64_t>(promised, at + std::max(2u, Word(file, at)));
  }
  return promised;
}

bool S3mIsStereo(std::span<const std::uint8_t> file) {
  return file.size() > kMasterVolume && (file[kMasterVolume] & 0x80) != 0;
}

}  // namespace kit
