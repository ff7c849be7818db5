#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/screen_pixels.h"
#include "host/record/ffmpeg_encoder.h"
#include "host/record/picture_size.h"
#include "pc/machine.h"

// The recorder's outputs, one format each behind one interface: the refreshes
// and the sound of a recording go to every output, which finishes its file at
// the end or, when the recording fails, removes what it made.
namespace host {

// One display refresh as the recorder hands it to the outputs. The picture at
// the screen's resolution is made once, for the first output that asks for it.
class RecordFrame {
 public:
  RecordFrame(const pc::DisplayState& state, std::uint64_t number, bool changed,
              IndexedImage& picture, bool& picture_made)
      : state(state),
        number(number),
        changed(changed),
        picture_(picture),
        picture_made_(picture_made) {}
  const IndexedImage& picture() const {
    if (!picture_made_) {
      DrawIndexed(state, number, picture_);
      picture_made_ = true;
    }
    return picture_;
  }

  const pc::DisplayState& state;
  const std::uint64_t number;
  const bool changed;  // differs from the frame before, or is the first

 private:
  IndexedImage& picture_;
  bool& picture_made_;
};

class RecordOutput {
 public:
  virtual ~RecordOutput() = default;
  virtual bool WriteFrame(const RecordFrame&, std::string&) { return true; }
  // Sample frames of 16-bit stereo, left then right.
  virtual bool WriteAudio(const std::int16_t*, std::size_t, std::string&) { return true; }
  // Completes the output, still under its temporary name.
  virtual bool Finish(std::string& error) = 0;
  // Puts the finished output in place under its name: once every output of
  // the recording is finished, so that a failure replaces nothing.
  virtual bool PutInPlace(std::string&) { return true; }
  // Removes what the output made; what stood at its path stays as it was.
  virtual void Abandon() = 0;
};

// Each opens its output or gives null with a message, having left nothing.
// Raw 4:4:4 video as YUV4MPEG2 frames of the given size.
std::unique_ptr<RecordOutput> OpenY4mOutput(const std::string& path, PictureSize size,
                                            std::string& error);
// The sound as a 16-bit stereo WAV file.
std::unique_ptr<RecordOutput> OpenWavOutput(const std::string& path, std::string& error);
// One paletted PNG per frame at the screen's resolution, in a directory that
// is made or found empty.
std::unique_ptr<RecordOutput> OpenPngDirectoryOutput(const std::string& path, std::string& error);
// Frames at the screen's resolution, as BMP pictures with their colours, and
// the sound, handed to an encoder that scales and encodes them.
std::unique_ptr<RecordOutput> MakeEncodedOutput(std::unique_ptr<FrameEncoder> encoder);

}  // namespace host
