/*
 * Replaces the whole colour table and rewinds both indices to entry 0.
 */
#include "pc/dac.h"

namespace pc {

void DacLoad(Dac& dac, const std::array<std::uint8_t, 768>& rgb) {
  dac.rgb = rgb;
  dac.write_index = dac.read_index = 0;
  dac.write_component = dac.read_component = 0;
}

}  // namespace pc
