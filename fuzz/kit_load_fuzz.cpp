// Feeds arbitrary bytes to the sound kit as the module file "f.m": loading, three
// seconds of playback in virtual time and shut-down, or the kit's own error exit.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = fuzz::CheckKitLoad({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "kit_load_fuzz: broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
