#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "display/picture.h"
#include "display/screen.h"
#include "pc/sim_machine.h"
#include "support/intro_rig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kPixels = pc::kScreenBytes;

Bytes FileOf(int picture) {
  const auto bytes = display::PictureFile(picture);
  return {bytes.begin(), bytes.end()};
}

std::string PathOf(int picture) {
  return std::string(RELIEF_SOURCE_DIR) + "/assets/picture" + std::to_string(picture) + ".pcx";
}

// The pixels of a file as the decoder expands them, with the expansion's result.
struct Expanded {
  Bytes pixels = Bytes(kPixels, 0xAA);
  display::PictureExpansion result{};
};

Expanded Expand(const Bytes& file) {
  Expanded e;
  e.result = display::ExpandPicture(file, e.pixels.data());
  return e;
}

// What a command writes to its standard output; fails the test if it fails.
Bytes CommandOutput(const std::string& command) {
  Bytes out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run: " << command;
    return out;
  }
  std::uint8_t buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.insert(out.end(), buffer, buffer + got);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

struct PictureCase {
  int picture;
  std::set<int> values;
  bool extra_run;  // one more two-byte run after the 64,000th pixel
};

const std::set<int> kCartoon = {0, 92, 93, 99, 118, 120, 247, 249};
const PictureCase kPictures[] = {
    {1, {0, 247}, false}, {2, {0, 247}, false},
    {3, kCartoon, false}, {4, {0, 92, 93, 99, 118, 120, 247, 249, 250}, false},
    {5, {0, 247}, false}, {6, {0, 31}, true},
    {7, {0, 31}, true},   {8, {0, 31, 92}, true},
};

int Get16(const Bytes& file, int at) {
  return file[at] | file[at + 1] << 8;
}

TEST(Pictures, EachIsTheFormatSubsetWithItsOwnValues) {
  for (const PictureCase& c : kPictures) {
    SCOPED_TRACE("picture " + std::to_string(c.picture));
    const Bytes file = FileOf(c.picture);
    ASSERT_GT(file.size(), 128u + 769u);
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[2], 1);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(Get16(file, 4), 0);
    EXPECT_EQ(Get16(file, 6), 0);
    EXPECT_EQ(Get16(file, 8), 319);
    EXPECT_EQ(Get16(file, 10), 199);
    EXPECT_EQ(Get16(file, 12), 320);
    EXPECT_EQ(Get16(file, 14), 200);
    EXPECT_EQ(file[64], 0);
    EXPECT_EQ(file[65], 1);
    EXPECT_EQ(Get16(file, 66), 320);
    EXPECT_TRUE(std::all_of(file.begin() + 68, file.begin() + 128, [](int b) { return b == 0; }));

    const Expanded e = Expand(file);
    ASSERT_EQ(e.result.pixels, kPixels);
    EXPECT_EQ(std::set<int>(e.pixels.begin(), e.pixels.end()), c.values);

    // After the pixels: the extra run where there is one, the marker, the palette.
    const std::size_t tail = c.extra_run ? 2 + 1 + 768 : 1 + 768;
    ASSERT_EQ(file.size() - e.result.next_byte, tail);
    if (c.extra_run) {
      EXPECT_GE(file[e.result.next_byte], 0xC0) << "a run, two bytes long";
    }
    EXPECT_EQ(file[file.size() - 769], 12);
  }
}

// The pixels ffmpeg's PCX decoder reads, as palette indices.
TEST(Pictures, FfmpegReadsTheSamePixels) {
  for (const PictureCase& c : kPictures) {
    SCOPED_TRACE("picture " + std::to_string(c.picture));
    const Bytes theirs =
        CommandOutput("ffmpeg -v error -i '" + PathOf(c.picture) + "' -f rawvideo -pix_fmt pal8 -");
    // 64000 indices, then the 256 palette entries as 32-bit words.
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kPixels) + 1024);
    const Expanded ours = Expand(FileOf(c.picture));
    EXPECT_TRUE(std::equal(ours.pixels.begin(), ours.pixels.end(), theirs.begin()));
  }
}

// ImageMagick gives colours, through the file's palette. It looks for the palette
// right after the pixel data, not 769 bytes before the end of the file as the
// format has it, so for the pictures that hold an extra run it finds the palette
// two bytes early: those are left to ffmpeg.
TEST(Pictures, ImageMagickReadsTheSameColours) {
  for (const PictureCase& c : kPictures) {
    if (c.extra_run) continue;
    SCOPED_TRACE("picture " + std::to_string(c.picture));
    const Bytes theirs = CommandOutput("convert 'PCX:" + PathOf(c.picture) + "' -depth 8 RGB:-");
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kPixels) * 3);
    const Bytes file = FileOf(c.picture);
    const std::uint8_t* palette = &file[file.size() - 768];
    const Expanded ours = Expand(file);
    int differ = 0;
    for (int i = 0; i < kPixels; ++i) {
      const std::uint8_t* rgb = &palette[ours.pixels[i] * 3];
      differ += !std::equal(rgb, rgb + 3, &theirs[i * 3]);
    }
    EXPECT_EQ(differ, 0);
  }
}

TEST(Pictures, ExtraRunChangesNothing) {
  for (const PictureCase& c : kPictures) {
    if (!c.extra_run) continue;
    SCOPED_TRACE("picture " + std::to_string(c.picture));
    const Bytes file = FileOf(c.picture);
    const Expanded with = Expand(file);
    Bytes without = file;
    const auto at = without.begin() + static_cast<long>(with.result.next_byte);
    without.erase(at, at + 2);
    const Expanded e = Expand(without);
    EXPECT_EQ(e.result.pixels, kPixels);
    EXPECT_EQ(e.pixels, with.pixels);
  }
}

// --- The run rules, on small fixtures: a zero header and the given data.

Bytes WithHeader(const Bytes& data) {
  Bytes file(display::kPictureDataOffset + data.size(), 0);
  std::copy(data.begin(), data.end(), file.begin() + display::kPictureDataOffset);
  return file;
}

struct RunCase {
  const char* name;
  Bytes data;
  Bytes pixels;      // what the data stores, in order
  std::size_t used;  // data bytes used
};

TEST(PictureRuns, Rules) {
  const RunCase cases[] = {
      {"C5 00: five 0s", {0xC5, 0x00}, {0, 0, 0, 0, 0}, 2},
      {"C0 xx: nothing", {0xC0, 0x7F}, {}, 2},
      {"C0 xx then 41", {0xC0, 0x7F, 0x41}, {65}, 3},
      {"41: one 65", {0x41}, {65}, 1},
      {"C1 F7: one 247", {0xC1, 0xF7}, {247}, 2},
      {"BF: one 191, the highest single pixel", {0xBF}, {191}, 1},
      {"FF 03: sixty-three 3s", {0xFF, 0x03}, Bytes(63, 3), 2},
      {"C2 C0: a run of a run byte's value", {0xC2, 0xC0}, {0xC0, 0xC0}, 2},
      {"no data", {}, {}, 0},
      {"C5 at the end, its value missing: nothing", {0x41, 0xC5}, {65}, 1},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Expanded e = Expand(WithHeader(c.data));
    ASSERT_EQ(e.result.pixels, static_cast<int>(c.pixels.size()));
    EXPECT_EQ(e.result.next_byte, display::kPictureDataOffset + c.used);
    EXPECT_TRUE(std::equal(c.pixels.begin(), c.pixels.end(), e.pixels.begin()));
    EXPECT_EQ(e.pixels[c.pixels.size()], 0xAA) << "the pixel after the data is left alone";
  }
}

TEST(PictureRuns, FileShorterThanItsHeaderGivesNothing) {
  const Expanded e = Expand(Bytes(100, 0x41));
  EXPECT_EQ(e.result.pixels, 0);
  EXPECT_EQ(e.pixels[0], 0xAA);
}

// 63,990 pixels of 1, then a run of fifteen 7s that crosses the 64,000th pixel, then
// bytes that must not be read.
TEST(PictureRuns, RunCrossingTheLastPixelIsCutAndDecodingEnds) {
  Bytes data;
  for (int i = 0; i < 63990 / 63; ++i) data.insert(data.end(), {0xFF, 0x01});
  data.insert(data.end(), 63990 % 63, 0x01);
  const std::size_t crossing = data.size();
  data.insert(data.end(), {0xCF, 0x07, 0x41, 0x41, 0xC5, 0x09});
  const Expanded e = Expand(WithHeader(data));
  EXPECT_EQ(e.result.pixels, kPixels);
  EXPECT_EQ(e.result.next_byte, display::kPictureDataOffset + crossing + 2);
  EXPECT_EQ(e.pixels[63989], 1);
  EXPECT_TRUE(std::all_of(e.pixels.begin() + 63990, e.pixels.end(), [](int v) { return v == 7; }));
}

// Every picture cut short at several places: decoding stops within the bytes it has.
TEST(PictureRuns, TruncatedPicturesStopWithinTheirBytes) {
  for (const PictureCase& c : kPictures) {
    const Bytes file = FileOf(c.picture);
    const std::size_t end = Expand(file).result.next_byte;
    for (std::size_t size :
         {std::size_t{0}, std::size_t{128}, std::size_t{129}, end / 2, end - 1}) {
      SCOPED_TRACE("picture " + std::to_string(c.picture) + " cut to " + std::to_string(size));
      // An exact-size copy, so that a read past its end is one the sanitizers see.
      const Bytes cut(file.begin(), file.begin() + static_cast<long>(size));
      const Expanded e = Expand(cut);
      EXPECT_LT(e.result.pixels, kPixels);
      EXPECT_LE(e.result.next_byte, std::max(size, display::kPictureDataOffset));
    }
  }
}

// --- DecodePicture on the simulated PC, after the show's start-up.

pc::MachineSettings FastSettings() {
  pc::MachineSettings settings;
  settings.frame_time_ns = 0;
  return settings;
}

class DecodePictureTest : public ::testing::Test {
 protected:
  explicit DecodePictureTest(pc::MachineSettings settings = FastSettings()) : rig_(settings) {}
  pc::DisplayState Display() {
    pc::DisplayState d;
    machine_.CopyDisplay(d);
    return d;
  }
  // A pattern that no picture holds, on the screen and in the SourceBuffer.
  void FillBoth() {
    Bytes pattern(kPixels);
    for (int i = 0; i < kPixels; ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + 3);
    machine_.WriteVideo(0, pattern.data(), pattern.size());
    std::copy(pattern.begin(), pattern.end(), intro_.source_buffer);
  }
  support::IntroRig rig_;
  pc::SimMachine& machine_ = rig_.machine;
  show::Intro& intro_ = rig_.intro;
};

struct TargetCase {
  int target;
  bool to_screen;
};

TEST_F(DecodePictureTest, ReplacesOnlyItsTargetAndNoPaletteEntry) {
  const TargetCase cases[] = {{1, false}, {2, true}, {0, false}, {3, false}, {-1, false}};
  const int code = machine_.Run([&] {
    intro_.StartUp();
    for (const TargetCase& t : cases) {
      for (int picture : {1, 8}) {
        SCOPED_TRACE("picture " + std::to_string(picture) + " to target " +
                     std::to_string(t.target));
        FillBoth();
        const pc::DisplayState before = Display();
        const Bytes source_before(intro_.source_buffer, intro_.source_buffer + kPixels);
        const auto port_writes = machine_.record().port_writes;
        const auto port_reads = machine_.record().port_reads;

        display::DecodePicture(machine_, intro_.source_buffer, picture, t.target);

        const pc::DisplayState after = Display();
        const Bytes source(intro_.source_buffer, intro_.source_buffer + kPixels);
        const Bytes screen(after.video.begin(), after.video.end());
        const Bytes expected = Expand(FileOf(picture)).pixels;
        EXPECT_EQ(t.to_screen ? screen : source, expected);
        if (t.to_screen) {
          EXPECT_EQ(source, source_before) << "the SourceBuffer is left as it was";
        } else {
          EXPECT_TRUE(after.video == before.video) << "the screen is left as it was";
        }
        EXPECT_TRUE(after.dac == before.dac) << "no palette entry changes";
        EXPECT_EQ(machine_.record().port_writes, port_writes);
        EXPECT_EQ(machine_.record().port_reads, port_reads);
      }
    }
  });
  EXPECT_EQ(code, 0);
}

// A picture whose data ends early: the pixels it reaches, then 0, whatever the
// target and the scratch block held before.
TEST_F(DecodePictureTest, DataEndingEarlyLeavesTheRestAtZero) {
  const Bytes file = WithHeader({0xC5, 0xF7, 0x41, 0xC9});
  const int code = machine_.Run([&] {
    intro_.StartUp();
    FillBoth();
    display::DecodePictureFile(machine_, intro_.source_buffer, file, display::kTargetSourceBuffer);
    const Bytes source(intro_.source_buffer, intro_.source_buffer + kPixels);
    Bytes expected(kPixels, 0);
    std::fill_n(expected.begin(), 5, 247);
    expected[5] = 65;
    EXPECT_EQ(source, expected);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DecodePictureTest, ThousandDecodesLeaveTheHeapAsItWas) {
  const int code = machine_.Run([&] {
    intro_.StartUp();
    const auto used = machine_.heap().used();
    const auto blocks = machine_.heap().blocks();
    machine_.record().Clear();
    for (int i = 0; i < 1000; ++i)
      display::DecodePicture(machine_, intro_.source_buffer, i % 8 + 1, i % 3);
    EXPECT_EQ(machine_.heap().used(), used);
    EXPECT_EQ(machine_.heap().blocks(), blocks);
    int allocs = 0;
    int frees = 0;
    for (const pc::Event& e : machine_.record().events) {
      if (e.kind == pc::EventKind::kAlloc) {
        ++allocs;
        EXPECT_EQ(e.value, display::kScratchPictureBytes);
      }
      frees += e.kind == pc::EventKind::kFree;
    }
    EXPECT_EQ(allocs, 1000);
    EXPECT_EQ(frees, 1000);
  });
  EXPECT_EQ(code, 0);
}

pc::MachineSettings SmallHeap() {
  pc::MachineSettings settings = FastSettings();
  // Room for the two frame buffers and not for the scratch block.
  settings.heap_bytes = 2 * pc::Heap::Charge(display::kFrameBufferBytes) + 60'000;
  return settings;
}

class DecodePictureSmallHeapTest : public DecodePictureTest {
 protected:
  DecodePictureSmallHeapTest() : DecodePictureTest(SmallHeap()) {}
};

TEST_F(DecodePictureSmallHeapTest, ExhaustedHeapEndsWithRuntimeError203) {
  bool returned = false;
  Bytes source_before;
  const int code = machine_.Run([&] {
    intro_.StartUp();
    FillBoth();
    source_before.assign(intro_.source_buffer, intro_.source_buffer + kPixels);
    display::DecodePicture(machine_, intro_.source_buffer, 1, display::kTargetSourceBuffer);
    returned = true;
  });
  EXPECT_EQ(code, 203);
  EXPECT_FALSE(returned);
  EXPECT_EQ(machine_.standard_output(), "Runtime error 203 at GetMem(ScratchPicture).\n");
  const Bytes source(intro_.source_buffer, intro_.source_buffer + kPixels);
  EXPECT_EQ(source, source_before) << "nothing is decoded";
}

}  // namespace
