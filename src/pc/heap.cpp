/*
 * Each block is a separate host allocation whose rounded size is charged against capacity_;
 * blocks_ maps its address to that charge, so a release refunds exactly what was taken.
 */
#include "pc/heap.h"

#include <cstring>
#include <new>

namespace pc {
namespace {
constexpr std::align_val_t kAlignment{64};
}

Heap::~Heap() {
  ReleaseAll();
}

std::uint8_t* Heap::Allocate(std::uint32_t size) {
  // After FailAllocation(3) two calls pass and the third fails; the countdown then rests at 0.
  if (fail_countdown_ != 0 && --fail_countdown_ == 0) return nullptr;
  if (size == 0 || size > kLargestBlock) return nullptr;
  const std::uint32_t charge = Charge(size);
  // used_ never exceeds capacity_, so this difference cannot wrap.
  if (charge > capacity_ - used_) return nullptr;
  auto* block = static_cast<std::uint8_t*>(::operator new[](charge, kAlignment));
  std::memset(block, fill_, charge);
  blocks_.emplace(block, charge);
  used_ += charge;
  return block;
}

void Heap::Release(std::uint8_t* block) {
  auto it = blocks_.find(block);
  if (it == blocks_.end()) return;
  used_ -= it->second;
  ::operator delete[](block, kAlignment);
  blocks_.erase(it);
}

void Heap::ReleaseAll() {
  for (auto& [block, size] : blocks_) ::operator delete[](block, kAlignment);
  blocks_.clear();
  used_ = 0;
}

}  // namespace pc
