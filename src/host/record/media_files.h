#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The files the recorder writes itself, raw video as YUV4MPEG2 and sound as
// WAV, and how a recording's file is put in place.
namespace host {

// What the sound kit plays: 16-bit signed stereo at 44.1 kHz, left then right.
inline constexpr int kSampleRate = 44'100;
inline constexpr int kChannels = 2;

// The display's refresh as a fraction: 31468.6 / 449 = 157343 / 2245 frames a second.
inline constexpr int kRefreshNumerator = 157'343;
inline constexpr int kRefreshDenominator = 2'245;

// A video's frame rate as a fraction: numerator frames every denominator seconds.
struct FrameRate {
  std::uint32_t numerator = kRefreshNumerator;
  std::uint32_t denominator = kRefreshDenominator;
  bool operator==(const FrameRate&) const = default;
};
// The display's own, one frame a refresh.
inline constexpr FrameRate kRefreshRate{};

// How a finished output is put in place. Whole when the show was recorded to
// its end: only then does it replace what stood at its path; an unfinished one
// goes beside it (PartialPath), or under the path where nothing stood. Where
// it went is noted in kept_as, for the line that says so.
struct Placing {
  bool whole = true;
  std::string kept_as;
};

// Where a recording lands. A file is written as a new file under a temporary
// name in the directory of its path and renamed onto the path once complete,
// so that what stood there is replaced only by a finished recording and a
// failure removes only the new file. A FIFO or a device at the path is written
// in place. A directory, a file that its owner may not write (whoever runs the
// recorder), and a link that another user planted in a shared directory are
// refused. A replaced file's owner, group and mode are kept where they may be.
class PlacedPath {
 public:
  PlacedPath() = default;
  PlacedPath(const PlacedPath&) = delete;
  PlacedPath& operator=(const PlacedPath&) = delete;
  // A path neither put in place nor discarded is discarded.
  ~PlacedPath();

  // Makes the temporary file (empty, with the mode the file will have), or
  // opens the FIFO or device for writing when open_in_place (non-blocking: see
  // OpenInPlace); gives the open descriptor, or -1 with a message.
  int Create(const std::string& path, bool open_in_place, std::string& error);
  // Where the recording is written until it is put in place.
  const std::string& writing_path() const { return in_place_ ? path_ : temporary_; }
  const std::string& path() const { return path_; }
  // Renames the written file onto the path, or beside it (see Placing).
  bool PutInPlace(Placing& placing, std::string& error);
  // Deletes the temporary file.
  void Discard();

 private:
  // Create's steps: whether the file at the path may be replaced (and, through
  // a link, which file that is), then the temporary file, with the replaced
  // file's owner, group and mode when there is one.
  bool MayReplace(const struct stat& info, bool linked, std::string& error);
  int MakeTemporary(const struct stat* replaced, std::string& error);
  bool Rename(const std::string& to, bool replace, std::string& error);
  std::string path_;       // as given, for the messages
  std::string final_;      // where the file is renamed to: the path, or a link's target
  std::string temporary_;  // empty when written in place or done
  bool in_place_ = false;
  bool stood_ = false;  // a file stood at the path when the recording began
};

// A file written in order, with the path in every error message. Writes wait
// for a FIFO's reader as OpenInPlace's descriptor is waited on.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Starts the file under its temporary name (or in place: see PlacedPath).
  bool Open(const std::string& path, std::string& error);
  bool Write(const void* data, std::size_t size, std::string& error);
  // Writes at an offset from the start: only where the output is Seekable
  // (not a pipe).
  bool WriteAt(long offset, const void* data, std::size_t size, std::string& error);
  bool Seekable() const { return seekable_; }
  // Writes what is held and closes the file; PutInPlace then gives it its name.
  bool Close(std::string& error);
  bool PutInPlace(Placing& placing, std::string& error) {
    return placed_.PutInPlace(placing, error);
  }
  // Closes the file and removes what was made of it.
  void Remove();
  const std::string& path() const { return placed_.path(); }

 private:
  bool Fail(std::string& error);
  bool Flush(std::string& error);
  int fd_ = -1;
  std::vector<std::uint8_t> held_;  // written, not yet given to the file
  PlacedPath placed_;
  bool seekable_ = false;
};

// BT.601 studio range (Y 16..235, Cb and Cr 16..240), as Y4M readers assume.
struct Yuv {
  std::uint8_t y, u, v;
};
inline Yuv RgbToYuv(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The BT.601 matrix scaled by 256, rounded.
  const int y = (66 * r + 129 * g + 25 * b + 128) >> 8;
  const int u = (-38 * r - 74 * g + 112 * b + 128) >> 8;
  const int v = (112 * r - 94 * g - 18 * b + 128) >> 8;
  return {static_cast<std::uint8_t>(y + 16), static_cast<std::uint8_t>(u + 128),
          static_cast<std::uint8_t>(v + 128)};
}

// The stream header of a YUV4MPEG2 file of 4:4:4 frames at the rate, with the
// pixel aspect that shows width x height as 4:3.
std::string Y4mHeader(int width, int height, FrameRate rate = kRefreshRate);

// The header of a WAV file of data_bytes bytes of kit samples.
inline constexpr std::size_t kWavHeaderBytes = 44;
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t data_bytes);

}  // namespace host
