#pragma once

#include <cstdint>
#include <vector>

#include "kit/sound_device.h"

// The page's audio output, as the sound kit's device: it renders the player's
// ticks in blocks of interleaved 16-bit stereo, and the page's Web Audio output
// (an AudioWorklet where the browser has one) plays each block at the time it
// was stamped with. The device keeps a fixed lead: a block is rendered
// kLeadFrames before it is to be heard, on the page's clock (performance.now()),
// so that the kit's row stamps (rendered + lead) are the times the rows are
// heard.
//
// The page runs on one thread: nothing renders but Pump, which the machine
// calls whenever it waits.
namespace web {

class WebAudioDevice final : public kit::SoundDevice {
 public:
  static constexpr int kBlockFrames = 512;
  // 93 ms: a browser's output latency (tens of milliseconds) and the page's
  // timer's lateness, with room to spare.
  static constexpr int kLeadFrames = 4096;
  // The page's timers end up to a few milliseconds late: a block is rendered
  // from a little before its time, so that the stamps are off by as little as
  // may be either way.
  static constexpr double kEarlyMs = 2;

  kit::DeviceKind kind() const override { return kit::DeviceKind::kAudio; }
  void Start(kit::Player& player) override;
  // Stopped, nothing is rendered and the page plays silence.
  void Stop() override;
  void Close() override { Stop(); }
  // The page's clock, in nanoseconds.
  std::uint64_t HeardNs() const override;
  std::uint64_t latency_ns() const override;

  // Renders every block whose time to be rendered comes within kEarlyMs and
  // hands it to the page.
  void Pump();
  // When Pump has work next, on the page's clock in milliseconds.
  double NextDueMs() const;
  // How far from its due time a block was rendered at worst since the device
  // was made, in milliseconds: the most by which the kit's row stamps, and so
  // the rows the show reads, were off the sound heard.
  double worst_mix_ms() const { return worst_mix_ms_; }

 private:
  // Fills block_ from the player's ticks, each stamped with when it is heard;
  // silence after the song's end.
  void RenderBlock(double heard_ms);

  kit::Player* player_ = nullptr;
  // When the next block is to be heard; 0 until playing starts.
  double next_heard_ms_ = 0;
  double worst_mix_ms_ = 0;
  std::vector<std::int16_t> block_ =
      std::vector<std::int16_t>(static_cast<std::size_t>(kBlockFrames) * kit::kChannelsOut);
  // The rest of the last tick, still to be played.
  const std::int16_t* pending_ = nullptr;
  int pending_frames_ = 0;
};

}  // namespace web
