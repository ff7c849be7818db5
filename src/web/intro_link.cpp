#include "web/intro_link.h"

#include "host/intro_program.h"
#include "show/intro.h"

namespace web {

int RunIntro(pc::Machine& machine, std::unique_ptr<kit::SoundDevice> device,
             const std::function<void(kit::SoundKit*)>& kit_changed,
             const show::IntroSettings& settings) {
  return machine.Run([&] {
    kit::SoundKit kit(machine, std::move(device));
    show::Intro intro(machine, kit, settings);
    // The program ends by unwinding from its exit; the kit's end is told
    // before the kit goes.
    struct KitGoes {
      const std::function<void(kit::SoundKit*)>& tell;
      ~KitGoes() { tell(nullptr); }
    } kit_goes{kit_changed};
    kit_changed(&kit);
    host::RunIntro(intro);
  });
}

}  // namespace web
