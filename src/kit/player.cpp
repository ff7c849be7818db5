#include "kit/player.h"

#include <xmp.h>

namespace kit {
namespace {

xmp_context Context(void* context) {
  return static_cast<xmp_context>(context);
}

PlayerResult FromXmp(int result) {
  if (result == 0) return PlayerResult::kDone;
  return result == -XMP_ERROR_SYSTEM ? PlayerResult::kNoMemory : PlayerResult::kFailed;
}

}  // namespace

Player::~Player() {
  Close();
}

bool Player::Open() {
  if (!context_) context_ = xmp_create_context();
  return context_ != nullptr;
}

void Player::Close() {
  if (!context_) return;
  Release();
  xmp_free_context(Context(context_));
  context_ = nullptr;
}

PlayerResult Player::Load(std::span<const std::uint8_t> file) {
  const PlayerResult result =
      FromXmp(xmp_load_module_from_memory(Context(context_), file.data(), file.size()));
  if (result != PlayerResult::kDone) return result;
  xmp_module_info info{};
  xmp_get_module_info(Context(context_), &info);
  orders_ = info.mod ? info.mod->len : 0;
  loaded_ = true;
  return result;
}

void Player::Release() {
  if (!loaded_) return;
  xmp_release_module(Context(context_));
  loaded_ = false;
}

PlayerResult Player::Start(int rate_hz) {
  const PlayerResult result = FromXmp(xmp_start_player(Context(context_), rate_hz, 0));
  if (result != PlayerResult::kDone) return result;
  rate_hz_ = rate_hz;
  row_starts_.store(0, std::memory_order_release);
  return result;
}

void Player::End() {
  xmp_end_player(Context(context_));
}

std::optional<std::span<const std::int16_t>> Player::RenderTick(std::uint64_t heard_ns) {
  if (xmp_play_frame(Context(context_)) != 0) return std::nullopt;
  xmp_frame_info info{};
  xmp_get_frame_info(Context(context_), &info);
  if (info.frame == 0) {
    NoteRowStart(heard_ns,
                 {static_cast<std::uint16_t>(info.pos), static_cast<std::uint16_t>(info.row)});
  }
  std::span<const std::int16_t> samples(static_cast<const std::int16_t*>(info.buffer),
                                        static_cast<std::size_t>(info.buffer_size) / 2);
  return samples;
}

void Player::NoteRowStart(std::uint64_t heard_ns, SongPlace place) {
  const std::uint64_t n = row_starts_.load(std::memory_order_relaxed);
  heard_ns_[n % kRowStarts].store(heard_ns, std::memory_order_release);
  places_[n % kRowStarts].store(PackSongPlace(place), std::memory_order_release);
  row_starts_.store(n + 1, std::memory_order_release);
}

SongPlace Player::PlaceHeardBy(std::uint64_t now_ns) const {
  // The newest entry first: rows rendered ahead are not heard yet.
  const std::uint64_t count = row_starts_.load(std::memory_order_acquire);
  const std::uint64_t oldest = count > kRowStarts ? count - kRowStarts : 0;
  for (std::uint64_t n = count; n-- > oldest;) {
    const std::uint64_t heard_ns = heard_ns_[n % kRowStarts].load(std::memory_order_acquire);
    const std::uint32_t place = places_[n % kRowStarts].load(std::memory_order_acquire);
    // Entry n + kRowStarts takes the slot once entry n + kRowStarts - 1 is whole:
    // a slot read while that may have begun is not entry n any more.
    if (row_starts_.load(std::memory_order_acquire) - n >= kRowStarts) break;
    if (heard_ns <= now_ns) return UnpackSongPlace(place);
  }
  return {};
}

}  // namespace kit
