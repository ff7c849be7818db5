#pragma once

// The sizes a recording's pictures are made at.
namespace host {

// A picture's size in pixels.
struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The frames' sizes when the command line gives none.
inline constexpr PictureSize kY4mFrameSize{640, 480};
inline constexpr PictureSize kEncodedFrameSize{1280, 960};
// --record-size's bounds; both sides even.
inline constexpr int kMaxRecordSide = 8192;

}  // namespace host
