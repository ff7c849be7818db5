// Video at a frame rate of its own, taken from the refreshes.
#include "host/record/media_files.h"
#include "host/record/record_output.h"

namespace host {
namespace {

class RateOutput final : public RecordOutput {
 public:
  RateOutput(std::unique_ptr<RecordOutput> video, FrameRate rate)
      : video_(std::move(video)), rate_(rate) {}

  // Refresh n shows from n to n + 1 refresh periods: the video's frames whose
  // moments fall in that time are its picture, none when it falls between two.
  bool WriteFrame(const RecordFrame& frame, std::string& error) override {
    changed_ = changed_ || frame.changed;
    for (const std::uint64_t due = FramesAtRate(frame.number + 1, rate_); written_ < due;
         ++written_) {
      if (!video_->WriteFrame(RecordFrame(frame, changed_), error)) return false;
      changed_ = false;
    }
    return true;
  }
  bool WriteAudio(const std::int16_t* samples, std::size_t frames, std::string& error) override {
    return video_->WriteAudio(samples, frames, error);
  }
  bool Hold(std::string& error) override { return video_->Hold(error); }
  bool Finish(std::string& error) override { return video_->Finish(error); }
  bool PutInPlace(Placing& placing, std::string& error) override {
    return video_->PutInPlace(placing, error);
  }
  void Abandon() override { video_->Abandon(); }

 private:
  std::unique_ptr<RecordOutput> video_;
  FrameRate rate_;
  std::uint64_t written_ = 0;  // the video's frames given
  bool changed_ = false;       // a refresh since the last frame given differed
};

}  // namespace

std::uint64_t FramesAtRate(std::uint64_t refreshes, FrameRate rate) {
  // Frame k begins before refresh m's start when k / rate < m / refresh rate.
  const std::uint64_t scaled = refreshes * rate.numerator * kRefreshDenominator;
  const std::uint64_t per = std::uint64_t{rate.denominator} * kRefreshNumerator;
  return (scaled + per - 1) / per;
}

std::unique_ptr<RecordOutput> AtFrameRate(std::unique_ptr<RecordOutput> video, FrameRate rate) {
  if (rate == kRefreshRate) return video;
  return std::make_unique<RateOutput>(std::move(video), rate);
}

}  // namespace host
