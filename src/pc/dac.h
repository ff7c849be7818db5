#pragma once

#include <array>
#include <cstdint>

// The VGA's colour table (DAC) and its three ports:
//   3C7h  write: read index, the entry that the following data reads return
//   3C8h  write: write index, the entry that the following data writes set
//   3C9h  read/write: red, green, blue of the current entry; after the third
//         component the index moves on to the next entry
// The read and the write index are independent, each with its own component
// counter.
namespace pc {

inline constexpr std::uint16_t kDacReadIndexPort = 0x3C7;
inline constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr std::uint16_t kDacDataPort = 0x3C9;

struct Dac {
  std::array<std::uint8_t, 768> rgb{};  // 256 entries of three 6-bit components
  std::uint8_t write_index = 0;
  std::uint8_t write_component = 0;
  std::array<std::uint8_t, 3> write_latch{};
  std::uint8_t read_index = 0;
  std::uint8_t read_component = 0;
};

// The port handlers are here in full, so that a machine's port access inlines
// them.
inline void DacSetWriteIndex(Dac& dac, std::uint8_t index) {
  dac.write_index = index;
  dac.write_component = 0;
}

inline void DacSetReadIndex(Dac& dac, std::uint8_t index) {
  dac.read_index = index;
  dac.read_component = 0;
}

// The DAC keeps only the low six bits of a written component. An entry changes
// when its third component arrives.
inline void DacWriteData(Dac& dac, std::uint8_t value) {
  dac.write_latch[dac.write_component] = value & 0x3F;
  if (++dac.write_component < 3) return;
  std::uint8_t* entry = &dac.rgb[dac.write_index * 3];
  entry[0] = dac.write_latch[0];
  entry[1] = dac.write_latch[1];
  entry[2] = dac.write_latch[2];
  dac.write_component = 0;
  ++dac.write_index;
}

inline std::uint8_t DacReadData(Dac& dac) {
  const std::uint8_t value = dac.rgb[dac.read_index * 3 + dac.read_component];
  if (++dac.read_component == 3) {
    dac.read_component = 0;
    ++dac.read_index;
  }
  return value;
}

// A read and a write of one of the three ports; other ports read as FFh and
// take writes to no effect.
inline std::uint8_t DacPortRead(Dac& dac, std::uint16_t port) {
  switch (port) {
    case kDacDataPort:
      return DacReadData(dac);
    case kDacReadIndexPort:
      return dac.read_component ? 0x00 : 0x03;
    case kDacWriteIndexPort:
      return dac.write_index;
    default:
      return 0xFF;
  }
}

inline void DacPortWrite(Dac& dac, std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kDacWriteIndexPort:
      DacSetWriteIndex(dac, value);
      break;
    case kDacReadIndexPort:
      DacSetReadIndex(dac, value);
      break;
    case kDacDataPort:
      DacWriteData(dac, value);
      break;
    default:
      break;
  }
}

void DacLoad(Dac& dac, const std::array<std::uint8_t, 768>& rgb);

}  // namespace pc
