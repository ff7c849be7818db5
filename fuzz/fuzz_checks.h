#pragma once

#include <cstdint>
#include <span>
#include <string>

// What each fuzz target feeds its input to, and what it checks of the result. The
// targets abort on a broken promise; the regression tests run the same checks on
// the inputs that once broke one.
namespace fuzz {

// The input as a PCX file through the picture decoder: the expansion alone, then a
// whole decode to the Screen or the SourceBuffer on a simulated PC. Empty when
// every promise held, else the one that broke.
std::string CheckDecodePicture(std::span<const std::uint8_t> file);

// The input as "f.m" on a simulated PC's disk, through the sound kit: set-up,
// loading, a few seconds of playback in virtual time and shut-down. A file the kit
// refuses must end in its own error exit, with the right message for a file cut
// short or no S3M module at all, and with the kit shut down before the report.
// Empty when every promise held, else the one that broke.
std::string CheckKitLoad(std::span<const std::uint8_t> file);

}  // namespace fuzz
