/*
 * Runs the intro's start-up and frame code as programs on a simulated PC, then checks what they
 * leave behind: the event record, exit code, text output, display contents, and the intro's
 * buffers and cursors. The fixture hands its settings to the rig's constructor, so a derived
 * fixture can shrink the heap before the machine exists. The frame test does start-up and all its
 * frames inside a single run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "display/screen.h"
#include "effect/bump_light.h"
#include "pc/sim_machine.h"
#include "support/intro_rig.h"

namespace {

using pc::EventKind;

using support::FastSettings;

class StartUpTest : public ::testing::Test {
 protected:
  explicit StartUpTest(pc::MachineSettings settings = FastSettings()) : rig_(settings) {}
  int Run(const std::function<void()>& program) { return machine_.Run(program); }
  // Declared before the two references, which bind to its members: members are initialised in
  // declaration order.
  support::IntroRig rig_;
  pc::SimMachine& machine_ = rig_.machine;
  show::Intro& intro_ = rig_.intro;
};

TEST_F(StartUpTest, StagesRunInOrder) {
  machine_.record().ports = true;
  ASSERT_EQ(Run([&] { intro_.StartUp(); }), 0);

  const auto& events = machine_.record().events;
  // Gives the index of the first match, or events.size() when there is none, so mode_set is
  // checked against the size before it indexes the record.
  auto find = [&](auto predicate) {
    return std::find_if(events.begin(), events.end(), predicate) - events.begin();
  };
  const auto mode_set = find([](const pc::Event& e) { return e.kind == EventKind::kModeSet; });
  const auto first_alloc = find([](const pc::Event& e) { return e.kind == EventKind::kAlloc; });
  const auto first_port = find([](const pc::Event& e) { return e.kind == EventKind::kPortWrite; });
  ASSERT_LT(mode_set, static_cast<long>(events.size()));
  EXPECT_EQ(events[mode_set].value, pc::kModeGraphics);
  EXPECT_LT(mode_set, first_alloc) << "mode 13h is set before the buffers are obtained";
  EXPECT_EQ(events[first_alloc].value, 65535u);
  EXPECT_EQ(events[first_alloc + 1].kind, EventKind::kAlloc);
  EXPECT_LT(first_alloc + 1, first_port);

  // ClearPalette: index 0 and 768 zeros; then the ramp: index 0 and 128 entries.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  for (const pc::Event& e : events) {
    if (e.kind == EventKind::kPortWrite) writes.emplace_back(e.port, e.value);
  }
  // Two index writes, 256 x 3 = 768 zeros and 128 x 3 = 384 ramp bytes make 1154: index at 0,
  // zeros at 1 to 768, index at 769, ramp from 770.
  ASSERT_EQ(writes.size(), 2u + 768 + 384);
  EXPECT_EQ(writes[0], std::make_pair(pc::kDacWriteIndexPort, std::uint8_t{0}));
  EXPECT_TRUE(std::all_of(writes.begin() + 1, writes.begin() + 769,
                          [](auto w) { return w.first == pc::kDacDataPort && w.second == 0; }));
  EXPECT_EQ(writes[769], std::make_pair(pc::kDacWriteIndexPort, std::uint8_t{0}));
  for (int i = 0; i < 384; ++i) EXPECT_EQ(writes[770 + i].second, intro_.light_ramp[i]);

  pc::DisplayState screen;
  machine_.CopyDisplay(screen);
  EXPECT_TRUE(std::equal(intro_.light_ramp.begin(), intro_.light_ramp.end(), screen.dac.begin()));
  EXPECT_TRUE(std::all_of(screen.dac.begin() + 384, screen.dac.end(), [](auto v) {
    return v == 0;
  })) << "entries 128..255 stay black";
  EXPECT_TRUE(std::all_of(screen.video.begin(), screen.video.end(), [](auto v) { return v == 0; }));

  for (auto* buffer : {intro_.source_buffer, intro_.work_buffer}) {
    EXPECT_TRUE(std::all_of(buffer, buffer + 65535, [](auto v) { return v == 0; }));
  }
  EXPECT_EQ(intro_.cursor_a, 0);
  EXPECT_EQ(intro_.cursor_b, 133);
  EXPECT_EQ(intro_.light_path[133].x, 170);
}

class SmallHeapStartUpTest : public StartUpTest {
 protected:
  static pc::MachineSettings OneFrameBufferOfHeap() {
    pc::MachineSettings settings = FastSettings();
    // 65636 bytes cover the first request of 65535 and leave at most 101, so the second request is
    // the one that fails.
    settings.heap_bytes = 65536 + 100;
    return settings;
  }
  SmallHeapStartUpTest() : StartUpTest(OneFrameBufferOfHeap()) {}
};

TEST_F(SmallHeapStartUpTest, HeapExhaustionEndsWithRuntimeError203) {
  EXPECT_EQ(Run([&] { intro_.StartUp(); }), 203);
  EXPECT_EQ(machine_.standard_output(), "Runtime error 203 at GetMem(WorkBuffer).\n");
  // The source buffer was obtained but not yet cleared: the clears come only
  // after both buffers.
  ASSERT_NE(intro_.source_buffer, nullptr);
  EXPECT_EQ(intro_.source_buffer[0], 0xCC);
  pc::DisplayState screen;
  machine_.CopyDisplay(screen);
  EXPECT_EQ(screen.mode, pc::kModeText) << "the error is reported on a text screen";
}

TEST_F(StartUpTest, FrameCycleLightsFromBothCursorsAndMovesThemOn) {
  std::vector<std::pair<int, int>> cursors;
  std::array<std::uint8_t, 65535> expected{};
  pc::DisplayState first_screen;
  ASSERT_EQ(Run([&] {
              intro_.StartUp();
              // Stored before the frame runs, so cursors[n] is the pair that frame n starts from,
              // with n reaching 256.
              cursors.emplace_back(intro_.cursor_a, intro_.cursor_b);
              intro_.RunFrame();
              machine_.CopyDisplay(first_screen);
              for (int frame = 1; frame <= 256; ++frame) {
                cursors.emplace_back(intro_.cursor_a, intro_.cursor_b);
                intro_.RunFrame();
              }
            }),
            0);
  const auto& path = intro_.light_path;
  effect::RenderLight(path[0].x, path[0].y, intro_.source_buffer, expected.data());
  effect::RenderLight(path[133].x, path[133].y, intro_.source_buffer, expected.data());
  EXPECT_TRUE(std::equal(first_screen.video.begin(), first_screen.video.end(), expected.begin()));
  EXPECT_TRUE(std::all_of(intro_.work_buffer, intro_.work_buffer + 65535, [](auto v) {
    return v == 0;
  })) << "the work buffer is cleared after each frame";

  // Each frame adds 3 modulo 256. After 85 frames the cursors are 255 and 133 + 255 - 256 = 132;
  // one more takes the first from 258 to 2; after 256 both have moved 768 = 3 x 256 and are back
  // at the start.
  EXPECT_EQ(cursors[1], std::make_pair(3, 136));
  EXPECT_EQ(cursors[85], std::make_pair(255, 132));
  EXPECT_EQ(cursors[86], std::make_pair(2, 135));
  EXPECT_EQ(cursors[256], std::make_pair(0, 133));
  std::set<int> seen_a;
  for (int frame = 0; frame < 256; ++frame) {
    EXPECT_NE(cursors[frame].first, cursors[frame].second);
    // Adding 256 keeps the remainder from going negative once the second cursor has wrapped: at
    // frame 85, 132 - 255 + 256 = 133.
    EXPECT_EQ((cursors[frame].second - cursors[frame].first + 256) % 256, 133);
    seen_a.insert(cursors[frame].first);
  }
  // The step of 3 shares no factor with 256, so no entry repeats before frame 256.
  EXPECT_EQ(seen_a.size(), 256u) << "each cursor visits every path entry in 256 frames";
  EXPECT_EQ(machine_.record().frames, 257u);
}

}  // namespace
