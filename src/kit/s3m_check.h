#pragma once

#include <cstdint>
#include <span>

namespace kit {

// What an S3M file's header promises: the bytes up to the end of the furthest
// thing its tables point at. 0 when the bytes are no S3M module.
std::uint64_t S3mPromisedBytes(std::span<const std::uint8_t> file);

// Whether the master volume's stereo bit is set: the file asks for stereo
// output; clear, for mono.
bool S3mIsStereo(std::span<const std::uint8_t> file);

}  // namespace kit
