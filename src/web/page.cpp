// The web page's side of the program: what the page's script calls. The page
// runs the intro (relief_run, which yields to the page at the machine's waits),
// draws the screen at each of the display's refreshes (relief_draw), passes
// keys on (relief_press_key) and reads the status (relief_status_*).
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "host/core/intro_program.h"
#include "host/core/key_table.h"
#include "host/core/play_through.h"
#include "host/core/screen_pixels.h"
#include "web/browser_machine.h"
#include "web/web_audio_device.h"

namespace {

struct Page {
  std::unique_ptr<web::BrowserMachine> machine;
  // The kit and its device while the intro runs; null otherwise.
  kit::SoundKit* kit = nullptr;
  web::WebAudioDevice* audio = nullptr;
  // What they last reported, kept when they go.
  kit::SongPlace place;
  double worst_row_lag_ms = 0;
  bool running = false;
  bool ended = false;
  int exit_code = 0;
  pc::DisplayState display;
  host::RgbImage image;
  std::vector<std::uint8_t> rgba;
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

// Runs the intro from its start to its end and gives its exit code. It yields
// to the page at the machine's waits, so to the page it returns at the first
// of them: the page learns of the end through Module.onReliefEnded(code). A
// second call while one runs gives -1.
EMSCRIPTEN_KEEPALIVE int relief_run() {
  if (page.running) return -1;
  page.running = true;
  page.ended = false;
  page.machine = std::make_unique<web::BrowserMachine>(PageSettings());
  page.place = {};
  page.worst_row_lag_ms = 0;
  auto device = PageHasSound() ? std::make_unique<web::WebAudioDevice>(*page.machine) : nullptr;
  web::WebAudioDevice* audio = device.get();
  page.machine->SetStandardOutputSink([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
  page.exit_code = host::RunIntroProgram(*page.machine, -1, host::PlayThrough(std::move(device)),
                                         {}, [audio](kit::SoundKit* kit) {
                                           if (!kit) {
                                             page.place = page.kit->QuerySongPlace();
                                             if (audio) page.worst_row_lag_ms = audio->worst_row_lag_ms();
                                           }
                                           page.kit = kit;
                                           page.audio = kit ? audio : nullptr;
                                         });
  page.running = false;
  page.ended = true;
  TellPageEnded(page.exit_code);
  return page.exit_code;
}

// The screen as the display shows it now, as RGBA pixels of
// relief_screen_width() x relief_screen_height(); null before the first run.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* relief_draw() {
  if (!page.machine) return nullptr;
  page.machine->CopyDisplay(page.display);
  host::DrawScreen(page.display, page.machine->RealNs() / pc::kFramePeriodNs, page.image);
  const std::size_t pixels = static_cast<std::size_t>(page.image.width) * page.image.height;
  page.rgba.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    page.rgba[i * 4 + 0] = page.image.rgb[i * 3 + 0];
    page.rgba[i * 4 + 1] = page.image.rgb[i * 3 + 1];
    page.rgba[i * 4 + 2] = page.image.rgb[i * 3 + 2];
    page.rgba[i * 4 + 3] = 255;
  }
  return page.rgba.data();
}

EMSCRIPTEN_KEEPALIVE int relief_screen_width() {
  return page.image.width;
}

EMSCRIPTEN_KEEPALIVE int relief_screen_height() {
  return page.image.height;
}

// A key pressed on the page: by SDL's name for it, the letter the page's layout
// gives it (0 for none) and the modifiers as bits: 1 Shift, 2 Ctrl, 4 Alt,
// 8 Caps Lock, 16 Num Lock. 1 when it went into the BIOS buffer.
EMSCRIPTEN_KEEPALIVE int relief_press_key(const char* name, int letter, int modifiers) {
  if (!page.machine || !page.running) return 0;
  const host::KeyModifiers held = {
      .shift = (modifiers & 1) != 0,
      .ctrl = (modifiers & 2) != 0,
      .alt = (modifiers & 4) != 0,
      .caps_lock = (modifiers & 8) != 0,
      .num_lock = (modifiers & 16) != 0,
  };
  const auto stroke = host::KeyStrokeForKey(name, static_cast<char>(letter), held);
  return stroke && page.machine->PressKey(*stroke) ? 1 : 0;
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
