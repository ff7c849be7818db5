#pragma once

namespace show {

// The start-up stages, in order, up to the cursors: after it the frame cycle
// can run.
void StartUp();

}  // namespace show
