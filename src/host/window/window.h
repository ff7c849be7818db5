#pragma once

#include <SDL.h>

#include <string>

#include "host/context/options.h"
#include "host/core/screen_pixels.h"
#include "host/window/scaling.h"
#include "pc/machine.h"

namespace host {

// The SDL window that shows the machine's screen: the display hardware's
// scan-out onto the host. Used from the main thread only.
class Window {
 public:
  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window; false with a message in error when no window can be had.
  bool Open(const Options& options, std::string& error);
  // Shows the screen as the display shows it at this refresh.
  void Present(const pc::DisplayState& display, std::uint64_t refresh);
  void ToggleFullscreen();
  // The display's refresh rate, for pacing the scan-out where vsync does not.
  int RefreshHz() const;
  void Close();
  SDL_Window* sdl_window() const { return window_; }
  // Forgets a window that the display has lost, destroying nothing: each call
  // on it would be an error, and the server frees it when the process ends.
  void Abandon() {
    prescaled_ = source_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

 private:
  // A streaming texture of the screen's size and the prescaled one made from it.
  bool PrepareTextures(int width, int height, const ScalePlan& plan);
  // A streaming texture of the output's size, for a picture scaled on the CPU.
  bool PreparePicture(int width, int height);

  ScaleMode scale_ = ScaleMode::kSharp;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;
  SDL_Texture* prescaled_ = nullptr;
  SDL_Texture* picture_ = nullptr;
  int picture_width_ = 0;
  int picture_height_ = 0;
  // SDL's software renderer: the sharp picture is made on the CPU, whole.
  bool software_ = false;
  SharpScaler sharp_;
  int source_width_ = 0;
  int source_height_ = 0;
  int prescaled_width_ = 0;
  int prescaled_height_ = 0;
  bool targets_supported_ = false;
  RgbImage image_;
};

}  // namespace host
