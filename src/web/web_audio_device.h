#pragma once

#include <cstdint>
#include <vector>

// The page's audio output, as a device for the sound kit: the kit's callback
// mixes blocks of interleaved 16-bit stereo, and the page's Web Audio output
// (an AudioWorklet where the browser has one) plays each block at the time it
// was stamped with. The device keeps a fixed lead: a block is mixed lead_frames
// before it is to be heard, on the page's clock (performance.now()), so that the
// kit's row stamps (mixed + lead) are the times the rows are heard.
//
// The page runs on one thread: nothing calls the callback but Pump, which the
// machine calls whenever it waits.
namespace web {

class WebAudioDevice {
 public:
  using Callback = void (*)(void* user, std::uint8_t* stream, int bytes);

  static constexpr int kBlockFrames = 512;
  // 93 ms: a browser's output latency (tens of milliseconds) and the page's
  // timer's lateness, with room to spare.
  static constexpr int kLeadFrames = 4096;

  void Open(int rate_hz, Callback callback, void* user);
  void Close();
  // Paused, the callback is not called and the page plays silence.
  void Pause(bool paused);
  // Mixes every block whose time to be mixed comes within kEarlyMs and hands
  // it to the page. The page's timers end up to a few milliseconds late: a
  // block is mixed from a little before its time, so that the stamps are off
  // by as little as may be either way.
  void Pump();
  static constexpr double kEarlyMs = 2;
  // When Pump has work next, on the page's clock in milliseconds.
  double NextDueMs() const;
  bool open() const { return open_; }
  // How far from its due time a block was mixed at worst since the device was
  // opened, in milliseconds: the most by which the kit's row stamps, and so the
  // rows the show reads, were off the sound heard.
  double worst_mix_ms() const { return worst_mix_ms_; }

  // The one device of the page.
  static WebAudioDevice& Page();

 private:
  bool open_ = false;
  bool paused_ = true;
  int rate_hz_ = 44'100;
  Callback callback_ = nullptr;
  void* user_ = nullptr;
  // When the next block is to be heard; 0 until playing starts.
  double next_heard_ms_ = 0;
  double worst_mix_ms_ = 0;
  std::vector<std::int16_t> block_;
};

}  // namespace web
