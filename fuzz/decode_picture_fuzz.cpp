// Feeds arbitrary bytes to the picture decoder as a PCX file. The input buffer is
// exactly the input's size, so a read past its end is one AddressSanitizer reports.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = fuzz::CheckDecodePicture({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "decode_picture_fuzz: broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
