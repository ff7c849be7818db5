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

void DacSetWriteIndex(Dac& dac, std::uint8_t index);
void DacSetReadIndex(Dac& dac, std::uint8_t index);
// The DAC keeps only the low six bits of a written component. An entry changes
// when its third component arrives.
void DacWriteData(Dac& dac, std::uint8_t value);
std::uint8_t DacReadData(Dac& dac);
void DacLoad(Dac& dac, const std::array<std::uint8_t, 768>& rgb);

}  // namespace pc
