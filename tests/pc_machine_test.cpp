/*
 * Checks the simulated PC through the calls a program would make: palette ports, video memory,
 * retrace polling, ticks, keyboard, console, heap, timer and exits. Time is simulated, so port
 * accesses, whole frames and waits move the clock by amounts the tests can state exactly, and
 * timer calls and scan-outs fall due as it moves. Settings go in when a machine is constructed;
 * results are read from its clock, its record and a copied display. Run turns the end of a
 * program, normal or by a runtime error, into an exit code, and the machine can then be run again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/bios_ticks.h"
#include "pc/sim_machine.h"

namespace {

using pc::kDacDataPort;
using pc::kDacReadIndexPort;
using pc::kDacWriteIndexPort;
using pc::kInputStatusPort;

// The braces fix the order of the three reads from left to right, which gives red, green, blue.
// The read index is left on the next entry.
std::array<std::uint8_t, 3> ReadEntry(pc::Machine& m, std::uint8_t index) {
  m.Out(kDacReadIndexPort, index);
  return {m.In(kDacDataPort), m.In(kDacDataPort), m.In(kDacDataPort)};
}

TEST(Dac, IndexAdvancesAfterBlueAndKeepsSixBits) {
  pc::SimMachine m;
  m.Out(kDacWriteIndexPort, 10);
  // Six writes fill entries 10 and 11. The second triple keeps its low six bits: 64 becomes 0, 255
  // and 0x7F become 63.
  for (std::uint8_t v : {1, 2, 3, 64, 255, 0x7F}) m.Out(kDacDataPort, v);
  EXPECT_EQ(ReadEntry(m, 10), (std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(ReadEntry(m, 11), (std::array<std::uint8_t, 3>{0, 63, 63}));
  // Reading on past the third component moves to the next entry as well.
  m.Out(kDacReadIndexPort, 10);
  for (int i = 0; i < 3; ++i) m.In(kDacDataPort);
  EXPECT_EQ(m.In(kDacDataPort), 0);
  EXPECT_EQ(m.In(kDacDataPort), 63);
}

// The read in the middle must not disturb the half-written triple: entry 5 still collects 20, 21
// and 22, although the read index was set to 0 after the first of them.
TEST(Dac, ReadAndWriteIndexAreIndependent) {
  pc::SimMachine m;
  m.Out(kDacWriteIndexPort, 5);
  m.Out(kDacDataPort, 20);
  m.Out(kDacReadIndexPort, 0);  // a read index set between two data writes
  const std::uint8_t first_red = m.In(kDacDataPort);
  m.Out(kDacDataPort, 21);
  m.Out(kDacDataPort, 22);
  EXPECT_EQ(first_red, 0);  // mode 03h's entry 0 is black
  EXPECT_EQ(ReadEntry(m, 5), (std::array<std::uint8_t, 3>{20, 21, 22}));
}

TEST(Dac, WrapsFromEntry255ToEntry0) {
  pc::SimMachine m;
  m.Out(kDacWriteIndexPort, 255);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) m.Out(kDacDataPort, v);
  EXPECT_EQ(ReadEntry(m, 255), (std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(ReadEntry(m, 0), (std::array<std::uint8_t, 3>{4, 5, 6}));
}

TEST(Vga, ModeSetsLoadTheirPalettes) {
  pc::SimMachine m;
  m.SetVideoMode(pc::kModeGraphics);
  EXPECT_EQ(ReadEntry(m, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(ReadEntry(m, 31), (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(ReadEntry(m, 92), (std::array<std::uint8_t, 3>{63, 63, 45}));
  EXPECT_EQ(ReadEntry(m, 32), (std::array<std::uint8_t, 3>{0, 0, 63}));
  EXPECT_EQ(ReadEntry(m, 248), (std::array<std::uint8_t, 3>{0, 0, 0}));
  std::uint8_t frame[pc::kScreenBytes];
  std::fill(std::begin(frame), std::end(frame), 9);
  m.WriteVideo(0, frame, sizeof frame);
  // Setting the mode that is already active still clears the picture, so the nines written above
  // are gone.
  m.SetVideoMode(pc::kModeGraphics);
  pc::DisplayState screen;
  m.CopyDisplay(screen);
  EXPECT_TRUE(std::all_of(screen.video.begin(), screen.video.end(), [](auto v) { return v == 0; }));

  m.SetVideoMode(pc::kModeText);
  m.CopyDisplay(screen);
  EXPECT_EQ(screen.attribute_map[7], 7);
  // Text colours reach the palette through the attribute map: colour 6 goes to entry 20, which
  // holds the brown 42, 21, 0 checked below.
  EXPECT_EQ(screen.attribute_map[6], 20);
  EXPECT_EQ(ReadEntry(m, 7), (std::array<std::uint8_t, 3>{42, 42, 42}));
  EXPECT_EQ(ReadEntry(m, 20), (std::array<std::uint8_t, 3>{42, 21, 0}));
  EXPECT_EQ(ReadEntry(m, 63), (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(screen.cursor_row, 0);
  EXPECT_EQ(screen.cursor_column, 0);
  // A text cell has the character in its low byte and the attribute in its high byte.
  EXPECT_EQ(screen.text[0], ' ' | 0x0700);
}

// The first loop waits for a retrace to begin and passes at once inside one; the second waits for
// it to end. On return the clock is at the end of a retrace, and the reads themselves are what
// move it there.
void WaitRetrace(pc::Machine& m) {
  while (!(m.In(kInputStatusPort) & pc::kRetraceBit)) {
  }
  while (m.In(kInputStatusPort) & pc::kRetraceBit) {
  }
}

TEST(Retrace, WaitEndsAtTheEndOfARetrace) {
  pc::SimMachine m;
  // Inside a retrace: the wait ends when this one ends.
  WaitRetrace(m);
  // The clock starts at 0 inside a retrace, so this wait takes kRetraceNs and the next two end one
  // frame period apart. The record counts a wait once, however often the port was polled.
  const std::uint64_t end_of_first = m.Now();
  EXPECT_EQ(end_of_first, pc::kRetraceNs);
  EXPECT_EQ(m.record().retrace_waits, 1u);

  // Outside one: it waits through the whole next retrace.
  WaitRetrace(m);
  EXPECT_EQ(m.Now(), pc::kFramePeriodNs + pc::kRetraceNs);
  WaitRetrace(m);
  EXPECT_EQ(m.Now(), 2 * pc::kFramePeriodNs + pc::kRetraceNs);
  EXPECT_EQ(m.record().retrace_waits, 3u);
  EXPECT_NEAR(1e9 / pc::kFramePeriodNs, 70.086, 0.001);
}

TEST(Costs, PortAccessesAndFramesMoveTheClock) {
  pc::MachineSettings settings;
  settings.port_cost_ns = 1000;
  settings.frame_time_ns = 5'000'000;
  pc::SimMachine m(settings);
  m.Out(kDacWriteIndexPort, 0);
  const std::uint8_t block[6] = {};
  // A block costs as much as its single writes: one index write and six data bytes make 7 times
  // 1000 ns.
  m.OutBlock(kDacDataPort, block, 6);
  EXPECT_EQ(m.Now(), 7'000u);
  std::uint8_t frame[pc::kScreenBytes] = {};
  m.WriteVideo(0, frame, 100);  // part of a frame costs nothing
  EXPECT_EQ(m.Now(), 7'000u);
  m.WriteVideo(0, frame, sizeof frame);
  EXPECT_EQ(m.Now(), 5'007'000u);
  EXPECT_EQ(m.record().frames, 1u);
}

// A whole frame written in place costs, records and shows as one copied in:
// the same clock, the same events, and a scan-out that falls due during its
// cost sees the frame before it.
TEST(Video, AFrameWrittenInPlaceIsAFrameWriteAsACopyIs) {
  struct Seen {
    std::uint64_t refresh;
    // The first and last byte of the picture; both carrying the same frame number shows that the
    // scan-out saw no half-written frame.
    std::uint8_t first, last;
  };
  struct Run {
    std::uint64_t now_ns;
    std::vector<pc::Event> events;
    std::vector<Seen> seen;
    pc::DisplayState screen;
  };
  auto run = [](bool in_place) {
    pc::MachineSettings settings;
    settings.frame_time_ns = 10'000'000;  // a refresh ends during every second frame
    pc::SimMachine m(settings);
    Run result;
    // Runs while a frame's cost is being spent, so it sees what the display held at the end of
    // that refresh.
    m.SetScanOutHandler([&](std::uint64_t refresh) {
      m.CopyDisplay(result.screen);
      result.seen.push_back(
          {refresh, result.screen.video[0], result.screen.video[pc::kScreenBytes - 1]});
    });
    m.SetVideoMode(pc::kModeGraphics);
    std::array<std::uint8_t, pc::kScreenBytes> frame{};
    for (int i = 1; i <= 6; ++i) {
      frame.fill(static_cast<std::uint8_t>(i));
      if (in_place) {
        m.WriteVideoFrame([&](std::uint8_t* video) {
          for (int j = 0; j < pc::kScreenBytes; ++j) video[j] = frame[j];
        });
      } else {
        m.WriteVideo(0, frame.data(), frame.size());
      }
      m.Out(kDacWriteIndexPort, 0);
    }
    result.now_ns = m.Now();
    result.events = m.record().events;
    m.CopyDisplay(result.screen);
    return result;
  };
  const Run copied = run(false);
  const Run in_place = run(true);
  EXPECT_EQ(in_place.now_ns, copied.now_ns);
  // The mode set takes no time, so the clock holds six frames and the six port writes that follow
  // them.
  EXPECT_EQ(in_place.now_ns, 6 * 10'000'000u + 6 * pc::kDefaultPortCostNs);
  ASSERT_EQ(in_place.events.size(), copied.events.size());
  for (std::size_t i = 0; i < copied.events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(in_place.events[i].kind, copied.events[i].kind);
    EXPECT_EQ(in_place.events[i].time_ns, copied.events[i].time_ns);
  }
  ASSERT_EQ(in_place.seen.size(), 4u);
  ASSERT_EQ(copied.seen.size(), 4u);
  // The refreshes end at 14.3, 28.5, 42.8 and 57.1 ms, during the costs of
  // frames 2, 3, 5 and 6: each shows the frame before, whole.
  const std::uint8_t shown[] = {1, 2, 4, 5};
  // Frame 2 takes the time from about 10 to 20 ms, so the refresh ending at 14.3 ms still shows
  // frame 1. Frame 3 is replaced before a refresh ends and is never seen, hence 1, 2, 4, 5.
  for (std::size_t n = 0; n < copied.seen.size(); ++n) {
    SCOPED_TRACE("refresh " + std::to_string(n));
    EXPECT_EQ(copied.seen[n].first, shown[n]);
    EXPECT_EQ(copied.seen[n].last, shown[n]);
    EXPECT_EQ(in_place.seen[n].first, copied.seen[n].first);
    EXPECT_EQ(in_place.seen[n].last, copied.seen[n].last);
  }
  EXPECT_EQ(in_place.screen.frames, 6u);
  EXPECT_EQ(in_place.screen.video, copied.screen.video);
}

// A machine that keeps counts only (the live one) lists no events, however
// many frames a show writes, and still knows when its frames came.
TEST(Record, CountsOnlyKeepsTheFramesTimesAndNoList) {
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "listed" : "counts only");
    pc::MachineSettings settings;
    settings.frame_time_ns = 1'000'000;
    settings.record_events = listed;
    pc::SimMachine m(settings);
    std::uint8_t frame[pc::kScreenBytes] = {};
    m.SetVideoMode(pc::kModeGraphics);
    for (int i = 0; i < 5; ++i) m.WriteVideo(0, frame, sizeof frame);
    m.In(pc::kInputStatusPort);
    EXPECT_EQ(m.record().frames, 5u);
    // A frame is stamped at the end of its cost: the first at 1 ms, the fifth at 5 ms. These
    // fields are kept whether or not the events are listed.
    EXPECT_EQ(m.record().first_frame_ns, 1'000'000u);
    EXPECT_EQ(m.record().last_frame_ns, 5'000'000u);
    EXPECT_EQ(m.record().port_reads, 1u);
    EXPECT_EQ(m.record().events.size(), listed ? 6u : 0u);
  }
}

TEST(BiosTicks, CountFollowsTheClockAndRollsOverAtMidnight) {
  EXPECT_EQ(pc::TicksAtTimeOfDay(0), 0u);
  EXPECT_EQ(pc::TicksAtTimeOfDay(1'000'000'000), 18u);
  EXPECT_EQ(pc::TicksAtTimeOfDay(3600ull * 1'000'000'000), 65543u);
  EXPECT_LT(pc::TicksAtTimeOfDay(pc::kBiosDayNs - 1), pc::kTicksPerDay);
  EXPECT_EQ(pc::TicksAtTimeOfDay(pc::kBiosDayNs), 0u);

  pc::MachineSettings settings;
  settings.start_time_of_day_ns = pc::kBiosDayNs - 1'000'000'000;  // 23:59:59
  pc::SimMachine m(settings);
  const std::uint32_t before = m.TickCount();
  EXPECT_GT(before, pc::kTicksPerDay - 20);
  // 80 waits take about 1.13 s, which passes midnight by 0.13 s; at some 18 ticks a second the new
  // count is about 2.
  for (int i = 0; i < 80; ++i) WaitRetrace(m);  // a little over a second
  EXPECT_LT(m.TickCount(), 5u);
}

// The BIOS keyboard buffer as the program sees it: the keys pressed, how many of
// them the buffer took, and the characters read back while a key waits.
TEST(Keyboard, HoldsFifteenKeysAndReadsExtendedKeysInTwoParts) {
  using Keys = std::vector<pc::KeyStroke>;
  // The letters share one scan code, which does not matter here because a read gives the
  // character.
  auto letters = [](char from, int count) {
    Keys keys;
    for (int i = 0; i < count; ++i) keys.push_back({static_cast<std::uint8_t>(from + i), 0x1E});
    return keys;
  };
  auto read_as_letters = [](char from, int count) {
    std::vector<int> reads;
    for (int i = 0; i < count; ++i) reads.push_back(from + i);
    return reads;
  };
  auto concat = [](auto a, const auto& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  constexpr pc::KeyStroke kUp = {0, 0x48};  // an extended key
  const struct {
    const char* name;
    Keys presses;
    std::size_t taken;  // the presses after these were dropped
    std::vector<int> reads;
  } cases[] = {
      {"nothing pressed", {}, 0, {}},
      {"a letter", {{'a', 0x1E}}, 1, {'a'}},
      {"an extended key: 0, then its scan code", {kUp}, 1, {0, 0x48}},
      {"fifteen keys, the sixteenth dropped", letters('a', 16), 15, read_as_letters('a', 15)},
      {"an extended key takes one place of the fifteen", concat(Keys{kUp}, letters('b', 15)), 15,
       concat(std::vector<int>{0, 0x48}, read_as_letters('b', 14))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc::SimMachine m;
    EXPECT_FALSE(m.KeyWaiting());
    for (std::size_t i = 0; i < c.presses.size(); ++i) {
      // PressKey tells whether the buffer took the key: of sixteen presses the last returns false.
      EXPECT_EQ(m.PressKey(c.presses[i]), i < c.taken) << "press " << i;
    }
    std::vector<int> reads;
    // The bound lets one read more than expected through, so a surplus character shows up in the
    // comparison and the loop still ends.
    while (m.KeyWaiting() && reads.size() <= c.reads.size()) {
      EXPECT_TRUE(m.KeyWaiting()) << "looking takes nothing away";
      reads.push_back(m.ReadCharacter());
    }
    EXPECT_EQ(reads, c.reads);
  }
}

TEST(Keyboard, ScriptedKeysArriveAtTheirTimeAndReadWaitsForThem) {
  pc::SimMachine m;
  m.ScriptKey(50'000'000, pc::kEscapeKey);
  EXPECT_FALSE(m.KeyWaiting());
  // With no key waiting, the read moves the clock to the scripted key's time, 50 ms, and returns
  // Escape's 27.
  EXPECT_EQ(m.ReadCharacter(), 27);
  EXPECT_EQ(m.Now(), 50'000'000u);
  // With nothing scripted any more a wait could not end, so the read throws.
  EXPECT_THROW(m.ReadCharacter(), pc::NoKeyEver);
}

TEST(Console, StartsFromTheAttributeAtTheCursorAndWritesLines) {
  pc::MachineSettings settings;
  // Bit 7 is the blink bit: 0x9E without it is 0x1E, which the clear and the first line then use.
  settings.start_text_attribute = 0x9E;  // blinking yellow on blue
  pc::SimMachine m(settings);
  m.ConsoleSetUp();
  EXPECT_EQ(m.ConsoleAttribute(), 0x1E) << "the blink bit is dropped";
  EXPECT_EQ(m.ConsoleClear(), 0);
  EXPECT_EQ(m.ConsoleWriteLine("ab"), 0);
  m.ConsoleSetAttribute(0x07);
  EXPECT_EQ(m.ConsoleWriteLine("c"), 0);
  pc::DisplayState screen;
  m.CopyDisplay(screen);
  EXPECT_EQ(screen.text[0], 'a' | 0x1E00);
  EXPECT_EQ(screen.text[1], 'b' | 0x1E00);
  EXPECT_EQ(screen.text[2], ' ' | 0x1E00);
  // Rows have 80 cells, so index 80 starts the second line. The new attribute applies there and
  // leaves the first line as it was.
  EXPECT_EQ(screen.text[80], 'c' | 0x0700);
  EXPECT_EQ(screen.cursor_row, 2);
  EXPECT_EQ(screen.cursor_column, 0);
}

// A request for 65535 bytes takes up 65536, so two blocks fill the heap. The third request
// succeeds because the first block was freed; the fourth ends the program with error 203 under its
// own label, and the two blocks held stay counted.
TEST(Heap, BlocksComeFromAFixedAmountAndGoBack) {
  pc::MachineSettings settings;
  settings.heap_bytes = 2 * 65536;
  pc::SimMachine m(settings);
  std::uint8_t* a = nullptr;
  std::uint8_t* b = nullptr;
  const int code = m.Run([&] {
    a = m.GetMem(65535, "first");
    b = m.GetMem(65535, "second");
    m.FreeMem(a);
    a = m.GetMem(65535, "again");
    EXPECT_EQ(a[0], 0xCC) << "new blocks are not cleared";
    m.GetMem(65535, "one too many");
  });
  EXPECT_EQ(code, 203);
  EXPECT_EQ(m.standard_output(), "Runtime error 203 at one too many.\n");
  EXPECT_EQ(m.heap().used(), 2u * 65536);
}

// The hook added last runs first. The runtime error also brings the screen back from graphics to
// text mode.
TEST(Exits, HooksRunNewestFirstBeforeTheRuntimeErrorMessage) {
  pc::SimMachine m;
  std::string order;
  const int code = m.Run([&] {
    m.AddExitHook([&] { order += "kit;"; });
    m.AddExitHook([&] { order += "window;"; });
    m.SetVideoMode(pc::kModeGraphics);
    m.RuntimeError(5, "Rewrite");
  });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(order, "window;kit;");
  EXPECT_EQ(m.standard_output(), "Runtime error 005 at Rewrite.\n");
  pc::DisplayState screen;
  m.CopyDisplay(screen);
  EXPECT_EQ(screen.mode, pc::kModeText);
  // The next program on the machine starts afresh and does not inherit exit code 5.
  EXPECT_EQ(m.Run([] {}), 0);
}

TEST(Timer, RunsAtItsDueTimesButNotWhileInterruptsAreMasked) {
  pc::SimMachine m;
  std::vector<std::uint64_t> calls;
  // The handler returns its next due time, here 10'000 ns on, and the second argument is the first
  // one.
  m.SetTimerHandler(
      [&](std::uint64_t due) {
        calls.push_back(due);
        return due + 10'000;
      },
      10'000);
  m.DisableInterrupts();
  // These writes take the clock past 20'000 but not to 30'000 ns. The two calls that fell due
  // meanwhile are held back and made on enabling, with their original due times.
  for (int i = 0; i < 25; ++i) m.Out(kDacWriteIndexPort, 0);
  EXPECT_TRUE(calls.empty());
  m.EnableInterrupts();
  EXPECT_EQ(calls, (std::vector<std::uint64_t>{10'000, 20'000}));
  WaitRetrace(m);  // a wait moves through every due time on the way
  // The wait ends at kRetraceNs, counted from 0, so there is one call for each full 10'000 ns up
  // to there.
  EXPECT_EQ(calls.size(), pc::kRetraceNs / 10'000);
}

}  // namespace

// A program run again on the same machine, as from the DOS prompt: it has the
// whole heap again, whatever the one before kept to its end, and with the
// buffer emptied between them, none of the keys the one before left.
TEST(Exits, AProgramRunAgainHasTheWholeHeapAndNoLeftKeys) {
  pc::MachineSettings settings;
  // Room for three blocks while a run keeps two: if the heap were not given back between runs, the
  // second run would fail on its second block.
  settings.heap_bytes = 3 * 65536;
  pc::SimMachine m(settings);
  const auto keep_two_blocks = [&] {
    m.GetMem(65535, "first");
    m.GetMem(65535, "second");
  };
  for (int run = 0; run < 4; ++run) {
    ASSERT_EQ(m.Run(keep_two_blocks), 0) << "run " << run << ": " << m.standard_output();
    EXPECT_EQ(m.heap().used(), 2u * 65536) << "what it kept is there to look at";
  }
  m.PressKey(pc::kEscapeKey);
  m.DropWaitingKeys();
  // Starts as true, so that false can only come from the program having looked at the buffer.
  bool waiting = true;
  ASSERT_EQ(m.Run([&] { waiting = m.KeyWaiting(); }), 0);
  EXPECT_FALSE(waiting);
}
