/*
 * Renders the display to an image once, then tries numbered names in turn until one can be
 * created, and removes that file again if writing or closing it fails.
 */
#include "host/window/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/core/png_image.h"
#include "host/core/screen_pixels.h"

namespace host {

std::string SaveScreenshot(const pc::DisplayState& display, const std::string& dir,
                           std::string& error) {
  const RgbImage image = ScreenImage(display);
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (int number = 1; number < 1'000'000; ++number) {
    char name[32];
    // Three digits are a minimum: 7 gives relief-007.png, 1000 gives relief-1000.png.
    std::snprintf(name, sizeof name, "relief-%03d.png", number);
    const std::string path = prefix + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a taken name moves on to the next number; any other failure ends the search.
      if (errno == EEXIST) continue;
      error = path + ": " + std::strerror(errno);
      return "";
    }
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
      error = path + ": " + std::strerror(errno);
      // Without a stream the descriptor must be closed here; the message comes first, as close may
      // change errno.
      close(fd);
      unlink(path.c_str());
      return "";
    }
    const bool written = WritePng(file, path, image, error);
    // Closing flushes buffered data, so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    if (written && !closed) error = path + ": " + std::strerror(errno);
    if (!written || !closed) {
      unlink(path.c_str());
      return "";
    }
    return path;
  }
  error = prefix + "relief-NNN.png: every name is taken";
  return "";
}

}  // namespace host
