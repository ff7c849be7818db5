#include "pc/dac.h"

namespace pc {

void DacSetWriteIndex(Dac& dac, std::uint8_t index) {
  dac.write_index = index;
  dac.write_component = 0;
}

void DacSetReadIndex(Dac& dac, std::uint8_t index) {
  dac.read_index = index;
  dac.read_component = 0;
}

void DacWriteData(Dac& dac, std::uint8_t value) {
  dac.write_latch[dac.write_component] = value & 0x3F;
  if (++dac.write_component < 3) return;
  std::uint8_t* entry = &dac.rgb[dac.write_index * 3];
  entry[0] = dac.write_latch[0];
  entry[1] = dac.write_latch[1];
  entry[2] = dac.write_latch[2];
  dac.write_component = 0;
  ++dac.write_index;
}

std::uint8_t DacReadData(Dac& dac) {
  std::uint8_t value = dac.rgb[dac.read_index * 3 + dac.read_component];
  if (++dac.read_component == 3) {
    dac.read_component = 0;
    ++dac.read_index;
  }
  return value;
}

void DacLoad(Dac& dac, const std::array<std::uint8_t, 768>& rgb) {
  dac.rgb = rgb;
  dac.write_index = dac.read_index = 0;
  dac.write_component = dac.read_component = 0;
}

}  // namespace pc
