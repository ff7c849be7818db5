#include "host/terminal/terminal_host.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "host/context/host_context.h"
#include "host/core/host_keys.h"
#include "host/core/intro_program.h"
#include "host/core/on_screen_display.h"
#include "host/core/play_through.h"
#include "host/live/live_show.h"
#include "host/live/live_sound.h"
#include "host/terminal/terminal_render.h"
#include "host/terminal/terminal_view.h"
#include "pc/live_machine.h"

namespace host {

int RunInTerminal(const Options& options) {
  // A terminal the view cannot draw on (TERM=dumb) is refused before anything
  // opens: the refusal is the one line.
  if (const std::string refusal = TerminalViewRefusal(); !refusal.empty()) {
    std::fprintf(stderr, "relief: %s\n", refusal.c_str());
    return 2;
  }
  HostContext context;
  // Any word on the sound device comes before the view takes the terminal.
  std::unique_ptr<kit::SoundDevice> device = OpenLiveSoundDevice();
  std::shared_ptr<kit::OutputControls> output = device ? device->controls() : nullptr;
  kit::SoundOptions sound = PlayThrough(std::move(device), DeviceUse::kLendToEachKit);
  pc::LiveMachine machine(LiveSettings(options));
  machine.SetFiles(DosDiskOf(options));
  context.Attach(machine, options.keys);
  // The keys' messages on the view's bottom line, on the view's thread.
  OnScreenDisplay on_screen;
  const auto real_ns = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
  ViewActions actions;
  actions.show_message = [&](const std::string& message) { on_screen.Show(message, real_ns()); };
  HostKeys keys(machine, output, actions);
  TerminalViewOptions view;
  view.press_key = [&keys](pc::KeyStroke key) { keys.PressInTerminal(key); };
  view.loop = options.loop;
  view.color = options.color;
  view.on_screen = [&] {
    on_screen.SetPaused(keys.paused());
    return OnScreenLines{on_screen.Lines(real_ns()),
                         WarningLines(options.gentle, machine.RealNs())};
  };
  int code = 1;
  try {
    code = RunTerminalView(
        context, machine,
        IntroProgram(machine, options.frames, std::move(sound), IntroSettingsOf(options)), view);
  } catch (const std::exception& failure) {
    // As in the window: a failure of the host's own, with the terminal given back.
    std::fprintf(stderr, "relief: %s\n", failure.what());
  }
  return context.Finish(code);
}

}  // namespace host
