#pragma once

#include <cstdint>
#include <unordered_map>

// The runtime's heap: blocks of at most 65535 bytes out of a fixed amount of
// memory. Blocks are counted in 8-byte units, as the runtime's allocator rounds
// them, so a heap of N bytes holds fewer than N bytes of odd-sized blocks.
namespace pc {

inline constexpr std::uint32_t kLargestBlock = 65535;

class Heap {
 public:
  Heap(std::uint32_t capacity_bytes, std::uint8_t fill) : capacity_(capacity_bytes), fill_(fill) {}
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // A block of size bytes, aligned to 64 bytes and filled with the heap's fill
  // byte; null when the heap cannot supply
  // it or the size is 0 or above 65535.
  std::uint8_t* Allocate(std::uint32_t size);
  void Release(std::uint8_t* block);
  // Gives every block back at once.
  void ReleaseAll();
  // For fault tests: the nth call of Allocate from now on (counting from 1) fails
  // as if the heap were full; 0 lets every call through.
  void FailAllocation(std::uint32_t nth) { fail_countdown_ = nth; }

  std::uint32_t used() const { return used_; }
  std::uint32_t capacity() const { return capacity_; }
  std::size_t blocks() const { return blocks_.size(); }

  static std::uint32_t Charge(std::uint32_t size) { return (size + 7) & ~7u; }

 private:
  std::uint32_t capacity_;
  std::uint8_t fill_;
  std::uint32_t used_ = 0;
  std::uint32_t fail_countdown_ = 0;
  std::unordered_map<std::uint8_t*, std::uint32_t> blocks_;
};

}  // namespace pc
