#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/screen_pixels.h"
#include "host/record/ffmpeg_encoder.h"
#include "host/record/media_files.h"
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
  // The same refresh, changed as given: for an output that takes only some
  // refreshes, changed when any refresh since the last it took was.
  RecordFrame(const RecordFrame& other, bool changed)
      : state(other.state),
        number(other.number),
        changed(changed),
        picture_(other.picture_),
        picture_made_(other.picture_made_) {}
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
  // The show has ended (by itself, by a key or by an error exit, not by an
  // interrupt): a video for watching keeps its last screen a while more, with
  // silence, as the PC's screen stays after the program. The exact formats
  // keep the show's frames and samples alone.
  virtual bool Hold(std::string&) { return true; }
  // Completes the output, still under its temporary name.
  virtual bool Finish(std::string& error) = 0;
  // Puts the finished output in place under its name, or beside it (see
  // Placing): once every output of the recording is finished, so that a
  // failure replaces nothing.
  virtual bool PutInPlace(Placing& placing, std::string&) {
    placing.kept_as.clear();
    return true;
  }
  // Removes what the output made; what stood at its path stays as it was.
  virtual void Abandon() = 0;
};

// Opens a new output of a format by its Open(path, error), or gives null with
// the message, having left nothing: the one way every format is opened.
template <typename Output>
std::unique_ptr<RecordOutput> Opened(std::unique_ptr<Output> output, const std::string& path,
                                     std::string& error) {
  if (!output->Open(path, error)) {
    output->Abandon();
    return nullptr;
  }
  return output;
}

// Each opens its output or gives null with a message, having left nothing.
// Raw 4:4:4 video as YUV4MPEG2 frames of the given size, its header giving
// the rate (see AtFrameRate).
std::unique_ptr<RecordOutput> OpenY4mOutput(const std::string& path, PictureSize size,
                                            FrameRate rate, std::string& error);
// The sound as a 16-bit stereo WAV file.
std::unique_ptr<RecordOutput> OpenWavOutput(const std::string& path, std::string& error);
// One paletted PNG per frame at the screen's resolution, in a directory that
// is made or found empty.
std::unique_ptr<RecordOutput> OpenPngDirectoryOutput(const std::string& path, std::string& error);
// Frames at the screen's resolution, as BMP pictures with their colours, and
// the sound, handed to an encoder that scales and encodes them; the frames
// come at the rate (see AtFrameRate), which the hold's length is counted in.
std::unique_ptr<RecordOutput> MakeEncodedOutput(std::unique_ptr<FrameEncoder> encoder,
                                                FrameRate rate = kRefreshRate);

// How long an encoded video holds its last screen after the show.
inline constexpr std::uint32_t kHoldSeconds = 2;

// A video output given frames at a rate of its own: its frame k, at k / rate
// seconds, is the screen as the latest refresh at or before that moment
// showed it. At the display's rate it is every refresh.
std::unique_ptr<RecordOutput> AtFrameRate(std::unique_ptr<RecordOutput> video, FrameRate rate);
// How many of the video's frames begin before the given number of refreshes
// has ended: the frames of a recording of that many refreshes at the rate.
std::uint64_t FramesAtRate(std::uint64_t refreshes, FrameRate rate);

}  // namespace host
