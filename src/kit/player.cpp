/*
 * Drives a libxmp context to render a module tick by tick, and keeps a ring of the latest row
 * starts with the times they are heard. Open has to succeed before Load, Load before Start and
 * Start before RenderTick. The rendering side writes the ring through NoteRowStart, while
 * PlaceHeardBy reads it without a lock, relying on the order in which slots and count are stored.
 */
#include "kit/player.h"

#include <xmp.h>

#include "kit/s3m_check.h"
#include "kit/sound_device.h"

namespace kit {
namespace {

xmp_context Context(void* context) {
  return static_cast<xmp_context>(context);
}

PlayerResult FromXmp(int result) {
  if (result == 0) return PlayerResult::kDone;
  // libxmp returns its error codes negated.
  return result == -XMP_ERROR_SYSTEM ? PlayerResult::kNoMemory : PlayerResult::kFailed;
}

// Frames in the longest tick, at the slowest tempo (32): 2.5 / 32 s, with room
// for rounding.
constexpr int LongestTickFrames(int rate_hz) {
  // At 44100 Hz: 220500 / 64 gives 3445, plus 64 makes 3509 frames.
  return rate_hz * 5 / 64 + 64;
}

}  // namespace

Player::~Player() {
  Close();
}

bool Player::Open() {
  // A repeated call keeps the context already there.
  if (!context_) context_ = xmp_create_context();
  return context_ != nullptr;
}

void Player::Close() {
  if (!context_) return;
  // Releasing the module needs the context, so it comes before the free.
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
  mono_ = !S3mIsStereo(file);
  // A copy, so module_file() doesn't depend on the caller's buffer.
  file_.assign(file.begin(), file.end());
  loaded_ = true;
  return result;
}

void Player::Release() {
  if (!loaded_) return;
  xmp_release_module(Context(context_));
  file_.clear();
  loaded_ = false;
}

PlayerResult Player::Start(int rate_hz) {
  const PlayerResult result =
      FromXmp(xmp_start_player(Context(context_), rate_hz, mono_ ? XMP_FORMAT_MONO : 0));
  if (result != PlayerResult::kDone) return result;
  rate_hz_ = rate_hz;
  // Reserved here so that the rendering thread never allocates.
  mono_mix_.reserve(static_cast<std::size_t>(LongestTickFrames(rate_hz)) * kChannelsOut);
  // Zeroing the count is enough to empty the ring, as readers look at no slot beyond it.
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
  // Frame counts the ticks within a row, so a row of six ticks is noted once.
  if (info.frame == 0) {
    NoteRowStart(heard_ns,
                 {static_cast<std::uint16_t>(info.pos), static_cast<std::uint16_t>(info.row)});
  }
  const auto* rendered = static_cast<const std::int16_t*>(info.buffer);
  // buffer_size is in bytes: a mono tick of 1764 bytes is 882 samples, widened below to 1764.
  const auto count = static_cast<std::size_t>(info.buffer_size) / sizeof(std::int16_t);
  if (!mono_) return std::span<const std::int16_t>(rendered, count);
  // One mix, rendered mono, on both channels.
  mono_mix_.resize(count * kChannelsOut);
  for (std::size_t i = 0; i < count; ++i) {
    mono_mix_[2 * i] = rendered[i];
    mono_mix_[2 * i + 1] = rendered[i];
  }
  return std::span<const std::int16_t>(mono_mix_);
}

void Player::NoteRowStart(std::uint64_t heard_ns, SongPlace place) {
  const std::uint64_t n = row_starts_.load(std::memory_order_relaxed);
  heard_ns_[n % kRowStarts].store(heard_ns, std::memory_order_release);
  places_[n % kRowStarts].store(PackSongPlace(place), std::memory_order_release);
  // Stored last, so a reader that sees the new count also sees the slot filled.
  row_starts_.store(n + 1, std::memory_order_release);
}

void Player::ForgetRowStartsFrom(std::uint64_t heard_ns) {
  std::uint64_t n = row_starts_.load(std::memory_order_relaxed);
  const std::uint64_t oldest = n > kRowStarts ? n - kRowStarts : 0;
  // Relies on times noted in ascending order: with 100, 200, 300 and heard_ns 200, the count drops
  // from 3 to 1.
  while (n > oldest &&
         heard_ns_[(n - 1) % kRowStarts].load(std::memory_order_relaxed) >= heard_ns) {
    --n;
  }
  row_starts_.store(n, std::memory_order_release);
}

SongPlace Player::PlaceHeardBy(std::uint64_t now_ns) const {
  // The newest entry first: rows rendered ahead are not heard yet.
  const std::uint64_t count = row_starts_.load(std::memory_order_acquire);
  const std::uint64_t oldest = count > kRowStarts ? count - kRowStarts : 0;
  // A count of 300 walks from entry 299 towards 44, but 44 is refused below, since entry 300 may
  // already be going into its slot.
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
