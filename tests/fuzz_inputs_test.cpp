// The fuzz targets' checks over their seed corpora (fuzz/corpus/TARGET/) and over
// the inputs kept from crashes the fuzzers found (tests/data/fuzz/TARGET/, each
// named for what it broke), so that every test run holds the decoder and the
// sound kit to what the fuzzers hold them to, under the sanitizers too.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/fuzz_checks.h"

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  std::string (*check)(std::span<const std::uint8_t>);
};

const Target kTargets[] = {
    {"decode_picture", fuzz::CheckDecodePicture},
    {"kit_load", fuzz::CheckKitLoad},
};

void PrintTo(const Target& target, std::ostream* out) {
  *out << target.name;
}

class FuzzInputs : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzInputs, SeedsAndKeptCrashesKeepEveryPromise) {
  const Target& target = GetParam();
  const fs::path source = RELIEF_SOURCE_DIR;
  int inputs = 0;
  for (const fs::path& dir : {source / "fuzz" / "corpus" / target.name,
                              source / "tests" / "data" / "fuzz" / target.name}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(target.check(bytes), "") << "the promise it broke";
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0) << "the seed corpus is there";
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
