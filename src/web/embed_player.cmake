# Script mode: writes OUT, a C++ file that gives the page's program the bytes of
# the audio thread's player (WASM, a WebAssembly module), which the page's
# script hands to its AudioWorklet.
file(READ ${WASM} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp "// Generated at build time from the audio thread's player.
#include <emscripten.h>

namespace {
const unsigned char kPlayer[${size}] = {
${bytes}
};
}  // namespace

extern \"C\" {
EMSCRIPTEN_KEEPALIVE const unsigned char* relief_worklet_player() { return kPlayer; }
EMSCRIPTEN_KEEPALIVE int relief_worklet_player_bytes() { return ${size}; }
}
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
