#include <gtest/gtest.h>

#include "pc/sim_machine.h"

namespace {

// What a scan-out saw: the clock and the first pixel of video memory.
struct Seen {
  std::uint64_t refresh;
  std::uint64_t now_ns;
  std::uint8_t pixel;
};

TEST(ScanOut, ReportsEveryRefreshOnceInOrderWithTheScreenAsItEnded) {
  pc::SimMachine m;  // a whole frame costs 1/70 s, a little more than a refresh
  std::vector<Seen> seen;
  m.SetScanOutHandler([&](std::uint64_t refresh) {
    pc::DisplayState screen;
    m.CopyDisplay(screen);
    seen.push_back({refresh, m.Now(), screen.video[0]});
  });
  m.SetVideoMode(pc::kModeGraphics);
  std::vector<std::uint64_t> written_ns;
  std::array<std::uint8_t, pc::kScreenBytes> frame{};
  for (int i = 1; i <= 5; ++i) {
    frame[0] = static_cast<std::uint8_t>(i);
    m.WriteVideo(0, frame.data(), frame.size());
    written_ns.push_back(m.Now());
  }
  // A wait across several refreshes reports each of them.
  m.Idle(m.Now() + 3 * pc::kFramePeriodNs + 5);
  // So does a retrace wait on port 3DAh.
  while (!(m.In(pc::kInputStatusPort) & pc::kRetraceBit)) {
  }
  const std::uint64_t end_ns = m.Now();

  ASSERT_EQ(seen.size(), end_ns / pc::kFramePeriodNs);
  for (std::size_t n = 0; n < seen.size(); ++n) {
    SCOPED_TRACE("refresh " + std::to_string(n));
    EXPECT_EQ(seen[n].refresh, n);
    const std::uint64_t refresh_end = (n + 1) * pc::kFramePeriodNs;
    EXPECT_GE(seen[n].now_ns, refresh_end);
    // The last frame written before the refresh ended; a frame whose writing
    // ends with the refresh comes too late for it.
    std::uint8_t expected = 0;
    for (std::size_t i = 0; i < written_ns.size(); ++i) {
      if (written_ns[i] < refresh_end) expected = static_cast<std::uint8_t>(i + 1);
    }
    EXPECT_EQ(seen[n].pixel, expected);
  }
}

TEST(ScanOut, StartsAtTheRefreshUnderWayAndStopsWhenCleared) {
  pc::SimMachine m;
  m.Idle(2 * pc::kFramePeriodNs + 100);
  std::vector<std::uint64_t> refreshes;
  m.SetScanOutHandler([&](std::uint64_t refresh) { refreshes.push_back(refresh); });
  m.Idle(4 * pc::kFramePeriodNs);
  m.SetScanOutHandler({});
  m.Idle(10 * pc::kFramePeriodNs);
  EXPECT_EQ(refreshes, (std::vector<std::uint64_t>{2, 3}));
}

}  // namespace
