#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The files of assets/, built into the program.
namespace assets {

struct Asset {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

std::span<const Asset> All();

// The bytes of the asset of that file name; empty when there is none.
std::span<const std::uint8_t> Find(std::string_view name);

}  // namespace assets
