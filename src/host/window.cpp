#include "host/window.h"

#include <sys/resource.h>

#include "host/scaling.h"

namespace host {
namespace {

// The window opens at the largest of these that fits the desktop: 4:3 at three
// and at two times mode 13h's width.
constexpr int kWindowSizes[][2] = {{960, 720}, {640, 480}};

}  // namespace

Window::~Window() {
  Close();
}

bool Window::Open(const Options& options, std::string& error) {
  scale_ = options.scale;
  int width = kWindowSizes[1][0];
  int height = kWindowSizes[1][1];
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    for (const auto& size : kWindowSizes) {
      if (size[0] <= usable.w && size[1] <= usable.h) {
        width = size[0];
        height = size[1];
        break;
      }
    }
  }
  // Hidden until its renderer is ready: a renderer that needs a window of
  // another kind (OpenGL, say) has SDL destroy and remake the window, which a
  // user would see as a window that flashes up and goes again.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("relief", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, flags);
  if (!window_) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 160, 120);
  // Under a limit on the address space the GL drivers crash inside while they
  // reserve their memory; SDL's software renderer, drawing to the window's own
  // framebuffer rather than through GL, needs none of that.
  rlimit address_space{};
  if (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  renderer_ = SDL_CreateRenderer(
      window_, -1,
      SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    error = SDL_GetError();
    Close();
    return false;
  }
  targets_supported_ = SDL_RenderTargetSupported(renderer_);
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  SDL_ShowWindow(window_);
  return true;
}

void Window::Close() {
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  if (source_) SDL_DestroyTexture(source_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  prescaled_ = source_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

int Window::RefreshHz() const {
  SDL_DisplayMode mode;
  if (window_ && SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) {
    return mode.refresh_rate;
  }
  return 60;
}

void Window::ToggleFullscreen() {
  const bool fullscreen = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
}

bool Window::PrepareTextures(int width, int height, const ScalePlan& plan) {
  if (!source_ || width != source_width_ || height != source_height_) {
    if (source_) SDL_DestroyTexture(source_);
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                width, height);
    if (!source_) return false;
    source_width_ = width;
    source_height_ = height;
  }
  const bool direct = !targets_supported_ || (plan.prescale_x == 1 && plan.prescale_y == 1);
  SDL_SetTextureScaleMode(source_,
                          direct && plan.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  if (direct) return true;
  const int prescaled_width = width * plan.prescale_x;
  const int prescaled_height = height * plan.prescale_y;
  if (!prescaled_ || prescaled_width != prescaled_width_ || prescaled_height != prescaled_height_) {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                   prescaled_width, prescaled_height);
    if (!prescaled_) return false;
    prescaled_width_ = prescaled_width;
    prescaled_height_ = prescaled_height;
  }
  SDL_SetTextureScaleMode(prescaled_, plan.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  return true;
}

void Window::Present(const pc::DisplayState& display, std::uint64_t refresh) {
  // A hidden window is not drawn: a present with vsync may then wait for a
  // refresh that never comes.
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return;
  DrawScreen(display, refresh, image_);
  int output_width = 0;
  int output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
  const ScalePlan plan =
      PlanScaling(scale_, image_.width, image_.height, output_width, output_height);

  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (PrepareTextures(image_.width, image_.height, plan)) {
    SDL_UpdateTexture(source_, nullptr, image_.rgb.data(), image_.width * 3);
    const SDL_Rect target = {plan.target.x, plan.target.y, plan.target.width, plan.target.height};
    const bool direct = !targets_supported_ || (plan.prescale_x == 1 && plan.prescale_y == 1);
    if (direct) {
      SDL_RenderCopy(renderer_, source_, nullptr, &target);
    } else {
      SDL_SetRenderTarget(renderer_, prescaled_);
      SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, prescaled_, nullptr, &target);
    }
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace host
