/*
 * Builds the live machine's settings from the options, with event recording switched off.
 */
#include "host/live/live_show.h"

namespace host {

pc::MachineSettings LiveSettings(const Options& options) {
  pc::MachineSettings settings;
  settings.frame_time_ns = options.frame_time_ns;
  settings.record_events = false;
  return settings;
}

}  // namespace host
