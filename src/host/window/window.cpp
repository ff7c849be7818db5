#include "host/window/window.h"

#include <sys/resource.h>

#include <cstdlib>

#include "host/window/scaling.h"

namespace host {
namespace {

// Whether the renderer is OpenGL rasterised on the CPU.
bool DrawnBySoftwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !SDL_strstr(info.name, "opengl")) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned int kGlRenderer = 0x1F01;  // GL_RENDERER
  const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
  if (!name) return false;
  const char* text = reinterpret_cast<const char*>(name);
  return SDL_strstr(text, "llvmpipe") || SDL_strstr(text, "softpipe") ||
         SDL_strstr(text, "Software Rasterizer") || SDL_strstr(text, "swrast");
}

// A lit face from the show's third picture, made by tools/icon/make-icon.sh.
constexpr int kIconSize = 64;
constexpr std::uint8_t kIcon[] = {
#include "host/window/window_icon.inc"
};
static_assert(sizeof kIcon == kIconSize * kIconSize * 4);

void SetIcon(SDL_Window* window) {
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(kIcon), kIconSize, kIconSize, 32,
                                         kIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

int SoftwareRendererIndex() {
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcmp(info.name, "software") == 0) return i;
  }
  return -1;
}

}  // namespace

Window::~Window() {
  Close();
}

bool Window::Open(const Options& options, std::string& error) {
  scale_ = options.scale;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 640, 480};
  const Rect size = OpeningWindowSize(scale_, usable.w, usable.h);
  const int width = size.width;
  const int height = size.height;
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
  SetIcon(window_);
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
  // OpenGL drawn by the CPU (Mesa's llvmpipe, where there is no GPU) spends a
  // core on the scaling passes and on moving the frame into the window: there,
  // SDL's own software renderer onto the window system's image costs a few
  // times less. A renderer the user names in SDL_RENDER_DRIVER is kept.
  if (!std::getenv("SDL_RENDER_DRIVER") && DrawnBySoftwareGl(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, SoftwareRendererIndex(), 0);
    if (!renderer_) {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    }
    if (!renderer_) {
      error = SDL_GetError();
      Close();
      return false;
    }
  }
  SDL_RendererInfo info;
  software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
  targets_supported_ = SDL_RenderTargetSupported(renderer_);
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  SDL_ShowWindow(window_);
  return true;
}

void Window::Close() {
  if (picture_) SDL_DestroyTexture(picture_);
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  if (source_) SDL_DestroyTexture(source_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  picture_ = prescaled_ = source_ = nullptr;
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
  const SDL_Rect target = {plan.target.x, plan.target.y, plan.target.width, plan.target.height};
  const bool prescaled = plan.prescale_x != 1 || plan.prescale_y != 1;
  if (plan.smooth && prescaled && (software_ || !targets_supported_)) {
    // The sharp picture made here, whole, and shown as it is.
    if (PreparePicture(plan.target.width, plan.target.height)) {
      void* pixels = nullptr;
      int pitch = 0;
      if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) == 0) {
        sharp_.Scale(image_, plan, static_cast<std::uint8_t*>(pixels), pitch);
        SDL_UnlockTexture(picture_);
        SDL_RenderCopy(renderer_, picture_, nullptr, &target);
      }
    }
  } else if (PrepareTextures(image_.width, image_.height, plan)) {
    SDL_UpdateTexture(source_, nullptr, image_.rgb.data(), image_.width * 3);
    const bool direct = !targets_supported_ || !prescaled;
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

bool Window::PreparePicture(int width, int height) {
  if (picture_ && width == picture_width_ && height == picture_height_) return true;
  if (picture_) SDL_DestroyTexture(picture_);
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               width, height);
  if (!picture_) return false;
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  picture_width_ = width;
  picture_height_ = height;
  return true;
}

}  // namespace host
