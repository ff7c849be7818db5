// Raw video as YUV4MPEG2: 4:4:4 frames of a chosen size.
#include <array>
#include <cstring>

#include "host/record/media_files.h"
#include "host/record/record_output.h"
#include "host/record/record_scaler.h"

namespace host {
namespace {

// Writes the stream header once, then one buffer for each frame. bytes_ keeps the last converted
// picture, frame marker included, so an unchanged frame is written again without converting. The
// scaler's size sets both the header and the planes.
class Y4mOutput final : public RecordOutput {
 public:
  Y4mOutput(PictureSize size, FrameRate rate) : scaler_(size), rate_(rate) {}
  bool Open(const std::string& path, std::string& error) {
    if (!file_.Open(path, error)) return false;
    const std::string header = Y4mHeader(scaler_.size().width, scaler_.size().height, rate_);
    return file_.Write(header.data(), header.size(), error);
  }
  bool WriteFrame(const RecordFrame& frame, std::string& error) override {
    // The empty test makes the first frame convert even if it is not marked as changed.
    if (frame.changed || bytes_.empty()) Convert(frame.picture());
    return file_.Write(bytes_.data(), bytes_.size(), error);
  }
  bool Finish(std::string& error) override { return file_.Close(error); }
  bool PutInPlace(Placing& placing, std::string& error) override {
    return file_.PutInPlace(placing, error);
  }
  void Abandon() override { file_.Remove(); }

 private:
  // The frame's three planes: each pixel's Y, U and V looked up by its index
  // in tables made from the frame's palette, and each output row that samples
  // the source row of the row before it a copy of that row.
  void Convert(const IndexedImage& picture) {
    static constexpr char kFrameHeader[] = "FRAME\n";
    // Leaves out the literal's closing null, which must not reach the stream: 6 bytes, not 7.
    constexpr std::size_t kHeaderBytes = sizeof kFrameHeader - 1;
    const int width = scaler_.size().width;
    const int height = scaler_.size().height;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // The planes are all full size: 640x480 gives 307,200 pixels, so 6 + 921,600 bytes.
    bytes_.resize(kHeaderBytes + pixels * 3);
    std::memcpy(bytes_.data(), kFrameHeader, kHeaderBytes);

    // With 256 entries, any byte is a valid index; those past the palette's colours stay zero.
    // Colour conversion runs once for each palette entry, not for each pixel.
    std::array<std::uint8_t, 256> y_of{}, u_of{}, v_of{};
    for (int i = 0; i < picture.colours; ++i) {
      const Rgb8 c = picture.palette[i];
      const Yuv yuv = RgbToYuv(c.r, c.g, c.b);
      y_of[i] = yuv.y;
      u_of[i] = yuv.u;
      v_of[i] = yuv.v;
    }
    // Fit must come before the column pointer is taken, because it may resize the vectors behind
    // it.
    scaler_.Fit({picture.width, picture.height});
    const int* __restrict columns = scaler_.columns().data();
    std::uint8_t* planes[3] = {bytes_.data() + kHeaderBytes, nullptr, nullptr};
    planes[1] = planes[0] + pixels;
    planes[2] = planes[1] + pixels;
    for (int y = 0; y < height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * width;
      if (scaler_.Repeats(y)) {
        // The row above is already complete, as rows are filled from the top. With 200 source rows
        // scaled to 480, output rows 0 and 1 both sample source row 0, so row 1 is copied; row 2
        // samples source row 1 and is looked up.
        for (std::uint8_t* plane : planes) std::memcpy(plane + at, plane + at - width, width);
        continue;
      }
      const std::uint8_t* __restrict in =
          picture.pixels.data() + static_cast<std::size_t>(scaler_.rows()[y]) * picture.width;
      std::uint8_t* __restrict y_row = planes[0] + at;
      std::uint8_t* __restrict u_row = planes[1] + at;
      std::uint8_t* __restrict v_row = planes[2] + at;
      for (int x = 0; x < width; ++x) {
        const std::uint8_t index = in[columns[x]];
        y_row[x] = y_of[index];
        u_row[x] = u_of[index];
        v_row[x] = v_of[index];
      }
    }
  }

  OutputFile file_;
  Scaler scaler_;
  FrameRate rate_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// Size and rate are given at construction because Open writes both into the header, ahead of any
// frame.
std::unique_ptr<RecordOutput> OpenY4mOutput(const std::string& path, PictureSize size,
                                            FrameRate rate, std::string& error) {
  return Opened(std::make_unique<Y4mOutput>(size, rate), path, error);
}

}  // namespace host
