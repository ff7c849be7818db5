#pragma once

#include <cstdint>
#include <memory>

#include "kit/player.h"
#include "kit/sound_device.h"
#include "pc/machine.h"

// The page's audio output, as the sound kit's device. The song plays in the
// browser's audio thread, by a player of its own there (the page's
// audio_worklet.js and worklet_player.cpp), which the device starts with the
// module the kit loaded and stops. That player tells the page when each row
// starts to be heard, and the page gives each row to the device
// (relief_audio_row_heard), which notes it in the kit's row clock: the show
// reads the row being heard as it reads it from a player on the timer
// interrupt. The device's clock is the page's (performance.now()).
//
// When the page's player cannot play (it did not start, or its processor
// failed), the song goes on silently on the machine's clock, as with No
// Sound, so that the show still follows it.
//
// The page runs on one thread: rows are noted between the program's waits.
namespace web {

class WebAudioDevice final : public kit::SoundDevice {
 public:
  explicit WebAudioDevice(pc::Machine& machine) : machine_(machine) {}
  ~WebAudioDevice() override;
  WebAudioDevice(const WebAudioDevice&) = delete;
  WebAudioDevice& operator=(const WebAudioDevice&) = delete;

  kit::DeviceKind kind() const override { return kit::DeviceKind::kAudio; }
  void Start(kit::Player& player) override;
  // Stopped, the page's player renders nothing and the output plays silence.
  void Stop() override;
  void Close() override { Stop(); }
  // The page's clock, in nanoseconds; the show asks it at each read of the
  // song place.
  std::uint64_t HeardNs() const override;

  // A row that starts to be heard at heard_ms on the page's clock.
  void NoteRowHeard(double heard_ms, kit::SongPlace place);
  // The rows noted that would be heard from heard_ms on are not (the output
  // paused): they are noted again with their new times.
  void ForgetRowsFrom(double heard_ms);
  // The page's player cannot play: the song goes on from its start on the
  // machine's clock, silently, until Stop.
  void PlaySilently();
  // By how much a read of the song place was behind the sound at worst, in
  // milliseconds: a read after a row was heard and before the page learnt of
  // it got the row before.
  double worst_row_lag_ms() const { return worst_row_lag_ms_; }

 private:
  pc::Machine& machine_;
  kit::Player* player_ = nullptr;
  // The No Sound device the song goes on with, once the page's player failed.
  std::unique_ptr<kit::SoundDevice> silent_;
  mutable double last_read_ms_ = 0;
  double worst_row_lag_ms_ = 0;
};

}  // namespace web
