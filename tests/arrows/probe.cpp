// Compiled with the include paths of one layer (tests/arrows/CMakeLists.txt): a
// header of the layer itself, which must be found, then a header of a layer it
// may not use, which must not be.
#include RELIEF_PROBE_OWN
#include RELIEF_PROBE_WRONG
