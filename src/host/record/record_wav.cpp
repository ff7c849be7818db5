// The sound as a WAV file of 16-bit stereo at 44.1 kHz.
#include <bit>
#include <vector>

#include "host/record/media_files.h"
#include "host/record/record_output.h"

namespace host {
namespace {

class WavOutput final : public RecordOutput {
 public:
  bool Open(const std::string& path, std::string& error) {
    if (!file_.Open(path, error)) return false;
    // A pipe's reader cannot be told the size at the end: its header gives
    // the largest, which readers take as "until the end of the stream".
    const auto header = WavHeader(file_.Seekable() ? 0 : kMaxDataBytes);
    return file_.Write(header.data(), header.size(), error);
  }
  bool WriteAudio(const std::int16_t* samples, std::size_t frames, std::string& error) override {
    const std::size_t bytes = frames * kChannels * sizeof(std::int16_t);
    if (data_bytes_ + bytes > kMaxDataBytes) {
      error = file_.path() + ": the sound is longer than a WAV file can hold";
      return false;
    }
    data_bytes_ += bytes;
    if constexpr (std::endian::native == std::endian::little) {
      return file_.Write(samples, bytes, error);
    }
    std::vector<std::uint8_t> little(bytes);
    for (std::size_t i = 0; i < frames * kChannels; ++i) {
      little[i * 2] = static_cast<std::uint8_t>(samples[i]);
      little[i * 2 + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(samples[i]) >> 8);
    }
    return file_.Write(little.data(), bytes, error);
  }
  bool Finish(std::string& error) override {
    if (file_.Seekable()) {
      const auto header = WavHeader(static_cast<std::uint32_t>(data_bytes_));
      if (!file_.WriteAt(0, header.data(), header.size(), error)) return false;
    }
    return file_.Close(error);
  }
  bool PutInPlace(std::string& error) override { return file_.PutInPlace(error); }
  void Abandon() override { file_.Remove(); }

 private:
  static constexpr std::uint32_t kMaxDataBytes = 0xFFFFFFFFu - 36;
  OutputFile file_;
  std::uint64_t data_bytes_ = 0;
};

}  // namespace

std::unique_ptr<RecordOutput> OpenWavOutput(const std::string& path, std::string& error) {
  auto output = std::make_unique<WavOutput>();
  if (!output->Open(path, error)) {
    output->Abandon();
    return nullptr;
  }
  return output;
}

}  // namespace host
