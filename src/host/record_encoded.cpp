// Encoded video with sound: the frames at the screen's own resolution, their
// palette applied, handed to an encoder that scales and encodes them.
#include <cstdio>
#include <cstring>

#include "host/record_output.h"

namespace host {
namespace {

class EncodedOutput final : public RecordOutput {
 public:
  explicit EncodedOutput(std::unique_ptr<FrameEncoder> encoder) : encoder_(std::move(encoder)) {}
  bool WriteFrame(const RecordFrame& frame, std::string& error) override {
    // A frame like the one before is sent as the same buffer.
    if (frame.changed || !ppm_) ppm_ = Ppm(frame.picture());
    return encoder_->WriteFrame(ppm_, error);
  }
  bool WriteAudio(const std::int16_t* samples, std::size_t frames, std::string& error) override {
    return encoder_->WriteAudio(samples, frames, error);
  }
  bool Finish(std::string& error) override { return encoder_->Finish(error); }
  void Abandon() override { encoder_->Abandon(); }

 private:
  static std::shared_ptr<const std::vector<std::uint8_t>> Ppm(const IndexedImage& picture) {
    char header[32];
    const int header_bytes =
        std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", picture.width, picture.height);
    const std::size_t pixels = picture.pixels.size();
    auto ppm = std::make_shared<std::vector<std::uint8_t>>(header_bytes + pixels * 3);
    std::memcpy(ppm->data(), header, header_bytes);
    auto* __restrict out = reinterpret_cast<Rgb8*>(ppm->data() + header_bytes);
    const std::uint8_t* __restrict in = picture.pixels.data();
    for (std::size_t i = 0; i < pixels; ++i) out[i] = picture.palette[in[i]];
    return ppm;
  }

  std::unique_ptr<FrameEncoder> encoder_;
  std::shared_ptr<const std::vector<std::uint8_t>> ppm_;
};

}  // namespace

std::unique_ptr<RecordOutput> MakeEncodedOutput(std::unique_ptr<FrameEncoder> encoder) {
  return std::make_unique<EncodedOutput>(std::move(encoder));
}

}  // namespace host
