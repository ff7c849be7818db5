// Encoded video with sound: the frames at the screen's own resolution, their
// palette applied, handed to an encoder that scales and encodes them.

#include "host/record/record_output.h"

namespace host {
namespace {

class EncodedOutput final : public RecordOutput {
 public:
  EncodedOutput(std::unique_ptr<FrameEncoder> encoder, FrameRate rate)
      : encoder_(std::move(encoder)), rate_(rate) {}
  bool WriteFrame(const RecordFrame& frame, std::string& error) override {
    // A frame like the one before is sent as the same buffer.
    if (frame.changed || !bmp_) bmp_ = Bmp(frame.picture());
    ++frames_;
    return encoder_->WriteFrame(bmp_, error);
  }
  bool WriteAudio(const std::int16_t* samples, std::size_t frames, std::string& error) override {
    samples_ += frames;
    return encoder_->WriteAudio(samples, frames, error);
  }
  // The last frame again for kHoldSeconds (the frames that begin in that
  // time), each after the silence up to its end, so that ffmpeg, which takes
  // the two in step, has the sound it waits for, and the sound ends with the
  // picture.
  bool Hold(std::string& error) override {
    if (!bmp_) return true;
    const std::uint64_t frames =
        frames_ +
        (std::uint64_t{kHoldSeconds} * rate_.numerator + rate_.denominator - 1) / rate_.denominator;
    std::vector<std::int16_t> silence;
    while (frames_ < frames) {
      const std::uint64_t samples =
          (frames_ + 1) * kSampleRate * rate_.denominator / rate_.numerator;
      if (samples > samples_) {
        silence.assign(static_cast<std::size_t>(samples - samples_) * kChannels, 0);
        if (!WriteAudio(silence.data(), silence.size() / kChannels, error)) return false;
      }
      ++frames_;
      if (!encoder_->WriteFrame(bmp_, error)) return false;
    }
    return true;
  }
  bool Finish(std::string& error) override { return encoder_->Finish(error); }
  bool PutInPlace(Placing& placing, std::string& error) override {
    return encoder_->PutInPlace(placing, error);
  }
  void Abandon() override { encoder_->Abandon(); }

 private:
  // A 24-bit BMP with its rows top down: the header says the frame's size,
  // so that ffmpeg splits the stream into frames whatever it reads at once.
  static std::shared_ptr<const std::vector<std::uint8_t>> Bmp(const IndexedImage& picture) {
    constexpr std::size_t kHeaderBytes = 54;
    const std::size_t pixels = picture.pixels.size();
    const auto pixel_bytes = static_cast<std::uint32_t>(pixels * 3);
    auto bmp = std::make_shared<std::vector<std::uint8_t>>(kHeaderBytes + pixel_bytes);
    std::uint8_t* at = bmp->data();
    auto u16 = [&](std::uint32_t v) {
      *at++ = static_cast<std::uint8_t>(v);
      *at++ = static_cast<std::uint8_t>(v >> 8);
    };
    auto u32 = [&](std::uint32_t v) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    };
    *at++ = 'B';
    *at++ = 'M';
    u32(kHeaderBytes + pixel_bytes);
    u32(0);
    u32(kHeaderBytes);  // where the pixels start
    u32(40);            // the size of the info header
    u32(static_cast<std::uint32_t>(picture.width));
    u32(static_cast<std::uint32_t>(-picture.height));  // negative: top row first
    u16(1);                                            // planes
    u16(24);                                           // bits a pixel
    u32(0);                                            // not compressed
    u32(pixel_bytes);
    u32(2835);  // 72 dpi, as pixels a metre
    u32(2835);
    u32(0);
    u32(0);
    // Rows of 320 and 720 pixels need no padding to 4 bytes; pixels are BGR.
    RgbPalette bgr;
    for (int i = 0; i < picture.colours; ++i) {
      bgr[i] = {picture.palette[i].b, picture.palette[i].g, picture.palette[i].r};
    }
    auto* __restrict out = reinterpret_cast<Rgb8*>(at);
    const std::uint8_t* __restrict in = picture.pixels.data();
    for (std::size_t i = 0; i < pixels; ++i) out[i] = bgr[in[i]];
    return bmp;
  }

  std::unique_ptr<FrameEncoder> encoder_;
  FrameRate rate_;
  std::shared_ptr<const std::vector<std::uint8_t>> bmp_;
  std::uint64_t frames_ = 0;   // given to the encoder
  std::uint64_t samples_ = 0;  // sample frames given to the encoder
};

}  // namespace

std::unique_ptr<RecordOutput> MakeEncodedOutput(std::unique_ptr<FrameEncoder> encoder,
                                                FrameRate rate) {
  return std::make_unique<EncodedOutput>(std::move(encoder), rate);
}

}  // namespace host
