// The web page's side of the program: what the page's script calls. The page
// runs the intro (relief_run, which yields to the page at the machine's waits),
// draws the screen when it has changed (relief_draw), gives its keys to the
// host's keys (relief_press_key), which keep some and pass the rest to the PC,
// and reads the status (relief_status_*).
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "host/core/host_keys.h"
#include "host/core/intro_program.h"
#include "host/core/key_table.h"
#include "host/core/play_through.h"
#include "host/core/screen_pixels.h"
#include "host/core/sharp_scaler.h"
#include "web/browser_machine.h"
#include "web/web_audio_device.h"

namespace {

struct Page {
  std::unique_ptr<web::BrowserMachine> machine;
  // The kit and its device while the intro runs; null otherwise.
  kit::SoundKit* kit = nullptr;
  web::WebAudioDevice* audio = nullptr;
  // The keys the host keeps, while the intro runs; null otherwise.
  std::unique_ptr<host::HostKeys> keys;
  // What they last reported, kept when they go.
  kit::SongPlace place;
  double worst_row_lag_ms = 0;
  bool running = false;
  bool ended = false;
  int exit_code = 0;
  pc::DisplayState display;
  host::RgbImage image;
  // The picture last handed to the page, to tell whether the screen changed.
  host::RgbImage drawn;
  std::vector<std::uint8_t> rgba;
  // The sharp picture for the page's canvas, and where it goes.
  host::SharpScaler scaler;
  host::RgbImage source;
  host::ScalePlan plan;
  std::vector<std::uint8_t> picture;
};

Page page;

// The page learns that the program has ended, and how.
EM_JS(void, TellPageEnded, (int exit_code), {
  if (Module.onReliefEnded) Module.onReliefEnded(exit_code);
});

// Whether the page has a sound output for the device; without one the song
// keeps its pace on the machine's clock, silently.
EM_JS(int, PageHasSound, (), {
  if (!Module.reliefAudio) return 0;
  return Module.reliefAudio.output == 'none' ? 0 : 1;
});

// The view's side of the host's keys, which the page's script does: the
// fullscreen, the screenshot, and what the pause, mute and volume step now are
// (given to the page's sound, and shown for a moment on the page).
EM_JS(void, ToggleFullscreenOnPage, (), {
  if (Module.reliefView) Module.reliefView.toggleFullscreen();
});
EM_JS(void, SaveScreenshotOnPage, (), {
  if (Module.reliefView) Module.reliefView.saveScreenshot();
});
EM_JS(void, TellPageQuitting, (), {
  if (Module.reliefView) Module.reliefView.quitting();
});
EM_JS(void, TellPageControls, (int paused, int muted, int volume_step, int volume), {
  if (Module.reliefView) {
    Module.reliefView.controlsChanged(!!paused, !!muted, volume_step, volume);
  }
});

host::ViewActions PageView(const std::shared_ptr<kit::OutputControls>& output) {
  return {.toggle_fullscreen = [] { ToggleFullscreenOnPage(); },
          .save_screenshot = [] { SaveScreenshotOnPage(); },
          .show_status =
              [output](const std::string&) {
                TellPageControls(output->paused() ? 1 : 0, output->muted() ? 1 : 0,
                                 output->volume_step(), output->volume());
              }};
}

// The song place being heard: position 0, row 0 before the music starts, the
// last one heard after the intro's end.
kit::SongPlace SongPlace() {
  return page.kit ? page.kit->QuerySongPlace() : page.place;
}

// The live machine at the native program's speed; its record keeps counts, not
// a list of events.

pc::MachineSettings PageSettings() {
  pc::MachineSettings settings;
  settings.record_events = false;
  return settings;
}

}  // namespace

extern "C" {

// Runs the intro from its start to its end and gives its exit code; gentle
// (non-zero) plays the gentler show; the sound starts at volume_step (steps of
// 3 dB below full) and muted when muted is non-zero, as the page's last show
// left it. It yields to the page at the machine's waits, so to the page it returns at the first of
// them: the page learns of the end through Module.onReliefEnded(code). A second call while one runs
// gives -1.
EMSCRIPTEN_KEEPALIVE int relief_run(int gentle, int volume_step, int muted) {
  if (page.running) return -1;
  page.running = true;
  page.ended = false;
  page.machine = std::make_unique<web::BrowserMachine>(PageSettings());
  page.place = {};
  page.worst_row_lag_ms = 0;
  auto device = PageHasSound() ? std::make_unique<web::WebAudioDevice>(*page.machine) : nullptr;
  web::WebAudioDevice* audio = device.get();
  // The listener's controls: the device's, or the keys' own when there is no
  // device; the page gives them to its player in the audio thread.
  const std::shared_ptr<kit::OutputControls> controls =
      device ? device->controls() : std::make_shared<kit::OutputControls>();
  controls->SetVolumeStep(volume_step);
  controls->SetMuted(muted != 0);
  page.keys = std::make_unique<host::HostKeys>(*page.machine, controls, PageView(controls));
  page.machine->SetStandardOutputSink([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
  page.exit_code = host::RunIntroProgram(*page.machine, -1, host::PlayThrough(std::move(device)),
                                         {.gentle = gentle != 0}, [audio](kit::SoundKit* kit) {
                                           if (!kit) {
                                             page.place = page.kit->QuerySongPlace();
                                             if (audio)
                                               page.worst_row_lag_ms = audio->worst_row_lag_ms();
                                           }
                                           page.kit = kit;
                                           page.audio = kit ? audio : nullptr;
                                         });
  // Once the show is over its keys are gone: only the page's own act.
  page.keys.reset();
  page.running = false;
  page.ended = true;
  TellPageEnded(page.exit_code);
  return page.exit_code;
}

// The screen as the display shows it now, as RGBA pixels of
// relief_screen_width() x relief_screen_height(), when it differs from what the
// last call gave; null when it does not, and before the first run.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* relief_draw() {
  if (!page.machine) return nullptr;
  page.machine->CopyDisplay(page.display);
  host::DrawScreen(page.display, page.machine->RealNs() / pc::kFramePeriodNs, page.image);
  if (page.image.width == page.drawn.width && page.image.height == page.drawn.height &&
      page.image.rgb == page.drawn.rgb) {
    return nullptr;
  }
  // What was drawn last is overwritten by the next draw.
  std::swap(page.drawn, page.image);
  const std::size_t pixels = static_cast<std::size_t>(page.drawn.width) * page.drawn.height;
  page.rgba.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    page.rgba[i * 4 + 0] = page.drawn.rgb[i * 3 + 0];
    page.rgba[i * 4 + 1] = page.drawn.rgb[i * 3 + 1];
    page.rgba[i * 4 + 2] = page.drawn.rgb[i * 3 + 2];
    page.rgba[i * 4 + 3] = 255;
  }
  return page.rgba.data();
}

// The screen last given by relief_draw, as it gave it; null before the first.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* relief_last_screen() {
  return page.rgba.empty() ? nullptr : page.rgba.data();
}

// RGBA pixels of a screen of width x height, as relief_draw gives them, scaled
// as the window's sharp scale scales the screen into an output of
// output_width x output_height pixels: whole multiples, then a smooth fit into
// the largest 4:3 rectangle. Gives the rectangle's RGBA pixels, of
// relief_picture_width() x relief_picture_height(), to go at relief_picture_x(),
// relief_picture_y() of the output.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* relief_scale(const std::uint8_t* rgba, int width,
                                                      int height, int output_width,
                                                      int output_height) {
  if (!rgba || width <= 0 || height <= 0 || output_width <= 0 || output_height <= 0) {
    return nullptr;
  }
  // The screen relief_draw gave is at hand as it was drawn; other pixels are
  // taken in.
  const bool drawn =
      rgba == page.rgba.data() && width == page.drawn.width && height == page.drawn.height;
  host::RgbImage& source = drawn ? page.drawn : page.source;
  if (!drawn) {
    source.width = width;
    source.height = height;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    source.rgb.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
      source.rgb[i * 3 + 0] = rgba[i * 4 + 0];
      source.rgb[i * 3 + 1] = rgba[i * 4 + 1];
      source.rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
  }
  page.plan = host::PlanSharpScaling(width, height, output_width, output_height);
  const host::Rect& target = page.plan.target;
  const std::size_t out_pixels = static_cast<std::size_t>(target.width) * target.height;
  page.picture.resize(out_pixels * 4);
  page.scaler.Scale(source, page.plan, page.picture.data(), target.width * 4,
                    host::SharpScaler::Layout::kRgbaBytes);
  return page.picture.data();
}

EMSCRIPTEN_KEEPALIVE int relief_picture_x() {
  return page.plan.target.x;
}

EMSCRIPTEN_KEEPALIVE int relief_picture_y() {
  return page.plan.target.y;
}

EMSCRIPTEN_KEEPALIVE int relief_picture_width() {
  return page.plan.target.width;
}

EMSCRIPTEN_KEEPALIVE int relief_picture_height() {
  return page.plan.target.height;
}

EMSCRIPTEN_KEEPALIVE int relief_screen_width() {
  return page.drawn.width;
}

EMSCRIPTEN_KEEPALIVE int relief_screen_height() {
  return page.drawn.height;
}

// A key pressed on the page: by SDL's name for its place, the character the
// page's layout puts on it (letters in lower case, 0 for none), the modifiers
// as bits: 1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock, 16 Num Lock, and whether it is
// held down. While the intro runs the host's keys act on it as the window's
// do: the kept ones act, the rest go to the PC. Otherwise only fullscreen and
// the screenshot act. 1 when the key was the host's or the PC's, so that the
// page gives it to nothing else.
EMSCRIPTEN_KEEPALIVE int relief_press_key(const char* name, int character, int modifiers,
                                          int repeat) {
  const host::KeyModifiers held = {
      .shift = (modifiers & 1) != 0,
      .ctrl = (modifiers & 2) != 0,
      .alt = (modifiers & 4) != 0,
      .caps_lock = (modifiers & 8) != 0,
      .num_lock = (modifiers & 16) != 0,
  };
  const char typed = static_cast<char>(character);
  if (page.keys) {
    const host::HostAction action = page.keys->Press(name, typed, held, repeat != 0);
    if (action == host::HostAction::kQuit) TellPageQuitting();
    return action != host::HostAction::kNone || host::KeyStrokeForKey(name, typed, held) ? 1 : 0;
  }
  switch (host::KeyAction(name, typed, held)) {
    case host::HostAction::kFullscreen:
      if (!repeat) ToggleFullscreenOnPage();
      return 1;
    case host::HostAction::kScreenshot:
      if (!repeat) SaveScreenshotOnPage();
      return 1;
    default:
      return 0;
  }
}

EMSCRIPTEN_KEEPALIVE int relief_status_position() {
  return SongPlace().position;
}

EMSCRIPTEN_KEEPALIVE int relief_status_row() {
  return SongPlace().row;
}

// Whole frames the program has written to video memory.
EMSCRIPTEN_KEEPALIVE double relief_status_frames() {
  return page.machine ? static_cast<double>(page.machine->record().frames) : 0;
}

// The video mode: 0x13 or 3 (text).
EMSCRIPTEN_KEEPALIVE int relief_status_mode() {
  if (!page.machine) return pc::kModeText;
  page.machine->CopyDisplay(page.display);
  return page.display.mode;
}

// By how much a read of the song place was behind the sound heard, at worst,
// in milliseconds.
EMSCRIPTEN_KEEPALIVE double relief_status_row_lag_ms() {
  return page.audio ? page.audio->worst_row_lag_ms() : page.worst_row_lag_ms;
}

EMSCRIPTEN_KEEPALIVE int relief_status_running() {
  return page.running ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int relief_status_ended() {
  return page.ended ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int relief_status_exit_code() {
  return page.exit_code;
}

}  // extern "C"
