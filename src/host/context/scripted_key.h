#pragma once

#include <cstdint>

#include "pc/keyboard.h"

namespace host {

// A key pressed at a machine time, counted from the program's start.
struct ScriptedKey {
  std::uint64_t time_ns = 0;
  pc::KeyStroke key{};
};

}  // namespace host
