#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Lays the tune out as an S3M file: the header with its orders, parapointers and
// pan table, the instrument headers, the packed patterns, then the samples, the
// last of which ends at the file's last byte.
namespace module {

inline constexpr std::size_t kModuleSize = 18544;

// The whole module file. Throws std::logic_error when the tune does not fit the
// file's size.
std::vector<std::uint8_t> MakeModule();

// Bytes of packed pattern data the layout leaves unused (zero padding before the
// first sample): a figure for whoever changes the tune.
std::size_t PatternSlack();

}  // namespace module
