#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "display/fades.h"
#include "display/screen.h"
#include "effect/bump_light.h"
#include "kit/sound_kit.h"
#include "music/music.h"
#include "pc/machine.h"
#include "show/scenes.h"

// The intro: its state, the machine it runs on and the sound kit it plays
// through, with the operations that step it. Any number of intros can exist at
// once, each on its own machine; nothing needs attaching or resetting.
namespace show {

inline constexpr std::uint8_t kCursorStep = 3;
// Cursor B always lies 133 entries ahead of cursor A, so the lights never meet.
inline constexpr std::uint8_t kCursorBStart = 133;

// How RunFrame adds its two lights: both in one pass of the fast renderer, or
// one RenderLight call each, the reference that the fast one must match. Both
// give the same bytes; benchmarks compare them.
enum class FrameLights { kFast, kReference };

// The host's choices for the show, as an emulator's options are the host's.
struct IntroSettings {
  // Every step of the script as it stands, but each Flash reaches only half way
  // to white, a Flash that would be the fourth bright one within a second of
  // machine time keeps its frames and shows no whiteness, and each Relight
  // sinks only half way to black.
  bool gentle = false;
};

// A gentle Flash's reach toward white and a gentle Relight's toward black, in
// 256ths: half way.
inline constexpr int kGentleFlashReach = 128;
inline constexpr int kGentleRelightReach = 128;
// Bright Flashes allowed in any one second of machine time.
inline constexpr int kGentleFlashesPerSecond = 3;

// Which Flashes of a gentle show may be bright: at most kGentleFlashesPerSecond
// starting within any window a little over a second long, the margin being the
// two retrace waits that can lie between a Flash's start and its white frame,
// so the white frames keep the limit too.
class FlashLimit {
 public:
  static constexpr std::uint64_t kWindowNs = 1'000'000'000 + 2 * pc::kFramePeriodNs;
  // Whether a Flash starting at now_ns (not earlier than the last one asked
  // about) may be bright; a bright one counts toward the later ones.
  bool Allow(std::uint64_t now_ns);

 private:
  std::array<std::uint64_t, kGentleFlashesPerSecond> bright_ns_{};
  int bright_count_ = 0;
};

class Intro {
 public:
  // The kit is the host's, made on the same machine; module is the tune the
  // music start-up writes to "f.m" (the embedded one unless a test gives its
  // own) and must outlive the intro.
  Intro(pc::Machine& machine, kit::SoundKit& sound,
        std::span<const std::uint8_t> module = music::EmbeddedModule())
      : machine(machine), sound(sound), module_asset(module) {}
  Intro(pc::Machine& machine, kit::SoundKit& sound, const IntroSettings& settings,
        std::span<const std::uint8_t> module = music::EmbeddedModule())
      : machine(machine), sound(sound), module_asset(module), settings(settings) {}
  Intro(const Intro&) = delete;
  Intro& operator=(const Intro&) = delete;

  // The intro from start to end: the start-up, the scene script and the
  // closing, which ends the program with exit code 0.
  [[noreturn]] void ProgramEntry();

  // The start-up stages, in order, up to the cursors: after it the frame cycle
  // can run.
  void StartUp();

  // Two lights into the cleared work buffer, the frame to the screen, the work
  // buffer cleared, both cursors on by 3.
  void RunFrame();

  // The show's script: RunScript over Scenes() with IntroDriver().
  void RunScenes();
  // The intro's own frame cycle, song, key look and steps, for RunScript.
  SceneDriver IntroDriver();

  // The steps of the scenes.
  void Relight();
  void Flash();
  void LoadPicture(int picture);
  // True when a keystroke waits; looks and never reads.
  bool KeyWaiting();

  // The music stops, the closing picture shows for about 6.6 seconds or until
  // Escape, fades to black, and the credits fade in on a text screen. Ends the
  // program with exit code 0; does not return.
  [[noreturn]] void RunClosing();

  pc::Machine& machine;
  kit::SoundKit& sound;
  const std::span<const std::uint8_t> module_asset;
  const IntroSettings settings;

  // The picture being lit, read as a height map, and the frame being composed:
  // both from the machine's heap at start-up.
  display::FrameBuffer source_buffer = nullptr;
  display::FrameBuffer work_buffer = nullptr;
  std::uint8_t cursor_a = 0;
  std::uint8_t cursor_b = kCursorBStart;
  display::FadeTables fade_state;
  effect::LightRamp light_ramp{};
  effect::LightPath light_path{};
  kit::ModuleHandle module = nullptr;
  FrameLights frame_lights = FrameLights::kFast;
  FlashLimit flash_limit;
};

}  // namespace show
