#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/record/media_files.h"
#include "host/record/picture_size.h"

// Encoded video with sound, made by the ffmpeg program: frames at the screen's
// own resolution go to it through one pipe as BMP pictures, which it scales to
// the recording's size, and the kit's samples through another.
namespace host {

// The program's path when it is an executable file in a directory of PATH (or
// the name itself when it contains a slash and is executable); empty otherwise.
std::string FindOnPath(const std::string& program);

enum class Container { kMp4, kMatroska, kWebm };

// ffmpeg's command line, without the program: BMP frames at the rate on fd 3, scaled
// nearest-neighbour to size and made BT.601 studio-range YUV, tagged so, and
// 16-bit stereo samples on fd 4, to
// the file at path. The path is given to ffmpeg's file protocol, so that no
// name is read as an option or a URL.
std::vector<std::string> FfmpegArguments(const std::string& path, Container container,
                                         PictureSize size, FrameRate rate = kRefreshRate);

// What takes a recording's frames and sound to encode them.
class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // One frame as a BMP picture (24 bits a pixel). Frames given as the same buffer
  // are sent without a copy.
  virtual bool WriteFrame(std::shared_ptr<const std::vector<std::uint8_t>> frame,
                          std::string& error) = 0;
  virtual bool WriteAudio(const std::int16_t* samples, std::size_t sample_frames,
                          std::string& error) = 0;
  // Sends what is queued and completes the file; an error when it was not.
  virtual bool Finish(std::string& error) = 0;
  // Puts the finished file in place under its name.
  virtual bool PutInPlace(Placing&, std::string&) { return true; }
  // Stops and deletes what was written.
  virtual void Abandon() = 0;
};

class FfmpegEncoder final : public FrameEncoder {
 public:
  FfmpegEncoder() = default;
  FfmpegEncoder(const FfmpegEncoder&) = delete;
  FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;
  // An encoder neither finished nor abandoned is abandoned.
  ~FfmpegEncoder();

  // Starts ffmpeg (the program at ffmpeg_path) writing the file for path
  // under its temporary name (see PlacedPath).
  bool Start(const std::string& ffmpeg_path, const std::string& path, Container container,
             PictureSize size, FrameRate rate, std::string& error);
  bool WriteFrame(std::shared_ptr<const std::vector<std::uint8_t>> frame,
                  std::string& error) override;
  bool WriteAudio(const std::int16_t* samples, std::size_t sample_frames,
                  std::string& error) override;
  // Sends what is queued, closes the pipes and waits for ffmpeg; an error when
  // ffmpeg did not finish the file.
  bool Finish(std::string& error) override;
  bool PutInPlace(Placing& placing, std::string& error) override {
    return placed_.PutInPlace(placing, error);
  }
  // Stops ffmpeg and deletes what it wrote.
  void Abandon() override;

 private:
  struct Pipe {
    int fd = -1;
    std::deque<std::shared_ptr<const std::vector<std::uint8_t>>> chunks;
    std::size_t offset = 0;  // into the first chunk
    std::size_t queued = 0;  // bytes not yet taken by ffmpeg
  };
  // Writes what the pipes take until each holds at most its limit of bytes
  // not yet taken; waits on ffmpeg while either holds more.
  bool Drain(std::size_t video_limit, std::size_t audio_limit, std::string& error);
  bool WriteSome(Pipe& pipe, std::string& error);
  void ClosePipes();
  // Start's steps: the pipes, with ffmpeg's ends given back, then ffmpeg.
  bool MakePipes(int& video_read, int& audio_read, std::string& error);
  bool Spawn(const std::string& ffmpeg_path, std::vector<std::string> args, int video_read,
             int audio_read, std::string& error);
  // The last line ffmpeg wrote to its standard error, with the file named as
  // the user named it.
  std::string LastMessage() const;
  // The one line for an ffmpeg that ended with this wait status; on_success
  // says what was wrong when it exited with 0.
  std::string Report(int status, const std::string& on_success) const;
  // The line for an ffmpeg that stopped taking input: its own exit and last
  // message once it has ended, what was seen otherwise.
  std::string WhyItStopped(const std::string& what);

  std::string path_;
  PlacedPath placed_;
  pid_t child_ = -1;
  int messages_ = -1;  // ffmpeg's standard error
  Pipe video_;
  Pipe audio_;
  std::size_t frame_bytes_ = 0;
};

}  // namespace host
